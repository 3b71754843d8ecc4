#include "ops/temp_records.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include "os/archive_files.hpp"
#include "tamrik/core/path_text.hpp"
#include "tamrik/core/save.hpp"
#include "tamrik/testing/system.hpp"
#include "tamrik/testing/temp_dir.hpp"

namespace fs = std::filesystem;
using tamrik::TemporaryRecords;
using tamrik::testing::TempDir;
using tamrik::testing::utf8;

namespace {

std::vector<std::string> names_in(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) names.push_back(utf8(e.path().filename()));
    std::sort(names.begin(), names.end());
    return names;
}

std::unique_ptr<TemporaryRecords> hold(const fs::path& folder) {
    auto records = TemporaryRecords::hold(folder);
    EXPECT_TRUE(records.has_value()) << records.error().message();
    return records ? std::move(*records) : nullptr;
}

// Puts records in place for this test's saves and takes them away again.
class UsedRecords {
public:
    explicit UsedRecords(TemporaryRecords* records)
        : previous_(tamrik::use_temporary_records(records)) {}
    ~UsedRecords() { tamrik::use_temporary_records(previous_); }
    UsedRecords(const UsedRecords&) = delete;
    UsedRecords& operator=(const UsedRecords&) = delete;

private:
    TemporaryRecords* previous_;
};

// The size of a record listing `items`: each path's UTF-8 bytes and a NUL.
std::uintmax_t listed_size(const std::vector<fs::path>& items) {
    std::uintmax_t size = 0;
    for (const fs::path& item : items) size += fs::absolute(item).u8string().size() + 1;
    return size;
}

}  // namespace

