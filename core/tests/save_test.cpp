/*
 * Tests for how outputs are named and saved. The name helpers choose an output folder, a stem and
 * the first free numbered name. Saving fills a hidden temporary file in the output folder through
 * a Writer, forces it to disk, and then moves it without replacing anything onto a free name;
 * TempFolder does the same for a whole folder. FaultyFiles stands in for the file system while a
 * ScopedFileSystem is alive: it passes each call on to the real one unless an error was set for
 * it, and it records the sizes, calls and waits that saving asked for. Snapshots of the folder
 * taken before and after show that a failed save leaves nothing behind.
 */
#include "tamrik/core/save.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <iterator>
#include <mutex>
#include <optional>
#include <regex>
#include <set>
#include <thread>
#include <vector>

#include "os/files.hpp"
#include "tamrik/core/os.hpp"
#include "tamrik/testing/temp_dir.hpp"

namespace fs = std::filesystem;
using tamrik::OpError;
using tamrik::OpResult;
using tamrik::Writer;
using tamrik::testing::TempDir;
using tamrik::testing::u8path;
using tamrik::testing::utf8;

namespace {

std::string read_all(const fs::path& p) {
    // The file is read in binary mode, so bytes such as 0 and 255 compare exactly as they were
    // written.
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Every entry of the folder with its content ("<folder>" for folders), by name.
std::vector<std::pair<std::string, std::string>> snapshot(const fs::path& folder) {
    std::vector<std::pair<std::string, std::string>> entries;
    // Only direct entries are listed. A folder's content is never read.
    for (const auto& e : fs::directory_iterator(folder)) {
        entries.emplace_back(utf8(e.path().filename()),
                             e.is_directory() ? "<folder>" : read_all(e.path()));
    }
    // Sorting makes comparisons independent of the order in which the directory is iterated.
    std::sort(entries.begin(), entries.end());
    return entries;
}

std::vector<std::string> names_in(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& [name, content] : snapshot(folder)) names.push_back(name);
    return names;
}

bool is_temporary_name(const std::string& name, const std::string& ext) {
    // The name must be ".tamrik-" followed by exactly six letters or digits, a dot, and then the
    // extension; for example ".tamrik-aB3xZ9.tmp" matches with ext "tmp".
    return std::regex_match(name, std::regex(R"(\.tamrik-[A-Za-z0-9]{6}\.)" + ext));
}

std::error_code io_code(const OpResult<fs::path>& r) {
    // A success or a non-Io error gives an empty code. A comparison with a real code then fails
    // plainly rather than reading an error that is not there.
    if (r || !r.error().is<OpError::Io>()) return {};
    return r.error().get_if<OpError::Io>()->code;
}

// The real file system with single calls made to fail, recording what saving asked of it.
struct FaultyFiles : tamrik::os::FileSystem {
    std::optional<std::error_code> create_error, write_error, flush_error, set_temporary_error,
        move_error, mkdir_error;
    // The first moves refused as held for now by another program.
    int busy_moves = 0;
    std::chrono::milliseconds waited{0};
    // The size of every write handed to the file system, including writes that then fail, which
    // shows how the Writer grouped its pieces.
    std::vector<std::size_t> writes;
    // Flushes are logged here too, as "flush"; attribute changes appear as "temporary" or
    // "normal", and moves as "move" followed by the target's file name.
    std::vector<std::string> calls;  // the attribute changes and moves, in order
    int moves = 0;
    int creates = 0;
    int mkdirs = 0;

    std::expected<tamrik::os::File, std::error_code> create_new(const fs::path& p) override {
        ++creates;
        if (create_error) return std::unexpected(*create_error);
        return FileSystem::create_new(p);
    }
    std::error_code write(tamrik::os::File& f, std::span<const std::uint8_t> bytes) override {
        writes.push_back(bytes.size());
        if (write_error) return *write_error;
        return FileSystem::write(f, bytes);
    }
    std::error_code flush_to_disk(tamrik::os::File& f) override {
        calls.push_back("flush");
        if (flush_error) return *flush_error;
        return FileSystem::flush_to_disk(f);
    }
    std::error_code set_temporary(const fs::path& p, bool temporary) override {
        calls.push_back(temporary ? "temporary" : "normal");
        if (set_temporary_error) return *set_temporary_error;
        return FileSystem::set_temporary(p, temporary);
    }
    std::error_code move_no_replace(const fs::path& from, const fs::path& to) override {
        ++moves;
        calls.push_back("move " + utf8(to.filename()));
        if (moves <= busy_moves) return tamrik::os::busy_error();
        if (move_error) return *move_error;
        return FileSystem::move_no_replace(from, to);
    }
    // Waits for nothing: the tests count the time asked for instead.
    void pause(std::chrono::milliseconds time) override { waited += time; }
    std::error_code create_directory(const fs::path& p) override {
        ++mkdirs;
        if (mkdir_error) return *mkdir_error;
        return FileSystem::create_directory(p);
    }
};

// Two portable codes that a save must pass back unchanged inside its Io error.
const std::error_code DISK_FULL = std::make_error_code(std::errc::no_space_on_device);
const std::error_code DENIED = std::make_error_code(std::errc::permission_denied);

}  // namespace

