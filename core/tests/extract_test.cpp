#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "archive/new_folder.hpp"
#include "archive/zip_writer.hpp"
#include "archive_fixtures.hpp"
#include "os/archive_files.hpp"
#include "os/long_path.hpp"
#include "tamrik/core/archive.hpp"
#include "tamrik/core/path_text.hpp"
#include "tamrik/core/workers.hpp"
#include "tamrik/testing/child_memory.hpp"
#include "tamrik/testing/system.hpp"
#include "tamrik/testing/temp_dir.hpp"

namespace fs = std::filesystem;
using namespace tamrik::testing;
using tamrik::ExtractLimits;
using tamrik::OpError;
using Strings = std::vector<std::string>;

namespace {

enum class Format { Zip, Tar, PaxTar, TarGz };

const char* format_name(Format f) {
    switch (f) {
        case Format::Zip:
            return "zip";
        case Format::Tar:
            return "tar";
        case Format::PaxTar:
            return "pax tar";
        case Format::TarGz:
            return "tar.gz";
    }
    return "";
}

std::string build(Format f, const std::vector<Item>& items) {
    switch (f) {
        case Format::Zip:
            return make_zip(items);
        case Format::Tar:
            return make_tar(items);
        case Format::PaxTar:
            return make_tar(items, LongNames::Pax);
        case Format::TarGz:
            return gzip(make_tar(items));
    }
    return {};
}

std::string file_name(Format f) {
    return f == Format::Zip ? "in.zip" : f == Format::TarGz ? "in.tar.gz" : "in.tar";
}

std::string message_of(const tamrik::OpResult<fs::path>& r) {
    return r ? "success" : r.error().display_text();
}

// The archive lies two folders deep, so that an entry climbing out of the new folder by one or
// two levels still lands inside the test's own folder, where `tree` sees it.
struct Scene {
    TempDir dir;
    fs::path work = dir.mkdir("w1/w2");

    fs::path put(const std::string& name, const std::string& bytes) const {
        const fs::path p = work / u8path(name);
        write_file(p, bytes);
        return p;
    }
    // Everything in the test's folder other than what the extraction made.
    Strings outside(const std::string& archive, const std::string& made = {}) const {
        Strings all = tree(dir.path()), rest;
        const std::string prefix = "w1/w2/" + made;
        for (const auto& p : all) {
            if (!made.empty() && (p == prefix + "/" || p.starts_with(prefix + "/"))) continue;
            if (p == "w1/" || p == "w1/w2/" || p == "w1/w2/" + archive) continue;
            rest.push_back(p);
        }
        return rest;
    }
};

const Strings NOTHING{};

// A ZIP of deflated entries, as the program's own ZIP writer makes it, with ZIP64 fields where
// asked.
std::string deflated_zip(const std::vector<Item>& items, bool zip64 = false) {
    std::string zip;
    tamrik::ZipWriter writer([&](std::span<const std::uint8_t> b) -> tamrik::OpResult<void> {
        zip.append(reinterpret_cast<const char*>(b.data()), b.size());
        return {};
    });
    for (const auto& item : items) {
        const auto bytes =
            std::span(reinterpret_cast<const std::uint8_t*>(item.data.data()), item.data.size());
        EXPECT_TRUE(writer.start_file(item.name, zip64));
        EXPECT_TRUE(writer.write(bytes));
    }
    EXPECT_TRUE(writer.finish());
    return zip;
}

// A ZIP of `entries` (their offsets filled in), each local header followed by its bytes, behind
// `prefix` (as a self-extractor puts its program in front), the offsets not counting it.
std::string assemble_zip(std::vector<std::pair<RawEntry, std::string>> entries,
                         const std::string& prefix = {}) {
    std::string body, central;
    for (auto& [entry, bytes] : entries) {
        entry.offset = static_cast<std::uint32_t>(body.size());
        body += local_header(entry) + bytes;
        central += central_record(entry);
    }
    return prefix + body + central + end_record(entries.size(), central.size(), body.size());
}

// A stored entry of `data`, its sizes in both headers.
RawEntry stored(const std::string& name, const std::string& data) {
    const auto length = static_cast<std::uint32_t>(data.size());
    return {.name = name,
            .crc = crc_of(data),
            .compressed = length,
            .size = length,
            .central_crc = crc_of(data),
            .central_compressed = length,
            .central_size = length};
}

// Counts the writes into an extraction's files.
struct CountedWrites : tamrik::os::FileSystem {
    int writes = 0;
    std::error_code write_archive_file(tamrik::os::ArchiveFile& file,
                                       std::span<const std::uint8_t> bytes) override {
        ++writes;
        return FileSystem::write_archive_file(file, bytes);
    }
};

const std::error_code DISK_FULL = std::make_error_code(std::errc::no_space_on_device);

// The system's writes until `room` bytes have gone into the extraction's files; the write that
// crosses it puts what still fits into the file and fails as a full disk would. Every later
// write fails too and is counted.
struct DiskFillingUp : tamrik::os::FileSystem {
    std::uint64_t room;
    std::uint64_t written = 0;
    std::optional<std::thread::id> failed_on;
    int writes_after_failure = 0;

    explicit DiskFillingUp(std::uint64_t r) : room(r) {}

    std::error_code write_archive_file(tamrik::os::ArchiveFile& file,
                                       std::span<const std::uint8_t> bytes) override {
        if (failed_on) {
            ++writes_after_failure;
            return DISK_FULL;
        }
        if (bytes.size() <= room - written) {
            written += bytes.size();
            return FileSystem::write_archive_file(file, bytes);
        }
        const auto fits = static_cast<std::size_t>(room - written);
        written = room;
        failed_on = std::this_thread::get_id();
        // Slowly, so that a writer thread fails once the next block has been handed to it.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        if (const auto failed = FileSystem::write_archive_file(file, bytes.first(fits)))
            return failed;
        return DISK_FULL;
    }
};

bool windows_paths() { return fs::path::preferred_separator == '\\'; }

using Files = std::vector<std::pair<std::string, std::string>>;

// Every file and folder under `folder` with its content ("" for a folder).
Files files_in(const fs::path& folder) {
    Files files;
    for (const auto& name : tree(folder)) {
        files.emplace_back(name, name.ends_with('/') ? "" : read_bytes(folder / u8path(name)));
    }
    return files;
}

// What bsdtar writes for `archive`, where there is a bsdtar to run.
std::optional<Files> bsdtar_reading(const fs::path& archive, const fs::path& into) {
    if (windows_paths() || std::system("command -v bsdtar >/dev/null 2>&1") != 0) {
        return std::nullopt;
    }
    fs::create_directories(into);
    const std::string command =
        "bsdtar -xf '" + utf8(archive) + "' -C '" + utf8(into) + "' >/dev/null 2>&1";
    if (std::system(command.c_str()) != 0) return Files{{"bsdtar failed", ""}};
    return files_in(into);
}

}  // namespace

