#include "ops/temp_records.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <optional>
#include <random>
#include <type_traits>
#include <vector>

#include "tamrik/core/save.hpp"

namespace tamrik {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view ALPHABET =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
constexpr std::size_t RANDOM_CHARS = 6;
constexpr std::string_view TEMPORARY_PREFIX = ".tamrik-";
constexpr std::string_view RECORD_PREFIX = "run-";
constexpr std::string_view RECORD_SUFFIX = ".record";
constexpr int RECORD_NAME_ATTEMPTS = 100;

std::string random_chars() {
    thread_local std::mt19937_64 rng = [] {
        std::random_device device;
        std::seed_seq seed{device(), device(), device(), device()};
        return std::mt19937_64(seed);
    }();
    std::uniform_int_distribution<std::size_t> pick(0, ALPHABET.size() - 1);
    std::string out(RANDOM_CHARS, ' ');
    for (char& c : out) c = ALPHABET[pick(rng)];
    return out;
}

bool all_of_alphabet(std::string_view text) {
    return text.find_first_not_of(ALPHABET) == std::string_view::npos;
}

// The name as bytes: ASCII names read the same in every encoding, and no other is ours.
std::string ascii_name(const fs::path& name) {
    std::string out;
    for (const auto unit : name.native()) {
        const auto code = static_cast<std::make_unsigned_t<fs::path::value_type>>(unit);
        if (code == 0 || code >= 0x80) return {};
        out += static_cast<char>(code);
    }
    return out;
}

bool is_record_name(const fs::path& name) {
    const std::string text = ascii_name(name);
    return text.size() == RECORD_PREFIX.size() + RANDOM_CHARS + RECORD_SUFFIX.size() &&
           text.starts_with(RECORD_PREFIX) && text.ends_with(RECORD_SUFFIX) &&
           all_of_alphabet(std::string_view(text).substr(RECORD_PREFIX.size(), RANDOM_CHARS));
}

// Paths are kept in the system's record form, each ended by a NUL, which no path holds.
std::string record_entry(const fs::path& item) {
    std::error_code ec;
    fs::path absolute = fs::absolute(item, ec);
    std::string entry = os::record_form(ec ? item : absolute);
    entry += '\0';
    return entry;
}

// Removes one listed item; what no longer bears a temporary name is not ours to remove.
bool remove_item(const fs::path& item) {
    if (!is_temporary_name(item.filename())) return true;
    return os::remove_temporary_item(item);
}

// The longest entry a record can hold: a path of 32,767 UTF-16 units in three bytes each. What
// runs on past it is no entry of ours.
constexpr std::size_t LONGEST_ENTRY = 32767 * 3;

// Calls `each` with every entry of the record, read a piece at a time; an entry cut short by a
// stop in the middle of its write, or too long to be one, names nothing and is passed over.
template <typename Each>
void each_entry(os::File& file, Each each) {
    std::string entry;
    bool overlong = false;
    std::vector<char> buffer(65536);
    for (;;) {
        const auto got = os::read_some(file, buffer);
        if (!got || *got == 0) return;
        std::string_view piece(buffer.data(), *got);
        while (!piece.empty()) {
            const std::size_t end = piece.find('\0');
            const std::string_view part = piece.substr(0, end);
            if (!overlong && entry.size() + part.size() <= LONGEST_ENTRY) {
                entry += part;
            } else {
                overlong = true;
                entry.clear();
            }
            if (end == std::string_view::npos) break;
            piece.remove_prefix(end + 1);
            if (!overlong && !entry.empty()) each(std::string_view(entry));
            entry.clear();
            overlong = false;
        }
    }
}

std::atomic<TemporaryRecords*> RECORDS{nullptr};

}  // namespace

std::string temporary_name(std::string_view ext) {
    return fmt::format("{}{}.{}", TEMPORARY_PREFIX, random_chars(), ext);
}

bool is_temporary_name(const fs::path& name) {
    const std::string text = ascii_name(name);
    const std::size_t dot = TEMPORARY_PREFIX.size() + RANDOM_CHARS;
    if (text.size() <= dot + 1 || !text.starts_with(TEMPORARY_PREFIX) || text[dot] != '.') {
        return false;
    }
    const std::string_view view = text;
    return all_of_alphabet(view.substr(TEMPORARY_PREFIX.size(), RANDOM_CHARS)) &&
           all_of_alphabet(view.substr(dot + 1));
}

