#pragma once
// What the settings tests share: EDIT controls as a table of texts, windows of each tool with
// and without a preview, and shortcuts for typing and reading outcomes.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "custom/settings.hpp"
#include "tamrik/testing/print.hpp"

namespace tamrik::custom::testing {

// The controls' texts; what set_text writes is what text reads back, as with an EDIT control.
class FakeEdits : public EditControls {
public:
    explicit FakeEdits(std::size_t n = 0) : texts(n), places(n) {}
    std::size_t count() const override { return texts.size(); }
    std::string text(std::size_t i) const override { return texts.at(i); }
    void set_text(std::size_t i, const std::string& t) override {
        texts.at(i) = t;
        ++writes;
    }
    void move(std::size_t i, int x, int y, int w, int h) override { places.at(i) = {x, y, w, h}; }

    struct Place {
        int x = 0, y = 0, w = 0, h = 0;
        friend bool operator==(const Place&, const Place&) = default;
    };
    std::vector<std::string> texts;
    std::vector<Place> places;
    int writes = 0;
};

// A window and its controls, one per edit rectangle, filled as at opening.
struct Window {
    CustomWindow state;
    FakeEdits edits;

    explicit Window(CustomTool tool, std::size_t files = 1, float scale = 1)
        : state(*make_custom_window(tool, names(tool, files), scale, Palette::light(), 1)),
          edits(state.layout.edits.size()) {
        place_edits(state, edits);
        fill_edits(state, edits);
    }

    static std::vector<std::filesystem::path> names(CustomTool tool, std::size_t n) {
        const char* base = tool == CustomTool::PdfSplit ? "report"
                           : tool == CustomTool::VideoCompress || tool == CustomTool::Trim
                               ? "clip"
                               : "holiday";
        const char* ext = tool == CustomTool::PdfSplit                                    ? ".pdf"
                          : tool == CustomTool::VideoCompress || tool == CustomTool::Trim ? ".mp4"
                                                                                          : ".jpg";
        std::vector<std::filesystem::path> out;
        for (std::size_t i = 0; i < n; ++i) {
            out.push_back(std::filesystem::path("photos") /
                          (std::string(base) + (i ? "-" + std::to_string(i) : "") + ext));
        }
        return out;
    }

    // Types `text` into control i as a user would: the control holds it, then EN_CHANGE.
    Outcome type(std::size_t i, const std::string& text) {
        edits.texts.at(i) = text;
        return on_edit_change(state, edits, static_cast<std::uint16_t>(100 + i));
    }
    void arrive(Preview preview) { take_preview(state, edits, std::move(preview)); }
    Outcome press(const PanelHit& hit) { return act_on_press(state, edits, hit); }

    template <class T>
    T& option() {
        return std::get<T>(state.option);
    }
    std::string status() { return build_panel(state).status; }
};

inline Canvas small_canvas(std::uint32_t w = 8, std::uint32_t h = 6) {
    return {w, h, std::vector<std::uint8_t>(std::size_t{w} * h * 4, 255)};
}

// A picture's preview: its own size, its file size and sample tiles of mid grey.
inline Preview picture_preview(std::uint32_t w, std::uint32_t h, std::uint64_t file_size) {
    Preview p;
    p.picture = small_canvas();
    p.size = {w, h};
    p.file_size = file_size;
    SizeSamples samples;
    samples.reduced = Picture::blank(8, 6, ColorType::Rgba8);
    Picture tile = Picture::blank(64, 64, ColorType::Rgba8);
    for (std::size_t i = 0; i < tile.samples.size(); ++i) {
        tile.samples[i] = i % 4 == 3 ? 255 : static_cast<std::uint8_t>((i * 37) % 251);
    }
    samples.tiles = {tile};
    samples.width = w;
    samples.height = h;
    p.samples = std::move(samples);
    return p;
}

inline Preview pdf_preview(std::uint32_t pages, std::uint64_t file_size = 200'000) {
    Preview p;
    p.picture = small_canvas(6, 8);
    p.size = {pages, 1};
    p.file_size = file_size;
    return p;
}

inline MediaInfo video_info(std::uint64_t duration_ms, std::uint64_t size = 300'000'000) {
    return {duration_ms, 30, 1, size, 1920, 1080, true, true};
}

inline Preview media_preview(const MediaInfo& info) {
    Preview p;
    p.picture = small_canvas(16, 9);
    p.size = {info.width, info.height};
    p.media = info;
    p.file_size = info.size;
    return p;
}

inline bool repaints(const Outcome& o) { return std::holds_alternative<outcome::Repaint>(o); }

// The action of a Run outcome; fails the test otherwise.
inline std::optional<Action> run_action(const Outcome& o) {
    if (const auto* run = std::get_if<outcome::Run>(&o)) return *run->request.action;
    return std::nullopt;
}

}  // namespace tamrik::custom::testing