namespace {

// Whether a shell command of the native tree ran and succeeded; false under Windows or where the
// tool it starts with is missing.
bool ran(const std::string& command) {
    if (windows_paths()) return false;
    const std::string tool = command.substr(0, command.find(' '));
    if (std::system(("command -v " + tool + " >/dev/null 2>&1").c_str()) != 0) return false;
    return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

std::string quoted(const fs::path& path) { return "'" + utf8(path) + "'"; }

}  // namespace

TEST(ExtractArchive, WritesEntriesIntoANewFolderNamedAfterTheArchive) {
    for (Format f : {Format::Zip, Format::Tar, Format::TarGz}) {
        SCOPED_TRACE(format_name(f));
        Scene s;
        const std::string name = f == Format::Zip   ? "写真.zip"
                                 : f == Format::Tar ? "写真.TAR"
                                                    : "写真.tgz";
        const fs::path archive = s.put(name, build(f, {{"a/", Kind::Folder},
                                                       {"a/1.jpg", Kind::File, "one"},
                                                       {"a/2.jpg", Kind::File, "two"},
                                                       {"猫/é.txt", Kind::File, "ü"},
                                                       {"empty/", Kind::Folder}}));
        const auto first = tamrik::extract_archive(archive);
        ASSERT_TRUE(first) << message_of(first);
        EXPECT_EQ(*first, s.work / u8path("写真"));
        EXPECT_EQ(tree(*first), (Strings{"a/", "a/1.jpg", "a/2.jpg", "empty/", "猫/", "猫/é.txt"}));
        EXPECT_EQ(read_bytes(*first / "a" / "2.jpg"), "two");
        EXPECT_EQ(read_bytes(*first / u8path("猫/é.txt")), "ü");

        const auto second = tamrik::extract_archive(archive);
        ASSERT_TRUE(second) << message_of(second);
        EXPECT_EQ(*second, s.work / u8path("写真 (2)"));
        EXPECT_EQ(tree(*second), tree(*first));
    }
}

TEST(ExtractArchive, ZipNamesWithoutTheUtf8FlagAreIbmPcText) {
    Scene s;
    const fs::path archive =
        s.put("old.zip", make_zip({{"\x82t\x82/na\x8bve.txt", Kind::File, "x", false},
                                   {"caf\xc3\xa9.txt", Kind::File, "y"}}));
    const auto made = tamrik::extract_archive(archive);
    ASSERT_TRUE(made) << message_of(made);
    EXPECT_EQ(tree(*made), (Strings{"café.txt", "été/", "été/naïve.txt"}));
}

TEST(ExtractArchive, LongNamesFromGnuAndPaxHeaders) {
    const std::string deep = std::string(120, 'd') + "/" + std::string(60, 'n') + ".txt";
    for (Format f : {Format::Tar, Format::PaxTar}) {
        SCOPED_TRACE(format_name(f));
        Scene s;
        const fs::path archive = s.put(
            "in.tar", build(f, {{deep, Kind::File, "deep"}, {"../" + deep, Kind::File, "evil"}}));
        const auto made = tamrik::extract_archive(archive);
        ASSERT_TRUE(made) << message_of(made);
        EXPECT_EQ(tree(*made), (Strings{std::string(120, 'd') + "/", deep}));
        EXPECT_EQ(read_bytes(*made / u8path(deep)), "deep");
        EXPECT_EQ(s.outside("in.tar", "in"), NOTHING);
    }
}

// Archives made by strangers: whatever an entry is named or is, nothing is written outside the
// new folder, and no symbolic link is made or followed.
TEST(ExtractArchive, HostileEntriesAreSkipped) {
    struct Case {
        const char* what;
        std::vector<Item> items;
        Strings written;
        tamrik::LeftOut left_out;  // counted for the user
        bool tar_only = false;
    };
    TempDir probe;  // absolute names point here
    const std::string abs_file = utf8(probe / "evil-abs.txt");
    const std::string abs_folder = utf8(probe.path());
    const std::vector<Case> cases = {
        {"climbing out",
         {{"../evil.txt", Kind::File, "x"},
          {"a/../../evil.txt", Kind::File, "x"},
          {"..\\..\\evil.txt", Kind::File, "x"},
          {"a/b/../../../evil.txt", Kind::File, "x"},
          {"ok.txt", Kind::File, "fine"}},
         {"ok.txt"},
         {.names = 4}},
        {"roots and prefixes",
         {{"C:\\evil.txt", Kind::File, "x"},
          {"C:evil.txt", Kind::File, "x"},
          {"\\evil.txt", Kind::File, "x"},
          {"/evil.txt", Kind::File, "x"},
          {"\\\\server\\share\\evil.txt", Kind::File, "x"},
          {"//server/share/evil.txt", Kind::File, "x"},
          {abs_file, Kind::File, "x"},
          {"ok.txt", Kind::File, "fine"}},
         {"ok.txt"},
         {.names = 7}},
        {"dot entries",
         {{"./", Kind::Folder}, {"./a/./b.txt", Kind::File, "b"}, {".", Kind::File, "x"}},
         {"a/", "a/b.txt"},
         {}},
        {"device names",
         {{"CON", Kind::File, "x"}, {"a/nul.txt", Kind::File, "x"}, {"ok.txt", Kind::File, "f"}},
         {"ok.txt"},
         {.names = 2}},
        {"a link, then a file written through it",
         {{"link", Kind::Symlink, "../.."},
          {"link/evil.txt", Kind::File, "x"},
          {"abs", Kind::Symlink, abs_folder},
          {"abs/evil-abs.txt", Kind::File, "x"}},
         {"abs/", "abs/evil-abs.txt", "link/", "link/evil.txt"},
         {.links = 2}},
        // Hard links are links to files written before; contiguous and old GNU sparse files,
        // and types no writer defines, are files, as POSIX and GNU tar read them; GNU tar's
        // folder listings, and regular files named with a final "/" (V7 tar's folders), are
        // folders; FIFOs and devices are left out.
        {"hard links, FIFOs, contiguous, old sparse and unknown types",
         {{"ok.txt", Kind::File, "fine"},
          {"hard", Kind::Hardlink, "ok.txt"},
          {"hard-out", Kind::Hardlink, "../../../evil.txt"},
          {"fifo", Kind::Fifo},
          {"device", Kind::File, "", true, '3'},
          {"contiguous", Kind::File, "seven", true, '7'},
          {"unknown", Kind::File, "why", true, 'Y'},
          {"old-sparse", Kind::File, "gnu", true, 'S'},
          {"dump/", Kind::Folder, "", true, 'D'},
          {"v7/", Kind::File},
          {"v7/in.txt", Kind::File, "in"},
          {"d/", Kind::Folder}},
         {"contiguous", "d/", "dump/", "hard", "ok.txt", "old-sparse", "unknown", "v7/",
          "v7/in.txt"},
         {.links = 1, .special = 2},
         true},
        {"names Windows reserves for devices or refuses",
         {{"COM¹", Kind::File, "x"},
          {"com².txt", Kind::File, "x"},
          {"d/LPT³.log", Kind::File, "x"},
          {"tab\there.txt", Kind::File, "x"},
          {"bell\x07/inside.txt", Kind::File, "x"},
          {"what?.txt", Kind::File, "x"},
          {"d/*.c", Kind::File, "x"},
          {"d/a|b<c>\"", Kind::File, "x"},
          {"d/ok.txt", Kind::File, "fine"}},
         {"d/", "d/ok.txt"},
         {.names = 8}},
        {"names Windows would change",
         {{"a ", Kind::File, "x"},
          {"a.", Kind::File, "x"},
          {"a", Kind::File, "plain"},
          {"ab:stream", Kind::File, "x"},
          {"d/x:stream", Kind::File, "x"},
          {"d/x", Kind::File, "plain"},
          {"e./f.txt", Kind::File, "x"},
          {"e /g.txt", Kind::File, "x"},
          {"ab::$DATA", Kind::File, "x"}},
         {"a", "d/", "d/x"},
         {.names = 7}},
    };
    for (Format f : {Format::Zip, Format::Tar, Format::TarGz}) {
        for (const auto& c : cases) {
            if (c.tar_only && f == Format::Zip) continue;
            SCOPED_TRACE(std::string(format_name(f)) + ": " + c.what);
            Scene s;
            const fs::path archive = s.put(file_name(f), build(f, c.items));
            tamrik::LeftOut left_out;
            const auto made = tamrik::extract_archive(archive, {}, left_out);
            ASSERT_TRUE(made) << message_of(made);
            EXPECT_EQ(tree(*made), c.written);
            EXPECT_EQ(left_out, c.left_out) << tamrik::left_out_text(left_out);
            for (const auto& [name, content] :
                 {std::pair{"hard", "fine"}, std::pair{"old-sparse", "gnu"},
                  std::pair{"contiguous", "seven"}, std::pair{"unknown", "why"},
                  std::pair{"v7/in.txt", "in"}}) {
                if (std::find(c.written.begin(), c.written.end(), name) == c.written.end()) {
                    continue;
                }
                EXPECT_EQ(read_bytes(*made / u8path(name)), content);
            }
            EXPECT_EQ(s.outside(file_name(f), "in"), NOTHING);
            EXPECT_EQ(tree(probe.path()), NOTHING);
            for (const char* evil :
                 {"C:\\evil.txt", "C:\\evil-abs.txt", "\\evil.txt", "/evil.txt"}) {
                EXPECT_FALSE(fs::exists(u8path(evil))) << evil;
            }
        }
    }
}

TEST(ExtractArchive, NulOrBrokenUtf8InANameNeverReachesOutside) {
    for (Format f : {Format::Zip, Format::Tar}) {
        SCOPED_TRACE(format_name(f));
        Scene s;
        const fs::path archive =
            s.put(file_name(f), build(f, {{std::string("a\0/../../evil.txt", 17), Kind::File, "x"},
                                          {"../caf\xff.txt", Kind::File, "x"},
                                          {"caf\xff/\xc0\xaf..\xc0\xaf.txt", Kind::File, "x"},
                                          {"ok.txt", Kind::File, "fine"}}));
        const auto made = tamrik::extract_archive(archive);
        ASSERT_TRUE(made) << message_of(made);
        // The readers end a name at its NUL and may skip or replace broken UTF-8; either way
        // what is left is an ordinary name inside.
        EXPECT_TRUE(fs::exists(*made / "ok.txt"));
        EXPECT_EQ(s.outside(file_name(f), "in"), NOTHING);
    }
}

// Every failure leaves no folder behind, also when entries before it were written.
TEST(ExtractArchive, FailuresRemoveTheNewFolder) {
    struct Case {
        const char* what;
        Format format;
        std::string bytes;
        std::string message;  // the whole text, or its start when it ends with "(" or for Io
        bool io = false;
        std::optional<OpError> error = {};  // the error itself, where it is no Archive
    };
    const std::string zip = make_zip({{"a.txt", Kind::File, std::string(3000, 'a')},
                                      {"b.txt", Kind::File, std::string(3000, 'b')}});
    const std::string tar = make_tar({{"a.txt", Kind::File, std::string(3000, 'a')},
                                      {"b.txt", Kind::File, std::string(3000, 'b')}});
    std::string bad_crc = zip;
    bad_crc[30 + 5 + 10] ^= 1;  // a byte of a.txt's data
    // Files of many blocks fail while a thread of their own is still writing them.
    const std::string big = noise(3 * 1024 * 1024);
    std::string big_bad_crc = make_zip({{"big.bin", Kind::File, big}});
    big_bad_crc[30 + 7 + big.size() - 10] ^= 1;
    const std::string big_tar = make_tar({{"big.bin", Kind::File, big}});
    const std::string deflated =
        deflated_zip({{"a.txt", Kind::File, "first"}, {"noise.bin", Kind::File, noise(20000)}});
    std::string negative_size = tar;
    negative_size.replace(124, 12, std::string(11, '\xff') + '\xf4');
    {
        unsigned sum = 0;
        negative_size.replace(148, 8, 8, ' ');
        for (int i = 0; i < 512; ++i) sum += static_cast<unsigned char>(negative_size[i]);
        char field[8];
        std::snprintf(field, sizeof field, "%06o", sum);
        negative_size.replace(148, 7, std::string(field, 6) + '\0');
    }
    std::string bad_checksum = tar;
    bad_checksum[512 + 3072 + 1] ^= 1;  // a byte of b.txt's name
    const std::vector<Case> cases = {
        {"a TAR header whose checksum does not match", Format::Tar, bad_checksum,
         "the archive is damaged (a header's checksum does not match)"},
        {"the same in a TAR.GZ", Format::TarGz, gzip(bad_checksum),
         "the archive is damaged (a header's checksum does not match)"},
        {"an encrypted entry after good ones", Format::Zip,
         make_zip({{"good.txt", Kind::File, "good"},
                   {"d/more.txt", Kind::File, "more"},
                   {"secret.txt", Kind::Encrypted, "xxxxxxxxxxxxsecret"}}),
         "", false, OpError::Unsupported{"Password-protected archives like in.zip"}},
        // Without its end records, a ZIP is read one local header after the other: the cut
        // falls inside an entry (as in a download broken off), or where the directory would
        // begin.
        {"a ZIP cut short", Format::Zip, zip.substr(0, zip.size() / 2),
         "the archive is damaged (it ends too early)"},
        {"a deflated ZIP cut short", Format::Zip, deflated.substr(0, deflated.size() / 2),
         "the archive is damaged (it ends too early)"},
        // Where the reader gives no words of its own.
        {"a ZIP cut inside the signature of its second entry", Format::Zip,
         zip.substr(0, zip.find("PK\x03\x04", 1) + 2),
         "the archive is damaged (it ends too early)"},
        {"a ZIP cut before its directory", Format::Zip, zip.substr(0, zip.find("PK\x01\x02")),
         "the archive is damaged ("},
        {"no ZIP at all", Format::Zip, "this is text, not an archive", "the archive is damaged ("},
        // A program in front of an end record whose directory and local headers are gone.
        {"a self-extractor of no entries left", Format::Zip,
         "MZ" + noise(2998) + end_record(3, 200, 500),
         "the archive is damaged (no ZIP entry can be found in it)"},
        {"a ZIP whose data fails its checksum", Format::Zip, bad_crc,
         "the archive is damaged (a file's data does not match its checksum)"},
        // A TAR or TAR.GZ cut short says so in the same words as a ZIP, wherever the cut falls.
        {"a TAR cut inside a file", Format::Tar, tar.substr(0, 512 + 3000 + 512 + 100),
         "the archive is damaged (it ends too early)"},
        {"a TAR.GZ cut inside a file", Format::TarGz,
         gzip(big_tar).substr(0, gzip(big_tar).size() / 2),
         "the archive is damaged (it ends too early)"},
        {"a large ZIP entry that fails its checksum", Format::Zip, big_bad_crc,
         "the archive is damaged (a file's data does not match its checksum)"},
        // A TAR whose first header gives a negative size in base-256.
        {"a TAR of a negative size", Format::Tar, negative_size,
         "the archive is damaged (a header gives a negative size)"},
        {"a TAR cut inside a large file", Format::Tar, big_tar.substr(0, 512 + 2'000'000),
         "the archive is damaged (it ends too early)"},
        {"a TAR cut inside a header", Format::Tar, tar.substr(0, 512 + 3072 + 100),
         "the archive is damaged (it ends too early)"},
        {"a TAR.GZ cut short", Format::TarGz, gzip(tar).substr(0, 40),
         "the archive is damaged (it ends too early)"},
        // An archive of no bytes is empty, not damaged.
        {"an empty ZIP", Format::Zip, "", "the archive is empty"},
        {"an empty TAR", Format::Tar, "", "the archive is empty"},
        {"an empty TAR.GZ", Format::TarGz, "", "the archive is empty"},
        // Which entry could not be written is said before the system's words, a long name
        // shortened in its middle to 120 characters.
        {"a name longer than the file system takes", Format::Tar,
         make_tar({{"d/" + std::string(300, 'n'), Kind::File, "x"}}, LongNames::Pax),
         "d/" + std::string(57, 'n') + "…" + std::string(60, 'n') + ": ", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Scene s;
        const fs::path archive = s.put(file_name(c.format), c.bytes);
        const auto made = tamrik::extract_archive(archive);
        ASSERT_FALSE(made);
        if (c.error) {
            EXPECT_EQ(made.error(), *c.error) << made.error().display_text();
        } else if (c.io) {
            EXPECT_TRUE(made.error().is<OpError::Io>()) << made.error().display_text();
            // A reader's failure inside an entry's data keeps the reader's own words.
            EXPECT_TRUE(made.error().display_text().starts_with(c.message))
                << made.error().display_text();
        } else if (c.message.ends_with("(")) {
            EXPECT_TRUE(made.error().is<OpError::Archive>());
            EXPECT_TRUE(made.error().display_text().starts_with(c.message))
                << made.error().display_text();
        } else {
            EXPECT_EQ(made.error(), OpError(OpError::Archive{c.message}))
                << made.error().display_text();
        }
        EXPECT_EQ(s.outside(file_name(c.format)), NOTHING);
    }
}

namespace {

// ASCII letters upper-cased: names compared as a file system that ignores case compares them.
std::string ascii_key(std::string_view name) { return tamrik::ascii_upper(std::string(name)); }

}  // namespace

// Names that the file system takes for one but the archive tells apart (a.txt and A.txt on
// Windows) are all written: a later file, or a folder where a file of the other spelling stands,
// under a free name, counted; folders of such names are one folder; a hard link is a link to
// what was written for its target's exact name. Where names differ by case, every entry keeps
// its name, as GNU tar and bsdtar write them. The comparison is the file system's (under Wine,
// Windows'), and, in the native tree, also one that ignores case put in its place.
TEST(ExtractArchive, NamesDifferingOnlyInCase) {
    const std::vector<Item> files = {
        {"A.txt", Kind::File, "A"},   {"a.txt", Kind::File, "a"}, {"x", Kind::File, "x"},
        {"X/y.txt", Kind::File, "y"}, {"n/", Kind::Folder},       {"N/m", Kind::File, "m"},
        {"D/", Kind::Folder},         {"d/", Kind::Folder},       {"d/f", Kind::File, "f"},
        {"E/", Kind::Folder},         {"e", Kind::File, "e"},     {"a.txt", Kind::File, "a2"}};
    std::vector<Item> with_links = files;
    with_links.push_back({"L.txt", Kind::Hardlink, "A.txt"});
    with_links.push_back({"l.txt", Kind::Hardlink, "a.txt"});
    // The second a.txt replaces the first, under whatever name that was written.
    const Files apart = {{"A.txt", "A"}, {"D/", ""}, {"E/", ""},       {"L.txt", "A"},  {"N/", ""},
                         {"N/m", "m"},   {"X/", ""}, {"X/y.txt", "y"}, {"a.txt", "a2"}, {"d/", ""},
                         {"d/f", "f"},   {"e", "e"}, {"l.txt", "a2"},  {"n/", ""},      {"x", "x"}};
    const Files as_one = {
        {"A.txt", "A"}, {"D/", ""},          {"D/f", "f"},         {"E/", ""},
        {"L.txt", "A"}, {"X (2)/", ""},      {"X (2)/y.txt", "y"}, {"a (2).txt", "a2"},
        {"e (2)", "e"}, {"l (2).txt", "a2"}, {"n/", ""},           {"n/m", "m"},
        {"x", "x"}};
    const auto without_links = [](Files all) {
        std::erase_if(all, [](const auto& file) {
            return file.first == "L.txt" || file.first == "l.txt" || file.first == "l (2).txt";
        });
        return all;
    };
    for (const Format f : {Format::Tar, Format::Zip}) {
        for (const bool injected : {false, true}) {
            SCOPED_TRACE(std::string(format_name(f)) + (injected ? ", ignoring case" : ""));
            const std::optional<tamrik::ScopedFolderRules> rules =
                injected
                    ? std::optional<tamrik::ScopedFolderRules>(std::in_place, ascii_key, nullptr)
                    : std::nullopt;
            Scene s;
            const bool links = f == Format::Tar;
            const fs::path archive = s.put(file_name(f), build(f, links ? with_links : files));
            tamrik::LeftOut left_out;
            const auto made = tamrik::extract_archive(archive, {}, left_out);
            ASSERT_TRUE(made) << message_of(made);
            const bool one = injected || case_insensitive(s.work);
            const Files& expected = one ? as_one : apart;
            EXPECT_EQ(files_in(*made), links ? expected : without_links(expected));
            EXPECT_EQ(left_out, (tamrik::LeftOut{.renamed = one ? (links ? 4u : 3u) : 0u,
                                                 .renamed_folders = one ? 1u : 0u}))
                << tamrik::left_out_text(left_out);
            if (links) {
                EXPECT_EQ(link_count(*made / (one ? "l (2).txt" : "l.txt")), 2u);
            }
            if (one) continue;
            if (const auto bsdtar = bsdtar_reading(archive, s.dir / "bsdtar")) {
                EXPECT_EQ(*bsdtar, links ? apart : without_links(apart));
            }
        }
    }
}

namespace {

// The contents of the files, sorted: what a reader lost or doubled shows here whatever names it
// gave.
Strings contents_of(const Files& files) {
    Strings all;
    for (const auto& [name, bytes] : files) {
        if (!name.ends_with('/')) all.push_back(bytes);
    }
    std::sort(all.begin(), all.end());
    return all;
}

}  // namespace

// Where the file system takes two spellings of a folder for one (a.txt and A.txt on Windows),
// the entries of both go into one folder, and only a later entry of the same path, spelled the
// same all the way, replaces an earlier one: a.txt/same.txt and A.txt/same.txt are two files,
// the later under a free name and counted, and a hard link is a link to its own target's file.
// A free name is never one the archive holds: an entry of that name takes it over and the twin
// moves on to the next. Where names differ by case, every entry keeps its path, as bsdtar writes
// them; where they don't, no content bsdtar writes is missing.
TEST(ExtractArchive, EntriesReachingOneFolderBySpellingsOfItsName) {
    const struct {
        const char* what;
        std::vector<Item> items;
        Files apart;   // where names differ by case
        Files as_one;  // where they don't
        tamrik::LeftOut left_out;
    } cases[] = {
        {"one name in two spellings of a folder",
         {{"a.txt/same.txt", Kind::File, "first"}, {"A.txt/same.txt", Kind::File, "second"}},
         {{"A.txt/", ""},
          {"A.txt/same.txt", "second"},
          {"a.txt/", ""},
          {"a.txt/same.txt", "first"}},
         {{"a.txt/", ""}, {"a.txt/same (2).txt", "second"}, {"a.txt/same.txt", "first"}},
         {.renamed = 1}},
        {"hard links to both",
         {{"a.txt/same.txt", Kind::File, "first"},
          {"A.txt/same.txt", Kind::File, "second"},
          {"L1", Kind::Hardlink, "a.txt/same.txt"},
          {"L2", Kind::Hardlink, "A.txt/same.txt"}},
         {{"A.txt/", ""},
          {"A.txt/same.txt", "second"},
          {"L1", "first"},
          {"L2", "second"},
          {"a.txt/", ""},
          {"a.txt/same.txt", "first"}},
         {{"L1", "first"},
          {"L2", "second"},
          {"a.txt/", ""},
          {"a.txt/same (2).txt", "second"},
          {"a.txt/same.txt", "first"}},
         {.renamed = 1}},
        {"each path again",
         {{"a/same", Kind::File, "1"},
          {"A/same", Kind::File, "2"},
          {"A/same", Kind::File, "3"},
          {"a/same", Kind::File, "4"}},
         {{"A/", ""}, {"A/same", "3"}, {"a/", ""}, {"a/same", "4"}},
         {{"a/", ""}, {"a/same", "4"}, {"a/same (2)", "3"}},
         {.renamed = 1}},
        {"four spellings of a path",
         {{"a/b/f", Kind::File, "1"},
          {"A/B/f", Kind::File, "2"},
          {"a/B/f", Kind::File, "3"},
          {"A/b/f", Kind::File, "4"},
          {"A/B/f", Kind::File, "5"}},
         {{"A/", ""},
          {"A/B/", ""},
          {"A/B/f", "5"},
          {"A/b/", ""},
          {"A/b/f", "4"},
          {"a/", ""},
          {"a/B/", ""},
          {"a/B/f", "3"},
          {"a/b/", ""},
          {"a/b/f", "1"}},
         {{"a/", ""},
          {"a/b/", ""},
          {"a/b/f", "1"},
          {"a/b/f (2)", "5"},
          {"a/b/f (3)", "3"},
          {"a/b/f (4)", "4"}},
         {.renamed = 3}},
        {"a twin's free name held by the archive",
         {{"A.txt", Kind::File, "A"}, {"a.txt", Kind::File, "a"}, {"a (2).txt", Kind::File, "own"}},
         {{"A.txt", "A"}, {"a (2).txt", "own"}, {"a.txt", "a"}},
         {{"A.txt", "A"}, {"a (2).txt", "own"}, {"a (3).txt", "a"}},
         {.renamed = 1}},
        {"a free name held twice, and by a folder",
         {{"x", Kind::File, "x"},
          {"X/y", Kind::File, "y"},
          {"X (2)/z", Kind::File, "z"},
          {"x (3)", Kind::File, "3"},
          {"X/w", Kind::File, "w"}},
         {{"X (2)/", ""},
          {"X (2)/z", "z"},
          {"X/", ""},
          {"X/w", "w"},
          {"X/y", "y"},
          {"x", "x"},
          {"x (3)", "3"}},
         {{"X (2)/", ""},
          {"X (2)/z", "z"},
          {"X (4)/", ""},
          {"X (4)/w", "w"},
          {"X (4)/y", "y"},
          {"x", "x"},
          {"x (3)", "3"}},
         {.renamed = 1, .renamed_folders = 1}},
    };
    for (const Format f : {Format::Tar, Format::Zip}) {
        for (const auto& c : cases) {
            const bool links = std::any_of(c.items.begin(), c.items.end(),
                                           [](const Item& i) { return i.kind == Kind::Hardlink; });
            if (links && f == Format::Zip) continue;
            for (const bool injected : {false, true}) {
                SCOPED_TRACE(std::string(format_name(f)) + ": " + c.what +
                             (injected ? ", ignoring case" : ""));
                const std::optional<tamrik::ScopedFolderRules> rules =
                    injected ? std::optional<tamrik::ScopedFolderRules>(std::in_place, ascii_key,
                                                                        nullptr)
                             : std::nullopt;
                Scene s;
                const fs::path archive = s.put(file_name(f), build(f, c.items));
                tamrik::LeftOut left_out;
                const auto made = tamrik::extract_archive(archive, {}, left_out);
                ASSERT_TRUE(made) << message_of(made);
                const bool one = injected || case_insensitive(s.work);
                EXPECT_EQ(files_in(*made), one ? c.as_one : c.apart);
                EXPECT_EQ(left_out, one ? c.left_out : tamrik::LeftOut{})
                    << tamrik::left_out_text(left_out);
                if (links) {
                    EXPECT_EQ(link_count(*made / "L1"), 2u);
                    EXPECT_EQ(link_count(*made / "L2"), 2u);
                }
                if (const auto bsdtar = bsdtar_reading(archive, s.dir / "bsdtar")) {
                    if (one) {
                        EXPECT_EQ(contents_of(files_in(*made)), contents_of(*bsdtar));
                    } else {
                        EXPECT_EQ(files_in(*made), *bsdtar);
                    }
                }
            }
        }
    }
}

// Windows compares file names one UTF-16 unit with another, by a table of the Basic Multilingual
// Plane: letters beyond it (Deseret, Adlam, Old Hungarian), whose small and capital forms
// Unicode pairs, are two names to it, and each is written under its own, as bsdtar writes
// them; é and É are one name there.
TEST(ExtractArchive, LettersBeyondTheBasicPlaneAreNamesOfTheirOwn) {
    const std::vector<std::pair<std::string, std::string>> pairs = {
        {"\xF0\x90\x90\x80", "\xF0\x90\x90\xA8"},  // Deseret long I
        {"\xF0\x9E\xA4\x80", "\xF0\x9E\xA4\xA2"},  // Adlam alif
        {"\xF0\x90\xB2\x80", "\xF0\x90\xB3\x80"},  // Old Hungarian a
    };
    std::vector<Item> items;
    Files written;
    for (const auto& [capital, small] : pairs) {
        EXPECT_NE(tamrik::os::name_key(capital), tamrik::os::name_key(small));
        items.push_back({capital + ".txt", Kind::File, capital});
        items.push_back({small + ".txt", Kind::File, small});
        written.emplace_back(capital + ".txt", capital);
        written.emplace_back(small + ".txt", small);
    }
    std::sort(written.begin(), written.end());
    if (windows_paths()) {
        EXPECT_EQ(tamrik::os::name_key("\xC3\xA9"), tamrik::os::name_key("\xC3\x89"));
    }
    for (const Format f : {Format::Tar, Format::Zip}) {
        SCOPED_TRACE(format_name(f));
        Scene s;
        const fs::path archive = s.put(file_name(f), build(f, items));
        tamrik::LeftOut left_out;
        const auto made = tamrik::extract_archive(archive, {}, left_out);
        ASSERT_TRUE(made) << message_of(made);
        EXPECT_EQ(files_in(*made), written);
        EXPECT_EQ(left_out, tamrik::LeftOut{}) << tamrik::left_out_text(left_out);
        if (const auto bsdtar = bsdtar_reading(archive, s.dir / "bsdtar")) {
            EXPECT_EQ(*bsdtar, written);
        }
    }
}

// TAR names are written as they are stored: the NFC and the NFD spelling of "café.txt" are two
// files, as GNU tar writes them, and a name written on a Mac (NFD) keeps its spelling.
TEST(ExtractArchive, TarNamesKeepTheirUnicodeForm) {
    const std::string nfc = "caf\xc3\xa9.txt", nfd = "cafe\xcc\x81.txt";
    for (const LongNames form : {LongNames::Gnu, LongNames::Pax}) {
        Scene s;
        const std::string deep = std::string(100, 'd') + "/" + nfd;
        const fs::path archive = s.put("in.tar", make_tar({{nfc, Kind::File, "composed"},
                                                           {nfd, Kind::File, "decomposed"},
                                                           {deep, Kind::File, "deep"}},
                                                          form));
        tamrik::LeftOut left_out;
        const auto made = tamrik::extract_archive(archive, {}, left_out);
        ASSERT_TRUE(made) << message_of(made);
        const Files expected = {{nfd, "decomposed"},
                                {nfc, "composed"},
                                {std::string(100, 'd') + "/", ""},
                                {deep, "deep"}};
        EXPECT_EQ(files_in(*made), expected);
        EXPECT_EQ(left_out, tamrik::LeftOut{});
        const fs::path by_tar = s.dir / "by-tar";
        fs::create_directories(by_tar);
        if (ran("tar -xf " + quoted(archive) + " -C " + quoted(by_tar))) {
            EXPECT_EQ(files_in(by_tar), expected);
        }
    }
}

// Sparse files in the PAX formats are regular files: their holes come back as zeros, a hole at
// the end included, and the entries after them are read from the right place.
TEST(ExtractArchive, PaxSparseFilesAreWrittenWhole) {
    const Pieces pieces = {{0, "head"}, {9000, std::string(700, 'm')}, {20000, "tail"}};
    const std::uint64_t size = 30000;
    std::string expected(size, '\0');
    for (const auto& [offset, bytes] : pieces) expected.replace(offset, bytes.size(), bytes);
    for (const auto sparse : {SparseFormat::V1_0, SparseFormat::V0_1}) {
        for (const bool gz : {false, true}) {
            SCOPED_TRACE(std::string(sparse == SparseFormat::V1_0 ? "1.0" : "0.1") +
                         (gz ? " tar.gz" : " tar"));
            Scene s;
            const std::string tar = make_sparse_tar("disk.img", pieces, size, sparse);
            const fs::path archive = s.put(gz ? "in.tgz" : "in.tar", gz ? gzip(tar) : tar);
            const auto made = tamrik::extract_archive(archive);
            ASSERT_TRUE(made) << message_of(made);
            EXPECT_EQ(tree(*made), (Strings{"after.txt", "disk.img"}));
            EXPECT_EQ(read_bytes(*made / "disk.img"), expected);
            EXPECT_EQ(read_bytes(*made / "after.txt"), "after");
        }
    }
}

// A TAR.GZ may be several gzip members one after the other, or a TAR already unpacked.
TEST(ExtractArchive, TarGzOfSeveralMembersOrNone) {
    const std::string tar =
        make_tar({{"a.txt", Kind::File, std::string(5000, 'a')}, {"b.txt", Kind::File, "b"}});
    const std::size_t cut = 512 + 5120;  // the second entry starts in the second member
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"two members",
         gzip(tar.substr(0, 700)) + gzip(tar.substr(700, cut - 700)) + gzip(tar.substr(cut))},
        {"no gzip at all", tar},
    };
    for (const auto& [what, bytes] : cases) {
        SCOPED_TRACE(what);
        Scene s;
        const auto made = tamrik::extract_archive(s.put("in.tar.gz", bytes));
        ASSERT_TRUE(made) << message_of(made);
        EXPECT_EQ(tree(*made), (Strings{"a.txt", "b.txt"}));
        EXPECT_EQ(read_bytes(*made / "a.txt"), std::string(5000, 'a'));
    }
}

