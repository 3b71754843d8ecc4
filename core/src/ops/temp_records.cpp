#include "ops/temp_records.hpp"

#include <fmt/format.h>

#include <atomic>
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

// Paths are kept as UTF-8 bytes, each ended by a NUL, which no path holds.
std::string record_entry(const fs::path& item) {
    std::error_code ec;
    fs::path absolute = fs::absolute(item, ec);
    const std::u8string text = (ec ? item : absolute).u8string();
    std::string entry(text.begin(), text.end());
    entry += '\0';
    return entry;
}

// Removes one listed item; what no longer bears a temporary name is not ours to remove.
bool remove_item(const fs::path& item) {
    if (!is_temporary_name(item.filename())) return true;
    std::error_code ec;
    const fs::file_status status = fs::symlink_status(item, ec);
    if (ec || !fs::exists(status)) return true;
    if (fs::is_directory(status)) {
        fs::remove_all(item, ec);
    } else {
        fs::remove(item, ec);
    }
    return !ec;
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
    const std::string entry = record_entry(item);
    const std::lock_guard lock(mutex_);
    ++live_;
    (void)os::sys_write(
        file_, std::span(reinterpret_cast<const std::uint8_t*>(entry.data()), entry.size()));
}

void TemporaryRecords::forget() {
    const std::lock_guard lock(mutex_);
    if (live_ == 0 || --live_ > 0) return;
    (void)os::empty_file(file_);
}

std::size_t TemporaryRecords::remove_abandoned(const fs::path& folder) {
    std::vector<fs::path> records;
    (void)os::sys_list_folder(folder, [&](std::expected<fs::path, std::error_code> entry) {
        if (entry && is_record_name(entry->filename())) records.push_back(std::move(*entry));
    });
    std::size_t removed = 0;
    for (const fs::path& record : records) {
        auto file = os::take_abandoned_record(record);
        // Held by a running instance, or gone since the listing.
        if (!file || !file->is_open()) continue;
        auto content = os::read_whole(*file);
        if (!content) continue;
        bool all_gone = true;
        std::string_view rest = *content;
        while (!rest.empty()) {
            const std::size_t end = rest.find('\0');
            // An entry cut short by a stop in the middle of its write names nothing whole.
            if (end == std::string_view::npos) break;
            const std::string_view text = rest.substr(0, end);
            rest.remove_prefix(end + 1);
            const fs::path item(std::u8string(text.begin(), text.end()));
            std::error_code ec;
            const bool existed = fs::exists(fs::symlink_status(item, ec));
            if (!remove_item(item)) {
                all_gone = false;
            } else if (existed && is_temporary_name(item.filename())) {
                ++removed;
            }
        }
        if (all_gone) (void)os::remove_record(*file, record);
    }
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

std::size_t remove_abandoned_temporaries(const fs::path& folder) {
    return TemporaryRecords::remove_abandoned(folder);
}

}  // namespace tamrik
