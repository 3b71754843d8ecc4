#pragma once
// The ZIP writer: local headers, deflated data with data descriptors (the output is written
// once, front to back), the central directory and the end records, ZIP64 where asked or where
// the archive outgrows the classic fields.

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "tamrik/core/result.hpp"

namespace tamrik {

// Where the archive's bytes go; a failure is the sink's own OpError (Io from a file).
using ZipSink = std::function<OpResult<void>(std::span<const std::uint8_t>)>;

class ZipWriter {
public:
    explicit ZipWriter(ZipSink sink);
    ~ZipWriter();
    ZipWriter(const ZipWriter&) = delete;
    ZipWriter& operator=(const ZipWriter&) = delete;

    // A stored folder entry with Unix mode 0o40755; `name` ends with "/".
    OpResult<void> add_folder(std::string_view name);
    // A deflated (level 6) file entry; `large` writes it with ZIP64 extensions.
    OpResult<void> start_file(std::string_view name, bool large);
    // Data of the file entry started last.
    OpResult<void> write(std::span<const std::uint8_t> bytes);
    // Ends the last entry and writes the central directory and the end records.
    OpResult<void> finish();

private:
    struct Entry;
    struct Deflater;

    OpResult<void> claim_name(std::string_view name);
    OpResult<void> end_file();
    OpResult<void> emit(std::span<const std::uint8_t> bytes);
    OpResult<void> emit(const std::vector<std::uint8_t>& bytes) { return emit(std::span(bytes)); }

    ZipSink sink_;
    std::uint64_t offset_ = 0;  // bytes emitted so far
    std::vector<Entry> entries_;
    std::unordered_set<std::string> names_;
    std::unique_ptr<Deflater> deflater_;  // while a file entry is open
    bool finished_ = false;
};

// The writer's refusal or failure as the user sees it.
OpError zip_error(std::string text);

}  // namespace tamrik

#include <filesystem>

namespace tamrik {

// Adds `path` under the entry name `name` (UTF-8): a folder with its whole content, sorted by
// name byte by byte; a file deflated; a link or junction not at all.
OpResult<void> zip_add_path(ZipWriter& writer, const std::filesystem::path& path,
                            const std::string& name);

}  // namespace tamrik