// ---------------------------------------------------------------------------------------------
// Names

TEST(OutputFolder, IsTheParentOrTheCurrentFolder) {
    // A bare file name, an empty path and "photos/" all give the current folder ".". A trailing
    // slash does not make the named folder the output folder.
    const struct {
        const char* input;
        const char* folder;
    } cases[] = {
        {"photos/cat.jpg", "photos"},
        {"a/b/写真.png", "a/b"},
        {"cat.jpg", "."},
        {"", "."},
        {"photos/", "."},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(tamrik::output_folder(u8path(c.input)), u8path(c.folder)) << c.input;
    }
    // The root is taken from a real path, so the check holds for both "/" and drive-letter roots.
    // A file directly under the root gets the root itself, not an empty folder.
    const fs::path root = fs::temp_directory_path().root_path();
    EXPECT_EQ(tamrik::output_folder(root / "cat.jpg"), root);
}

TEST(OutputStem, DropsOnlyTheLastExtension) {
    // Only the text after the last dot is dropped ("archive.tar.gz" gives "archive.tar"), and a
    // lone trailing dot goes too. A name whose only dot leads it keeps it whole. An empty path or
    // ".." falls back to the given default, here "video", and a trailing slash uses the last
    // folder's name.
    const struct {
        const char* input;
        const char* stem;
    } cases[] = {
        {"photos/cat.jpg", "cat"},
        {"archive.tar.gz", "archive.tar"},
        {".profile", ".profile"},
        {"README", "README"},
        {"notes.", "notes"},
        {"photos/Ünïcode 写真.jpeg", "Ünïcode 写真"},
        {"", "video"},
        {"photos/..", "video"},
        {"photos/holiday/", "holiday"},
        {"..hidden.txt", "..hidden"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(tamrik::output_stem(u8path(c.input), "video"), c.stem) << c.input;
    }
}

TEST(OutputStem, ReplacesInvalidCharactersWithTheReplacementCharacter) {
    using Unit = fs::path::value_type;
    std::basic_string<Unit> name;
    // Characters are appended one unit at a time because the path's unit type is char on POSIX and
    // wchar_t on Windows.
    for (char c : std::string_view("caf")) name += static_cast<Unit>(c);
    // An invalid byte on POSIX, an unpaired surrogate on Windows.
    name += sizeof(Unit) == 1 ? static_cast<Unit>(0xFF) : static_cast<Unit>(0xD800);
    for (char c : std::string_view(".jpg")) name += static_cast<Unit>(c);
    // The unreadable unit becomes U+FFFD, encoded in UTF-8, while the readable text around it is
    // kept.
    EXPECT_EQ(tamrik::output_stem(fs::path(name), "file"), "caf\xEF\xBF\xBD");
}

TEST(FreeFileName, TakesTheFirstFreeNameInOrder) {
    // Numbering starts at " (2)", and the first free name in counting order wins, not the one
    // after the highest taken. With "cat-q70.jpg", "(2)" and "(4)" taken, the answer is "(3)", and
    // a lone "(2)" leaves the plain name free. The same stem with another extension, or with none,
    // does not block it.
    const struct {
        std::vector<const char*> existing;
        const char* expected;
    } cases[] = {
        {{}, "cat-q70.jpg"},
        {{"cat-q70.jpg"}, "cat-q70 (2).jpg"},
        {{"cat-q70 (2).jpg"}, "cat-q70.jpg"},
        {{"cat-q70.jpg", "cat-q70 (2).jpg", "cat-q70 (4).jpg"}, "cat-q70 (3).jpg"},
        {{"cat-q70.png", "cat-q70"}, "cat-q70.jpg"},
    };
    for (const auto& c : cases) {
        TempDir dir;
        for (const char* name : c.existing) dir.write(name, "x");
        EXPECT_EQ(tamrik::free_file_name(dir.path(), "cat-q70", "jpg"), dir / c.expected)
            << (c.existing.empty() ? "" : c.existing.front());
        // The free name is only computed: the folder must still hold exactly the files the case
        // wrote.
        EXPECT_EQ(names_in(dir.path()).size(), c.existing.size()) << "creates nothing";
    }
}

TEST(FreeFileName, CountsAFolderOrADanglingLinkAsTaken) {
    TempDir dir;
    // A folder holding the wanted name blocks it just as a file would.
    dir.mkdir("写真.jpg");
    EXPECT_EQ(tamrik::free_file_name(dir.path(), "写真", "jpg"), dir / "写真 (2).jpg");

    std::error_code ec;
    // The link points at nothing. A check that followed links would find the name free and hand it
    // out.
    fs::create_symlink(dir / "missing", dir / "link.jpg", ec);
    // The test ends here wherever a symbolic link cannot be created.
    if (ec || !fs::is_symlink(dir / "link.jpg")) GTEST_SKIP() << "no symbolic links here";
    EXPECT_EQ(tamrik::free_file_name(dir.path(), "link", "jpg"), dir / "link (2).jpg");
}

// ---------------------------------------------------------------------------------------------
// Folders

TEST(CreateFreeFolder, CreatesTheNameOrTheFirstFreeNumberedOne) {
    TempDir dir;
    auto first = tamrik::create_free_folder(dir.path(), "写真 frames");
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(*first, dir / "写真 frames");
    EXPECT_TRUE(fs::is_directory(*first));

    // A file named "(2)" blocks that folder name as well, so the second folder takes "(3)".
    dir.write("写真 frames (2)", "a file takes the name too");
    auto third = tamrik::create_free_folder(dir.path(), "写真 frames");
    ASSERT_TRUE(third.has_value());
    EXPECT_EQ(*third, dir / "写真 frames (3)");
    EXPECT_TRUE(fs::is_directory(*third));
    EXPECT_TRUE(fs::is_empty(*third));
}

TEST(CreateFreeFolder, FailsAfterTheLastNumberedName) {
    TempDir dir;
    FaultyFiles files;
    files.mkdir_error = tamrik::os::already_exists_error();
    // While scoped is alive, the saving code's file calls go through files.
    const tamrik::os::ScopedFileSystem scoped(files);
    // Every attempt reports that the name already exists, so the search runs through all numbered
    // names and then gives up with its own error.
    auto made = tamrik::create_free_folder(dir.path(), "x");
    ASSERT_FALSE(made.has_value());
    EXPECT_EQ(made.error(), tamrik::SaveErrc::NoFreeFolderName);
    EXPECT_EQ(tamrik::os::error_text(made.error()), "couldn't find a free folder name");
    EXPECT_EQ(files.mkdirs, 9999);  // "x", then "x (2)" to "x (9999)"
}

TEST(CreateFreeFolder, ReturnsAnyOtherFailureAtOnce) {
    TempDir dir;
    // The parent does not exist. The failure is not "already exists", so it is returned at once
    // and no numbered name is tried.
    auto made = tamrik::create_free_folder(dir / "missing", "x");
    ASSERT_FALSE(made.has_value());
    EXPECT_FALSE(tamrik::os::already_exists(made.error()));

    FaultyFiles files;
    files.mkdir_error = DENIED;
    const tamrik::os::ScopedFileSystem scoped(files);
    // Only an "already exists" answer moves the search on to the next number: a refusal ends it
    // after one attempt, with the refusal's code.
    made = tamrik::create_free_folder(dir.path(), "x");
    ASSERT_FALSE(made.has_value());
    EXPECT_EQ(made.error(), DENIED);
    EXPECT_EQ(files.mkdirs, 1);
}

// ---------------------------------------------------------------------------------------------
// Saving

TEST(SaveBytes, WritesTheContentUnderTheFirstFreeNameAndLeavesExistingFilesAlone) {
    TempDir dir;
    // The old file must keep its content, and the new one takes "(2)".
    dir.write("写真-q70.jpg", "old");
    auto saved = tamrik::save_bytes(dir.path(), "写真-q70", std::string_view("new"), "jpg");
    ASSERT_TRUE(saved.has_value());
    EXPECT_EQ(*saved, dir / "写真-q70 (2).jpg");
    const std::vector<std::pair<std::string, std::string>> expected{{"写真-q70 (2).jpg", "new"},
                                                                    {"写真-q70.jpg", "old"}};
    EXPECT_EQ(snapshot(dir.path()), expected);

    const std::vector<std::uint8_t> bytes{0, 1, 2, 255};
    // The byte-vector overload writes raw bytes, including 0 and 255.
    saved = tamrik::save_bytes(dir.path(), "doc", bytes, "pdf");
    ASSERT_TRUE(saved.has_value());
    EXPECT_EQ(read_all(*saved), std::string("\0\1\2\xFF", 4));
}

TEST(SaveThroughTemp, FillsATemporaryFileInTheOutputFolder) {
    TempDir dir;
    std::vector<std::string> seen;
    // The fill runs while the temporary file exists. At that moment it must be the only entry in
    // the folder and must carry a ".tmp" temporary name.
    auto saved = tamrik::save_through_temp(dir.path(), "a", "txt", [&](Writer& w) {
        seen = names_in(dir.path());
        return w.write("hello");
    });
    ASSERT_TRUE(saved.has_value());
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_TRUE(is_temporary_name(seen[0], "tmp")) << seen[0];
    // After the save, the temporary file has become "a.txt" and nothing else is left.
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"a.txt"});
    EXPECT_EQ(read_all(*saved), "hello");
}

