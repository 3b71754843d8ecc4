// Extracting ZIP, TAR, TAR.GZ and GZ archives beside themselves: the new folder, or a GZ file's
// one new file, and taking it back after a failure. Each kind's entries are read in a source of
// their own (zip_extract.cpp, tar_extract.cpp) and written through new_folder.cpp.

#include <fmt/format.h>

#include <algorithm>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "archive/extraction.hpp"
#include "archive/gzip_members.hpp"
#include "archive/new_folder.hpp"
#include "archive/tar_extract.hpp"
#include "archive/zip_extract.hpp"
#include "os/archive_files.hpp"
#include "tamrik/core/archive.hpp"
#include "tamrik/core/kinds.hpp"
#include "tamrik/core/save.hpp"

namespace tamrik {

namespace fs = std::filesystem;

namespace {

// A GZ file is read a mebibyte at a time, so that the decoder sees long runs of input.
constexpr std::size_t READ_BUFFER = 1024 * 1024;
constexpr std::string_view GZ_TOO_LARGE = "the file inside is too large";
constexpr std::string_view EMPTY = "the archive is empty";

// Takes back what an extraction made (its folder, or a GZ file's target) unless it is kept:
// after a failure, and as an exception on its way through (memory running out) unwinds alike.
class TakenBackUnlessKept {
public:
    explicit TakenBackUnlessKept(std::function<void()> take_back)
        : take_back_(std::move(take_back)) {}
    ~TakenBackUnlessKept() {
        if (take_back_) take_back_();
    }
    TakenBackUnlessKept(const TakenBackUnlessKept&) = delete;
    TakenBackUnlessKept& operator=(const TakenBackUnlessKept&) = delete;
    void keep() { take_back_ = nullptr; }

private:
    std::function<void()> take_back_;
};

// The GZ file's target: the stem, else "{stem} ({n})", the first that names no entry.
fs::path gz_target(const fs::path& folder, const std::string& stem) {
    for (std::uint64_t n = 1;; ++n) {
        const std::string name = n == 1 ? stem : fmt::format("{} ({})", stem, n);
        const fs::path path = folder / fs::path(std::u8string(name.begin(), name.end()));
        if (os::entry_info(path)) continue;
        if (os::exists_following_links(path)) return free_file_name(folder, stem, "out");
        return path;
    }
}

// Decodes every gzip member of `source` into `target`.
OpResult<void> decode_gz(os::ArchiveFile& source, os::ArchiveFile& target, std::uint64_t limit) {
    GzipMembers members(source, READ_BUFFER);
    std::vector<std::uint8_t> out(WRITE_BLOCK);
    std::uint64_t decoded = 0;
    for (;;) {
        const std::uint64_t want = std::min<std::uint64_t>(out.size(), limit + 1 - decoded);
        const auto made = members.read(std::span(out.data(), static_cast<std::size_t>(want)));
        if (!made) return std::unexpected(damaged(made.error()));
        if (*made == 0) return {};
        if (const auto failed = target.write(std::span(out.data(), *made))) {
            return std::unexpected(io(failed));
        }
        decoded += *made;
        if (decoded > limit) return std::unexpected(archive_failure(GZ_TOO_LARGE));
    }
}

OpResult<fs::path> extract_gz(const fs::path& path, const fs::path& folder, const std::string& stem,
                              const ExtractLimits& limits) {
    const fs::path target = gz_target(folder, stem);
    auto source = os::ArchiveFile::open_read(path);
    if (!source) return std::unexpected(io(source.error()));
    auto file = os::ArchiveFile::create_new(target);
    if (!file) return std::unexpected(io(file.error()));
    TakenBackUnlessKept made([&] {
        file->close();
        std::error_code ec;
        fs::remove(target, ec);
    });
    if (auto decoded = decode_gz(*source, *file, limits.bytes); !decoded) {
        return std::unexpected(decoded.error());
    }
    made.keep();
    return target;
}

}  // namespace

OpResult<fs::path> extract_archive(const fs::path& path) {
    LeftOut left_out;
    auto made = extract_archive(path, {}, left_out);
    if (made) leave_note(left_out_text(left_out));
    return made;
}

OpResult<fs::path> extract_archive(const fs::path& path, const ExtractLimits& limits) {
    LeftOut left_out;
    return extract_archive(path, limits, left_out);
}

namespace {

// "a", "a and b", "a, b and c".
std::string in_a_list(const std::vector<std::string>& parts) {
    std::string text;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) text += i + 1 == parts.size() ? " and " : ", ";
        text += parts[i];
    }
    return text;
}

}  // namespace

