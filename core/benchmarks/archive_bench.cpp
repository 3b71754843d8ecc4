// Zipping and extracting a folder of 2000 small files and one 200 MB file, beside `zip -6 -r`
// and `bsdtar -xf` on the same data; and extracting, beside GNU tar, TAR.GZs of one 100 MB file
// with 10,000 hard links to it (as `cp -al` snapshots make), of a source tree (4,700 files,
// 52 MB), of 199,998 files of 8 bytes, and of 16,384 spellings of one name, which a file system
// that ignores case takes for one (here with such a comparison put in the system's place). Run:
// build/native/core/archive_bench (the tools' rows are skipped when zip, bsdtar or tar is
// missing).

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "archive/new_folder.hpp"
#include "tamrik/core/archive.hpp"
#include "tamrik/core/path_text.hpp"

namespace fs = std::filesystem;

namespace {

constexpr int SMALL_FILES = 2000;
constexpr std::size_t LARGE_FILE = 200u << 20;

// Text-like content that deflate shrinks to about a third, as documents and sources do.
std::string content(std::size_t size, std::mt19937& random) {
    static const std::vector<std::string> words = {"archive ", "the ",  "folder ", "tamrik ",
                                                   "zip ",     "and ",  "of ",     "data\n",
                                                   "1980 ",    "wheel "};
    std::string s;
    s.reserve(size + 16);
    while (s.size() < size) {
        s += words[random() % words.size()];
        if (random() % 8 == 0) s += static_cast<char>('A' + random() % 26);
    }
    s.resize(size);
    return s;
}

struct Data {
    fs::path root = fs::temp_directory_path() / "tamrik-archive-bench";
    fs::path folder = root / "data";
    std::uint64_t bytes = 0;
    fs::path zip;

    Data() {
        fs::remove_all(root);
        fs::create_directories(folder / "small");
        std::mt19937 random(1);
        auto write = [&](const fs::path& p, const std::string& s) {
            std::ofstream(p, std::ios::binary)
                .write(s.data(), static_cast<std::streamsize>(s.size()));
            bytes += s.size();
        };
        for (int i = 0; i < SMALL_FILES; ++i) {
            write(folder / "small" / ("file-" + std::to_string(i) + ".txt"),
                  content(1000 + random() % 8000, random));
        }
        write(folder / "large.bin", content(LARGE_FILE, random));
        zip = *tamrik::zip_paths(std::vector<fs::path>{folder});
    }
    ~Data() { fs::remove_all(root); }
};

Data& data() {
    static Data d;
    return d;
}

bool have(const char* tool) {
    return std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) == 0;
}

void run(benchmark::State& state, const std::string& command) {
    if (std::system(command.c_str()) != 0) state.SkipWithError(("failed: " + command).c_str());
}

// Times Tamrik's extraction of `archive`, the new folder removed after each run.
void time_extraction(benchmark::State& state, const fs::path& archive) {
    for (auto _ : state) {
        const auto out = tamrik::extract_archive(archive);
        if (!out) {
            state.SkipWithError(out.error().display_text().c_str());
            break;
        }
        state.PauseTiming();
        if (out) fs::remove_all(*out);
        state.ResumeTiming();
    }
}

// Times a peer's `command` extracting into `out`, made before and removed after each run.
void time_peer_extraction(benchmark::State& state, const std::string& command,
                          const fs::path& out) {
    for (auto _ : state) {
        state.PauseTiming();
        fs::create_directories(out);
        state.ResumeTiming();
        run(state, command);
        state.PauseTiming();
        fs::remove_all(out);
        state.ResumeTiming();
    }
}

void BM_ZipPaths(benchmark::State& state) {
    Data& d = data();
    for (auto _ : state) {
        const auto zip = tamrik::zip_paths(std::vector<fs::path>{d.folder});
        if (!zip) state.SkipWithError(zip.error().display_text().c_str());
        state.PauseTiming();
        if (zip) fs::remove(*zip);
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * d.bytes));
}

void BM_ZipCommand(benchmark::State& state) {
    Data& d = data();
    if (!have("zip")) return state.SkipWithError("zip is not installed");
    const fs::path out = d.root / "tool.zip";
    for (auto _ : state) {
        run(state, "cd '" + d.root.string() + "' && zip -q -6 -r '" + out.string() + "' data");
        state.PauseTiming();
        fs::remove(out);
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * d.bytes));
}

void BM_ExtractArchive(benchmark::State& state) {
    Data& d = data();
    time_extraction(state, d.zip);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * d.bytes));
}

void BM_BsdtarExtract(benchmark::State& state) {
    Data& d = data();
    if (!have("bsdtar")) return state.SkipWithError("bsdtar is not installed");
    const fs::path out = d.root / "bsdtar-out";
    time_peer_extraction(state, "bsdtar -xf '" + d.zip.string() + "' -C '" + out.string() + "'",
                         out);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * d.bytes));
}

constexpr int HARD_LINKS = 10000;
constexpr std::size_t LINKED_FILE = 100u << 20;

// A TAR.GZ, made by GNU tar, of one file of zeros and its hard links; none without GNU tar.
struct Links {
    fs::path root = fs::temp_directory_path() / "tamrik-links-bench";
    fs::path archive = root / "links.tar.gz";
    bool made = false;