// Many files saved together: each is filled in order, forced to disk before it takes its name,
// and named in order; a file that cannot be forced to disk stops the rest and leaves no
// temporary file, while the files saved before its batch stay.
TEST(SaveEachThroughTemp, ForcesEveryFileToDiskBeforeItsNameAndStopsAtAFailure) {
    // The counters are changed under the lock, so the checks hold whichever threads call flush and
    // move.
    struct CountingFiles : tamrik::os::FileSystem {
        std::mutex lock;
        int flushes = 0, moves = 0, fail_flush = 0;
        bool flushed_before_each_move = true;
        std::error_code flush_to_disk(tamrik::os::File& f) override {
            {
                const std::lock_guard hold(lock);
                // Flushes are counted from 1, so fail_flush 0 never fails; 20 fails the twentieth
                // flush with DISK_FULL.
                if (++flushes == fail_flush) return DISK_FULL;
            }
            return FileSystem::flush_to_disk(f);
        }
        std::error_code move_no_replace(const fs::path& from, const fs::path& to) override {
            const std::lock_guard hold(lock);
            ++moves;
            // A move made while fewer flushes than moves have happened shows that some file took
            // its name before it reached the disk.
            if (flushes < moves) flushed_before_each_move = false;
            return FileSystem::move_no_replace(from, to);
        }
    };
    // The names run from "part100" to "part139". All have three digits, so their sorted order is
    // the index order.
    const auto name = [](std::size_t i) { return "part" + std::to_string(100 + i); };
    for (int fail_flush : {0, 20}) {
        SCOPED_TRACE(fail_flush);
        TempDir dir;
        CountingFiles files;
        files.fail_flush = fail_flush;
        const tamrik::os::ScopedFileSystem scoped(files);
        std::vector<std::size_t> filled;
        auto saved = tamrik::save_each_through_temp(
            dir.path(), 40, name, "txt", [&](std::size_t i, Writer& w) {
                filled.push_back(i);
                return w.write("content " + std::to_string(i));
            });
        std::vector<std::string> expected;
        // The counts fit batches of sixteen. Files 0 to 15 are filled, flushed and named. Files 16
        // to 31 are filled, and flush 20 (file 19) fails, so that whole second batch is discarded:
        // 16 files are kept and 32 were filled.
        const std::size_t kept = fail_flush == 0 ? 40 : 16;
        for (std::size_t i = 0; i < kept; ++i) expected.push_back(name(i) + ".txt");
        EXPECT_EQ(names_in(dir.path()), expected);
        for (std::size_t i = 0; i < kept; ++i) {
            EXPECT_EQ(read_all(dir.path() / expected[i]), "content " + std::to_string(i));
        }
        EXPECT_TRUE(files.flushed_before_each_move);
        if (fail_flush == 0) {
            ASSERT_TRUE(saved.has_value());
            EXPECT_EQ(files.flushes, 40);
            std::vector<std::size_t> in_order(40);
            for (std::size_t i = 0; i < 40; ++i) in_order[i] = i;
            EXPECT_EQ(filled, in_order);
        } else {
            ASSERT_FALSE(saved.has_value());
            // The flush's code comes back wrapped as an Io error.
            EXPECT_EQ(saved.error(), tamrik::OpError(tamrik::OpError::Io{DISK_FULL}));
            EXPECT_EQ(filled.size(), 32u);
        }
    }
}