// A TAR cut at any byte: where the cut falls inside a header, an entry's data or its padding,
// written or skipped, the extraction fails and leaves nothing; only a cut where an entry's
// headers begin, or after the first end block, ends the archive early, with every entry before
// it written whole. The TAR is cut plain, and in gzip at every seventh byte and at each entry's
// start; and its gzip file is cut at every byte.
TEST(ExtractArchive, TarsCutAtEveryByte) {
    const std::vector<Item> items = {
        {"a.txt", Kind::File, std::string(300, 'a')},
        {"../skipped.bin", Kind::File, std::string(20, 's')},  // passed over by its name
        {std::string(120, 'l'), Kind::File, "long"},           // a GNU long-name header first
        {"d/", Kind::Folder},
        {"d/b.txt", Kind::File, std::string(512, 'b')},  // no padding
    };
    std::vector<std::size_t> starts;  // where each entry's headers begin, then the end blocks
    for (std::size_t i = 0; i <= items.size(); ++i) {
        starts.push_back(
            make_tar(std::vector<Item>(items.begin(), items.begin() + static_cast<long>(i)))
                .size() -
            1024);
    }
    const std::string tar = make_tar(items);
    const auto written_before = [&](std::size_t cut) {
        Strings written;
        for (std::size_t i = 0; i < items.size() && starts[i + 1] <= cut; ++i) {
            const std::string& name = items[i].name;
            if (name.starts_with("..") || items[i].tar_type) continue;
            written.push_back(name);
        }
        std::sort(written.begin(), written.end());
        return written;
    };
    const auto may_end_at = [&](std::size_t cut) {
        return cut >= starts.back() + 512 ||
               std::find(starts.begin(), starts.end(), cut) != starts.end();
    };
    Scene s;
    const auto try_cut = [&](const std::string& name, const std::string& bytes, std::size_t cut,
                             bool may_end) {
        const fs::path archive = s.put(name, bytes);
        const auto made = tamrik::extract_archive(archive);
        if (may_end && cut > 0) {
            EXPECT_TRUE(made) << name << " cut at " << cut << ": " << message_of(made);
            if (made) {
                EXPECT_EQ(tree(*made), written_before(cut)) << name << " cut at " << cut;
                for (const auto& file : tree(*made)) {
                    if (file.ends_with("/")) continue;
                    EXPECT_EQ(read_bytes(*made / u8path(file)).size(), file == "a.txt"     ? 300u
                                                                       : file == "d/b.txt" ? 512u
                                                                                           : 4u);
                }
                fs::remove_all(*made);
            }
        } else if (!may_end) {
            EXPECT_FALSE(made) << name << " cut at " << cut << " extracted "
                               << ::testing::PrintToString(made ? tree(*made) : Strings{});
            if (made) fs::remove_all(*made);
        } else if (made) {
            fs::remove_all(*made);
        }
        fs::remove(archive);
        EXPECT_EQ(s.outside(name), NOTHING) << name << " cut at " << cut;
    };
    for (std::size_t cut = 0; cut <= tar.size(); ++cut) {
        const std::string part = tar.substr(0, cut);
        try_cut("in.tar", part, cut, may_end_at(cut));
        const bool near_start = std::any_of(starts.begin(), starts.end(), [&](std::size_t at) {
            return cut + 1 >= at && cut <= at + 1;
        });
        if (cut % 7 == 0 || near_start) try_cut("in.tar.gz", gzip(part), cut, may_end_at(cut));
    }
    const std::string whole = gzip(tar);
    for (std::size_t cut = 0; cut < whole.size(); ++cut) {
        try_cut("cut.tar.gz", whole.substr(0, cut), cut, false);
    }
}

TEST(ExtractArchive, WhatIsNoArchiveOrCannotBeOpened) {
    Scene s;
    const fs::path text = s.put("notes.txt", "hello");
    EXPECT_EQ(tamrik::extract_archive(text).error(), OpError(OpError::Unsupported{"These"}));
    const auto missing = tamrik::extract_archive(s.work / "missing.zip");
    ASSERT_FALSE(missing);
    EXPECT_TRUE(missing.error().is<OpError::Io>());
    const auto missing_gz = tamrik::extract_archive(s.work / "missing.gz");
    ASSERT_FALSE(missing_gz);
    EXPECT_TRUE(missing_gz.error().is<OpError::Io>());
    EXPECT_EQ(s.outside("notes.txt"), NOTHING);
}

// A FIFO named like an archive is refused at once, as a PDF is, instead of waiting for a writer
// that may never come; nothing is made beside it.
TEST(ExtractArchive, AFifoNamedLikeAnArchiveIsRefusedAtOnce) {
    for (const std::string name : {"x.zip", "x.tar", "x.tar.gz", "x.gz"}) {
        SCOPED_TRACE(name);
        Scene s;
        const fs::path fifo = s.work / name;
        if (!ran("mkfifo " + quoted(fifo))) GTEST_SKIP() << "no FIFOs here";
        auto extracting =
            std::async(std::launch::async, [&] { return tamrik::extract_archive(fifo); });
        if (extracting.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
            ADD_FAILURE() << "still waiting for a writer";
            ran("sh -c ': > " + utf8(fifo) + "'");
        }
        const auto made = extracting.get();
        EXPECT_EQ(made.error(),
                  OpError(OpError::Read{fifo, "it is a pipe or a device, not a file"}))
            << message_of(made);
        EXPECT_EQ(s.outside(name), NOTHING);
    }
}

TEST(ExtractArchive, EntryLimitCountsSkippedEntriesToo) {
    const ExtractLimits three{.entries = 3};
    for (Format f : {Format::Zip, Format::Tar, Format::TarGz}) {
        SCOPED_TRACE(format_name(f));
        std::vector<Item> items{
            {"a.txt", Kind::File, "a"}, {"../skipped", Kind::File, "x"}, {"d/", Kind::Folder}};
        Scene s;
        const fs::path fits = s.put("fits." + file_name(f), build(f, items));
        const auto made = tamrik::extract_archive(fits, three);
        ASSERT_TRUE(made) << message_of(made);
        EXPECT_EQ(tree(*made), (Strings{"a.txt", "d/"}));

        items.push_back({"b.txt", Kind::File, "b"});
        const fs::path over = s.put("over." + file_name(f), build(f, items));
        EXPECT_EQ(tamrik::extract_archive(over, three).error(),
                  OpError(OpError::Archive{"the archive has too many files"}));
        EXPECT_FALSE(fs::exists(s.work / "over.in"));
    }
}

