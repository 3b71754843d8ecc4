#pragma once
// Saving outputs. Every file the core writes lands beside its input under a name that nothing
// in that folder bears yet: it is written under a temporary name in the same folder, forced to
// disk, and only then moved to its final name by a move that never replaces anything. A failure
// leaves no temporary file behind and never touches an existing file.
//
// Temporary files and folders are hidden (on Windows by their attribute, elsewhere by their
// leading dot) until they take their final names, and while they exist they are listed in the
// running instance's record, so that what a killed or crashed run left is removed at the next
// start (keep_temporary_records, remove_abandoned_temporaries).

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <system_error>

#include "tamrik/core/result.hpp"

namespace tamrik {

// The folder outputs of `input` go to: its parent, or "." when it has none.
std::filesystem::path output_folder(const std::filesystem::path& input);

// The input's file name without its last extension (".profile" stays ".profile", "a.tar.gz"
// gives "a.tar"), as UTF-8 with invalid characters replaced by U+FFFD; `default_stem` when the
// path has no file name ("file", "document", "picture", "video").
std::string output_stem(const std::filesystem::path& input, std::string_view default_stem);

// The first free name of "{base}.{ext}", "{base} (2).{ext}", "{base} (3).{ext}", ... in
// `folder`. An entry of any kind (a link whose target is missing included) takes a name; an
// entry whose attributes can't be read leaves it free. Creates nothing, claims nothing.
std::filesystem::path free_file_name(const std::filesystem::path& folder, std::string_view base,
                                     std::string_view ext);

// Creates the new, empty folder "{name}" in `folder`, or "{name} (2)" up to "{name} (9999)"
// when the earlier names exist. Fails at once on any other creation failure, and with
// SaveErrc::NoFreeFolderName when every name exists. Callers turn the error into OpError::Io.
std::expected<std::filesystem::path, std::error_code> create_free_folder(
    const std::filesystem::path& folder, std::string_view name);
// The same, each folder made by `create`, which fails with already_exists() on a taken name.
std::expected<std::filesystem::path, std::error_code> create_free_folder(
    const std::filesystem::path& folder, std::string_view name,
    const std::function<std::error_code(const std::filesystem::path&)>& create);

// A folder of outputs that shows under its name only once it is complete: it is made under a
// temporary name (".tamrik-XXXXXX.tmp") beside the outputs' folder, hidden, filled, and then
// moved to the first free "{name}", "{name} (2)", ... by a move that never replaces anything.
// Until then, and when it is never claimed, it is removed with what it holds when the object
// goes. The files made inside it are covered by its record.
class TempFolder {
public:
    // Fails with OpError::Io; SaveErrc::TooManyTemporaryFiles when no free random name is found.
    static OpResult<TempFolder> create(const std::filesystem::path& folder);

    TempFolder(TempFolder&& other) noexcept;
    TempFolder& operator=(TempFolder&& other) noexcept;
    ~TempFolder();

    // Where the outputs go while it is filled; empty once claimed.
    const std::filesystem::path& path() const { return path_; }
    // Shows the folder and moves it to its free name, and gives that path; on failure the folder
    // and what it holds are removed. Everything in it must be closed by then. A move refused
    // for now is tried again for MOVE_RETRY_TIME, then ends with "{name} is held open by
    // another program (a virus scanner or an indexer, say); try again".
    OpResult<std::filesystem::path> claim(std::string_view name);

private:
    TempFolder(std::filesystem::path parent, std::filesystem::path path, bool recorded)
        : parent_(std::move(parent)), path_(std::move(path)), recorded_(recorded) {}
    void discard() noexcept;

    std::filesystem::path parent_;
    std::filesystem::path path_;
    bool recorded_ = false;
};

// Failures of our own that the saving code reports as I/O errors; their message is the text.
enum class SaveErrc {
    TooManyTemporaryFiles = 1,  // "too many temporary files exist" (of the already-exists kind)
    NoFreeFolderName = 2,       // "couldn't find a free folder name"
};
const std::error_category& save_category();
std::error_code make_error_code(SaveErrc e);

// The text of OpError::Write when every attempt to claim a final name met a name just taken.
inline constexpr std::string_view NO_FREE_FILE_NAME = "couldn't find a free file name";

// How long the last move of a save is tried again while another program (a virus scanner or an
// indexer) holds the file, or a file of the folder, open.
inline constexpr std::chrono::milliseconds MOVE_RETRY_TIME{5000};

// The buffered writer in front of a temporary file. Pieces smaller than the buffer are
// gathered; a piece of BUFFER_SIZE bytes or more goes to the file directly. A failure of the
// file is OpError::Io.
class Writer {
public:
    static constexpr std::size_t BUFFER_SIZE = 8192;