// Writes to the file: small pieces are gathered up to the buffer's size, a piece of the buffer's
// size or more goes straight through after what was gathered before it.
TEST(Writer, GathersSmallPiecesAndPassesLargeOnes) {
    // The case table shows the following. Pieces of 10, 20 and 30 bytes leave as one write of 60.
    // A piece of B passes straight through after the 10 gathered before it. B-1 plus 1 fills the
    // buffer exactly and leaves as one write of B. B-1 plus 2 does not fit, so B-1 is written
    // first. An empty piece causes no write at all.
    constexpr std::size_t B = Writer::BUFFER_SIZE;
    const struct {
        std::vector<std::size_t> pieces;
        std::vector<std::size_t> writes;
    } cases[] = {
        {{10, 20, 30}, {60}},       {{B}, {B}},
        {{10, B, 5}, {10, B, 5}},   {{B - 1, 1}, {B}},
        {{B - 1, 2}, {B - 1, 2}},   {{5000, 5000, 5000}, {5000, 5000, 5000}},
        {{3 * B + 7}, {3 * B + 7}}, {{0}, {}},
    };
    for (const auto& c : cases) {
        TempDir dir;
        FaultyFiles files;
        const tamrik::os::ScopedFileSystem scoped(files);
        std::string content;
        auto saved = tamrik::save_through_temp(dir.path(), "w", "bin", [&](Writer& w) {
            for (std::size_t size : c.pieces) {
                // Each piece is filled with a letter chosen from the length written so far, so
                // writes landing out of order would change the file's content.
                const std::string piece(size, static_cast<char>('a' + content.size() % 26));
                content += piece;
                if (auto r = w.write(piece); !r) return r;
            }
            // written() counts every byte accepted, including bytes still held in the buffer.
            EXPECT_EQ(w.written(), content.size());
            return OpResult<void>{};
        });
        ASSERT_TRUE(saved.has_value());
        EXPECT_EQ(files.writes, c.writes) << c.pieces.size() << " pieces";
        EXPECT_EQ(read_all(*saved), content);
    }
}

