#include "tamrik/core/save.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "ops/temp_records.hpp"
#include "os/files.hpp"
#include "tamrik/core/path_text.hpp"
#include "tamrik/core/workers.hpp"

namespace tamrik {

namespace fs = std::filesystem;

namespace {

constexpr int NAME_ATTEMPTS = 1000;
constexpr int LAST_FOLDER_NUMBER = 9999;
// Random temporary names tried before giving up; with 62^6 names, meeting this many taken ones
// means something else is wrong.
constexpr int TEMP_NAME_ATTEMPTS = 100;

fs::path from_utf8(std::string_view text) {
    return fs::path(std::u8string(text.begin(), text.end()));
}

OpError io_error(std::error_code code) { return OpError::Io{code}; }

// A path named by its last component: trailing separators don't hide the name.
fs::path named(const fs::path& input) {
    fs::path p = input;
    while (!p.has_filename() && p.has_relative_path()) p = p.parent_path();
    return p;
}

// Whether items made in `folder` are inside a temporary folder, which its record covers whole.
bool inside_temporary(const fs::path& folder) {
    return is_temporary_name(named(folder).filename());
}

// Lists a new temporary item in the running instance's record, unless a temporary folder
// around it is listed already; whether it did is what forgetting it later needs.
bool record_temporary(const fs::path& item, const fs::path& folder) {
    TemporaryRecords* records = temporary_records();
    if (!records || inside_temporary(folder)) return false;
    records->record(item);
    return true;
}

void forget_temporary(bool& recorded, const fs::path& item) {
    if (!std::exchange(recorded, false)) return;
    if (TemporaryRecords* records = temporary_records()) records->forget(item);
}

// Temporary items that could not be removed when their save failed: another program (a virus
// scanner, an indexer) holds them. They are removed on a thread of their own as soon as it lets
// go, within the run; until then they stay recorded, for the next start should the run end first.
struct Leftovers {
    std::mutex mutex;
    std::vector<std::pair<fs::path, bool>> items;  // the item, and whether it is recorded
    bool removing = false;
};

// Never destroyed: the thread that removes them may outlive every other object.
Leftovers& leftovers() {
    static Leftovers* const LEFTOVERS = new Leftovers;
    return *LEFTOVERS;
}

constexpr std::chrono::milliseconds FIRST_REMOVAL_PAUSE{100};
constexpr std::chrono::milliseconds LONGEST_REMOVAL_PAUSE{2000};

void remove_leftovers() {
    Leftovers& left = leftovers();
    std::chrono::milliseconds pause = FIRST_REMOVAL_PAUSE;
    for (;;) {
        std::this_thread::sleep_for(pause);
        pause = std::min(pause * 2, LONGEST_REMOVAL_PAUSE);
        std::vector<std::pair<fs::path, bool>> items;
        {
            const std::lock_guard lock(left.mutex);
            items.swap(left.items);
        }
        std::vector<std::pair<fs::path, bool>> still;
        for (auto& [item, recorded] : items) {
            if (os::remove_temporary_item(item)) {
                forget_temporary(recorded, item);
            } else {
                still.emplace_back(std::move(item), recorded);
            }
        }
        const std::lock_guard lock(left.mutex);
        left.items.insert(left.items.end(), std::make_move_iterator(still.begin()),
                          std::make_move_iterator(still.end()));
        if (left.items.empty()) {
            left.removing = false;
            return;
        }
    }
}

// Removes `item` now, or as soon as whatever holds it lets go.
void remove_temporary(const fs::path& item, bool& recorded) noexcept {
    if (os::remove_temporary_item(item)) {
        forget_temporary(recorded, item);
        return;
    }
    try {
        Leftovers& left = leftovers();
        const std::lock_guard lock(left.mutex);
        left.items.emplace_back(item, std::exchange(recorded, false));
        if (!left.removing) {
            std::thread(remove_leftovers).detach();
            left.removing = true;
        }
    } catch (...) {
        // No thread or no memory: the item stays recorded, for the next start.
    }
}

// The last move of a save, tried again for a while when something holds the item for now;
// the longest pause between tries.
constexpr std::chrono::milliseconds FIRST_PAUSE{10};
constexpr std::chrono::milliseconds LONGEST_PAUSE{250};

// Windows refuses to move a folder with a file inside held open as it refuses a move it has no
// rights for. Making a folder beside it tells the two apart: where that is refused too, the
// rights are lacking, and waiting changes nothing.
bool lacks_rights_to_move(os::FileSystem& files, const std::error_code& ec, const fs::path& to) {
    if (!os::lacks_rights(ec)) return false;
    const fs::path probe = to.parent_path() / from_utf8(temporary_name("tmp"));
    const std::error_code made = files.create_directory(probe);
    if (!made) {
        (void)os::remove_temporary_item(probe);
        return false;
    }
    return os::lacks_rights(made);
}

std::error_code move_when_free(os::FileSystem& files, const fs::path& from, const fs::path& to,
                               bool folder) {
    std::chrono::milliseconds waited{0};
    std::chrono::milliseconds pause = FIRST_PAUSE;
    for (;;) {
        const std::error_code ec = files.move_no_replace(from, to);
        if (!ec || !os::busy_for_now(ec, folder) || waited >= MOVE_RETRY_TIME) return ec;
        // Said as the rights it lacks, not as a folder another program holds.
        if (folder && waited.count() == 0 && lacks_rights_to_move(files, ec, to)) {
            return std::make_error_code(std::errc::permission_denied);
        }
        const auto step = std::min<std::chrono::milliseconds>(pause, MOVE_RETRY_TIME - waited);
        files.pause(step);
        waited += step;
        pause = std::min(pause * 2, LONGEST_PAUSE);
    }
}

// The move that failed is the temporary item's: that is what the other program holds.
OpError held_open(const fs::path& temporary, const fs::path& target, bool folder) {
    return OpError::Notice{fmt::format(
        "{} {} (to become {}) is held open by another program (a virus scanner or an indexer, "
        "say); try again",
        folder ? "a file in the new folder" : "the new file", display_text(temporary.filename()),
        display_text(target.filename()))};
}

class SaveCategory final : public std::error_category {
public:
    const char* name() const noexcept override { return "tamrik-save"; }
    std::string message(int value) const override {
        switch (static_cast<SaveErrc>(value)) {
            case SaveErrc::TooManyTemporaryFiles:
                return "too many temporary files exist";
            case SaveErrc::NoFreeFolderName:
                return "couldn't find a free folder name";
        }
        return "unknown saving error";
    }
    std::error_condition default_error_condition(int value) const noexcept override {
        if (static_cast<SaveErrc>(value) == SaveErrc::TooManyTemporaryFiles) {
            return std::errc::file_exists;
        }
        return {value, *this};
    }
};

}  // namespace

const std::error_category& save_category() {
    static const SaveCategory category;
    return category;
}

std::error_code make_error_code(SaveErrc e) { return {static_cast<int>(e), save_category()}; }

fs::path output_folder(const fs::path& input) {
    const fs::path p = named(input);
    if (!p.has_relative_path()) return ".";
    fs::path parent = p.parent_path();
    if (parent.empty()) return ".";
    return parent;
}

std::string output_stem(const fs::path& input, std::string_view default_stem) {
    const fs::path name = named(input).filename();
    if (name.empty() || name == "." || name == "..") return std::string(default_stem);
    std::string text = display_text(name);
    const auto dot = text.rfind('.');
    if (dot != std::string::npos && dot != 0) text.resize(dot);
    return text;
}

fs::path free_file_name(const fs::path& folder, std::string_view base, std::string_view ext) {
    os::FileSystem& files = os::file_system();
    for (std::uint64_t n = 1;; ++n) {
        const std::string name =
            n == 1 ? fmt::format("{}.{}", base, ext) : fmt::format("{} ({}).{}", base, n, ext);
        fs::path candidate = folder / from_utf8(name);
        if (!files.entry_exists(candidate)) return candidate;
    }
}

std::expected<fs::path, std::error_code> create_free_folder(const fs::path& folder,
                                                            std::string_view name) {
    os::FileSystem& files = os::file_system();
    return create_free_folder(folder, name,
                              [&](const fs::path& path) { return files.create_directory(path); });
}

std::expected<fs::path, std::error_code> create_free_folder(
    const fs::path& folder, std::string_view name,
    const std::function<std::error_code(const fs::path&)>& create) {
    for (int n = 1; n <= LAST_FOLDER_NUMBER; ++n) {
        const std::string text = n == 1 ? std::string(name) : fmt::format("{} ({})", name, n);
        fs::path candidate = folder / from_utf8(text);
        const std::error_code ec = create(candidate);
        if (!ec) return candidate;
        if (!os::already_exists(ec)) return std::unexpected(ec);
    }
    return std::unexpected(make_error_code(SaveErrc::NoFreeFolderName));
}

// ---------------------------------------------------------------------------------------------
// TempFolder

OpResult<TempFolder> TempFolder::create(const fs::path& folder) {
    os::FileSystem& files = os::file_system();
    for (int attempt = 0; attempt < TEMP_NAME_ATTEMPTS; ++attempt) {
        fs::path path = folder / from_utf8(temporary_name("tmp"));
        const std::error_code ec = files.create_directory(path);
        if (!ec) {
            // Hidden only for the eye: a folder that stays visible is still a working one.
            (void)files.set_hidden(path, true);
            const bool recorded = record_temporary(path, folder);
            return TempFolder(folder, std::move(path), recorded);
        }
        if (!os::already_exists(ec)) return std::unexpected(io_error(ec));
    }
    return std::unexpected(io_error(make_error_code(SaveErrc::TooManyTemporaryFiles)));
}

TempFolder::TempFolder(TempFolder&& other) noexcept
    : parent_(std::move(other.parent_)),
      path_(std::exchange(other.path_, {})),
      recorded_(std::exchange(other.recorded_, false)) {}

TempFolder& TempFolder::operator=(TempFolder&& other) noexcept {
    if (this != &other) {
        discard();
        parent_ = std::move(other.parent_);
        path_ = std::exchange(other.path_, {});
        recorded_ = std::exchange(other.recorded_, false);
    }
    return *this;
}

TempFolder::~TempFolder() { discard(); }

void TempFolder::discard() noexcept {
    if (path_.empty()) return;
    // What can't be removed stays recorded, for the next start to remove; the failure that led
    // here is the result.
    remove_temporary(path_, recorded_);
    path_.clear();
}

OpResult<fs::path> TempFolder::claim(std::string_view name) {
    if (path_.empty()) {
        return std::unexpected(io_error(std::make_error_code(std::errc::bad_file_descriptor)));
    }
    os::FileSystem& files = os::file_system();
    if (auto ec = files.set_hidden(path_, false)) {
        discard();
        return std::unexpected(io_error(ec));
    }
    // The folder is moved to the first free name as a new folder would be made there: a move
    // that never replaces anything takes a name only where none stands.
    fs::path tried;
    const auto claimed = create_free_folder(parent_, name, [&](const fs::path& candidate) {
        tried = candidate;
        return move_when_free(files, path_, candidate, true);
    });
    if (!claimed) {
        const fs::path temporary = path_;
        discard();
        if (os::busy_for_now(claimed.error(), true)) {
            return std::unexpected(held_open(temporary, tried, true));
        }
        return std::unexpected(io_error(claimed.error()));
    }
    forget_temporary(recorded_, path_);
    path_.clear();
    return *claimed;
}

// ---------------------------------------------------------------------------------------------
// Writer

struct Writer::Target {
    os::FileSystem& files;
    os::File file;
};

Writer::Writer(Target& target)
    : target_(&target), buffer_(std::make_unique<std::uint8_t[]>(BUFFER_SIZE)) {}

OpResult<void> Writer::write(std::span<const std::uint8_t> bytes) {
    if (used_ + bytes.size() > BUFFER_SIZE) {
        if (auto flushed = flush(); !flushed) return flushed;
    }
    if (bytes.size() >= BUFFER_SIZE) {
        if (!target_->file.is_open()) {
            return std::unexpected(io_error(std::make_error_code(std::errc::bad_file_descriptor)));
        }
        if (auto ec = target_->files.write(target_->file, bytes)) {
            return std::unexpected(io_error(ec));
        }
    } else if (!bytes.empty()) {
        std::memcpy(buffer_.get() + used_, bytes.data(), bytes.size());
        used_ += bytes.size();
    }
    written_ += bytes.size();
    return {};
}

OpResult<void> Writer::write(std::string_view bytes) {
    return write(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

OpResult<void> Writer::flush() {
    if (used_ == 0) return {};
    if (!target_->file.is_open()) {
        return std::unexpected(io_error(std::make_error_code(std::errc::bad_file_descriptor)));
    }
    const std::error_code ec = target_->files.write(target_->file, {buffer_.get(), used_});
    // What was handed over is gone either way: a failed file gets no second try.
    used_ = 0;
    if (ec) return std::unexpected(io_error(ec));
    return {};
}

// ---------------------------------------------------------------------------------------------
// TempFile

struct TempFile::State {
    State(os::FileSystem& files, os::File file, fs::path folder, fs::path path)
        : target{files, std::move(file)},
          writer(target),
          folder(std::move(folder)),
          path(std::move(path)) {}

    Writer::Target target;
    Writer writer;
    fs::path folder;
    fs::path path;
    bool on_disk = false;
    bool recorded = false;
};

TempFile::TempFile(std::unique_ptr<State> state) : state_(std::move(state)) {}
TempFile::TempFile(TempFile&& other) noexcept = default;
TempFile& TempFile::operator=(TempFile&& other) noexcept {
    if (this != &other) {
        discard();
        state_ = std::move(other.state_);
    }
    return *this;
}
TempFile::~TempFile() { discard(); }

OpResult<TempFile> TempFile::create(const fs::path& folder, std::string_view ext) {
    os::FileSystem& files = os::file_system();
    for (int attempt = 0; attempt < TEMP_NAME_ATTEMPTS; ++attempt) {
        fs::path path = folder / from_utf8(temporary_name(ext));
        auto file = files.create_new(path);
        if (file) {
            auto state = std::make_unique<State>(files, std::move(*file), folder, std::move(path));
            state->recorded = record_temporary(state->path, folder);
            return TempFile(std::move(state));
        }
        if (!os::already_exists(file.error())) return std::unexpected(io_error(file.error()));
    }
    return std::unexpected(io_error(make_error_code(SaveErrc::TooManyTemporaryFiles)));
}

const fs::path& TempFile::path() const {
    static const fs::path NONE;
    return state_ ? state_->path : NONE;
}

Writer& TempFile::writer() { return state_->writer; }

OpResult<void> TempFile::close() {
    if (!state_) return {};
    auto flushed = state_->writer.flush();
    state_->target.file.close();
    // Windows' writers may create the file anew over its name, which a hidden file refuses.
    (void)state_->target.files.set_hidden(state_->path, false);
    return flushed;
}

void TempFile::discard() noexcept {
    if (!state_) return;
    state_->target.file.close();
    // A temporary file that can't be deleted now is removed once whatever holds it lets go; the
    // failure that led here is the result.
    if (!state_->target.files.remove_file(state_->path)) {
        forget_temporary(state_->recorded, state_->path);
    } else {
        remove_temporary(state_->path, state_->recorded);
    }
    state_.reset();
}

OpResult<void> TempFile::force_to_disk() {
    if (!state_)
        return std::unexpected(io_error(std::make_error_code(std::errc::bad_file_descriptor)));
    State& s = *state_;
    os::FileSystem& files = s.target.files;
    auto fail = [&](OpError error) -> OpResult<void> {
        discard();
        return std::unexpected(std::move(error));
    };
    if (s.target.file.is_open()) {
        if (auto flushed = s.writer.flush(); !flushed) return fail(flushed.error());
    } else {
        // Filled by another writer through its path: open it again to force it to disk.
        auto reopened = files.open_for_flush(s.path);
        if (!reopened) return fail(io_error(reopened.error()));
        s.target.file = std::move(*reopened);
    }
    if (auto ec = files.flush_to_disk(s.target.file)) return fail(io_error(ec));
    s.on_disk = true;
    return {};
}

OpResult<fs::path> TempFile::finish(std::string_view base, std::string_view ext) {
    if (!state_)
        return std::unexpected(io_error(std::make_error_code(std::errc::bad_file_descriptor)));
    State& s = *state_;
    os::FileSystem& files = s.target.files;
    auto fail = [&](OpError error) -> OpResult<fs::path> {
        discard();
        return std::unexpected(std::move(error));
    };

    if (!s.on_disk) {
        if (auto forced = force_to_disk(); !forced) return std::unexpected(forced.error());
    }

    for (int attempt = 0; attempt < NAME_ATTEMPTS; ++attempt) {
        fs::path final_path = free_file_name(s.folder, base, ext);
        if (auto ec = files.set_temporary(s.path, false)) return fail(io_error(ec));
        const std::error_code moved = move_when_free(files, s.path, final_path, false);
        if (!moved) {
            s.target.file.close();
            forget_temporary(s.recorded, s.path);
            state_.reset();
            return final_path;
        }
        (void)files.set_temporary(s.path, true);
        if (os::busy_for_now(moved, false)) return fail(held_open(s.path, final_path, false));
        // Another writer took the name since it was found free: look again.
        if (!os::already_exists(moved)) return fail(io_error(moved));
    }
    return fail(OpError::Write{std::string(NO_FREE_FILE_NAME)});
}

// ---------------------------------------------------------------------------------------------

OpResult<fs::path> save_through_temp(const fs::path& folder, std::string_view base,
                                     std::string_view ext, const Fill& fill) {
    auto temp = TempFile::create(folder);
    if (!temp) return std::unexpected(std::move(temp.error()));
    // On failure the temporary file goes with `temp`.
    if (auto filled = fill(temp->writer()); !filled) return std::unexpected(filled.error());
    return temp->finish(base, ext);
}

OpResult<void> save_each_through_temp(
    const fs::path& folder, std::size_t count, const std::function<std::string(std::size_t)>& base,
    std::string_view ext, const std::function<OpResult<void>(std::size_t, Writer&)>& fill) {
    // Sixteen open files at a time at most.
    constexpr std::size_t BATCH = 16;
    std::vector<TempFile> batch;
    std::vector<std::optional<OpError>> failures;
    for (std::size_t first = 0; first < count; first += BATCH) {
        const std::size_t end = std::min(count, first + BATCH);
        batch.clear();
        for (std::size_t i = first; i < end; ++i) {
            auto temp = TempFile::create(folder);
            if (!temp) return std::unexpected(std::move(temp.error()));
            if (auto filled = fill(i, temp->writer()); !filled) return filled;
            batch.push_back(std::move(*temp));
        }
        failures.assign(batch.size(), std::nullopt);
        // Waiting for the disk is no work for the processor: every worker takes a file.
        for_each_band(static_cast<std::uint32_t>(batch.size()), std::uint64_t{1} << 40,
                      [&](std::uint32_t from, std::uint32_t to) {
                          for (std::uint32_t k = from; k < to; ++k) {
                              if (auto forced = batch[k].force_to_disk(); !forced) {
                                  failures[k] = std::move(forced.error());
                              }
                          }
                      });
        // A batch takes its names only when all of it is on disk.
        for (auto& failure : failures) {
            if (failure) return std::unexpected(std::move(*failure));
        }
        for (std::size_t k = 0; k < batch.size(); ++k) {
            auto saved = batch[k].finish(base(first + k), ext);
            if (!saved) return std::unexpected(std::move(saved.error()));
        }
    }
    return {};
}

OpResult<fs::path> save_bytes(const fs::path& folder, std::string_view base,
                              std::span<const std::uint8_t> bytes, std::string_view ext) {
    return save_through_temp(folder, base, ext, [bytes](Writer& w) { return w.write(bytes); });
}

OpResult<fs::path> save_bytes(const fs::path& folder, std::string_view base, std::string_view bytes,
                              std::string_view ext) {
    return save_through_temp(folder, base, ext, [bytes](Writer& w) { return w.write(bytes); });
}

}  // namespace tamrik
