#include "ops/temp_records.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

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
// outlasts the retries ends with the reason, and the temporary file, which the holder keeps
// from being deleted too, is left for the next start.
TEST(TempFile, WaitsForAHolderToLetGoOfIt) {
    TempDir dir;
    for (const bool let_go : {true, false}) {
        SCOPED_TRACE(let_go ? "let go" : "held on");
        auto file = tamrik::TempFile::create(dir.path());
        ASSERT_TRUE(file.has_value());
        ASSERT_TRUE(file->writer().write("result").has_value());
        ASSERT_TRUE(file->force_to_disk().has_value());
        tamrik::testing::HeldOpen holder(file->path());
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
                      "doc-small (2).pdf is held open by another program (a virus scanner or an "
                      "indexer, say); try again");
        }
    }
    const std::vector<std::string> left = names_in(dir.path());
    ASSERT_EQ(left.size(), 2u);
    EXPECT_TRUE(tamrik::is_temporary_name(tamrik::testing::u8path(left[0]))) << left[0];
    EXPECT_EQ(left[1], "doc-small.pdf");
}