    OpResult<void> write(std::span<const std::uint8_t> bytes);
    OpResult<void> write(std::string_view bytes);
    // Hands what is gathered to the file (saving does this itself before forcing to disk).
    OpResult<void> flush();
    // Bytes written so far, gathered ones included.
    std::uint64_t written() const { return written_; }

    // The file a writer writes to; only TempFile makes one.
    struct Target;
    explicit Writer(Target& target);
    Writer(const Writer&) = delete;
    Writer& operator=(const Writer&) = delete;

private:
    Target* target_;
    std::unique_ptr<std::uint8_t[]> buffer_;
    std::size_t used_ = 0;
    std::uint64_t written_ = 0;
};

// The producer of a file's whole content.
using Fill = std::function<OpResult<void>(Writer&)>;

// A temporary file ".tamrik-XXXXXX.tmp" (6 random letters and digits) or ".tamrik-XXXXXX.{ext}"
// in the output folder, created only where nothing of that name exists, marked temporary and
// hidden, open for reading and writing and shared for reading, writing and deletion. Deleted
// when the object goes, unless `finish` gave it its final name.
class TempFile {
public:
    // Fails with OpError::Io; SaveErrc::TooManyTemporaryFiles when no free random name is found.
    static OpResult<TempFile> create(const std::filesystem::path& folder,
                                     std::string_view ext = "tmp");

    TempFile(TempFile&& other) noexcept;
    TempFile& operator=(TempFile&& other) noexcept;
    ~TempFile();

    // Empty once `finish` has run.
    const std::filesystem::path& path() const;
    // The buffered writer of the file; valid while the file is open, and across moves.
    Writer& writer();
    // Hands what the writer gathered to the file and closes the handle, so that another writer
    // (Windows' transcoder) can fill the file by its path; it is no longer hidden then. The file
    // stays temporary: it is still deleted when the object goes.
    OpResult<void> close();
    // Flushes the writer and forces the content to disk, which finish then need not do again.
    // On failure the temporary file is deleted and the object is empty.
    OpResult<void> force_to_disk();
    // Flushes the writer, forces the content to disk, shows the file and moves it to the first
    // free "{base}.{ext}" name (retried when another writer takes the name first, and for
    // MOVE_RETRY_TIME while it is refused for now, as TempFolder::claim does). On success
    // returns the final path; on failure the temporary file is deleted. Either way the object
    // is empty afterwards.
    OpResult<std::filesystem::path> finish(std::string_view base, std::string_view ext);

private:
    struct State;
    explicit TempFile(std::unique_ptr<State> state);
    void discard() noexcept;

    std::unique_ptr<State> state_;
};

// The one saving procedure: a temporary ".tmp" file in `folder`, filled by `fill`, forced to
// disk and moved to the first free "{base}.{ext}". A failure of `fill` is the result as it is.
OpResult<std::filesystem::path> save_through_temp(const std::filesystem::path& folder,
                                                  std::string_view base, std::string_view ext,
                                                  const Fill& fill);

// Saves `count` files into `folder` as save_through_temp saves each: file i, named by base(i),
// is filled by fill(i) in order on the calling thread, and a few files at a time are forced
// to disk side by side before they take their names in order, so that the waits for the disk
// overlap. Stops at the first failure: the temporary files of its batch are deleted, the files
// saved before them stay.
OpResult<void> save_each_through_temp(
    const std::filesystem::path& folder, std::size_t count,
    const std::function<std::string(std::size_t)>& base, std::string_view ext,
    const std::function<OpResult<void>(std::size_t, Writer&)>& fill);

// save_through_temp with ready-made content.
OpResult<std::filesystem::path> save_bytes(const std::filesystem::path& folder,
                                           std::string_view base,
                                           std::span<const std::uint8_t> bytes,
                                           std::string_view ext);
OpResult<std::filesystem::path> save_bytes(const std::filesystem::path& folder,
                                           std::string_view base, std::string_view bytes,
                                           std::string_view ext);

// From now on, lists every temporary item saving makes in a record of this running instance in
// `folder` (created when missing), held for as long as the program runs.
std::error_code keep_temporary_records(const std::filesystem::path& folder);

// Removes the temporary items listed in every record in `folder` that no running instance
// holds, and those records; nothing else is touched, and a link is removed itself, never what
// it leads to. Gives the number of items removed. Nothing a record holds makes it fail.
std::size_t remove_abandoned_temporaries(const std::filesystem::path& folder) noexcept;

}  // namespace tamrik

template <>
struct std::is_error_code_enum<tamrik::SaveErrc> : std::true_type {};