TEST(ExtractArchive, ByteLimitCoversAllEntriesTogether) {
    const ExtractLimits ten{.bytes = 10};
    for (Format f : {Format::Zip, Format::Tar}) {
        SCOPED_TRACE(format_name(f));
        Scene s;
        const fs::path fits =
            s.put("fits." + file_name(f),
                  build(f, {{"a", Kind::File, "1234"}, {"b", Kind::File, "123456"}}));
        const auto made = tamrik::extract_archive(fits, ten);
        ASSERT_TRUE(made) << message_of(made);
        EXPECT_EQ(read_bytes(*made / "b"), "123456");
        const OpError too_large = OpError::Archive{"the archive unpacks to more than 10 bytes"};
        const fs::path over =
            s.put("over." + file_name(f),
                  build(f, {{"a", Kind::File, "1234"}, {"b", Kind::File, "1234567"}}));
        EXPECT_EQ(tamrik::extract_archive(over, ten).error(), too_large);
        const fs::path one =
            s.put("one." + file_name(f), build(f, {{"a", Kind::File, "12345678901"}}));
        EXPECT_EQ(tamrik::extract_archive(one, ten).error(), too_large);
        EXPECT_FALSE(fs::exists(s.work / "over.in"));
        EXPECT_FALSE(fs::exists(s.work / "one.in"));
    }
}

// Entries many times larger than a block of reading or writing come out whole, stored or
// deflated, and the byte limit still falls at the same byte.
TEST(ExtractArchive, LargeEntriesComeOutWholeWithinTheSameLimit) {
    const std::string big = noise(3 * 1024 * 1024 + 123) + std::string(2'000'000, 'z');
    const std::vector<Item> items = {{"big.bin", Kind::File, big},
                                     {"small.txt", Kind::File, big.substr(0, 5)}};
    const struct {
        const char* what;
        std::string archive;
        std::string name;
    } cases[] = {{"stored zip", make_zip(items), "in.zip"},
                 {"deflated zip", deflated_zip(items), "in.zip"},
                 {"tar", make_tar(items), "in.tar"},
                 {"tar.gz", gzip(make_tar(items)), "in.tar.gz"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Scene s;
        const fs::path archive = s.put(c.name, c.archive);
        const ExtractLimits exact{.bytes = big.size() + 5};
        const auto made = tamrik::extract_archive(archive, exact);
        ASSERT_TRUE(made) << message_of(made);
        EXPECT_TRUE(read_bytes(*made / "big.bin") == big);
        EXPECT_EQ(read_bytes(*made / "small.txt"), big.substr(0, 5));
        fs::remove_all(*made);
        for (const std::uint64_t bytes : {big.size() + 4, big.size() - 1}) {
            const OpError too_large = OpError::Archive{"the archive unpacks to more than " +
                                                       std::to_string(bytes) + " bytes"};
            EXPECT_EQ(tamrik::extract_archive(archive, ExtractLimits{.bytes = bytes}).error(),
                      too_large);
            EXPECT_EQ(s.outside(c.name), NOTHING);
        }
    }
    Scene s;
    const fs::path gz = s.put("big.bin.gz", gzip(big));
    const auto made = tamrik::extract_archive(gz, ExtractLimits{.bytes = big.size()});
    ASSERT_TRUE(made) << message_of(made);
    EXPECT_TRUE(read_bytes(*made) == big);
    fs::remove(*made);
    EXPECT_EQ(tamrik::extract_archive(gz, ExtractLimits{.bytes = big.size() - 1}).error(),
              OpError(OpError::Archive{"the file inside is too large"}));
    EXPECT_EQ(s.outside("big.bin.gz"), NOTHING);
}

// A large file whose writer thread cannot start, as the system refuses the thread or memory for
// it runs out, is written whole on the extracting thread, next to one whose writer thread did
// start.
TEST(ExtractArchive, LargeFilesComeOutWholeWhereNoWriterThreadStarts) {
    const std::string first = noise(2 * 1024 * 1024 + 7);
    const std::string second = std::string(1'500'000, 's') + noise(1'000'003);
    const std::vector<Item> items = {{"first.bin", Kind::File, first},
                                     {"second.bin", Kind::File, second}};
    for (const auto how : {tamrik::StartFailure::Refused, tamrik::StartFailure::OutOfMemory}) {
        for (const auto& [name, archive] : {std::pair{"in.zip", make_zip(items)},
                                            std::pair{"in.tar.gz", gzip(make_tar(items))}}) {
            SCOPED_TRACE(::testing::Message() << name << ", failure " << static_cast<int>(how));
            Scene s;
            const fs::path path = s.put(name, archive);
            const tamrik::FailingWorkerStarts second_fails(2, how);
            const auto made = tamrik::extract_archive(path);
            ASSERT_TRUE(made) << message_of(made);
            EXPECT_TRUE(read_bytes(*made / "first.bin") == first);
            EXPECT_TRUE(read_bytes(*made / "second.bin") == second);
        }
    }
}

// Holes longer than a block of writing, inside a sparse file and at its end, are written as
// zeros.
TEST(ExtractArchive, LongHolesOfSparseFilesAreZeros) {
    const Pieces pieces = {{0, "head"}, {700'000, std::string(300'000, 'm')}};
    const std::uint64_t size = 2'000'000;
    std::string expected(size, '\0');
    for (const auto& [offset, bytes] : pieces) expected.replace(offset, bytes.size(), bytes);
    Scene s;
    const fs::path archive =
        s.put("in.tar", make_sparse_tar("disk.img", pieces, size, SparseFormat::V1_0));
    const auto made = tamrik::extract_archive(archive);
    ASSERT_TRUE(made) << message_of(made);
    EXPECT_TRUE(read_bytes(*made / "disk.img") == expected);
}

// The TAR reader builds a sparse file's map, a piece at a time, while it reads the entry's
// header: an old GNU map in extension blocks after the header, each announcing the next, or a
// PAX 1.0 map at the start of the data. A map of more pieces than the limit is refused before
// the reader has read them, and one of as many is read; data that only looks like a map, in a
// file that is not sparse, is data.
TEST(ExtractArchive, SparseMapsOfTooManyPiecesAreRefused) {
    const ExtractLimits limits{.sparse_pieces = 88};
    std::string numbers = "100\n";
    for (int i = 0; i < 300; ++i) numbers += "0\n0\n";
    const struct {
        const char* what;
        std::string tar;
        bool refused;
        ExtractLimits limits;
    } cases[] = {
        {"a 1.0 map of a million pieces", sparse_map_tar(1'000'000), false, {}},
        {"a 1.0 map of a million and one", sparse_map_tar(1'000'001), true, {}},
        {"an old map of as many", old_sparse_tar(88), false, limits},
        {"an old map of one more", old_sparse_tar(89), true, limits},
        {"an old map of one more, before empty blocks", old_sparse_tar(89, 3), true, limits},
        {"a 1.0 map of as many", sparse_map_tar(88), false, limits},
        {"a 1.0 map of one more", sparse_map_tar(89), true, limits},
        {"a file that holds numbers",
         make_tar({{"numbers.txt", Kind::File, numbers}, {"after.txt", Kind::File, "after"}}),
         false, limits},
    };
    for (const auto& c : cases) {
        for (const bool gzipped : {false, true}) {
            SCOPED_TRACE(::testing::Message() << c.what << (gzipped ? ", gzipped" : ""));
            Scene s;
            const std::string name = gzipped ? "in.tar.gz" : "in.tar";
            const fs::path archive = s.put(name, gzipped ? gzip(c.tar) : c.tar);
            const auto made = tamrik::extract_archive(archive, c.limits);
            if (c.refused) {
                EXPECT_EQ(message_of(made),
                          "the archive is damaged (a sparse file's map lists too many pieces)");
                EXPECT_EQ(s.outside(name), NOTHING);
            } else {
                ASSERT_TRUE(made) << message_of(made);
                EXPECT_EQ(read_bytes(*made / "after.txt"), "after");
            }
        }
    }
}

// What hostile headers cost, measured in a process of its own: a chain of 64 MiB of old GNU
// extension blocks that list nothing (the whole chain is the header that the reader reads), and
// a PAX 1.0 map of four million pieces, a few kilobytes once compressed.
TEST(ExtractArchive, HostileSparseHeadersCostLittleMemory) {
    if (!run_in_child([] { return 0; })) GTEST_SKIP() << "no child processes to measure here";
    constexpr std::uint64_t MiB = 1024 * 1024;
    const struct {
        const char* what;
        std::string tar_gz;
        bool extracts;
        std::uint64_t most;
    } cases[] = {
        {"a chain of empty blocks", gzip(old_sparse_tar(1, 64 * MiB / 512)), true, 24 * MiB},
        {"a 1.0 map of four million pieces", gzip(sparse_map_tar(4'000'000)), false, 64 * MiB},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Scene s;
        const fs::path archive = s.put("in.tar.gz", c.tar_gz);
        const auto run = run_in_child(
            [&] { return tamrik::extract_archive(archive).has_value() == c.extracts ? 0 : 1; });
        ASSERT_TRUE(run);
        EXPECT_EQ(run->exit_code, 0);
        EXPECT_LT(run->peak_bytes, c.most) << run->peak_bytes;
    }
}

// A ZIP whose central directory repeats one record, all pointing at one local entry: the
// directory is counted against the limit before the reader loads it, whatever count the end
// record claims.
// ZIPs whose entries share bytes (the construction of a zip bomb without nesting: entries whose
// data runs over the headers after them into one shared block) are refused before anything is
// written, also where the sizes are given in the central directory alone or the archive sits
// behind a prefix whose length the reader corrects: a guard that read the sizes from the local
// headers, or the offsets as recorded, would let those through.
TEST(ExtractArchive, ZipEntriesThatOverlapAreRefused) {
    enum class Sizes { Local, CentralOnly };
    const auto sharing_one_block = [](std::size_t count, Sizes sizes, const std::string& prefix) {
        const std::string block = noise(3000);
        std::string tail = block;  // what follows entry i's header, up to the block's end
        std::vector<RawEntry> entries(count);
        for (std::size_t i = count; i-- > 0;) {
            RawEntry& e = entries[i];
            e = stored(std::to_string(i), tail);
            if (sizes == Sizes::CentralOnly) e.flags |= 8, e.crc = e.compressed = e.size = 0;
            tail = local_header(e) + tail;
        }
        std::string central;
        for (std::size_t i = 0; i < count; ++i) {
            entries[i].offset = static_cast<std::uint32_t>(31 * i);
            central += central_record(entries[i]);
        }
        return prefix + tail + central + end_record(count, central.size(), tail.size());
    };
    // The first entry's data runs one byte into the second entry's header.
    const std::string one = "first", two = "second";
    RawEntry first = stored("first.txt", one + "P");
    const std::string by_one_byte = assemble_zip({{first, one}, {stored("second.txt", two), two}});
    const struct {
        const char* what;
        std::string zip;
    } cases[] = {
        {"sizes in the local headers", sharing_one_block(5, Sizes::Local, "")},
        {"sizes in the central directory alone", sharing_one_block(5, Sizes::CentralOnly, "")},
        {"behind a prefix", sharing_one_block(5, Sizes::Local, "MZ" + noise(998))},
        {"by one byte", by_one_byte},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Scene s;
        const fs::path archive = s.put("bomb.zip", c.zip);
        CountedWrites files;
        {
            const tamrik::os::ScopedFileSystem scoped(files);
            const auto made = tamrik::extract_archive(archive);
            EXPECT_TRUE(!made && made.error() ==
                                     OpError(OpError::Archive{"the archive is damaged (its entries "
                                                              "overlap one another)"}))
                << message_of(made) << " " << (made ? ::testing::PrintToString(tree(*made)) : "");
        }
        EXPECT_EQ(files.writes, 0);
        EXPECT_EQ(s.outside("bomb.zip"), NOTHING);
    }
}