std::string left_out_text(const LeftOut& left_out) {
    const auto count = [](std::uint64_t n, std::string_view one, std::string_view many) {
        return fmt::format("{} {}", n, n == 1 ? one : many);
    };
    std::vector<std::string> parts;
    if (left_out.links > 0) parts.push_back(count(left_out.links, "link", "links"));
    if (left_out.special > 0) {
        parts.push_back(count(left_out.special, "special file", "special files"));
    }
    if (left_out.names > 0)
        parts.push_back(count(left_out.names, "unusable name", "unusable names"));
    std::vector<std::string> sentences;
    if (!parts.empty()) sentences.push_back(in_a_list(parts) + " left out");
    if (left_out.renamed > 0) {
        const std::uint64_t folders = std::min(left_out.renamed_folders, left_out.renamed);
        std::vector<std::string> renamed;
        if (left_out.renamed > folders) {
            renamed.push_back(count(left_out.renamed - folders, "file", "files"));
        }
        if (folders > 0) renamed.push_back(count(folders, "folder", "folders"));
        sentences.push_back(in_a_list(renamed) + " renamed");
    }
    if (left_out.missing > 0) {
        sentences.push_back(count(left_out.missing, "listed entry", "listed entries") +
                            " not found");
    }
    std::string text;
    for (const auto& sentence : sentences) text += (text.empty() ? "" : "; ") + sentence;
    return text;
}

OpResult<fs::path> extract_archive(const fs::path& path, const ExtractLimits& limits,
                                   LeftOut& left_out) {
    const auto kind = archive_kind(path);
    if (!kind) return std::unexpected(OpError::Unsupported{"These"});
    if (const auto info = os::entry_info(path)) {
        // Nothing to read is no damage: a download that never started, say.
        if (info->type == os::EntryType::File && info->size == 0) {
            return std::unexpected(archive_failure(EMPTY));
        }
        // A FIFO would keep the extraction waiting for a writer that may never come.
        if (info->type == os::EntryType::Other) {
            return std::unexpected(OpError::Read{path, "it is a pipe or a device, not a file"});
        }
    }
    const fs::path folder = output_folder(path);
    const std::string stem = extraction_stem(path);
    if (*kind == ArchiveKind::Gz) return extract_gz(path, folder, stem, limits);

    // Filled hidden, under a temporary name that the running instance records, and named only
    // once the last entry is written: a run killed midway leaves no folder that looks complete,
    // and the next start removes what it left. Made through the extended form on Windows where
    // it lies deeper than a new folder's plain path may (248 characters), like the entries.
    auto made = TempFolder::create(folder);
    if (!made) return std::unexpected(std::move(made.error()));
    // Every file in the folder is closed by the time the folder goes: they belong to `unpack`.
    const auto unpack = [&]() -> OpResult<void> {
        auto file = os::ArchiveFile::open_read(path);
        if (!file) return std::unexpected(io(file.error()));
        Budget budget{limits};
        NewFolder into(made->path(), budget, left_out);
        if (*kind == ArchiveKind::Zip) {
            return extract_zip(std::move(*file), path, into, budget, left_out);
        }
        return extract_tar(std::move(*file), *kind == ArchiveKind::TarGz, into, budget, left_out);
    };
    if (auto unpacked = unpack(); !unpacked) return std::unexpected(unpacked.error());
    return made->claim(stem);
}

}  // namespace tamrik