// Zipping dropped files and folders into one new archive.

#include <algorithm>
#include <array>
#include <utility>
#include <vector>

#include "archive/zip_writer.hpp"
#include "os/archive_files.hpp"
#include "os/files.hpp"
#include "tamrik/core/archive.hpp"
#include "tamrik/core/path_text.hpp"
#include "tamrik/core/save.hpp"

namespace tamrik {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t READ_BUFFER = 8192;

OpError io(std::error_code code) { return OpError::Io{code}; }

// The last component, also of a path given with a trailing separator; none for a root, "."
// and "..".
std::optional<fs::path> file_name_of(const fs::path& path) {
    // For a path with a trailing separator, such as "a/b/", filename() is empty, so the name comes
    // from the parent "a/b", giving "b"; a root has no relative path and stays empty.
    fs::path name = path.filename();
    if (name.empty() && path.has_relative_path()) name = path.parent_path().filename();
    if (name.empty() || name == "." || name == "..") return std::nullopt;
    return name;
}

std::string entry_name_of(const fs::path& path) {
    const auto name = file_name_of(path);
    // Top-level entries with no usable last component, such as a root, "." or "..", are stored as
    // "item".
    return name ? display_text(*name) : std::string("item");
}

std::string base_name_of(std::span<const fs::path> paths) {
    // Zero or several dropped paths always give "Archive"; only a single path lends its own name.
    if (paths.size() != 1) return "Archive";
    std::error_code ec;
    if (fs::is_directory(paths[0], ec)) {
        const auto name = file_name_of(paths[0]);
        // A single folder keeps its whole name, while a single file goes through output_stem.
        return name ? display_text(*name) : std::string("Archive");
    }
    return output_stem(paths[0], "Archive");
}

OpResult<void> add_file(ZipWriter& writer, const fs::path& path, const std::string& name,
                        std::uint64_t size) {
    // Whether the entry needs ZIP64 is settled from the size read before the file is opened, by
    // comparing it with ZIP64_FROM.
    if (auto started = writer.start_file(name, size >= ZIP64_FROM); !started) return started;
    auto file = os::ArchiveFile::open_read(path);
    if (!file) return std::unexpected(io(file.error()));
    std::array<std::uint8_t, READ_BUFFER> buffer;
    for (;;) {
        const auto got = file->read(buffer);
        if (!got) return std::unexpected(io(got.error()));
        // A read of zero bytes is the end of the file and finishes the entry.
        if (*got == 0) return {};
        if (auto done = writer.write(std::span(buffer.data(), *got)); !done) return done;
    }
}

OpResult<void> add_folder(ZipWriter& writer, const fs::path& path, const std::string& name) {
    // The folder's own entry is written before its children, under the name with a trailing "/".
    if (auto added = writer.add_folder(name + "/"); !added) return added;
    std::vector<std::pair<std::string, fs::path>> children;
    // An entry the listing can't give is left out; the entries after it are still read.
    const auto listed = os::file_system().list_folder(
        path, [&children](std::expected<fs::path, std::error_code> child) {
            if (child) children.emplace_back(display_text(child->filename()), std::move(*child));
        });
    // A nonzero error code from the listing aborts the whole archive, unlike a single child that
    // can't be listed.
    if (listed) return std::unexpected(io(listed));
    // std::string compares as unsigned bytes: UTF-8 byte order is code-point order.
    std::sort(children.begin(), children.end());
    for (const auto& [child_name, child] : children) {
        // Recursion goes through zip_add_path, so links inside folders are skipped too; for
        // example, "docs" with child "a.txt" becomes "docs/a.txt".
        if (auto added = zip_add_path(writer, child, name + "/" + child_name); !added) {
            return added;
        }
    }
    return {};
}

}  // namespace

OpResult<void> zip_add_path(ZipWriter& writer, const fs::path& path, const std::string& name) {
    const auto info = os::entry_info(path);
    if (!info) return std::unexpected(io(info.error()));
    switch (info->type) {
        case os::EntryType::Link:
            // Links are not followed and add no entry.
            return {};
        case os::EntryType::Folder:
            return add_folder(writer, path, name);
        case os::EntryType::File:
        // Entries of type Other are read as plain files.
        case os::EntryType::Other:
            break;
    }
    return add_file(writer, path, name, info->size);
}

OpResult<fs::path> zip_paths(std::span<const fs::path> paths) {
    // With no paths, output_folder gets an empty path.
    const fs::path folder = output_folder(paths.empty() ? fs::path() : paths.front());
    const Fill fill = [paths](Writer& out) -> OpResult<void> {
        ZipWriter writer([&out](std::span<const std::uint8_t> bytes) { return out.write(bytes); });
        for (const fs::path& path : paths) {
            if (auto added = zip_add_path(writer, path, entry_name_of(path)); !added) return added;
        }
        return writer.finish();
    };
    // The fill runs inside save_through_temp, which supplies the Writer that the ZipWriter
    // forwards its bytes to.
    return save_through_temp(folder, base_name_of(paths), "zip", fill);
}

}  // namespace tamrik