TEST(SaveThroughTemp, TriesTheNextFreeNameWhenAnotherWriterTookIt) {
    TempDir dir;
    // Another writer claims the name between the search and the move, twice.
    struct Racing : FaultyFiles {
        int races = 2;
        std::error_code move_no_replace(const fs::path& from, const fs::path& to) override {
            // Before each of the first two moves the target is created with "theirs", so the move
            // without replace finds the name taken.
            if (races-- > 0) std::ofstream(to) << "theirs";
            return FaultyFiles::move_no_replace(from, to);
        }
    } files;
    const tamrik::os::ScopedFileSystem scoped(files);
    auto saved = tamrik::save_bytes(dir.path(), "r", std::string_view("mine"), "txt");
    ASSERT_TRUE(saved.has_value());
    EXPECT_EQ(*saved, dir / "r (3).txt");
    // The file is flushed once. Before each move its attribute is set to normal, and after a
    // refused move it is marked temporary again before the next free name is tried.
    const std::vector<std::string> calls{"flush",     "normal", "move r.txt",
                                         "temporary", "normal", "move r (2).txt",
                                         "temporary", "normal", "move r (3).txt"};
    EXPECT_EQ(files.calls, calls);
    const std::vector<std::pair<std::string, std::string>> expected{
        {"r (2).txt", "theirs"}, {"r (3).txt", "mine"}, {"r.txt", "theirs"}};
    EXPECT_EQ(snapshot(dir.path()), expected);
}

// Every failure after the temporary file exists ends with it gone and the folder as it was.
TEST(SaveThroughTemp, FailuresLeaveNoTemporaryFileAndTouchNothing) {
    // An error code from the system category, checked to come back unchanged.
    const std::error_code SYSTEM_CODE(5, std::system_category());
    enum class Fault { Create, Write, Flush, SetTemporary, MoveOther, MoveExists, Fill };
    const struct {
        const char* what;
        Fault fault;
        std::string content;  // large content reaches the file during the fill
    } cases[] = {
        {"creation", Fault::Create, "x"},
        {"buffered write", Fault::Write, "x"},
        {"direct write", Fault::Write, std::string(Writer::BUFFER_SIZE, 'x')},
        {"flush to disk", Fault::Flush, "x"},
        {"attribute", Fault::SetTemporary, "x"},
        {"move", Fault::MoveOther, "x"},
        {"names all taken", Fault::MoveExists, "x"},
        {"fill", Fault::Fill, "x"},
    };
    // Each case injects one failure. Afterwards the folder must still hold only "doc.pdf" and
    // "sub", unchanged, and the injected code must reach the caller as it was.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        dir.write("doc.pdf", "existing");
        dir.mkdir("sub");
        const auto before = snapshot(dir.path());
        FaultyFiles files;
        // A content of "x" stays in the buffer until the end, so its write fails when the buffer
        // is emptied. Content of BUFFER_SIZE bytes is written during the fill itself.
        switch (c.fault) {
            case Fault::Create:
                files.create_error = DENIED;
                break;
            case Fault::Write:
                files.write_error = DISK_FULL;
                break;
            case Fault::Flush:
                files.flush_error = SYSTEM_CODE;
                break;
            case Fault::SetTemporary:
                files.set_temporary_error = DENIED;
                break;
            case Fault::MoveOther:
                files.move_error = DENIED;
                break;
            case Fault::MoveExists:
                files.move_error = tamrik::os::already_exists_error();
                break;
            case Fault::Fill:
                break;
        }
        const tamrik::os::ScopedFileSystem scoped(files);
        auto saved = tamrik::save_through_temp(dir.path(), "doc", "pdf", [&](Writer& w) {
            if (c.fault == Fault::Fill) {
                (void)w.write("partial");
                return OpResult<void>(std::unexpected(OpError::Notice{"the encoder gave up"}));
            }
            return w.write(c.content);
        });
        ASSERT_FALSE(saved.has_value());
        EXPECT_EQ(snapshot(dir.path()), before);
        switch (c.fault) {
            case Fault::Create:
            case Fault::SetTemporary:
            case Fault::MoveOther:
                EXPECT_EQ(io_code(saved), DENIED);
                break;
            case Fault::Write:
                EXPECT_EQ(io_code(saved), DISK_FULL);
                break;
            case Fault::Flush:
                EXPECT_EQ(io_code(saved), SYSTEM_CODE);
                break;
            case Fault::MoveExists:
                EXPECT_EQ(saved.error(), OpError(OpError::Write{"couldn't find a free file name"}));
                // Every move reports the name as taken. After 1000 tries the save gives up with a
                // Write error rather than the Io code.
                EXPECT_EQ(files.moves, 1000);
                break;
            case Fault::Fill:
                EXPECT_EQ(saved.error(), OpError(OpError::Notice{"the encoder gave up"}));
                break;
        }
    }
}