std::expected<std::unique_ptr<TemporaryRecords>, std::error_code> TemporaryRecords::hold(
    const fs::path& folder) {
    for (int attempt = 0; attempt < RECORD_NAME_ATTEMPTS; ++attempt) {
        fs::path path =
            folder / fmt::format("{}{}{}", RECORD_PREFIX, random_chars(), RECORD_SUFFIX);
        auto file = os::hold_own_record(path);
        if (file) {
            return std::unique_ptr<TemporaryRecords>(
                new TemporaryRecords(std::move(path), std::move(*file)));
        }
        if (!os::already_exists(file.error())) return std::unexpected(file.error());
    }
    return std::unexpected(make_error_code(SaveErrc::TooManyTemporaryFiles));
}

void TemporaryRecords::record(const fs::path& item) {
    std::string entry = record_entry(item);
    const std::lock_guard lock(mutex_);
    (void)os::sys_write(
        file_, std::span(reinterpret_cast<const std::uint8_t*>(entry.data()), entry.size()));
    written_ += entry.size();
    live_bytes_ += entry.size();
    live_.push_back(std::move(entry));
}

void TemporaryRecords::forget(const fs::path& item) {
    const std::string entry = record_entry(item);
    const std::lock_guard lock(mutex_);
    const auto it = std::find(live_.begin(), live_.end(), entry);
    if (it == live_.end()) return;
    live_bytes_ -= it->size();
    live_.erase(it);
    // The record lists what lives; an item that stays (it could not be removed) keeps its
    // entry, and the entries of items gone since are dropped once they outweigh the rest.
    if (!live_.empty() && written_ <= 2 * live_bytes_ + 4096) return;
    if (os::empty_file(file_)) return;
    written_ = 0;
    for (const std::string& kept : live_) {
        (void)os::sys_write(
            file_, std::span(reinterpret_cast<const std::uint8_t*>(kept.data()), kept.size()));
        written_ += kept.size();
    }
}

std::size_t TemporaryRecords::remove_abandoned(const fs::path& folder) noexcept {
    std::size_t removed = 0;
    try {
        std::vector<fs::path> records;
        (void)os::sys_list_folder(folder, [&](std::expected<fs::path, std::error_code> entry) {
            if (entry && is_record_name(entry->filename())) records.push_back(std::move(*entry));
        });
        for (const fs::path& record : records) {
            try {
                removed += remove_listed(record);
            } catch (...) {
                // Out of memory over one record: the next start tries it again.
            }
        }
    } catch (...) {
        // Nothing that is left can end the program; the next start tries again.
    }
    return removed;
}

std::size_t TemporaryRecords::remove_listed(const fs::path& record) {
    auto file = os::take_abandoned_record(record);
    // Held by a running instance, or gone since the listing.
    if (!file || !file->is_open()) return 0;
    std::size_t removed = 0;
    bool all_gone = true;
    each_entry(*file, [&](std::string_view bytes) {
        // Bytes that name no path here name nothing of ours: passed over.
        const std::optional<fs::path> item = os::from_record_form(bytes);
        if (!item || !item->is_absolute()) return;
        const bool existed = os::sys_entry_exists(*item);
        if (!remove_item(*item)) {
            all_gone = false;
        } else if (existed && !os::sys_entry_exists(*item)) {
            ++removed;
        }
    });
    if (all_gone) (void)os::remove_record(*file, record);
    return removed;
}

TemporaryRecords* temporary_records() { return RECORDS.load(std::memory_order_acquire); }

TemporaryRecords* use_temporary_records(TemporaryRecords* records) {
    return RECORDS.exchange(records, std::memory_order_acq_rel);
}

std::error_code keep_temporary_records(const fs::path& folder) {
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) return ec;
    auto records = TemporaryRecords::hold(folder);
    if (!records) return records.error();
    // Kept for the whole run, past every thread that saves: never deleted.
    use_temporary_records(records->release());
    return {};
}

std::size_t remove_abandoned_temporaries(const fs::path& folder) noexcept {
    return TemporaryRecords::remove_abandoned(folder);
}

}  // namespace tamrik