// What real writers do is no overlap: data descriptors after the data, with or without their
// signature; ZIP64 fields; a program in front of the archive; local extra fields other than
// the central directory's; and records that name one local header, which the reader reads once.
TEST(ExtractArchive, ZipLayoutsOfRealWritersAreExtracted) {
    const std::string a = "first entry", b = std::string(700, 'b');
    const auto described = [&](bool signature) {
        std::vector<std::pair<RawEntry, std::string>> entries;
        for (const auto& [name, data] : {std::pair{"a.txt", a}, std::pair{"b.txt", b}}) {
            RawEntry e = stored(name, data);
            e.flags |= 8;
            e.crc = e.compressed = e.size = 0;
            std::string descriptor = signature ? std::string("PK\x07\x08", 4) : "";
            descriptor += local_header(stored(name, data)).substr(14, 12);  // CRC and sizes
            entries.emplace_back(e, data + descriptor);
        }
        return assemble_zip(entries);
    };
    const auto zip64 = [&] {
        const auto field = [](std::initializer_list<std::uint64_t> values) {
            std::string f;
            f += '\x01', f += '\0', f += static_cast<char>(8 * values.size()), f += '\0';
            for (std::uint64_t v : values) {
                for (int i = 0; i < 8; ++i) f += static_cast<char>((v >> (8 * i)) & 0xFF);
            }
            return f;
        };
        RawEntry e = stored("a.txt", a);
        e.compressed = e.size = e.central_compressed = e.central_size = 0xFFFFFFFF;
        e.local_extra = field({a.size(), a.size()});
        e.central_extra = field({a.size(), a.size(), 0});
        std::string zip = local_header(e) + a;
        const std::size_t central_at = zip.size();
        std::string central = central_record(e);
        // The directory says the local header's offset in its ZIP64 field.
        central.replace(42, 4, "\xff\xff\xff\xff");
        return zip + central + end_record(1, central.size(), central_at);
    };
    RawEntry padded = stored("a.txt", a);
    padded.local_extra = std::string("UT\x05\x00\x01\x00\x00\x00\x00", 9) +
                         std::string("\x35\xd9\x03\x00\x00\x00\x00", 7);
    std::string twice = make_zip({{"a.txt", Kind::File, a}});
    {
        const std::size_t central = twice.find("PK\x01\x02");
        const std::string record = twice.substr(central, 46 + 5);
        twice =
            twice.substr(0, central) + record + record + end_record(2, 2 * record.size(), central);
    }
    const Strings both{"a.txt", "b.txt"};
    const struct {
        const char* what;
        std::string zip;
        Strings written;
    } cases[] = {
        {"data descriptors with their signature", described(true), both},
        {"data descriptors without it", described(false), both},
        {"ZIP64 fields in both headers", zip64(), {"a.txt"}},
        {"the program's own ZIP64 entries",
         deflated_zip({{"a.txt", Kind::File, a}, {"b.txt", Kind::File, b}}, true), both},
        {"a program in front",
         "MZ" + noise(5000) + make_zip({{"a.txt", Kind::File, a}, {"b.txt", Kind::File, b}}), both},
        {"longer local extra fields", assemble_zip({{padded, a}, {stored("b.txt", b), b}}), both},
        {"two records of one local header", twice, {"a.txt"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Scene s;
        const auto made = tamrik::extract_archive(s.put("in.zip", c.zip));
        ASSERT_TRUE(made) << message_of(made);
        EXPECT_EQ(tree(*made), c.written);
        EXPECT_EQ(read_bytes(*made / "a.txt"), a);
        if (c.written.size() == 2) {
            EXPECT_EQ(read_bytes(*made / "b.txt"), b);
        }
    }
}

// An entry whose name holds a NUL, in its header or in the Unicode path the reader would take
// instead, is skipped: the reader would give only the part before the NUL.
TEST(ExtractArchive, ZipNamesWithANulAreSkipped) {
    std::string unicode_path = "\x75\x70";
    unicode_path += static_cast<char>(5 + 3), unicode_path += '\0', unicode_path += '\1';
    for (int i = 0; i < 4; ++i)
        unicode_path += static_cast<char>((crc_of("u.txt") >> (8 * i)) & 0xFF);
    unicode_path += std::string("x\0y", 3);
    RawEntry unicode = stored("u.txt", "u");
    unicode.local_extra = unicode_path;
    const std::string zip = assemble_zip({{stored(std::string("a\0b.txt", 7), "a"), "a"},
                                          {unicode, "u"},
                                          {stored("ok.txt", "fine"), "fine"}});
    Scene s;
    const auto made = tamrik::extract_archive(s.put("in.zip", zip));
    ASSERT_TRUE(made) << message_of(made);
    EXPECT_EQ(tree(*made), (Strings{"ok.txt"}));
}

// An entry whose path passes 260 characters (MAX_PATH) once it is in the new folder is written,
// in a ZIP and a TAR, where long paths are not enabled on Windows; and a failure after it still
// takes the whole folder back.
namespace {

// The path in the extended form on Windows, through which the test reads what was written.
fs::path reachable(const fs::path& path) {
    if (fs::path::preferred_separator != '\\') return path;
    return fs::path(tamrik::os::extended_length_path(fs::absolute(path).wstring()));
}

// The content of the file at `path`, read through the system layer.
std::string content_of(const fs::path& path) {
    auto file = tamrik::os::ArchiveFile::open_read(path);
    if (!file) return "can't open: " + file.error().message();
    std::string out(64, '\0');
    const auto got = file->read(std::span(reinterpret_cast<std::uint8_t*>(out.data()), out.size()));
    out.resize(got.value_or(0));
    return out;
}

}  // namespace

TEST(ExtractArchive, EntriesDeeperThanMaxPathAreWritten) {
    std::string deep;
    for (const char c : std::string("abcde")) deep += std::string(60, c) + "/";
    deep += "file.txt";
    for (Format f : {Format::Zip, Format::PaxTar}) {
        SCOPED_TRACE(format_name(f));
        Scene s;
        const fs::path archive = s.put(file_name(f), build(f, {{deep, Kind::File, "deep"}}));
        const auto made = tamrik::extract_archive(archive);
        ASSERT_TRUE(made) << message_of(made);
        EXPECT_GT(utf8(*made / u8path(deep)).size(), 320u);
        EXPECT_EQ(content_of(reachable(*made / u8path(deep))), "deep");

        // Cut inside the entry after it.
        const std::string both =
            build(f, {{deep, Kind::File, "1"}, {"noise.bin", Kind::File, noise(20000)}});
        const fs::path twice = s.put("twice." + file_name(f).substr(3), both.substr(0, 12000));
        const auto failed = tamrik::extract_archive(twice);
        ASSERT_FALSE(failed);
        // Its folder went, deepest entries first; the first one stays.
        EXPECT_FALSE(tamrik::os::entry_info(reachable(s.work / "twice")));
        EXPECT_EQ(content_of(reachable(*made / u8path(deep))), "deep");
    }
}

namespace {

// A Unicode Path field (0x7075): version 1, the checksum of the name as stored, the UTF-8 name.
std::string unicode_path_field(std::string_view stored_name, std::string_view utf8_name) {
    std::string field = "\x75\x70";
    const std::size_t length = 5 + utf8_name.size();
    field += static_cast<char>(length & 0xFF), field += static_cast<char>(length >> 8);
    field += '\1';
    for (int i = 0; i < 4; ++i) field += static_cast<char>((crc_of(stored_name) >> (8 * i)) & 0xFF);
    return field + std::string(utf8_name);
}

}  // namespace

// ZIPs that other readers extract: the format allows an archive comment of up to 65535 bytes
// after the end record, though the reader looks for the record only in the last 16 KiB (and a
// comment may hold the record's signature); an archive of no entries may have a comment too.
// libarchive's own test file with extra fields ending in zero padding, whose end record's
// signature is damaged, is read one local header after the other as bsdtar reads it. Each comes
// out as bsdtar writes it.
TEST(ExtractArchive, ZipsThatOtherReadersExtract) {
    const std::vector<Item> items = {
        {"a.txt", Kind::File, "first"}, {"d/", Kind::Folder}, {"d/b.bin", Kind::File, noise(3000)}};
    const std::string zip = make_zip(items);
    const std::size_t central_at = zip.find("PK\x01\x02"), end_at = zip.size() - 22;
    const auto commented = [&](const std::string& comment) {
        return zip.substr(0, end_at) +
               end_record(items.size(), end_at - central_at, central_at, comment);
    };
    std::string signature_inside = noise(30000);
    signature_inside.replace(25000, 4, "PK\x05\x06");
    const auto padded = [] {
        const std::string times("UT\x09\x00\x03\xd2\x58\x15\x5c\xdb\x58\x15\x5c", 13);
        const std::string empty_field("\0\0\0\0", 4), zeros_field("\0\0\x04\0\0\0\0\0", 8);
        RawEntry a = stored("a", "b\n");
        a.flags = 0;
        a.made_by = 0x031e;
        a.local_extra = empty_field + times + zeros_field + std::string(3, '\0');
        // The directory's copy ends one byte short of its last field's length.
        a.central_extra = empty_field + times + zeros_field.substr(0, 7);
        std::string out = local_header(a) + "b\n";
        const std::string central = central_record(a);
        std::string end = end_record(1, central.size(), out.size());
        end[0] = '\0';
        return out + central + end;
    };
    const Files all{{"a.txt", "first"}, {"d/", ""}, {"d/b.bin", items[2].data}};
    const struct {
        const char* what;
        std::string zip;
        Files written;
    } cases[] = {
        {"no comment", commented(""), all},
        {"a comment of 16361 bytes", commented(std::string(16361, 'c')), all},
        {"a comment of 16362 bytes", commented(std::string(16362, 'c')), all},
        {"a comment of 65535 bytes", commented(noise(65535)), all},
        {"the end record's signature in the comment", commented(signature_inside), all},
        {"no entries and a comment", end_record(0, 0, 0, std::string(20000, 'c')), {}},
        {"extra fields padded with zeros", padded(), {{"a", "b\n"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Scene s;
        const fs::path archive = s.put("in.zip", c.zip);
        const auto made = tamrik::extract_archive(archive);
        ASSERT_TRUE(made) << message_of(made);
        EXPECT_EQ(files_in(*made), c.written);
        if (const auto bsdtar = bsdtar_reading(archive, s.dir / "bsdtar")) {
            EXPECT_EQ(*bsdtar, c.written);
        }
    }
}

namespace {

// What 7-Zip writes for `archive`, where there is a 7z to run.
std::optional<Files> sevenzip_reading(const fs::path& archive, const fs::path& into) {
    if (windows_paths() || std::system("command -v 7z >/dev/null 2>&1") != 0) return std::nullopt;
    const std::string command =
        "7z x -y '-o" + utf8(into) + "' '" + utf8(archive) + "' >/dev/null 2>&1";
    // 7-Zip says the archive has errors and still writes what its local headers hold.
    (void)std::system(command.c_str());
    return fs::exists(into) ? files_in(into) : Files{};
}

// `zip` with the bytes of its central directory (between the first record and the end record,
// which stays) replaced by `fill`, cut to their length.
std::string directory_overwritten(std::string zip, const std::string& fill) {
    const std::size_t from = zip.find("PK\x01\x02");
    const std::size_t to = zip.rfind("PK\x05\x06");
    for (std::size_t i = from; i < to; ++i) zip[i] = fill[(i - from) % fill.size()];
    return zip;
}

}  // namespace

// A ZIP whose end record is intact but whose central directory was zeroed or overwritten is read
// one local header after the other, as 7-Zip recovers it: the reader alone would search on from
// where the directory should start, find the end record and call the archive empty. So is one
// behind a program (a self-extractor's), from its first local header on, which a reader of a
// stream would not take for a ZIP. Entries the end record names and no local header holds are
// said in the note.
TEST(ExtractArchive, ZipsWithADamagedCentralDirectoryAreReadByTheirLocalHeaders) {
    const std::vector<Item> items = {{"a.txt", Kind::File, "first"},
                                     {"d/", Kind::Folder},
                                     {"d/b.bin", Kind::File, noise(3000)},
                                     {"d/c.txt", Kind::File, std::string(5000, 'c')}};
    const Files all{
        {"a.txt", "first"}, {"d/", ""}, {"d/b.bin", items[2].data}, {"d/c.txt", items[3].data}};
    const std::string stored_zip = make_zip(items);
    const std::string deflated = deflated_zip(items, false);
    const std::string zip64 = deflated_zip(items, true);
    // The directory holds the first two records; the end record names four.
    const std::size_t central = stored_zip.find("PK\x01\x02");
    const std::size_t third =
        stored_zip.find("PK\x01\x02", stored_zip.find("PK\x01\x02", central + 4) + 4);
    const std::string short_directory =
        stored_zip.substr(0, third) + end_record(4, third - central, central);
    const std::string program = "MZ" + noise(8190);
    // End records that name far more records than the directory's bytes can hold: 65535, and
    // 2^40 in a ZIP64 end record.
    std::string many = directory_overwritten(stored_zip, {'\0'});
    many.replace(many.size() - 22 + 8, 4, "\xff\xff\xff\xff");
    const auto zip64_end = [&](std::uint64_t count) {
        const std::size_t end_at = stored_zip.size() - 22;
        const auto le = [](std::uint64_t v, int bytes) {
            std::string out;
            for (int i = 0; i < bytes; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
            return out;
        };
        const std::string record = "PK\x06\x06" + le(44, 8) + le(45, 2) + le(45, 2) + le(0, 8) +
                                   le(count, 8) + le(count, 8) + le(end_at - central, 8) +
                                   le(central, 8);
        const std::string locator = "PK\x06\x07" + le(0, 4) + le(end_at, 8) + le(1, 4);
        return stored_zip.substr(0, central) + std::string(end_at - central, '\0') + record +
               locator + stored_zip.substr(end_at);
    };
    const std::string many64 = zip64_end(std::uint64_t{1} << 40);
    // And one whose last local header is damaged too, so that only three entries are found.
    std::string lost_entry = directory_overwritten(stored_zip, std::string(1, '\0'));
    lost_entry[lost_entry.find("d/c.txt") - 30] = 'X';
    const struct {
        const char* what;
        std::string zip;
        Files written;
        std::uint64_t missing = 0;
        // 7-Zip takes a directory of fewer records for the whole, and loses the last entry of a
        // ZIP64 archive read by its local headers.
        bool as_7zip = true;
    } cases[] = {
        {"stored entries, the directory zeroed", directory_overwritten(stored_zip, {'\0'}), all},
        {"stored entries, the directory overwritten", directory_overwritten(stored_zip, "garbage"),
         all},
        {"deflated entries, the directory zeroed", directory_overwritten(deflated, {'\0'}), all},
        {"ZIP64 entries, the directory overwritten", directory_overwritten(zip64, "x"), all, 0,
         false},
        {"a directory of fewer records than named", short_directory, all, 0, false},
        {"a local header lost too",
         lost_entry,
         {{"a.txt", "first"}, {"d/", ""}, {"d/b.bin", items[2].data}},
         1,
         false},
        // A self-extractor: a program in front, the offsets not counting it; 7-Zip takes no such
        // file for a ZIP at all.
        {"behind a program, stored entries, the directory zeroed",
         program + directory_overwritten(stored_zip, {'\0'}), all, 0, false},
        {"behind a program, deflated entries, the directory overwritten",
         program + directory_overwritten(deflated, "garbage"), all, 0, false},
        {"behind a program, ZIP64 entries, the directory zeroed",
         program + directory_overwritten(zip64, {'\0'}), all, 0, false},
        {"behind a program, a directory of fewer records than named", program + short_directory,
         all, 0, false},
        {"an end record naming 65535 records", many, all, 0, false},
        {"a ZIP64 end record naming 2^40 records", many64, all, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Scene s;
        const fs::path archive = s.put("in.zip", c.zip);
        tamrik::LeftOut left_out;
        const auto made = tamrik::extract_archive(archive, {}, left_out);
        ASSERT_TRUE(made) << message_of(made);
        EXPECT_TRUE(files_in(*made) == c.written);
        EXPECT_EQ(left_out, tamrik::LeftOut{.missing = c.missing});
        if (!c.as_7zip) continue;
        if (const auto sevenzip = sevenzip_reading(archive, s.dir / "7z")) {
            EXPECT_TRUE(*sevenzip == c.written);
        }
    }
}

namespace {

// The files the entries make, folders with "" as their content.
Files files_of(const std::vector<Item>& items) {
    Files files;
    for (const auto& item : items) {
        files.emplace_back(item.name, item.kind == Kind::Folder ? "" : item.data);
    }
    std::sort(files.begin(), files.end());
    return files;
}

}  // namespace

// A ZIP that holds a ZIP, cut short as a broken download is, has no end record of its own: the
// last one in it is the inner archive's, whose directory lies far from where it says. It is read
// by its own local headers from its start and fails as cut short wherever an entry is cut, never
// giving the inner archive's entries (or its emptiness) for its own; 7-Zip writes none of them
// either. The outer ZIPs are the program's stored ones and Info-ZIP's streamed one (`zip -r - |
// cat`: data descriptors, the inner ZIP stored), cut at every 401st byte and 5000 bytes into the
// entry after the inner ZIP.
TEST(ExtractArchive, ZipsCutShortAreNeverReadAsTheZipsTheyHold) {
    const auto outer = [](const std::string& held) {
        return std::vector<Item>{{"tree/", Kind::Folder},
                                 {"tree/inner.zip", Kind::File, held},
                                 {"tree/big.bin", Kind::File, noise(20000)},
                                 {"tree/z.txt", Kind::File, "z"}};
    };
    const std::string inner =
        make_zip({{"one.txt", Kind::File, "one"}, {"two.bin", Kind::File, noise(3000)}});
    Scene s;
    struct Case {
        std::string what;
        std::string zip;
        Files whole;
    };
    std::vector<Case> cases;
    for (const auto& [what, held] :
         {std::pair{"a ZIP of two files", inner}, std::pair{"an empty ZIP", end_record(0, 0, 0)}}) {
        cases.push_back(
            {std::string("stored, holding ") + what, make_zip(outer(held)), files_of(outer(held))});
        const fs::path tree_at = s.work / "streamed" / what;
        for (const auto& item : outer(held)) {
            if (item.kind == Kind::Folder) {
                fs::create_directories(tree_at / item.name);
            } else {
                write_file(tree_at / item.name, item.data);
            }
        }
        const fs::path streamed = tree_at / "streamed.zip";
        if (ran("zip -v") && ran("cd " + quoted(tree_at) + " && (zip -q -r - tree | cat > " +
                                 quoted(streamed) + ")")) {
            cases.push_back({std::string("streamed by Info-ZIP, holding ") + what,
                             read_bytes(streamed), files_of(outer(held))});
        }
    }
    const OpError cut_short = OpError::Archive{"the archive is damaged (it ends too early)"};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::size_t> cuts;
        for (std::size_t cut = 401; cut < c.zip.size(); cut += 401) cuts.push_back(cut);
        cuts.push_back(c.zip.find("tree/big.bin") + 5000);
        for (const std::size_t cut : cuts) {
            SCOPED_TRACE("cut at " + std::to_string(cut));
            const fs::path archive = s.put("cut.zip", c.zip.substr(0, cut));
            const auto made = tamrik::extract_archive(archive);
            if (made) {
                // Only a cut past the last entry leaves every entry whole.
                EXPECT_TRUE(files_in(*made) == c.whole) << ::testing::PrintToString(tree(*made));
            } else {
                EXPECT_EQ(made.error(), cut_short) << message_of(made);
            }
            if (const auto sevenzip = sevenzip_reading(archive, s.dir / "7z")) {
                for (const auto& [name, bytes] : *sevenzip) EXPECT_TRUE(name.starts_with("tree/"));
                if (made) {
                    EXPECT_TRUE(*sevenzip == files_in(*made));
                }
            }
            fs::remove_all(s.dir / "7z");
            if (made) fs::remove_all(*made);
            EXPECT_EQ(s.outside("cut.zip", "streamed"), NOTHING);
        }
    }
}

namespace {

// `zip` with central record `from` leading to the local header of record `to`.
std::string record_led_to(std::string zip, std::size_t from, std::size_t to) {
    std::vector<std::size_t> records;
    for (auto at = zip.find("PK\x01\x02"); at != std::string::npos;
         at = zip.find("PK\x01\x02", at + 4)) {
        records.push_back(at);
    }
    zip.replace(records.at(from) + 42, 4, zip.substr(records.at(to) + 42, 4));
    return zip;
}

}  // namespace

// Records of different names that lead to one local header: the reader would read the header
// once, under one of the names, and lose the other entries without a word. The entries are read
// by their local headers instead, as 7-Zip recovers them: a record led to another's header
// leaves every entry found where its writer put it; a directory of 1,000 names for one header
// (which 7-Zip writes 1,000 times over, and unzip refuses as a zip bomb) gives its one file and
// says the 999 others are not found.
TEST(ExtractArchive, ZipRecordsThatShareALocalHeader) {
    const std::vector<Item> items = {{"a.txt", Kind::File, "first"},
                                     {"b.bin", Kind::File, noise(3000)},
                                     {"c.txt", Kind::File, "third"}};
    const Files all = files_of(items);
    const RawEntry one = stored("one.txt", "one");
    std::string central;
    for (int i = 0; i < 1000; ++i) {
        RawEntry named = one;
        named.name = "n" + std::to_string(i) + ".txt";
        central += central_record(named);
    }
    const std::string body = local_header(one) + "one";
    const std::string thousand = body + central + end_record(1000, central.size(), body.size());
    struct Case {
        std::string what;
        std::string zip;
        Files written;
        std::uint64_t missing = 0;
        bool as_7zip = true;
    };
    std::vector<Case> cases = {
        {"stored, the last record led to the first's header", record_led_to(make_zip(items), 2, 0),
         all},
        {"deflated, the second record led to the first's header",
         record_led_to(deflated_zip(items), 1, 0), all},
        {"1000 names for one header", thousand, {{"one.txt", "one"}}, 999, false},
    };
    Scene s;
    fs::create_directories(s.work / "tree");
    for (const auto& item : items) write_file(s.work / "tree" / item.name, item.data);
    const fs::path info_zip = s.work / "info.zip";
    if (ran("cd " + quoted(s.work / "tree") + " && zip -q ../info.zip a.txt b.bin c.txt")) {
        cases.push_back({"Info-ZIP's, the last record led to the second's header",
                         record_led_to(read_bytes(info_zip), 2, 1), all});
    }
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path archive = s.put("shared.zip", c.zip);
        tamrik::LeftOut left_out;
        const auto made = tamrik::extract_archive(archive, {}, left_out);
        ASSERT_TRUE(made) << message_of(made);
        EXPECT_TRUE(files_in(*made) == c.written) << ::testing::PrintToString(tree(*made));
        EXPECT_EQ(left_out, tamrik::LeftOut{.missing = c.missing});
        fs::remove_all(s.dir / "written");
        fs::rename(*made, s.dir / "written");
        if (!c.as_7zip) continue;
        // 7-Zip writes the same names, each entry's bytes where its record's sizes are those
        // of the header it leads to, else none.
        if (sevenzip_reading(archive, s.dir / "7z")) {
            EXPECT_EQ(tree(s.dir / "7z"), tree(s.dir / "written"));
        }
        fs::remove_all(s.dir / "7z");
    }
}

// Names not marked as UTF-8: Info-ZIP on Linux and macOS stores UTF-8 names without the mark
// (made on Unix or macOS: read as UTF-8 where they are UTF-8); Info-ZIP on Windows stores the
// OEM name with the UTF-8 one in a Unicode Path field (taken where its checksum is that of the
// stored name, also when the entries are read one local header after the other); the rest are
// CP437.
TEST(ExtractArchive, ZipNamesAsTheirWritersStoreThem) {
    const std::string cafe = "caf\xc3\xa9.txt";                     // café.txt in UTF-8
    const std::string privet_oem = "\xaf\xe0\xa8\xa2\xa5\xe2.txt";  // привет.txt in CP866
    const std::string privet = "привет.txt";
    const auto entry = [](const std::string& name, std::uint16_t made_by,
                          const std::string& extra = {}, std::uint16_t flags = 0) {
        RawEntry e = stored(name, "x");
        e.flags = flags;
        e.made_by = made_by;
        e.local_extra = e.central_extra = extra;
        return e;
    };
    const struct {
        const char* what;
        RawEntry entry;
        std::string written;
        // Read from the local headers alone, which hold no made-by system: UTF-8 where the name
        // is, as CP437 names almost never are.
        std::string streamed = {};
    } cases[] = {
        {"UTF-8 made on Unix", entry(cafe, 0x031e), "café.txt"},
        {"UTF-8 made on macOS", entry(cafe, 0x131e), "café.txt"},
        {"a UTF-8 folder and file made on Unix", entry("naïve café/Grüße.txt", 0x031e),
         "naïve café/Grüße.txt"},
        {"no UTF-8 made on Unix", entry("\x82t\x82.txt", 0x031e), "été.txt"},
        {"UTF-8 made on MS-DOS", entry(cafe, 0x0014), "caf├⌐.txt", "café.txt"},
        {"UTF-8 made on NTFS", entry(cafe, 0x0a14), "caf├⌐.txt", "café.txt"},
        {"CP437 made on MS-DOS", entry("\x82t\x82.txt", 0x0014), "été.txt"},
        {"OEM with its Unicode Path",
         entry(privet_oem, 0x0b1e, unicode_path_field(privet_oem, privet)), privet},
        {"a Unicode Path of another name",
         entry(privet_oem, 0x0b1e, unicode_path_field("other", privet)), "»α¿óÑΓ.txt"},
        {"a Unicode Path that is no UTF-8",
         entry(privet_oem, 0x0b1e, unicode_path_field(privet_oem, "\xff.txt")), "»α¿óÑΓ.txt"},
        {"marked as UTF-8", entry(cafe, 0x0014, {}, 0x0800), "café.txt"},
    };
    for (const bool damaged_end : {false, true}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(::testing::Message() << c.what << (damaged_end ? ", streamed" : ""));
            std::string zip = assemble_zip({{c.entry, "x"}});
            // Without its end record the entries are read from the local headers alone.
            if (damaged_end) zip[zip.size() - 22] = '\0';
            Scene s;
            const auto made = tamrik::extract_archive(s.put("in.zip", zip));
            ASSERT_TRUE(made) << message_of(made);
            const Strings written = tree(*made);
            ASSERT_FALSE(written.empty());
            EXPECT_EQ(written.back(), damaged_end && !c.streamed.empty() ? c.streamed : c.written);
        }
    }
}

// An archive made by Info-ZIP's zip itself, where there is one to run.
TEST(ExtractArchive, ZipNamesOfInfoZipAreUtf8) {
    if (windows_paths() || std::system("command -v zip >/dev/null 2>&1") != 0) {
        GTEST_SKIP() << "no Info-ZIP zip here";
    }
    Scene s;
    const fs::path from = s.dir.mkdir("from");
    write_file(from / u8path("café.txt"), "c");
    fs::create_directories(from / u8path("dír"));
    write_file(from / u8path("dír/привет.txt"), "p");
    const fs::path archive = s.work / "made.zip";
    const std::string command =
        "cd '" + utf8(from) + "' && zip -q -r '" + utf8(archive) + "' café.txt dír >/dev/null 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0);
    const auto made = tamrik::extract_archive(archive);
    ASSERT_TRUE(made) << message_of(made);
    EXPECT_EQ(files_in(*made), (Files{{"café.txt", "c"}, {"dír/", ""}, {"dír/привет.txt", "p"}}));
}

// An empty entry becomes an empty file without its data being decoded, whatever the method:
// Python's zipfile writes an empty LZMA stream of 19 bytes for one, and deflate writes 2.
TEST(ExtractArchive, EmptyZipEntriesAreEmptyFiles) {
    const std::string lzma(
        "\x09\x04\x05\x00\x5d\x00\x00\x80\x00\x00\x83\xff\xfb\xff\xff\xc0\x00\x00\x00", 19);
    const std::string deflate("\x03\x00", 2);
    const auto empty = [](const std::string& name, std::uint16_t method, std::uint16_t flags,
                          const std::string& data) {
        RawEntry e{.name = name, .flags = flags, .method = method};
        e.compressed = e.central_compressed = static_cast<std::uint32_t>(data.size());
        return std::pair{e, data};
    };
    const std::string zip = assemble_zip({empty("lzma.txt", 14, 0x0802, lzma),
                                          empty("deflate.txt", 8, 0x0800, deflate),
                                          {stored("after.txt", "after"), "after"}});
    Scene s;
    const auto made = tamrik::extract_archive(s.put("in.zip", zip));
    ASSERT_TRUE(made) << message_of(made);
    EXPECT_EQ(tree(*made), (Strings{"after.txt", "deflate.txt", "lzma.txt"}));
    EXPECT_EQ(read_bytes(*made / "lzma.txt"), "");
    EXPECT_EQ(read_bytes(*made / "deflate.txt"), "");
    EXPECT_EQ(read_bytes(*made / "after.txt"), "after");
}

TEST(ExtractArchive, ZipDirectoryIsCountedBeforeItIsRead) {
    auto repeated = [](std::size_t records, bool honest_count) {
        const std::string one = make_zip({{"a.txt", Kind::File, "a"}});
        const std::size_t central = one.find("PK\x01\x02");
        const std::size_t end = one.find("PK\x05\x06");
        const std::string record = one.substr(central, end - central);
        std::string zip = one.substr(0, central);
        for (std::size_t i = 0; i < records; ++i) zip += record;
        std::string end_record = one.substr(end);
        const auto put16 = [&](std::size_t at, std::uint32_t v) {
            end_record[at] = static_cast<char>(v & 0xff);
            end_record[at + 1] = static_cast<char>((v >> 8) & 0xff);
        };
        const std::uint32_t count = honest_count ? static_cast<std::uint32_t>(records) : 1;
        put16(8, count);
        put16(10, count);
        const std::uint32_t size = static_cast<std::uint32_t>(record.size() * records);
        put16(12, size & 0xffff);
        put16(14, size >> 16);
        return zip + end_record;
    };
    const ExtractLimits limit{.entries = 1000};
    for (const bool honest : {true, false}) {
        SCOPED_TRACE(honest ? "the end record counts them" : "the end record says one");
        Scene s;
        const fs::path over = s.put("over.zip", repeated(1001, honest));
        EXPECT_EQ(tamrik::extract_archive(over, limit).error(),
                  OpError(OpError::Archive{"the archive has too many files"}));
        EXPECT_EQ(s.outside("over.zip"), NOTHING);
    }
    // One record is an ordinary archive.
    Scene s;
    const auto made = tamrik::extract_archive(s.put("one.zip", repeated(1, true)), limit);
    ASSERT_TRUE(made) << message_of(made);
    EXPECT_EQ(tree(*made), (Strings{"a.txt"}));
}

// The real limit, with entries that cost nothing to skip.
TEST(ExtractArchive, TwoHundredThousandEntriesButNotOneMore) {
    auto archive = [](std::size_t links) {
        std::string tar = make_tar({{"first.txt", Kind::File, "first"}});
        tar.resize(tar.size() - 1024);  // drop the end blocks
        tar.reserve(tar.size() + 512 * links + 1024);
        const std::string link = make_tar({{"l", Kind::Symlink, "first.txt"}}).substr(0, 512);
        for (std::size_t i = 0; i < links; ++i) tar += link;
        tar.append(1024, '\0');
        return gzip(tar);
    };
    Scene s;
    const fs::path fits = s.put("fits.tgz", archive(199999));
    const auto made = tamrik::extract_archive(fits);
    ASSERT_TRUE(made) << message_of(made);
    EXPECT_EQ(tree(*made), (Strings{"first.txt"}));
    const fs::path over = s.put("over.tgz", archive(200000));
    EXPECT_EQ(tamrik::extract_archive(over).error(),
              OpError(OpError::Archive{"the archive has too many files"}));
    EXPECT_FALSE(fs::exists(s.work / "over"));
}

TEST(ExtractGz, DecodesIntoOneNewFileNamedAfterTheArchive) {
    Scene s;
    const std::string content(100000, 'z');
    const fs::path archive =
        s.put("notes.txt.gz", gzip(content) + "trailing bytes after the member");
    const auto first = tamrik::extract_archive(archive);
    ASSERT_TRUE(first) << message_of(first);
    EXPECT_EQ(*first, s.work / "notes.txt");
    EXPECT_EQ(read_bytes(*first), content);
    const auto second = tamrik::extract_archive(archive);
    ASSERT_TRUE(second) << message_of(second);
    EXPECT_EQ(*second, s.work / "notes.txt (2)");

    const fs::path bare = s.put(".gz", gzip("x"));
    const auto extracted = tamrik::extract_archive(bare);
    ASSERT_TRUE(extracted) << message_of(extracted);
    EXPECT_EQ(*extracted, s.work / "Extracted");
}

TEST(ExtractGz, FailuresRemoveTheTarget) {
    const std::string whole = gzip(std::string(200000, 'q') + std::string(200000, 'r'));
    struct Case {
        const char* what;
        std::string bytes;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"cut mid-stream", whole.substr(0, whole.size() / 2),
         "the archive is damaged (it ends too early)"},
        {"cut before the trailer", whole.substr(0, whole.size() - 4),
         "the archive is damaged (it ends too early)"},
        {"empty", "", "the archive is empty"},
        {"a header alone", whole.substr(0, 10), "the archive is damaged (it ends too early)"},
        {"not gzip", "plain text", "the archive is damaged (incorrect header check)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Scene s;
        s.put("a.gz", c.bytes);
        EXPECT_EQ(tamrik::extract_archive(s.work / "a.gz").error(),
                  OpError(OpError::Archive{c.message}));
        EXPECT_EQ(s.outside("a.gz"), NOTHING);
    }
}

// A GZ file of several members decodes to all of them, one after the other, within the same
// byte limit; a damaged member fails the whole file, wherever it is.
TEST(ExtractGz, DecodesEveryMember) {
    const std::string big = noise(600'000);
    const std::string members = gzip("one\n") + gzip("") + gzip(big) + gzip("two\n");
    Scene s;
    const auto made = tamrik::extract_archive(s.put("lines.txt.gz", members + '\x1f'));
    ASSERT_TRUE(made) << message_of(made);
    EXPECT_TRUE(read_bytes(*made) == "one\n" + big + "two\n");
    fs::remove(*made);
    const ExtractLimits exact{.bytes = big.size() + 8};
    const fs::path limited = s.put("limited.gz", members);
    EXPECT_TRUE(tamrik::extract_archive(limited, exact));
    EXPECT_EQ(tamrik::extract_archive(limited, ExtractLimits{.bytes = big.size() + 7}).error(),
              OpError(OpError::Archive{"the file inside is too large"}));
    fs::remove(s.work / "limited");
    fs::remove(limited);

    std::string bad_crc = gzip("one\n") + gzip("two\n");
    bad_crc[bad_crc.size() - 6] ^= 1;
    const std::string second = gzip("two\n");
    const struct {
        const char* what;
        std::string bytes;
        std::string message;
    } cases[] = {
        {"a member cut short", gzip("one\n") + second.substr(0, second.size() - 3),
         "the archive is damaged (it ends too early)"},
        {"a member whose checksum does not match", bad_crc,
         "the archive is damaged (incorrect data check)"},
        {"a member that is no deflate data", gzip("one\n") + "\x1f\x8b\x07 not deflate",
         "the archive is damaged (unknown compression method)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path archive = s.put("bad.gz", c.bytes);
        EXPECT_EQ(tamrik::extract_archive(archive).error(), OpError(OpError::Archive{c.message}));
        fs::remove(archive);
        EXPECT_EQ(s.outside("lines.txt.gz"), NOTHING);
    }
}

TEST(ExtractGz, ByteLimit) {
    const ExtractLimits ten{.bytes = 10};
    Scene s;
    const auto fits = tamrik::extract_archive(s.put("fits.gz", gzip("0123456789")), ten);
    ASSERT_TRUE(fits) << message_of(fits);
    EXPECT_EQ(read_bytes(*fits), "0123456789");
    EXPECT_EQ(tamrik::extract_archive(s.put("over.gz", gzip("0123456789A")), ten).error(),
              OpError(OpError::Archive{"the file inside is too large"}));
    EXPECT_FALSE(fs::exists(s.work / "over"));
}

// A write that fails part-way through a file ends the extraction with the system's error and
// leaves nothing: a file of one block fails on the extracting thread; a larger one, written on
// a thread of its own, fails in its first block (written directly), in a later block, or in the
// last one, whose failure only the end of the file's writing can report. Nothing is written
// after the failure, and the entries after it are never made.
TEST(ExtractArchive, AFailingWriteEndsTheExtractionAndLeavesNothing) {
    const std::string before = "written before the failing entry";
    const std::string small = noise(10'000);
    const std::string big = noise(3 * 1024 * 1024 + 123);
    const std::string medium = noise(1000 * 1000);
    const auto items = [&](const std::string& failing) {
        return std::vector<Item>{{"a/before.txt", Kind::File, before},
                                 {"a/failing.bin", Kind::File, failing},
                                 {"after.txt", Kind::File, "never made"}};
    };
    const struct {
        const char* what;
        std::string archive;
        std::string name;
        std::uint64_t fails_at;  // of the failing entry's bytes
        bool on_writer_thread;
        bool thread_starts = true;
    } cases[] = {
        {"zip, one block", make_zip(items(small)), "in.zip", 5'000, false},
        {"tar, one block", make_tar(items(small)), "in.tar", 5'000, false},
        {"zip, first block", make_zip(items(big)), "in.zip", 1'000, false},
        {"zip, a later block", make_zip(items(big)), "in.zip", 2'500'000, true},
        {"zip, the last block", make_zip(items(big)), "in.zip", big.size() - 1, true},
        {"deflated zip, a later block", deflated_zip(items(big)), "in.zip", 2'000'000, true},
        {"deflated zip, the last block", deflated_zip(items(big)), "in.zip", big.size() - 1, true},
        {"tar, a later block", make_tar(items(big)), "in.tar", 2'000'000, true},
        {"tar, the last block", make_tar(items(big)), "in.tar", big.size() - 1, true},
        {"tar.gz, a later block", gzip(make_tar(items(big))), "in.tar.gz", 2'000'000, true},
        // A file of a few blocks, as most of a source tree's are, is written on the extracting
        // thread.
        {"tar.gz, a later block of less than a megabyte", gzip(make_tar(items(medium))),
         "in.tar.gz", 600'000, false},
        {"tar.gz, the last block", gzip(make_tar(items(big))), "in.tar.gz", big.size() - 1, true},
        // Where no writer thread starts, every block is written on the extracting thread.
        {"zip, a later block, no thread", make_zip(items(big)), "in.zip", 2'000'000, false, false},
        {"tar, the last block, no thread", make_tar(items(big)), "in.tar", big.size() - 1, false,
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Scene s;
        const fs::path archive = s.put(c.name, c.archive);
        DiskFillingUp disk(before.size() + c.fails_at);
        {
            std::optional<tamrik::FailingWorkerStarts> no_threads;
            if (!c.thread_starts) no_threads.emplace(1);
            const tamrik::os::ScopedFileSystem scoped(disk);
            const auto made = tamrik::extract_archive(archive);
            EXPECT_TRUE(!made && made.error() == OpError(OpError::Io{DISK_FULL}))
                << message_of(made);
        }
        ASSERT_TRUE(disk.failed_on);
        EXPECT_EQ(*disk.failed_on != std::this_thread::get_id(), c.on_writer_thread);
        EXPECT_EQ(disk.writes_after_failure, 0);
        EXPECT_EQ(s.outside(c.name), NOTHING);
    }
}

// The same for a GZ file, whose target goes.
TEST(ExtractGz, AFailingWriteRemovesTheTarget) {
    const std::string content = noise(1024 * 1024 + 5);
    for (const std::uint64_t fails_at :
         {std::uint64_t{10}, std::uint64_t{700'000}, std::uint64_t{content.size() - 1}}) {
        SCOPED_TRACE(fails_at);
        Scene s;
        const fs::path archive = s.put("data.bin.gz", gzip(content));
        DiskFillingUp disk(fails_at);
        {
            const tamrik::os::ScopedFileSystem scoped(disk);
            const auto made = tamrik::extract_archive(archive);
            EXPECT_TRUE(!made && made.error() == OpError(OpError::Io{DISK_FULL}))
                << message_of(made);
        }
        EXPECT_TRUE(disk.failed_on);
        EXPECT_EQ(disk.writes_after_failure, 0);
        EXPECT_EQ(s.outside("data.bin.gz"), NOTHING);
    }
}

// Memory that runs out while a file is written ends the extraction by an exception, which
// leaves nothing behind either, in a ZIP, a TAR or a GZ file.
TEST(ExtractArchive, AnExceptionOnItsWayThroughLeavesNothing) {
    struct NoMemory : tamrik::os::FileSystem {
        std::uint64_t writes_before = 0;
        std::error_code write_archive_file(tamrik::os::ArchiveFile& file,
                                           std::span<const std::uint8_t> bytes) override {
            if (writes_before-- == 0) throw std::bad_alloc();
            return FileSystem::write_archive_file(file, bytes);
        }
    };
    const std::vector<Item> items = {{"a/first.txt", Kind::File, "first"},
                                     {"a/second.txt", Kind::File, "second"}};
    const struct {
        const char* name;
        std::string archive;
    } cases[] = {{"in.zip", make_zip(items)},
                 {"in.tar", make_tar(items)},
                 {"in.tar.gz", gzip(make_tar(items))},
                 {"notes.txt.gz", gzip(noise(600'000))}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Scene s;
        const fs::path archive = s.put(c.name, c.archive);
        NoMemory files;
        files.writes_before = 1;
        const tamrik::os::ScopedFileSystem scoped(files);
        EXPECT_THROW((void)tamrik::extract_archive(archive), std::bad_alloc);
        EXPECT_EQ(s.outside(c.name), NOTHING);
    }
}

// Old GNU sparse files (type "S", which GNU tar writes with --sparse in its own format) and
// contiguous files (type "7") are regular files: holes come back as zeros, a hole at the end
// included, and the entry after them is read from the right place.
TEST(ExtractArchive, OldGnuSparseAndContiguousFilesAreWritten) {
    const Pieces pieces = {{0, "head"}, {9000, std::string(700, 'm')}, {20000, "tail"}};
    const std::uint64_t size = 30000;
    std::string expected(size, '\0');
    for (const auto& [offset, bytes] : pieces) expected.replace(offset, bytes.size(), bytes);
    const std::string sparse = gnu_sparse_tar("disk.img", pieces, size);
    const struct {
        const char* what;
        std::string archive;
        const char* name;
        Files written;
    } cases[] = {
        {"old GNU sparse", sparse, "in.tar", {{"after.txt", "after"}, {"disk.img", expected}}},
        {"old GNU sparse in a TAR.GZ",
         gzip(sparse),
         "in.tar.gz",
         {{"after.txt", "after"}, {"disk.img", expected}}},
        {"contiguous",
         make_tar({{"c.bin", Kind::File, "seven", true, '7'}}),
         "in.tar",
         {{"c.bin", "seven"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Scene s;
        const fs::path archive = s.put(c.name, c.archive);
        tamrik::LeftOut left_out;
        const auto made = tamrik::extract_archive(archive, {}, left_out);
        ASSERT_TRUE(made) << message_of(made);
        EXPECT_TRUE(files_in(*made) == c.written);
        EXPECT_EQ(left_out, tamrik::LeftOut{});
        if (const auto bsdtar = bsdtar_reading(archive, s.dir / "bsdtar")) {
            EXPECT_TRUE(*bsdtar == c.written);
        }
    }
}

// What GNU tar writes from a disk image with holes and a hard link, where it can be run: both
// names of the linked file, the image with its holes as zeros, as bsdtar writes them.
TEST(ExtractArchive, GnuTarsOfSparseFilesAndHardLinks) {
    Scene s;
    const fs::path from = s.dir.mkdir("from");
    std::string image(1024 * 1024, '\0');
    image.replace(4096, 5, "start");
    image.replace(image.size() - 3, 3, "end");
    write_file(from / "a.txt", "linked");
    write_file(from / "note.txt", "note");
    {
        // Written past the end of the file: the system keeps the gaps as holes.
        std::FILE* f = std::fopen(utf8(from / "disk.img").c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fseek(f, 4096, SEEK_SET);
        std::fwrite("start", 1, 5, f);
        std::fseek(f, static_cast<long>(image.size() - 3), SEEK_SET);
        std::fwrite("end", 1, 3, f);
        std::fclose(f);
    }
    if (!ran("ln " + quoted(from / "a.txt") + " " + quoted(from / "b.txt"))) {
        GTEST_SKIP() << "no POSIX tools here";
    }
    for (const char* name : {"in.tar", "in.tar.gz"}) {
        SCOPED_TRACE(name);
        const fs::path archive = s.work / name;
        const std::string z = std::string(name).ends_with(".gz") ? "z" : "";
        if (!ran("tar --format=gnu --sparse -c" + z + "f " + quoted(archive) + " -C " +
                 quoted(from) + " a.txt b.txt disk.img note.txt")) {
            GTEST_SKIP() << "no GNU tar here";
        }
        tamrik::LeftOut left_out;
        const auto made = tamrik::extract_archive(archive, {}, left_out);
        ASSERT_TRUE(made) << message_of(made);
        const Files expected = {
            {"a.txt", "linked"}, {"b.txt", "linked"}, {"disk.img", image}, {"note.txt", "note"}};
        EXPECT_TRUE(files_in(*made) == expected);
        EXPECT_EQ(left_out, tamrik::LeftOut{});
        if (const auto bsdtar = bsdtar_reading(archive, s.dir / ("bsdtar-" + z))) {
            EXPECT_TRUE(*bsdtar == expected);
        }
        fs::remove_all(*made);
    }
}

// A hard link is a link to the file that an earlier entry wrote under its target's name, as it
// stands when the link is read; a link to a name no entry wrote as a file is left out and
// counted.
TEST(ExtractArchive, HardLinksAreLinksToFilesWrittenBefore) {
    const struct {
        const char* what;
        std::vector<Item> items;
        Files written;
        std::uint64_t links_left_out;
    } cases[] = {
        {"after its target",
         {{"d/a.txt", Kind::File, "aaa"}, {"e/b.txt", Kind::Hardlink, "d/a.txt"}},
         {{"d/", ""}, {"d/a.txt", "aaa"}, {"e/", ""}, {"e/b.txt", "aaa"}},
         0},
        {"through ./ in the target",
         {{"./a.txt", Kind::File, "aaa"}, {"./b.txt", Kind::Hardlink, "./a.txt"}},
         {{"a.txt", "aaa"}, {"b.txt", "aaa"}},
         0},
        {"before its target",
         {{"b.txt", Kind::Hardlink, "a.txt"}, {"a.txt", Kind::File, "aaa"}},
         {{"a.txt", "aaa"}},
         1},
        {"to a folder", {{"d/", Kind::Folder}, {"b", Kind::Hardlink, "d"}}, {{"d/", ""}}, 1},
        {"to a name outside",
         {{"a.txt", Kind::File, "aaa"}, {"b.txt", Kind::Hardlink, "../a.txt"}},
         {{"a.txt", "aaa"}},
         1},
        {"to a name left out", {{"b.txt", Kind::Hardlink, "nul"}}, {}, 1},
        {"to a file replaced before the link",
         {{"a.txt", Kind::File, "old"},
          {"a.txt", Kind::File, "new"},
          {"b.txt", Kind::Hardlink, "a.txt"}},
         {{"a.txt", "new"}, {"b.txt", "new"}},
         0},
        {"to a file replaced after the link",
         {{"a.txt", Kind::File, "old"},
          {"b.txt", Kind::Hardlink, "a.txt"},
          {"a.txt", Kind::File, "new"}},
         {{"a.txt", "new"}, {"b.txt", "old"}},
         0},
        {"to a file a folder replaced",
         {{"a", Kind::File, "old"}, {"a/", Kind::Folder}, {"b", Kind::Hardlink, "a"}},
         {{"a/", ""}},
         1},
        {"to itself",
         {{"a.txt", Kind::File, "aaa"}, {"a.txt", Kind::Hardlink, "a.txt"}},
         {{"a.txt", "aaa"}},
         0},
        {"replacing its target's name",
         {{"a.txt", Kind::File, "aaa"},
          {"b.txt", Kind::File, "bbb"},
          {"b.txt", Kind::Hardlink, "a.txt"}},
         {{"a.txt", "aaa"}, {"b.txt", "aaa"}},
         0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Scene s;
        const fs::path archive = s.put("in.tar", make_tar(c.items));
        tamrik::LeftOut left_out;
        const auto made = tamrik::extract_archive(archive, {}, left_out);
        ASSERT_TRUE(made) << message_of(made);
        EXPECT_EQ(files_in(*made), c.written);
        EXPECT_EQ(left_out, tamrik::LeftOut{.links = c.links_left_out});
        EXPECT_EQ(s.outside("in.tar", "in"), NOTHING);
    }
}

namespace {

// A file system that refuses every hard link, as FAT and exFAT do.
std::error_code no_links(const fs::path&, const fs::path&) {
    return std::make_error_code(std::errc::operation_not_permitted);
}

// One that takes at most 3 names for a file, as NTFS takes at most 1023.
std::error_code three_names_at_most(const fs::path& existing, const fs::path& link) {
    if (link_count(existing) >= 3) return std::make_error_code(std::errc::too_many_links);
    return tamrik::os::make_hard_link(existing, link);
}

}  // namespace

// Hard links are hard links: however many names a file has, its bytes are written, and counted
// against the byte limit, once. Where the file system refuses a link, the link is a copy, counted
// before its first byte; where it takes no more links to one file, the next links are links to
// that copy.
TEST(ExtractArchive, HardLinksCostTheirFileOnce) {
    const std::vector<Item> items = {{"a", Kind::File, "123456"}, {"b", Kind::Hardlink, "a"},
                                     {"c", Kind::Hardlink, "a"},  {"d/e", Kind::Hardlink, "a"},
                                     {"f", Kind::Hardlink, "a"},  {"g", Kind::Hardlink, "a"}};
    const Files written = {{"a", "123456"},   {"b", "123456"}, {"c", "123456"}, {"d/", ""},
                           {"d/e", "123456"}, {"f", "123456"}, {"g", "123456"}};
    const struct {
        const char* what;
        tamrik::LinkMaker links;
        std::uint64_t bytes;               // the least limit that lets the archive through
        std::vector<std::uint64_t> names;  // of a, b, c, d/e, f and g
    } cases[] = {
        {"linked", nullptr, 6, {6, 6, 6, 6, 6, 6}},
        {"copied where the file system has no links", no_links, 36, {1, 1, 1, 1, 1, 1}},
        {"linked to a copy past the most links", three_names_at_most, 12, {3, 3, 3, 3, 3, 3}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const tamrik::ScopedFolderRules rules(nullptr, c.links);
        Scene s;
        const fs::path archive = s.put("in.tar", make_tar(items));
        const auto made = tamrik::extract_archive(archive, ExtractLimits{.bytes = c.bytes});
        ASSERT_TRUE(made) << message_of(made);
        EXPECT_EQ(files_in(*made), written);
        std::vector<std::uint64_t> names;
        for (const char* name : {"a", "b", "c", "d/e", "f", "g"}) {
            names.push_back(link_count(*made / u8path(name)));
        }
        EXPECT_EQ(names, c.names);
        fs::remove_all(*made);
        // One byte less, and a copy fails before it is written, or the file itself does.
        CountedWrites writes;
        const tamrik::os::ScopedFileSystem scoped(writes);
        EXPECT_EQ(tamrik::extract_archive(archive, ExtractLimits{.bytes = c.bytes - 1}).error(),
                  OpError(OpError::Archive{"the archive unpacks to more than " +
                                           std::to_string(c.bytes - 1) + " bytes"}));
        EXPECT_EQ(static_cast<std::uint64_t>(writes.writes), (c.bytes - 1) / 6);
        EXPECT_EQ(s.outside("in.tar"), NOTHING);
    }
}

// A name linked twice to one file (GNU tar's own `tar -cf relink.tar d d/g`, where d/f and d/g
// are one file) on a file system that takes no link: the second link copies the file again,
// never the copy it replaces; where links are taken, they are links. GNU tar, where it can be
// run, writes the same files.
TEST(ExtractArchive, ALinkGivenTwiceWhereTheDriveTakesNone) {
    Scene s;
    const fs::path from = s.dir.mkdir("from/d").parent_path();
    write_file(from / "d" / "f", "hello");
    const fs::path by_tar = s.work / "relink.tar";
    // GNU tar lists d's files in the order of the folder, so its archive links d/f or d/g.
    const bool tar = ran("ln " + quoted(from / "d" / "f") + " " + quoted(from / "d" / "g")) &&
                     ran("tar -cf " + quoted(by_tar) + " -C " + quoted(from) + " d d/g");
    const std::string made_here = make_tar({{"d/", Kind::Folder},
                                            {"d/f", Kind::File, "hello"},
                                            {"d/g", Kind::Hardlink, "d/f"},
                                            {"d/g", Kind::Hardlink, "d/f"},
                                            {"d/h", Kind::Hardlink, "d/g"},
                                            {"d/h", Kind::Hardlink, "d/g"}});
    const fs::path archive = s.put("in.tar", made_here);
    for (const tamrik::LinkMaker links :
         std::initializer_list<tamrik::LinkMaker>{nullptr, no_links, three_names_at_most}) {
        const tamrik::ScopedFolderRules rules(nullptr, links);
        for (const bool gnu : {false, true}) {
            if (gnu && !tar) continue;
            SCOPED_TRACE(std::string(gnu ? "GNU tar's" : "made here") +
                         (links == no_links              ? ", no links"
                          : links == three_names_at_most ? ", 3 names at most"
                                                         : ""));
            tamrik::LeftOut left_out;
            const auto made = tamrik::extract_archive(gnu ? by_tar : archive, {}, left_out);
            ASSERT_TRUE(made) << message_of(made);
            Files expected = {{"d/", ""}, {"d/f", "hello"}, {"d/g", "hello"}};
            if (!gnu) expected.emplace_back("d/h", "hello");
            EXPECT_EQ(files_in(*made), expected);
            EXPECT_EQ(left_out, tamrik::LeftOut{});
            if (gnu) {
                const fs::path out = s.dir.mkdir("by-tar");
                ASSERT_TRUE(ran("tar -xf " + quoted(by_tar) + " -C " + quoted(out)));
                EXPECT_EQ(files_in(*made), files_in(out));
                fs::remove_all(out);
            }
            fs::remove_all(*made);
        }
    }
}

// Every size a header gives is checked against what is left of the byte limit before the entry
// is written: a TAR of a few kilobytes that declares a sparse file of 8 GB, or a file
// larger than the limit, fails at once. An old GNU sparse piece past the file's declared size
// makes the entry damaged, as GNU tar refuses it, instead of a larger file than declared.
TEST(ExtractArchive, SizesFromHeadersAreCheckedBeforeWriting) {
    const struct {
        const char* what;
        std::string tar;
        ExtractLimits limits;
        std::string message;
    } cases[] = {
        {"a sparse file of 8 GB under a limit of 1 GB",
         gnu_sparse_tar("disk.img", {{0, "head"}}, 8'000'000'000),
         {.bytes = 1024 * 1024 * 1024},
         "the archive unpacks to more than 1 GB"},
        {"a file larger than what is left",
         make_tar({{"a", Kind::File, "1234"}, {"b", Kind::File, std::string(7000, 'b')}}),
         {.bytes = 5000},
         "the archive unpacks to more than 5000 bytes"},
        {"a sparse piece past the file's end",
         gnu_sparse_tar("disk.img", {{0, "head"}, {100000, std::string(512, 'p')}}, 1000),
         {},
         "the archive is damaged (a sparse file's piece lies past its end)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Scene s;
        const fs::path archive = s.put("in.tar", c.tar);
        CountedWrites writes;
        {
            const tamrik::os::ScopedFileSystem scoped(writes);
            const auto made = tamrik::extract_archive(archive, c.limits);
            ASSERT_FALSE(made);
            EXPECT_EQ(made.error(), OpError(OpError::Archive{c.message}))
                << made.error().display_text();
        }
        // Only the first file of the second case was written.
        EXPECT_LE(writes.writes, 1);
        EXPECT_EQ(s.outside("in.tar"), NOTHING);
        if (c.limits.bytes == ExtractLimits{}.bytes) {
            const fs::path by_tar = s.dir.mkdir("by-tar");
            EXPECT_FALSE(ran("tar -xf " + quoted(archive) + " -C " + quoted(by_tar)) &&
                         std::string(c.what) == "a sparse piece past the file's end");
        }
    }
}

// Names that are not UTF-8 are written, not dropped: in a TAR as Windows-1252, whatever header
// holds them (and a hard link finds its target under the same reading); in a ZIP that marks
// them as UTF-8, as CP437, the reading of unmarked names.
TEST(ExtractArchive, NamesThatAreNotUtf8AreDecoded) {
    const std::string latin = "caf\xe9 \x80\x9f\x81.txt";  // café €Ÿ and an undefined byte
    const std::string written = "café €Ÿ\u0081.txt";
    const std::string long_latin = std::string(110, 'l') + "/\xfc.txt";
    const struct {
        const char* what;
        std::string archive;
        const char* name;
        Files files;
    } cases[] = {
        {"a TAR name in Windows-1252",
         make_tar({{latin, Kind::File, "x"}, {"link", Kind::Hardlink, latin}}),
         "in.tar",
         {{written, "x"}, {"link", "x"}}},
        {"a GNU long name",
         make_tar({{long_latin, Kind::File, "y"}}),
         "in.tar",
         {{std::string(110, 'l') + "/", ""}, {std::string(110, 'l') + "/ü.txt", "y"}}},
        {"a PAX long name",
         make_tar({{long_latin, Kind::File, "y"}}, LongNames::Pax),
         "in.tar",
         {{std::string(110, 'l') + "/", ""}, {std::string(110, 'l') + "/ü.txt", "y"}}},
        {"a UTF-8 TAR name",
         make_tar({{"café.txt", Kind::File, "u"}}),
         "in.tar",
         {{"café.txt", "u"}}},
        {"a ZIP name marked as UTF-8 that is none",
         make_zip({{"caf\x82\xff.txt", Kind::File, "z"}, {"ok.txt", Kind::File, "o"}}),
         "in.zip",
         {{"café\u00A0.txt", "z"}, {"ok.txt", "o"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Scene s;
        tamrik::LeftOut left_out;
        const auto made = tamrik::extract_archive(s.put(c.name, c.archive), {}, left_out);
        ASSERT_TRUE(made) << message_of(made);
        EXPECT_EQ(files_in(*made), c.files);
        EXPECT_EQ(left_out, tamrik::LeftOut{});
    }
}

// Of two entries of the same name, the later one wins, as with GNU tar and bsdtar, inside the new
// folder: a file replaces a file or an empty folder, a folder replaces a file. As they do, a file
// where a folder holds entries is left out, and so is an entry whose path goes through a file;
// both are counted.
TEST(ExtractArchive, TheLaterOfTwoEntriesOfOneNameWins) {
    const struct {
        const char* what;
        std::vector<Item> items;
        Files written;
        std::uint64_t names_left_out = 0;
    } cases[] = {
        {"a file twice",
         {{"d/a.txt", Kind::File, "1"}, {"d/a.txt", Kind::File, "2"}},
         {{"d/", ""}, {"d/a.txt", "2"}}},
        {"a folder where a file was", {{"a", Kind::File, "1"}, {"a/", Kind::Folder}}, {{"a/", ""}}},
        {"a file inside a file",
         {{"a", Kind::File, "1"}, {"a/b.txt", Kind::File, "2"}},
         {{"a", "1"}},
         1},
        {"a folder deeper inside a file",
         {{"d/a", Kind::File, "1"}, {"d/a/b/c/", Kind::Folder}},
         {{"d/", ""}, {"d/a", "1"}},
         1},
        {"a file where an empty folder was",
         {{"a/", Kind::Folder}, {"a", Kind::File, "1"}},
         {{"a", "1"}}},
        {"a file where a folder of files is",
         {{"a/b.txt", Kind::File, "1"}, {"a", Kind::File, "2"}},
         {{"a/", ""}, {"a/b.txt", "1"}},
         1},
        {"a folder twice",
         {{"a/", Kind::Folder}, {"a/b", Kind::File, "b"}, {"a/", Kind::Folder}},
         {{"a/", ""}, {"a/b", "b"}}},
        {"a folder, a file, a folder again",
         {{"a/", Kind::Folder},
          {"a", Kind::File, "1"},
          {"a/", Kind::Folder},
          {"a/b.txt", Kind::File, "2"}},
         {{"a/", ""}, {"a/b.txt", "2"}}},
    };
    for (Format f : {Format::Zip, Format::Tar}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(format_name(f)) + ": " + c.what);
            Scene s;
            const fs::path archive = s.put(file_name(f), build(f, c.items));
            tamrik::LeftOut left_out;
            const auto made = tamrik::extract_archive(archive, {}, left_out);
            ASSERT_TRUE(made) << message_of(made);
            EXPECT_EQ(files_in(*made), c.written);
            EXPECT_EQ(left_out, tamrik::LeftOut{.names = c.names_left_out});
            EXPECT_EQ(s.outside(file_name(f), "in"), NOTHING);
            // bsdtar refuses to remove a folder that holds files, and says so.
            if (c.names_left_out > 0) continue;
            if (const auto bsdtar = bsdtar_reading(archive, s.dir / "bsdtar")) {
                EXPECT_EQ(*bsdtar, c.written);
            }
        }
    }
}

// A TAR updated with tar -r and tar -u holds a name twice; GNU tar itself, where it can be run,
// gives the later.
TEST(ExtractArchive, TarsUpdatedInPlace) {
    Scene s;
    const fs::path from = s.dir.mkdir("from");
    const fs::path archive = s.work / "in.tar";
    write_file(from / "f.txt", "first");
    write_file(from / "g.txt", "g");
    if (!ran("tar -cf " + quoted(archive) + " -C " + quoted(from) + " f.txt g.txt")) {
        GTEST_SKIP() << "no GNU tar here";
    }
    write_file(from / "f.txt", "second, longer");
    ASSERT_TRUE(ran("tar -rf " + quoted(archive) + " -C " + quoted(from) + " f.txt"));
    write_file(from / "f.txt", "third");
    fs::last_write_time(from / "f.txt",
                        fs::last_write_time(from / "f.txt") + std::chrono::hours(1));
    ASSERT_TRUE(ran("tar -uf " + quoted(archive) + " -C " + quoted(from) + " f.txt g.txt"));
    const auto made = tamrik::extract_archive(archive);
    ASSERT_TRUE(made) << message_of(made);
    const Files expected = {{"f.txt", "third"}, {"g.txt", "g"}};
    EXPECT_EQ(files_in(*made), expected);
    const fs::path by_tar = s.dir.mkdir("by-tar");
    ASSERT_TRUE(ran("tar -xf " + quoted(archive) + " -C " + quoted(by_tar)));
    EXPECT_EQ(files_in(by_tar), expected);
}

// What was left out is said in one line: each reason with its count, in a fixed order.
TEST(ExtractArchive, WhatWasLeftOutInWords) {
    const struct {
        tamrik::LeftOut left_out;
        const char* text;
    } cases[] = {
        {{}, ""},
        {{.links = 1}, "1 link left out"},
        {{.links = 2}, "2 links left out"},
        {{.special = 1}, "1 special file left out"},
        {{.names = 3}, "3 unusable names left out"},
        {{.links = 2, .names = 1}, "2 links and 1 unusable name left out"},
        {{.links = 2, .special = 1, .names = 3},
         "2 links, 1 special file and 3 unusable names left out"},
        {{.missing = 1}, "1 listed entry not found"},
        {{.links = 1, .missing = 2}, "1 link left out; 2 listed entries not found"},
        {{.renamed = 1}, "1 file renamed"},
        {{.renamed = 3, .renamed_folders = 1}, "2 files and 1 folder renamed"},
        {{.renamed = 2, .renamed_folders = 2}, "2 folders renamed"},
        {{.links = 1, .renamed = 2, .renamed_folders = 1, .missing = 1},
         "1 link left out; 1 file and 1 folder renamed; 1 listed entry not found"},
    };
    for (const auto& c : cases) EXPECT_EQ(tamrik::left_out_text(c.left_out), c.text);
}

// The limit named when an archive unpacks to too much is the one in force.
TEST(ExtractArchive, TheByteLimitIsNamedInItsLargestUnit) {
    const std::string data(3 * 1024 + 1, 'x');
    const struct {
        std::uint64_t limit;
        const char* text;
    } cases[] = {{3 * 1024, "3 KB"}, {1000, "1000 bytes"}, {2048, "2 KB"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        Scene s;
        const fs::path archive = s.put("in.tar", make_tar({{"a", Kind::File, data}}));
        EXPECT_EQ(
            tamrik::extract_archive(archive, ExtractLimits{.bytes = c.limit}).error(),
            OpError(OpError::Archive{std::string("the archive unpacks to more than ") + c.text}));
    }
}

// An archive in a folder whose path is close to 250 characters: its new folder passes the 248
// characters a new folder's plain path may have on Windows, and an archive whose own path passes
// 260 is opened, where long paths are not enabled. Both go through extended-length paths.
TEST(ExtractArchive, ArchivesInFoldersCloseToMaxPath) {
    Scene s;
    const std::size_t at = utf8(fs::absolute(s.work)).size() + 1;
    ASSERT_LT(at, 200u);
    const fs::path folder = s.work / std::string(246 - at, 'f');
    ASSERT_EQ(utf8(fs::absolute(folder)).size(), 246u);
    ASSERT_FALSE(tamrik::os::make_folders(folder));
    const std::string tar = make_tar({{"a.txt", Kind::File, "near"}});
    for (const std::string& name : {std::string("in.tar"), std::string(20, 'n') + ".tar"}) {
        SCOPED_TRACE(name);
        {
            auto file = tamrik::os::ArchiveFile::create_new(folder / name);
            ASSERT_TRUE(file);
            ASSERT_FALSE(file->write(
                std::span(reinterpret_cast<const std::uint8_t*>(tar.data()), tar.size())));
        }
        const auto made = tamrik::extract_archive(folder / name);
        ASSERT_TRUE(made) << message_of(made);
        EXPECT_EQ(*made, folder / name.substr(0, name.size() - 4));
        EXPECT_EQ(content_of(*made / "a.txt"), "near");
    }
    tamrik::os::remove_tree(folder);
}