// Whatever the content's producer throws (memory exhausted, a system error, anything) goes on
// to the caller, and the temporary file goes with the unwinding: nothing is left, nothing is
// touched. The same for each file of a batch.
TEST(SaveThroughTemp, AFillThatThrowsLeavesNoTemporaryFile) {
    const std::exception_ptr thrown[] = {
        std::make_exception_ptr(std::bad_alloc()),
        std::make_exception_ptr(std::system_error(std::make_error_code(std::errc::io_error))),
        std::make_exception_ptr(42),
    };
    for (std::size_t i = 0; i < std::size(thrown); ++i) {
        SCOPED_TRACE(i);
        TempDir dir;
        dir.write("doc.pdf", "existing");
        const auto before = snapshot(dir.path());
        const auto fill = [&](Writer& w) -> OpResult<void> {
            (void)w.write(std::string(3 * Writer::BUFFER_SIZE, 'x'));
            std::rethrow_exception(thrown[i]);
        };
        // The exception is not caught or converted: even an int reaches the caller as thrown.
        EXPECT_ANY_THROW((void)tamrik::save_through_temp(dir.path(), "doc", "pdf", fill));
        EXPECT_EQ(snapshot(dir.path()), before);
        EXPECT_ANY_THROW((void)tamrik::save_each_through_temp(
            dir.path(), 20, [](std::size_t k) { return "part-" + std::to_string(k); }, "pdf",
            [&](std::size_t k, Writer& w) -> OpResult<void> {
                // Part 18 throws in the second batch of sixteen (parts 16 to 19). Parts 0 to 15
                // are already named and stay, beside "doc.pdf".
                if (k == 18) return fill(w);
                return w.write("part");
            }));
        // The first batch of sixteen was saved; the second's temporary files are gone.
        EXPECT_EQ(names_in(dir.path()).size(), 1 + 16u);
        for (const std::string& name : names_in(dir.path())) {
            EXPECT_FALSE(is_temporary_name(name, "tmp")) << name;
        }
    }
}

TEST(TempFile, GivesUpWithItsOwnErrorWhenEveryRandomNameIsTaken) {
    TempDir dir;
    FaultyFiles files;
    // Every creation reports that the name exists.
    files.create_error = tamrik::os::already_exists_error();
    const tamrik::os::ScopedFileSystem scoped(files);
    auto temp = tamrik::TempFile::create(dir.path());
    ASSERT_FALSE(temp.has_value());
    ASSERT_TRUE(temp.error().is<OpError::Io>());
    const std::error_code code = temp.error().get_if<OpError::Io>()->code;
    // The error has its own code and text, yet it still counts as "already exists" for callers
    // that check for that.
    EXPECT_EQ(code, tamrik::SaveErrc::TooManyTemporaryFiles);
    EXPECT_TRUE(tamrik::os::already_exists(code));
    EXPECT_EQ(temp.error().display_text(), "too many temporary files exist");
    EXPECT_GT(files.creates, 1) << "a taken name is replaced by a new random one";
}