    Links() {
        fs::remove_all(root);
        const fs::path from = root / "from";
        fs::create_directories(from);
        std::ofstream(from / "big.bin", std::ios::binary)
            .write(std::string(LINKED_FILE, '\0').data(), LINKED_FILE);
        for (int i = 0; i < HARD_LINKS; ++i) {
            fs::create_hard_link(from / "big.bin", from / ("link-" + std::to_string(i)));
        }
        made =
            have("tar") &&
            std::system(
                ("tar -czf '" + archive.string() + "' -C '" + from.string() + "' .").c_str()) == 0;
        fs::remove_all(from);
    }
    ~Links() { fs::remove_all(root); }
};

Links& links() {
    static Links l;
    return l;
}

void BM_ExtractHardLinks(benchmark::State& state) {
    Links& l = links();
    if (!l.made) return state.SkipWithError("GNU tar is not installed");
    time_extraction(state, l.archive);
}

void BM_TarExtractHardLinks(benchmark::State& state) {
    Links& l = links();
    if (!l.made) return state.SkipWithError("GNU tar is not installed");
    const fs::path out = l.root / "tar-out";
    time_peer_extraction(state, "tar -xzf '" + l.archive.string() + "' -C '" + out.string() + "'",
                         out);
}

// A TAR.GZ that GNU tar makes of the folder `make` fills; none without GNU tar.
struct TarGz {
    fs::path root;
    fs::path archive = root / "in.tar.gz";
    bool made = false;

    TarGz(const std::string& name, const std::function<void(const fs::path&)>& make)
        : root(fs::temp_directory_path() / ("tamrik-" + name + "-bench")) {
        fs::remove_all(root);
        const fs::path from = root / "from";
        fs::create_directories(from);
        make(from);
        made =
            have("tar") &&
            std::system(
                ("tar -czf '" + archive.string() + "' -C '" + from.string() + "' .").c_str()) == 0;
        fs::remove_all(from);
    }
    ~TarGz() { fs::remove_all(root); }
};

void write(const fs::path& p, const std::string& s) {
    std::ofstream(p, std::ios::binary).write(s.data(), static_cast<std::streamsize>(s.size()));
}

// Sources as a library's release holds them: 4,700 files in 120 folders, most of a few
// kilobytes, one in seven between 64 KB and 400 KB; 52 MB in all.
TarGz& source_tree() {
    static TarGz t("source-tree", [](const fs::path& from) {
        std::mt19937 random(2);
        for (int i = 0; i < 4700; ++i) {
            const fs::path folder = from / ("src-" + std::to_string(i % 120));
            fs::create_directories(folder);
            const std::size_t size =
                i % 7 == 0 ? 64 * 1024 + random() % (336 * 1024) : 200 + random() % 5000;
            write(folder / ("file-" + std::to_string(i) + ".c"), content(size, random));
        }
    });
    return t;
}

// 199,998 files of 8 bytes in one folder: with the folder and ./, as many entries as the limit
// allows.
TarGz& tiny_files() {
    static TarGz t("tiny-files", [](const fs::path& from) {
        fs::create_directories(from / "tiny");
        for (int i = 0; i < 199998; ++i) write(from / "tiny" / std::to_string(i), "12345678");
    });
    return t;
}

// Every spelling in upper and lower case of a name of 14 letters, each a file of its own.
TarGz& spellings() {
    static TarGz t("spellings", [](const fs::path& from) {
        const std::string name = "abcdefghijklmn";
        for (unsigned bits = 0; bits < (1u << name.size()); ++bits) {
            std::string spelling = name;
            for (std::size_t i = 0; i < name.size(); ++i) {
                if (bits & (1u << i)) spelling[i] = static_cast<char>(spelling[i] - 'a' + 'A');
            }
            write(from / (spelling + ".txt"), spelling);
        }
    });
    return t;
}

void extract_tar_gz(benchmark::State& state, TarGz& t) {
    if (!t.made) return state.SkipWithError("GNU tar is not installed");
    time_extraction(state, t.archive);
}

void tar_extract_tar_gz(benchmark::State& state, TarGz& t) {
    if (!t.made) return state.SkipWithError("GNU tar is not installed");
    const fs::path out = t.root / "tar-out";
    time_peer_extraction(state, "tar -xzf '" + t.archive.string() + "' -C '" + out.string() + "'",
                         out);
}

void BM_ExtractSourceTree(benchmark::State& state) { extract_tar_gz(state, source_tree()); }
void BM_TarExtractSourceTree(benchmark::State& state) { tar_extract_tar_gz(state, source_tree()); }
void BM_ExtractTinyFiles(benchmark::State& state) { extract_tar_gz(state, tiny_files()); }
void BM_TarExtractTinyFiles(benchmark::State& state) { tar_extract_tar_gz(state, tiny_files()); }

std::string ignoring_case(std::string_view name) { return tamrik::ascii_upper(std::string(name)); }

// Every spelling but the first is written under a free name.
void BM_ExtractSpellingsIgnoringCase(benchmark::State& state) {
    const tamrik::ScopedFolderRules rules(ignoring_case, nullptr);
    extract_tar_gz(state, spellings());
}
void BM_TarExtractSpellings(benchmark::State& state) { tar_extract_tar_gz(state, spellings()); }

}  // namespace

BENCHMARK(BM_ZipPaths)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_ZipCommand)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_ExtractArchive)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_BsdtarExtract)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_ExtractHardLinks)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_TarExtractHardLinks)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_ExtractSourceTree)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(BM_TarExtractSourceTree)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(BM_ExtractTinyFiles)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_TarExtractTinyFiles)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_ExtractSpellingsIgnoringCase)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime();
BENCHMARK(BM_TarExtractSpellings)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

BENCHMARK_MAIN();