TEST(TemporaryName, IsTheFormOfSavingsTemporaryItemsOnly) {
    const struct {
        const char* name;
        bool temporary;
    } cases[] = {
        {".tamrik-Ab12Cd.tmp", true},
        {".tamrik-000000.mp4", true},
        {".tamrik-Ab12C.tmp", false},
        {".tamrik-Ab12Cde.tmp", false},
        {".tamrik-Ab12Cd.", false},
        {".tamrik-Ab 2Cd.tmp", false},
        {".tamrik-Ab12Cd.t p", false},
        {"tamrik-Ab12Cd.tmp", false},
        {"doc.pdf", false},
        {".tamrik-Ab12Cd.tmp.pdf", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(tamrik::is_temporary_name(tamrik::testing::u8path(c.name)), c.temporary)
            << c.name;
    }
    EXPECT_TRUE(tamrik::is_temporary_name(tamrik::temporary_name("gif")));
}

// A run that stopped without cleaning up (killed, crashed, its power lost) left a split's
// temporary folder and a temporary file; a running instance has a temporary item of its own.
// The next start removes what the stopped run listed, and only that.
TEST(TemporaryRecords, WhatAStoppedRunLeftIsRemovedAtTheNextStart) {
    TempDir dir;
    const fs::path records = dir.mkdir("records");
    dir.write("records/notes.txt", "not a record");
    dir.write("work/doc.pdf", "input");
    const fs::path split = dir.mkdir("work/.tamrik-Ab12Cd.tmp");
    dir.write("work/.tamrik-Ab12Cd.tmp/doc-1.pdf", "part");
    dir.write("work/.tamrik-Ab12Cd.tmp/doc-2.pdf", "part");
    dir.write("work/.tamrik-Ab12Cd.tmp/.tamrik-Zz99Yy.tmp", "half a part");
    const fs::path half = dir.write("work/.tamrik-Qw34Er.pdf", "half");
    // Listed, but by now the user's own file: not a temporary item's name.
    const fs::path kept = dir.write("work/keep.pdf", "the user's");
    const fs::path live = dir.write("work/.tamrik-Live11.tmp", "being written");

    fs::path stopped_record;
    {
        auto stopped = hold(records);
        ASSERT_TRUE(stopped);
        stopped_record = stopped->path();
        stopped->record(split);
        stopped->record(half);
        stopped->record(kept);
        stopped->record(dir / "work/.tamrik-Gone00.tmp");  // finished long ago
    }
    auto running = hold(records);
    ASSERT_TRUE(running);
    running->record(live);

    EXPECT_EQ(tamrik::remove_abandoned_temporaries(records), 2u);
    const std::vector<std::string> left{".tamrik-Live11.tmp", "doc.pdf", "keep.pdf"};
    EXPECT_EQ(names_in(dir / "work"), left);
    EXPECT_FALSE(fs::exists(stopped_record));
    EXPECT_TRUE(fs::exists(running->path())) << "a running instance keeps its record";
    EXPECT_TRUE(fs::exists(records / "notes.txt"));

    // Once that instance stops too, its item goes at the following start.
    const fs::path running_record = running->path();
    running.reset();
    EXPECT_EQ(tamrik::remove_abandoned_temporaries(records), 1u);
    const std::vector<std::string> after{"doc.pdf", "keep.pdf"};
    EXPECT_EQ(names_in(dir / "work"), after);
    const std::vector<std::string> only_notes{"notes.txt"};
    EXPECT_EQ(names_in(records), only_notes);
}

// Saving lists a temporary file and a split's temporary folder, but not the many files made
// inside that folder, and forgets each once it took its name.
TEST(TemporaryRecords, SavingListsEachTemporaryItemWhileItExists) {
    TempDir dir;
    const fs::path records = dir.mkdir("records");
    const fs::path work = dir.mkdir("work");
    dir.write("work/doc.pdf", "input");
    {
        auto instance = hold(records);
        ASSERT_TRUE(instance);
        const fs::path record = instance->path();
        std::optional<UsedRecords> used(std::in_place, instance.get());
        auto file = tamrik::TempFile::create(work);
        ASSERT_TRUE(file.has_value());
        auto folder = tamrik::TempFolder::create(work);
        ASSERT_TRUE(folder.has_value());
        ASSERT_TRUE(tamrik::save_each_through_temp(
                        folder->path(), 40, [](std::size_t i) { return std::to_string(i); }, "pdf",
                        [](std::size_t, tamrik::Writer& w) { return w.write("part"); })
                        .has_value());
        auto inside = tamrik::TempFile::create(folder->path());
        ASSERT_TRUE(inside.has_value());
        ASSERT_TRUE(inside->writer().write("half a part").has_value());
        const std::vector<fs::path> listed{file->path(), folder->path()};

        // The run stops here: its items stay, nothing is held open any more, its record is let
        // go.
        used.reset();
        ASSERT_TRUE(file->close().has_value());
        ASSERT_TRUE(inside->close().has_value());
        instance.reset();
        EXPECT_EQ(fs::file_size(record), listed_size(listed));
        EXPECT_EQ(tamrik::remove_abandoned_temporaries(records), 2u);
        const std::vector<std::string> left{"doc.pdf"};
        EXPECT_EQ(names_in(work), left);
    }
    EXPECT_TRUE(names_in(records).empty());

    auto instance = hold(records);
    ASSERT_TRUE(instance);
    const fs::path record = instance->path();
    {
        const UsedRecords used(instance.get());
        ASSERT_TRUE(tamrik::save_bytes(work, "doc-small", "small", "pdf").has_value());
        auto folder = tamrik::TempFolder::create(work);
        ASSERT_TRUE(folder.has_value());
        ASSERT_TRUE(tamrik::save_bytes(folder->path(), "doc-1", "part", "pdf").has_value());
        ASSERT_TRUE(folder->claim("doc parts").has_value());
    }
    instance.reset();
    EXPECT_EQ(fs::file_size(record), 0u) << "nothing left to list";
    EXPECT_EQ(tamrik::remove_abandoned_temporaries(records), 0u);
    const std::vector<std::string> saved{"doc parts", "doc-small.pdf", "doc.pdf"};
    EXPECT_EQ(names_in(work), saved);
}

// On Windows a leading dot hides nothing: temporary items carry the hidden attribute, and what
// takes the final name must not keep it.
TEST(TempItems, AreHiddenUntilTheyTakeTheirNames) {
    using tamrik::testing::is_hidden;
    TempDir dir;
    auto file = tamrik::TempFile::create(dir.path());
    ASSERT_TRUE(file.has_value());
    EXPECT_TRUE(is_hidden(file->path()));
    auto saved = file->finish("doc-small", "pdf");
    ASSERT_TRUE(saved.has_value());
    EXPECT_FALSE(is_hidden(*saved));

    auto folder = tamrik::TempFolder::create(dir.path());
    ASSERT_TRUE(folder.has_value());
    EXPECT_TRUE(is_hidden(folder->path()));
    auto part = tamrik::TempFile::create(folder->path());
    ASSERT_TRUE(part.has_value());
    EXPECT_TRUE(is_hidden(part->path()));
    ASSERT_TRUE(part->finish("doc-1", "pdf").has_value());
    auto claimed = folder->claim("doc parts");
    ASSERT_TRUE(claimed.has_value());
    EXPECT_FALSE(is_hidden(*claimed));
    EXPECT_FALSE(is_hidden(*claimed / "doc-1.pdf"));
}

// A real hold of the system: the finished file is held open against moving, as a virus scanner
// holds what was just written, and let go a moment later. The save waits for it; a hold that
// outlasts the retries ends with the reason.
TEST(TempFile, WaitsForAHolderToLetGoOfIt) {
    TempDir dir;
    for (const bool let_go : {true, false}) {
        SCOPED_TRACE(let_go ? "let go" : "held on");
        auto file = tamrik::TempFile::create(dir.path());
        ASSERT_TRUE(file.has_value());
        ASSERT_TRUE(file->writer().write("result").has_value());
        ASSERT_TRUE(file->force_to_disk().has_value());
        const fs::path temporary = file->path();
        tamrik::testing::HeldOpen holder(temporary);
        if (!holder.held()) GTEST_SKIP() << "no file here can be held against moving";
        std::thread letting_go;
        if (let_go) {
            letting_go = std::thread([&holder] {
                std::this_thread::sleep_for(std::chrono::milliseconds(200));
                holder.release();
            });
        }
        auto saved = file->finish("doc-small", "pdf");
        if (letting_go.joinable()) letting_go.join();
        holder.release();
        if (let_go) {
            ASSERT_TRUE(saved.has_value()) << saved.error().display_text();
            EXPECT_EQ(*saved, dir / "doc-small.pdf");
        } else {
            ASSERT_FALSE(saved.has_value());
            EXPECT_EQ(saved.error().display_text(),
                      "the new file " + utf8(temporary.filename()) +
                          " (to become doc-small (2).pdf) is held open by another program (a "
                          "virus scanner or an indexer, say); try again");
        }
    }
    // The holder kept the temporary from being deleted too; once it lets go, the temporary goes
    // within the run.
    for (int i = 0; i < 100 && names_in(dir.path()).size() > 1; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    const std::vector<std::string> left{"doc-small.pdf"};
    EXPECT_EQ(names_in(dir.path()), left);
}

namespace {

// The entry a record keeps for `item`, as a run writes it.
std::string entry_of(const fs::path& item) {
    return tamrik::os::record_form(fs::absolute(item)) + std::string(1, '\0');
}

std::string everything_in(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

// A listed name that is now a link (a junction, a symbolic link to a folder or a file) is
// removed itself, or where the system won't remove it as a link (Wine), left; what it leads to is
// the user's, and stays whole. So with a temporary folder that was replaced by such a link before
// its save failed.
TEST(TemporaryRecords, ALinkIsRemovedItselfNeverWhatItLeadsTo) {
    TempDir dir;
    const fs::path records = dir.mkdir("records");
    dir.write("photos/a.jpg", "a");
    dir.write("photos/b.jpg", "b");
    dir.write("photos/deeper/c.jpg", "c");
    const fs::path letter = dir.write("letter.txt", "the user's letter");
    const fs::path work = dir.mkdir("work");
    const fs::path to_folder = work / ".tamrik-Link01.tmp";
    const fs::path to_file = work / ".tamrik-Link02.tmp";
    if (!tamrik::testing::make_link(dir / "photos", to_folder)) {
        GTEST_SKIP() << "no links can be made here";
    }
    const bool file_link = tamrik::testing::make_link(letter, to_file);
    {
        auto stopped = hold(records);
        ASSERT_TRUE(stopped);
        stopped->record(to_folder);
        if (file_link) stopped->record(to_file);
    }
    // Gone, or still the link it was.
    const auto link_or_nothing = [](const fs::path& link) {
        return !tamrik::os::sys_entry_exists(link) || tamrik::os::sys_is_link(link);
    };
    const std::size_t removed = tamrik::remove_abandoned_temporaries(records);
    EXPECT_TRUE(link_or_nothing(to_folder));
    EXPECT_TRUE(link_or_nothing(to_file));
    EXPECT_EQ(removed, names_in(work).empty() ? (file_link ? 2u : 1u) : 0u);
    const std::vector<std::string> photos{"a.jpg", "b.jpg", "deeper"};
    EXPECT_EQ(names_in(dir / "photos"), photos);
    EXPECT_EQ(everything_in(dir / "photos/deeper/c.jpg"), "c");
    EXPECT_EQ(everything_in(letter), "the user's letter");
    EXPECT_TRUE(names_in(records).empty()) << "a link is no item to wait for";
    if constexpr (!std::is_same_v<fs::path::value_type, wchar_t>) {
        EXPECT_TRUE(names_in(work).empty()) << "here a link is removed itself";
    }

    // A split's folder that became a link while the split ran.
    fs::path made;
    {
        auto folder = tamrik::TempFolder::create(dir.mkdir("work2"));
        ASSERT_TRUE(folder.has_value());
        made = folder->path();
        fs::remove(made);
        ASSERT_TRUE(tamrik::testing::make_link(dir / "photos", made));
    }
    EXPECT_TRUE(link_or_nothing(made));
    EXPECT_EQ(names_in(dir / "photos"), photos);
    EXPECT_EQ(everything_in(dir / "photos/deeper/c.jpg"), "c");
}

// A record is read as bytes from a file anyone could have damaged: what names no path is passed
// over, the rest is removed, and the record goes once that is done. Nothing in it can stop the
// program.
TEST(TemporaryRecords, ADamagedRecordIsReadForWhatItStillNames) {
    TempDir dir;
    const fs::path records = dir.mkdir("records");
    const fs::path left = dir.write("work/.tamrik-Left01.tmp", "half");
    const fs::path other = dir.write("work/.tamrik-Left02.tmp", "half");
    const fs::path huge_left = dir.write("work/.tamrik-Left03.tmp", "half");
    const fs::path kept = dir.write("work/keep.txt", "the user's");
    const std::string not_utf8("\xFF\xFE\x41\x00", 4);
    const std::string cut = entry_of(left).substr(0, 10);
    const struct {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"run-Bad001.record", not_utf8 + entry_of(left)},
        // A lone continuation byte, an overlong slash and a relative name, then a good entry.
        {"run-Bad002.record", std::string("\x80\0\xC0\xAF\0work/.tamrik-Left02.tmp\0", 29) +
                                  entry_of(other) + cut},
        // Far longer than any path, then an entry.
        {"run-Bad003.record", std::string(300'000, 'A') + std::string(1, '\0') +
                                  entry_of(huge_left)},
        {"run-Bad004.record", std::string(70'000, '\0')},
    };
    for (const auto& c : cases) dir.write("records/" + std::string(c.name), c.bytes);

    EXPECT_EQ(tamrik::remove_abandoned_temporaries(records), 3u);
    const std::vector<std::string> work{"keep.txt"};
    EXPECT_EQ(names_in(dir / "work"), work);
    EXPECT_EQ(everything_in(kept), "the user's");
    EXPECT_TRUE(names_in(records).empty()) << "every record is read to its end and removed";
}

namespace {

// The names in `folder`, listed by the system's own calls, which take any name it holds.
std::vector<std::string> names_listed(const fs::path& folder) {
    std::vector<std::string> names;
    (void)tamrik::os::sys_list_folder(folder, [&](auto entry) {
        if (entry) names.push_back(tamrik::display_text(entry->filename()));
    });
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace

// Windows holds names that UTF-8 cannot (an unpaired surrogate); saving records them and the
// next start still finds and removes what such a run left. Made and listed through the system's
// own calls: std::filesystem throws on such a name.
TEST(TemporaryRecords, ANameUtf8CannotHoldIsRecordedAndRemoved) {
    TempDir dir;
    const fs::path records = dir.mkdir("records");
    fs::path odd;
    if constexpr (std::is_same_v<fs::path::value_type, wchar_t>) {
        odd = dir.path() / fs::path(std::wstring(L"scans \xD800 june"));
    } else {
        odd = dir.path() / fs::path(std::string("scans \xFF june"));
    }
    // The record's form holds the name whole, and gives it back.
    const std::string form = tamrik::os::record_form(odd);
    EXPECT_EQ(form.find('\0'), std::string::npos);
    EXPECT_EQ(tamrik::os::from_record_form(form), std::optional<fs::path>(odd));
    if constexpr (std::is_same_v<fs::path::value_type, wchar_t>) {
        EXPECT_NE(form.find("scans \xED\xA0\x80 june"), std::string::npos) << "WTF-8";
    }
    // Wine's Unix side holds no such name; Windows does.
    if (tamrik::os::sys_create_directory(odd)) GTEST_SKIP() << "no such name can be made here";
    struct Removed {
        fs::path folder;
        ~Removed() { tamrik::os::remove_tree(folder); }
    } removed_at_end{odd};
    auto instance = hold(records);
    ASSERT_TRUE(instance);
    std::optional<UsedRecords> used(std::in_place, instance.get());
    auto saved = tamrik::save_bytes(odd, "doc", "text", "txt");
    ASSERT_TRUE(saved.has_value()) << saved.error().display_text();
    auto stopped = tamrik::TempFile::create(odd);
    ASSERT_TRUE(stopped.has_value());
    ASSERT_TRUE(stopped->close().has_value());
    // The run ends here, the item still there.
    used.reset();
    instance.reset();
    ASSERT_EQ(names_listed(odd).size(), 2u);
    EXPECT_EQ(tamrik::remove_abandoned_temporaries(records), 1u);
    const std::vector<std::string> saved_only{"doc.txt"};
    EXPECT_EQ(names_listed(odd), saved_only);
    EXPECT_TRUE(names_in(records).empty());
}

// A new record is held before another start's cleanup can take it for an abandoned one: a
// cleanup that runs between its creation and its lock leaves this run a record of its own.
TEST(TemporaryRecords, ARecordIsHeldBeforeACleanupCanTakeIt) {
    TempDir dir;
    static fs::path FOLDER;
    FOLDER = dir.mkdir("records");
    static int CLEANUPS = 0;
    CLEANUPS = 0;
    tamrik::os::AFTER_RECORD_CREATED = [](const fs::path&) {
        if (CLEANUPS++ == 0) (void)tamrik::remove_abandoned_temporaries(FOLDER);
    };
    auto records = TemporaryRecords::hold(FOLDER);
    tamrik::os::AFTER_RECORD_CREATED = nullptr;
    ASSERT_TRUE(records.has_value()) << records.error().message();
    EXPECT_GE(CLEANUPS, 1);
    EXPECT_TRUE(fs::exists((*records)->path()));
    const fs::path item = dir.write("work/.tamrik-Live01.tmp", "being written");
    (*records)->record(item);
    EXPECT_EQ(tamrik::remove_abandoned_temporaries(FOLDER), 0u);
    EXPECT_TRUE(fs::exists(item)) << "the record is this run's, held";
}

// One item that stays (it could not be removed) keeps its entry; the entries of the many that
// came and went since do not pile up behind it for the rest of the run.
TEST(TemporaryRecords, ARecordListsWhatLivesWhileTheRunGoesOn) {
    TempDir dir;
    const fs::path records = dir.mkdir("records");
    const fs::path work = dir.mkdir("work");
    auto instance = hold(records);
    ASSERT_TRUE(instance);
    const UsedRecords used(instance.get());
    const fs::path stuck = dir.write("work/.tamrik-Stuck1.tmp", "held");
    instance->record(stuck);
    for (int i = 0; i < 120; ++i) {
        ASSERT_TRUE(tamrik::save_bytes(work, "doc", "text", "txt").has_value());
    }
    const std::uintmax_t size = fs::file_size(instance->path());
    EXPECT_LE(size, 2 * listed_size({stuck}) + 4096 + listed_size({stuck}));
    EXPECT_GE(size, listed_size({stuck}));
    instance->forget(stuck);
    EXPECT_EQ(fs::file_size(instance->path()), 0u);
}

namespace {

// The real file system, but a temporary file cannot be deleted when its save fails, as when a
// virus scanner holds it.
struct UndeletableFiles : tamrik::os::FileSystem {
    std::error_code remove_file(const fs::path&) override { return tamrik::os::busy_error(); }
};

}  // namespace

// A temporary that could not be removed when its save failed goes as soon as it can, within the
// run, and leaves the record with it.
TEST(TemporaryRecords, ATemporaryLeftByAFailedSaveGoesWithinTheRun) {
    TempDir dir;
    const fs::path records = dir.mkdir("records");
    const fs::path work = dir.mkdir("work");
    auto instance = hold(records);
    ASSERT_TRUE(instance);
    const UsedRecords used(instance.get());
    {
        UndeletableFiles files;
        const tamrik::os::ScopedFileSystem scoped(files);
        auto failed = tamrik::save_through_temp(work, "doc", "txt", [](tamrik::Writer& w) {
            (void)w.write("half");
            return tamrik::OpResult<void>(std::unexpected(
                tamrik::OpError(tamrik::OpError::Write{"the encoder stopped"})));
        });
        ASSERT_FALSE(failed.has_value());
    }
    for (int i = 0; i < 100 && !names_in(work).empty(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_TRUE(names_in(work).empty());
    EXPECT_EQ(fs::file_size(instance->path()), 0u);
}
