#pragma once
// The names of saving's temporary items and the records that let a later start remove what a
// stopped run left. While a temporary file or folder exists, its path is listed in the record
// of the instance that made it, a file in the records folder that the instance holds open and
// locked for as long as it runs. A record that someone else can take belongs to no running
// instance: its items were left by a run that was killed, crashed or lost its power, and the
// next start removes them. Nothing but the paths listed is ever touched, and those only while
// their names are still temporary names.

#include <cstddef>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "os/files.hpp"

namespace tamrik {

// ".tamrik-XXXXXX.{ext}" with 6 random letters and digits.
std::string temporary_name(std::string_view ext);
// Whether `name` (a file name, no folder) has the form temporary_name gives.
bool is_temporary_name(const std::filesystem::path& name);

class TemporaryRecords {
public:
    // This instance's record: a new file "run-XXXXXX.record" in `folder` (which must exist),
    // held until the object goes. The record stays behind then; the next start deletes it.
    static std::expected<std::unique_ptr<TemporaryRecords>, std::error_code> hold(
        const std::filesystem::path& folder);

    // Lists a temporary item that now exists. A failure to write is left unsaid: the record
    // is there for a run that never finishes, and saving goes on without it.
    void record(const std::filesystem::path& item);
    // The item is gone (removed, or moved to its final name). The record keeps listing the
    // items that are not, and is written anew when the entries of gone ones outweigh theirs, so
    // that it doesn't grow while the instance runs.
    void forget(const std::filesystem::path& item);

    const std::filesystem::path& path() const { return path_; }

    // Removes what every record in `folder` that no running instance holds lists, then the
    // record itself; a record whose items can't all be removed stays for the next start. Gives
    // the number of items removed. Nothing a record holds (any bytes, cut short, huge) makes it
    // fail: what names no path is passed over.
    static std::size_t remove_abandoned(const std::filesystem::path& folder) noexcept;

private:
    static std::size_t remove_listed(const std::filesystem::path& record);

    TemporaryRecords(std::filesystem::path path, os::File file)
        : path_(std::move(path)), file_(std::move(file)) {}

    std::filesystem::path path_;
    std::mutex mutex_;
    os::File file_;
    // The entries of the items that exist, and the bytes written to the record since it was
    // last emptied.
    std::vector<std::string> live_;
    std::size_t live_bytes_ = 0;
    std::size_t written_ = 0;
};

// The records of the running instance, when it keeps them (the program does, tests and
// benchmarks need not): saving lists every temporary item there.
TemporaryRecords* temporary_records();
// Puts `records` in place for the saves of every thread (nullptr: none) and gives the records
// that were in place.
TemporaryRecords* use_temporary_records(TemporaryRecords* records);

}  // namespace tamrik