TEST(TempFile, IsDeletedUnlessFinishedAndSurvivesMoves) {
    TempDir dir;
    {
        auto temp = tamrik::TempFile::create(dir.path(), "gif");
        ASSERT_TRUE(temp.has_value());
        EXPECT_TRUE(is_temporary_name(utf8(temp->path().filename()), "gif"));
        EXPECT_EQ(temp->path().parent_path(), dir.path());
        // Ownership moves with the object. The scope's end must delete the file once, through the
        // moved-to object.
        tamrik::TempFile moved = std::move(*temp);
        ASSERT_TRUE(moved.writer().write("GIF89a").has_value());
        EXPECT_EQ(names_in(dir.path()).size(), 1u);
    }
    EXPECT_TRUE(names_in(dir.path()).empty());

    auto temp = tamrik::TempFile::create(dir.path(), "gif");
    ASSERT_TRUE(temp.has_value());
    tamrik::TempFile moved = std::move(*temp);
    ASSERT_TRUE(moved.writer().write("GIF89a").has_value());
    // finish names the file "clip.gif". Afterwards the object holds an empty path, so its
    // destructor has nothing to delete.
    auto finished = moved.finish("clip", "gif");
    ASSERT_TRUE(finished.has_value());
    EXPECT_TRUE(moved.path().empty());
    const std::vector<std::pair<std::string, std::string>> expected{{"clip.gif", "GIF89a"}};
    EXPECT_EQ(snapshot(dir.path()), expected);
}

// Windows' transcoder writes the closed temporary file by its path; finishing it still forces it
// to disk and claims a free name.
TEST(TempFile, FinishesAFileThatAnotherWriterFilledAfterClose) {
    TempDir dir;
    dir.write("clip-small.mp4", "older result");
    FaultyFiles files;
    const tamrik::os::ScopedFileSystem scoped(files);
    auto temp = tamrik::TempFile::create(dir.path(), "mp4");
    ASSERT_TRUE(temp.has_value());
    ASSERT_TRUE(temp->writer().write("ours").has_value());
    // After close, the file is written again by its path, from outside the Writer.
    ASSERT_TRUE(temp->close().has_value());
    EXPECT_EQ(read_all(temp->path()), "ours");
    std::ofstream(temp->path(), std::ios::binary | std::ios::trunc) << "transcoded";

    // "clip-small.mp4" already exists, so finishing takes "(2)". The first logged call is a flush,
    // so the outside writer's bytes are forced to disk before the move.
    auto finished = temp->finish("clip-small", "mp4");
    ASSERT_TRUE(finished.has_value());
    EXPECT_EQ(*finished, dir / "clip-small (2).mp4");
    EXPECT_EQ(read_all(*finished), "transcoded");
    ASSERT_FALSE(files.calls.empty());
    EXPECT_EQ(files.calls.front(), "flush");
    EXPECT_EQ(names_in(dir.path()).size(), 2u);
}

TEST(SaveThroughTemp, ConcurrentSavesOfOneNameAllGetTheirOwnFile) {
    TempDir dir;
    // 8 threads each save 10 files under the same name, and each content "t:i" is unique, so a
    // file overwritten by another thread would be detected.
    constexpr int THREADS = 8;
    constexpr int SAVES = 10;
    std::vector<std::vector<OpResult<fs::path>>> results(THREADS);
    std::vector<std::thread> threads;
    for (int t = 0; t < THREADS; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < SAVES; ++i) {
                const std::string content = std::to_string(t) + ":" + std::to_string(i);
                results[t].push_back(tamrik::save_bytes(dir.path(), "same", content, "txt"));
            }
        });
    }
    for (auto& thread : threads) thread.join();

    std::set<fs::path> paths;
    for (int t = 0; t < THREADS; ++t) {
        for (int i = 0; i < SAVES; ++i) {
            ASSERT_TRUE(results[t][i].has_value());
            EXPECT_EQ(read_all(*results[t][i]), std::to_string(t) + ":" + std::to_string(i));
            paths.insert(*results[t][i]);
        }
    }
    EXPECT_EQ(paths.size(), std::size_t{THREADS * SAVES});
    EXPECT_EQ(names_in(dir.path()).size(), std::size_t{THREADS * SAVES}) << "no temporary file";
    // Eighty distinct files taking the first free names in order fill exactly "same.txt" and "(2)"
    // to "(80)", with no gap.
    EXPECT_TRUE(paths.contains(dir / "same.txt"));
    EXPECT_TRUE(paths.contains(dir / "same (80).txt"));
}

