// The wheel is redrawn on every hover change and the progress card on every timer tick: both
// must stay well inside one 60 Hz frame.
#include <benchmark/benchmark.h>

#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include "tamrik/wheel/progress_card.hpp"
#include "tamrik/wheel/wheel.hpp"

namespace {

using namespace tamrik;

// Each font is loaded once, on its first call, so file reading stays out of the timed loops.
// "DejaVuSans.ttf" uses one slot and every other name shares the second. An unreadable font
// aborts, since no benchmark can run without it.
const Font& font(const char* name) {
    static std::optional<Font> regular, bold;
    std::optional<Font>& slot = std::string(name) == "DejaVuSans.ttf" ? regular : bold;
    if (!slot) {
        std::ifstream in(std::string(TAMRIK_FONT_DIR) + "/" + name, std::ios::binary);
        slot = font_from_bytes({std::istreambuf_iterator<char>(in), {}});
        if (!slot) std::abort();
    }
    return *slot;
}

// There are eight items, matching WheelGeometry(8, ...) in the benchmark.
WheelScene eight_cards() {
    WheelScene scene;
    scene.hover = 2;
    scene.items = {
        {"JPEG", IconKind::NoIcon, {}, true},        {"Compress", IconKind::ArrowsIn, {}, true},
        {"Resize", IconKind::ArrowsOut, {}, true},   {"Crop 4:3", IconKind::Ratio, {4, 3}, true},
        {"Rotate", IconKind::RotateRight, {}, true}, {"Clean", IconKind::TagOff, {}, false},
        {"Combine PDF", IconKind::Page, {}, false},  {"Custom", IconKind::Sliders, {}, false},
    };
    scene.key_name = "Shift";
    scene.title = "3 pictures";
    scene.hint = "Hold a card for more";
    return scene;
}

void BM_RenderWheel(benchmark::State& state) {
    // The argument is a percentage: 100, 150 and 400 give scales 1.0, 1.5 and 4.0.
    const float scale = static_cast<float>(state.range(0)) / 100.0f;
    const WheelGeometry geometry(8, scale);
    const WheelScene scene = eight_cards();
    const WheelTheme theme = WheelTheme::light();
    const Font& regular = font("DejaVuSans.ttf");
    for (auto _ : state) {
        Canvas canvas = render_wheel(geometry, scene, theme, &regular);
        // This keeps the compiler from discarding the rendered canvas and with it the work being
        // timed.
        benchmark::DoNotOptimize(canvas.pixels.data());
    }
}
// Each scale is reported separately, in milliseconds.
BENCHMARK(BM_RenderWheel)->Arg(100)->Arg(150)->Arg(400)->Unit(benchmark::kMillisecond);

void BM_RenderCard(benchmark::State& state) {
    const JobRow rows[] = {
        {"Converting to JPEG", "holiday-0042.heic", 0.4f, 12000},
        {"Compressing", "12 files", std::nullopt, 5350},
        {"Making one PDF", "scans.pdf", 0.9f, 64000},
        {"Extracting", "archive.zip", 0.001f, 900},
    };
    const Palette palette = Palette::light();
    const Font& regular = font("DejaVuSans.ttf");
    // Both fonts are loaded before the loop, so only rendering is timed.
    const Font& bold = font("DejaVuSans-Bold.ttf");
    for (auto _ : state) {
        Canvas canvas = render_card(rows, 1.5f, palette, &regular, &bold);
        benchmark::DoNotOptimize(canvas.pixels.data());
    }
}
BENCHMARK(BM_RenderCard)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
