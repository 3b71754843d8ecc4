// run_one on a 6000 x 4000 JPEG photo made at start: the time of each picture operation, and
// its peak memory (the process's peak resident size, reset before each operation).

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <random>
#include <string>

#include "tamrik/core/ops.hpp"
#include "tamrik/core/picture_io.hpp"
#include "tamrik/testing/fake_platform.hpp"
#include "tamrik/testing/temp_dir.hpp"

using namespace tamrik;
namespace fs = std::filesystem;

namespace {

constexpr std::uint32_t WIDTH = 6000, HEIGHT = 4000;
constexpr double DECODED_MB = WIDTH * HEIGHT * 3 / 1048576.0;

class FileSink final : public ByteSink {
public:
    explicit FileSink(const fs::path& p) : out(p, std::ios::binary) {}
    OpResult<void> write(std::span<const std::uint8_t> b) override {
        out.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
        return {};
    }
    std::ofstream out;
};

// Smooth shapes with fine grain, so that the JPEG codes to a photo's few megabytes.
fs::path make_photo(const fs::path& folder) {
    Picture p = Picture::blank(WIDTH, HEIGHT, ColorType::Rgb8);
    std::minstd_rand noise(7);
    for (std::uint32_t y = 0; y < HEIGHT; ++y) {
        std::uint8_t* row = p.row(y);
        for (std::uint32_t x = 0; x < WIDTH; ++x) {
            const double sky = 0.5 + 0.5 * std::sin(x * 0.0013 + std::cos(y * 0.0021) * 3);
            const double hill = 0.5 + 0.5 * std::cos((x - 3000.0) * (y + 500.0) * 1e-6);
            for (int c = 0; c < 3; ++c) {
                const double v = 40 + 150 * (c == 2 ? sky : c == 1 ? hill : (sky + hill) / 2) +
                                 static_cast<int>(noise() % 24);
                row[3 * x + c] = static_cast<std::uint8_t>(std::min(255.0, v));
            }
        }
    }
    const fs::path path = folder / "photo.jpg";
    FileSink sink(path);
    (void)encode_picture(p, ImageFormat::Jpeg, 92, sink);
    return path;
}

// Linux keeps the peak resident size in VmHWM and lets a process reset it.
void reset_peak() {
    std::ofstream("/proc/self/clear_refs") << "5";
}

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

struct Fixture {
    testing::TempDir dir;
    fs::path photo = make_photo(dir.path());
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

void run(benchmark::State& state, Action action) {
    Fixture& f = fixture();
    testing::FakePlatform platform;
    double peak = 0, base = 0;
    for (auto _ : state) {
        state.PauseTiming();
        base = resident_mb();
        reset_peak();
        state.ResumeTiming();
        auto out = run_one(action, f.photo, platform);
        state.PauseTiming();
        peak = std::max(peak, peak_mb() - base);
        if (!out) {
            state.SkipWithError(out.error().display_text().c_str());
            break;
        }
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
        benchmark::RegisterBenchmark(name, run, action)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
    }
    fixture();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
