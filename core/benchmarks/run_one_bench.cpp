// run_one on a 6000 x 4000 JPEG photo made at start: the time of each picture operation, and
// its peak memory (the process's peak resident size, reset before each operation).

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <random>
#include <string>

#include "photo.hpp"
#include "tamrik/core/ops.hpp"
#include "tamrik/core/picture_io.hpp"
#include "tamrik/testing/fake_platform.hpp"
#include "tamrik/testing/temp_dir.hpp"

using namespace tamrik;
namespace fs = std::filesystem;

namespace {

// Makes the photo once through a static fixture in a temporary folder, then times each registered
// case over three iterations of run_one on that photo. Timing is paused while run samples memory,
// records the output size and deletes the output. DECODED_MB is one decoded RGB copy of the photo:
// 6000 × 4000 × 3 bytes, about 68.7 MB.
constexpr double DECODED_MB = bench::PHOTO_WIDTH * bench::PHOTO_HEIGHT * 3 / 1048576.0;

// Linux keeps the peak resident size in VmHWM and lets a process reset it.
void reset_peak() { std::ofstream("/proc/self/clear_refs") << "5"; }

// VmHWM is given in kB ("VmHWM:   123456 kB"): stod skips the spaces and stops at " kB", and
// dividing by 1024 gives MB; 0 when no such line is found.
double peak_mb() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
    }
    return 0;
}

double resident_mb() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
    }
    return 0;
}

fs::path made_photo(const fs::path& path) {
    bench::make_photo(path);
    return path;
}

struct Fixture {
    testing::TempDir dir;
    fs::path photo = made_photo(dir.path() / "photo.jpg");
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

void run(benchmark::State& state, Action action) {
    Fixture& f = fixture();
    testing::FakePlatform platform;
    // Resident size is sampled before each call and subtracted, so memory already held, such as
    // the fixture, doesn't count toward the operation's peak.
    double peak = 0, base = 0;
    for (auto _ : state) {
        state.PauseTiming();
        base = resident_mb();
        reset_peak();
        state.ResumeTiming();
        auto out = run_one(action, f.photo, platform);
        state.PauseTiming();
        peak = std::max(peak, peak_mb() - base);
        // SkipWithError doesn't end the loop itself, so break is needed before using *out.
        if (!out) {
            state.SkipWithError(out.error().display_text().c_str());
            break;
        }
        // Overwritten each iteration, so this reports the last output's size; removing the file
        // keeps outputs from piling up beside the photo.
        state.counters["output_kb"] = static_cast<double>(fs::file_size(*out)) / 1024.0;
        fs::remove(*out);
        state.ResumeTiming();
    }
    state.counters["peak_mb"] = peak;
    state.counters["decoded_copies"] = peak / DECODED_MB;
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    const std::pair<const char*, Action> cases[] = {
        {"Convert(Png)", Action::Convert{ImageFormat::Png}},
        {"Convert(WebP)", Action::Convert{ImageFormat::WebP}},
        {"Resize(Percent(50))", Action::Resize{ResizeMode::Percent{50}}},
        {"Compress(UnderKb(500))", Action::Compress{CompressTarget::UnderKb{500}}},
        {"Rotate(Tenths(15))", Action::Rotate{RotateMode::Tenths{15}}},
    };
    for (const auto& [name, action] : cases) {
        benchmark::RegisterBenchmark(name, run, action)
            ->Unit(benchmark::kMillisecond)
            ->Iterations(3)
            ->UseRealTime();
    }
    // Builds the photo here, before any benchmark runs, so making it falls in no timed iteration.
    fixture();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
