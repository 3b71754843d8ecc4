#include "fuzz_support.hpp"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "os/isolation.hpp"

namespace fs = std::filesystem;

namespace tamrik::fuzz {
namespace {

// A child's work done here: its output goes to the listener as it comes; a listener that wants
// no more stops the run as it stops a child, though the work itself runs to its end.
std::expected<int, IsolationEnd> run_here(std::string_view, IsolatedWork work,
                                          std::string_view input, const IsolationLimits&,
                                          os::ChildListener& listener) {
    bool refused = false;
    const int code = os::answer_work(work, input, [&](std::string_view bytes) {
        if (refused) return false;
        refused = !listener.take(bytes);
        return !refused;
    });
    if (refused) return std::unexpected(IsolationEnd::Failed);
    return code;
}

// The process's scratch folder under the temporary folder, removed at a normal exit. A crash
// leaves it, which is the right thing: it holds what the failing input made.
struct Scratch {
    fs::path root;
    Scratch() {
        std::string pattern = (fs::temp_directory_path() / "tamrik-fuzz-XXXXXX").string();
        if (!mkdtemp(pattern.data())) {
            std::perror("mkdtemp");
            std::abort();
        }
        root = pattern;
    }
    ~Scratch() {
        std::error_code ec;
        fs::remove_all(root, ec);
    }
};

Scratch& scratch() {
    static Scratch s;
    return s;
}

}  // namespace

void fail(std::string_view what, std::string_view detail) {
    std::fprintf(stderr, "property failed: %.*s\n", static_cast<int>(what.size()), what.data());
    if (!detail.empty()) {
        std::fprintf(stderr, "  %.*s\n", static_cast<int>(detail.size()), detail.data());
    }
    std::abort();
}

const fs::path& fresh_folder() {
    static const fs::path folder = scratch().root / "case";
    std::error_code ec;
    fs::remove_all(folder, ec);
    fs::create_directories(folder, ec);
    if (ec) fail("a fresh scratch folder can be made", ec.message());
    return folder;
}

fs::path write_file(const fs::path& folder, std::string_view name,
                    std::span<const std::uint8_t> bytes) {
    const fs::path path = folder / fs::path(std::string(name));
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    if (!out) fail("the input can be written to the scratch folder", text(path));
    return path;
}

std::vector<std::uint8_t> read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<std::string> names_in(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(text(entry.path().filename()));
    std::sort(names.begin(), names.end());
    return names;
}

std::string text(const fs::path& path) {
    const auto u8 = path.u8string();
    return {u8.begin(), u8.end()};
}

IsolationInThisProcess::IsolationInThisProcess() { os::set_child_runner(run_here); }
IsolationInThisProcess::~IsolationInThisProcess() { os::set_child_runner(nullptr); }

}  // namespace tamrik::fuzz
