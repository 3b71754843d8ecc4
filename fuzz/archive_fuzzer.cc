// Archive extraction: whatever the bytes, extract_archive either fails leaving nothing behind,
// or makes exactly one new folder (or, for a GZ file, one new file) beside the archive, holding
// only folders and plain files: nothing is written outside it and no symbolic link is made. The
// archive itself is never changed.
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_support.hpp"
#include "tamrik/core/archive.hpp"

using namespace tamrik;
using namespace tamrik::fuzz;
namespace fs = std::filesystem;

namespace {

// Small limits keep each input quick; the limits themselves are part of what is checked.
constexpr ExtractLimits LIMITS{.entries = 2000, .bytes = 64ull << 20};

bool starts_with(std::span<const std::uint8_t> bytes, std::initializer_list<std::uint8_t> magic) {
    return bytes.size() >= magic.size() && std::equal(magic.begin(), magic.end(), bytes.begin());
}

// The names the archive is tried under, from its first bytes, so that seeds and findings are
// plain archive files.
std::vector<std::string> names_for(std::span<const std::uint8_t> bytes) {
    if (starts_with(bytes, {0x1f, 0x8b})) return {"input.tar.gz", "input.gz"};
    if (starts_with(bytes, {'P', 'K'})) return {"input.zip"};
    return {"input.tar", "input.zip"};
}

void check_contents(const fs::path& root, const fs::path& result) {
    std::error_code ec;
    const fs::path base = fs::canonical(result, ec);
    check(!ec, "the result exists", text(result));
    for (auto it = fs::recursive_directory_iterator(result, ec); !ec && it != fs::end(it);
         it.increment(ec)) {
        const auto status = it->symlink_status();
        check(!fs::is_symlink(status), "no symbolic link is made", text(it->path()));
        check(fs::is_regular_file(status) || fs::is_directory(status),
              "only files and folders are made", text(it->path()));
        const fs::path real = fs::canonical(it->path());
        const auto rel = real.lexically_relative(base);
        check(!rel.empty() && *rel.begin() != "..", "everything stays inside the new folder",
              text(real));
    }
    check(!ec, "the result can be listed", ec.message());
    (void)root;
}

void extract_as(const fs::path& folder, const std::string& name,
                std::span<const std::uint8_t> bytes) {
    const auto archive = write_file(folder, name, bytes);
    const auto result = extract_archive(archive, LIMITS);
    auto made = names_in(folder);
    std::erase(made, name);
    if (!result) {
        check(made.empty(), "a failed extraction leaves nothing behind",
              name + ": " + result.error().display_text() +
                  (made.empty() ? "" : ", left " + made[0]));
    } else {
        check(result->parent_path() == folder, "the result is beside the archive", text(*result));
        check(made.size() == 1 && made[0] == text(result->filename()),
              "an extraction makes one new folder or file", name);
        if (fs::is_directory(*result))
            check_contents(folder, *result);
        else
            check(fs::is_regular_file(fs::symlink_status(*result)), "a GZ result is a plain file");
    }
    check(read_file(archive) == std::vector<std::uint8_t>(bytes.begin(), bytes.end()),
          "extracting leaves the archive as it was", name);
    fs::remove_all(folder);
    fs::create_directories(folder);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    const auto& folder = fresh_folder();
    for (const auto& name : names_for(bytes)) extract_as(folder, name, bytes);
    return 0;
}