// A virus scanner or an indexer holds a finished file, or a file in a finished folder, open for
// a moment: the last move is tried again for a while rather than throwing the work away, and
// when the holder never lets go, the user learns why nothing appeared.
TEST(SaveThroughTemp, AMoveRefusedForNowIsTriedAgain) {
    constexpr int FOREVER = 1'000'000;
    const struct {
        const char* what;
        bool folder;
        int refusals;
        bool saved;
    } cases[] = {
        {"file let go", false, 3, true},
        {"file held on", false, FOREVER, false},
        {"folder let go", true, 5, true},
        {"folder held on", true, FOREVER, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        dir.write("doc.pdf", "input");
        const auto before = snapshot(dir.path());
        FaultyFiles files;
        const tamrik::os::ScopedFileSystem scoped(files);
        OpResult<fs::path> result;
        // For a folder, a part is saved inside it first. That save made its own move, so the move
        // count is reset before busy refusals are armed for the claim.
        if (c.folder) {
            auto folder = tamrik::TempFolder::create(dir.path());
            ASSERT_TRUE(folder.has_value());
            ASSERT_TRUE(tamrik::save_bytes(folder->path(), "doc-1", "part", "pdf").has_value());
            files.moves = 0;
            files.busy_moves = c.refusals;
            result = folder->claim("doc parts");
        } else {
            files.busy_moves = c.refusals;
            result = tamrik::save_bytes(dir.path(), "doc", "content", "txt");
        }
        const std::string name = c.folder ? "doc parts" : "doc.txt";
        if (c.saved) {
            ASSERT_TRUE(result.has_value()) << result.error().display_text();
            EXPECT_EQ(*result, dir / name);
            // Each refusal costs one move, so 3 refusals give 4 moves, and the waits add up to
            // less than MOVE_RETRY_TIME.
            EXPECT_EQ(files.moves, c.refusals + 1);
            EXPECT_LT(files.waited, tamrik::MOVE_RETRY_TIME);
            if (c.folder) {
                const std::vector<std::pair<std::string, std::string>> parts{{"doc-1.pdf", "part"}};
                EXPECT_EQ(snapshot(*result), parts);
            } else {
                EXPECT_EQ(read_all(*result), "content");
            }
            // Only the input and the result remain: the temporary name was used up by the move.
            EXPECT_EQ(names_in(dir.path()).size(), 2u) << "no temporary item is left";
        } else {
            ASSERT_FALSE(result.has_value());
            // What is held is the temporary item on its way to the name.
            const std::regex held(
                std::string(c.folder ? "a file in the new folder" : "the new file") +
                R"( \.tamrik-[A-Za-z0-9]{6}\.tmp \(to become )" + name +
                R"(\) is held open by another program \(a virus scanner or an indexer, say\); )"
                "try again");
            // The message names the temporary item, the name it was to take, and that another
            // program holds it open.
            EXPECT_TRUE(std::regex_match(result.error().display_text(), held))
                << result.error().display_text();
            // Retrying a holder that never lets go takes between five and six seconds of requested
            // waiting before the save gives up.
            EXPECT_GE(files.waited, std::chrono::milliseconds(5000));
            EXPECT_LT(files.waited, std::chrono::milliseconds(6000));
            // Once the save gives up, the temporary item is removed and the folder is back as it
            // was.
            EXPECT_EQ(snapshot(dir.path()), before) << "nothing is left behind";
        }
    }
}

// Windows refuses to move a folder for want of rights as it refuses one whose file is held
// open: where no folder can be made beside it either, the refusal is for good.
TEST(SaveThroughTemp, AFolderMoveRefusedForWantOfRightsIsNotTriedAgain) {
    TempDir dir;
    FaultyFiles files;
    const tamrik::os::ScopedFileSystem scoped(files);
    auto folder = tamrik::TempFolder::create(dir.path());
    ASSERT_TRUE(folder.has_value());
    // Both the folder move and making a folder beside it are refused for want of rights.
    files.move_error = tamrik::os::rights_error();
    files.mkdir_error = tamrik::os::rights_error();
    auto claimed = folder->claim("doc parts");
    ASSERT_FALSE(claimed.has_value());
    // The claim ends after one move with no waiting, reporting a code equal to permission_denied,
    // and leaves the output folder empty.
    EXPECT_EQ(io_code(claimed), std::make_error_code(std::errc::permission_denied));
    EXPECT_EQ(files.moves, 1);
    EXPECT_EQ(files.waited, std::chrono::milliseconds(0));
    EXPECT_TRUE(names_in(dir.path()).empty());
}

// A refusal of any other kind is no reason to wait: the save ends at once.
TEST(SaveThroughTemp, AMoveRefusedForGoodIsNotTriedAgain) {
    TempDir dir;
    FaultyFiles files;
    // DENIED is not a busy refusal, so the save ends after one move and asks for no wait at all.
    files.move_error = DENIED;
    const tamrik::os::ScopedFileSystem scoped(files);
    auto saved = tamrik::save_bytes(dir.path(), "doc", "content", "txt");
    ASSERT_FALSE(saved.has_value());
    EXPECT_EQ(io_code(saved), DENIED);
    EXPECT_EQ(files.moves, 1);
    EXPECT_EQ(files.waited, std::chrono::milliseconds(0));
}
