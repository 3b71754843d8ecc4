// panel_pictures FOLDER [REGULAR.ttf [BOLD.ttf]]
// Draws the settings panel of each of the seven settings windows (while its preview loads and
// once it is there, light and dark, scales 1 and 2, and one window with a refusal of Apply in
// its status line) into PNG files in FOLDER, so that anyone can look at them.
#include <fmt/format.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "custom/settings.hpp"
#include "png_file.hpp"
#include "tamrik/core/path_text.hpp"
#include "tamrik/core/picture.hpp"

namespace fs = std::filesystem;
using namespace tamrik;
using namespace tamrik::custom;

namespace {

// Stands in for the window's EDIT controls: keeps their texts, which the pictures then draw
// where the controls would show them.
class EditTexts : public EditControls {
public:
    std::size_t count() const override { return texts.size(); }
    std::string text(std::size_t i) const override { return texts.at(i); }
    void set_text(std::size_t i, const std::string& t) override { texts.at(i) = t; }
    // Positions are ignored because save() draws each text straight into the layout's rectangle
    // for that EDIT, so there is no control to move.
    void move(std::size_t, int, int, int, int) override {}
    std::vector<std::string> texts;
};

// A landscape to preview: sky, sun, two hills and a lake.
Canvas landscape(std::uint32_t w, std::uint32_t h) {
    Painter p(w, h);
    const float fw = float(w), fh = float(h);
    // Paints the sky as 24 horizontal bands over the top 60% of the height. Each band is one pixel
    // taller than its step so that rounding leaves no seam. t runs from 0 at the top band to 1 at
    // band 23, so the colour goes from (0.35, 0.55, 0.85) to (0.8, 0.85, 0.95) towards the
    // horizon.
    for (int i = 0; i < 24; ++i) {
        const float t = float(i) / 23;
        p.fill(Path().rect(0, fh * 0.6f * float(i) / 24, fw, fh * 0.6f / 24 + 1),
               Rgba{0.35f + 0.45f * t, 0.55f + 0.3f * t, 0.85f + 0.1f * t, 1});
    }
    p.fill(Path().circle(fw * 0.72f, fh * 0.28f, fh * 0.09f), Rgba::bytes(255, 214, 120, 255));
    // The lake covers the lower 40%. It is painted after the sky and sun, and before both hills so
    // that they sit on top of it.
    p.fill(Path().rect(0, fh * 0.6f, fw, fh * 0.4f), Rgba::bytes(70, 120, 160, 255));
    p.fill(Path()
               .move_to(0, fh * 0.62f)
               .quad_to(fw * 0.25f, fh * 0.25f, fw * 0.55f, fh * 0.62f)
               .close(),
           Rgba::bytes(60, 110, 70, 255));
    // The second hill starts at 35% of the width and is painted after the first, so it overlaps
    // the first hill's right slope.
    p.fill(Path()
               .move_to(fw * 0.35f, fh * 0.62f)
               .quad_to(fw * 0.7f, fh * 0.38f, fw, fh * 0.55f)
               .line_to(fw, fh * 0.62f)
               .close(),
           Rgba::bytes(90, 140, 80, 255));
    return std::move(p).finish();
}

// A printed page: white with lines of grey text.
Canvas page(std::uint32_t w, std::uint32_t h) {
    Painter p(w, h);
    p.fill_all(Rgba::bytes(255, 255, 255, 255));
    const float fw = float(w), fh = float(h);
    p.fill(Path().rect(fw * 0.1f, fh * 0.08f, fw * 0.5f, fh * 0.03f), Rgba::bytes(40, 40, 40, 255));
    // Text lines run from 16% of the height down to 0.16 + 0.035 * 21 = 89.5%. Every fifth line (i
    // = 4, 9, 14, 19) is cut to 45% of the width, like the end of a paragraph.
    for (int i = 0; i < 22; ++i) {
        const float y = fh * (0.16f + 0.035f * float(i));
        p.fill(Path().rect(fw * 0.1f, y, fw * (i % 5 == 4 ? 0.45f : 0.8f), fh * 0.012f),
               Rgba::bytes(150, 150, 150, 255));
    }
    return std::move(p).finish();
}

Picture picture_of(const Canvas& c) {
    Picture picture = Picture::blank(c.width, c.height, ColorType::Rgba8);
    picture.samples.assign(c.pixels.begin(), c.pixels.end());  // opaque: premultiplied and straight colour are the same
    return picture;
}

Preview picture_preview() {
    Preview preview;
    preview.picture = landscape(1100, 733);
    SizeSamples samples;
    samples.reduced = picture_of(preview.picture);
    // Cuts a 256 by 256 tile from the reduced picture at rows 300 to 555 and columns 400 to 655.
    // The byte offset is 400 * 4 because Rgba8 has four bytes per pixel. Both ranges fit inside
    // the 1100 by 733 landscape.
    Picture tile = Picture::blank(256, 256, ColorType::Rgba8);
    for (std::uint32_t y = 0; y < 256; ++y) {
        std::copy_n(samples.reduced.row(300 + y) + 400 * 4, 256 * 4, tile.row(y));
    }
    samples.tiles = {std::move(tile)};
    // Reports a full size of 4000 by 2667 for a picture drawn at 1100 by 733. Both ratios are
    // about 0.275, so the reduced picture keeps the claimed shape.
    samples.width = 4000;
    samples.height = 2667;
    preview.samples = std::move(samples);
    preview.size = {4000, 2667};
    preview.file_size = 2'456'789;
    return preview;
}

Preview pdf_preview() {
    Preview preview;
    preview.picture = page(778, 1100);
    preview.size = {12, 1};
    preview.file_size = 845'211;
    return preview;
}

Preview video_preview() {
    Preview preview;
    preview.picture = landscape(1100, 618);
    const MediaInfo info{95'000, 30, 1, 187'000'000, 1920, 1080, true, true};
    preview.media = info;
    // Size and file size are taken from the media info, so the panel's figures match what the info
    // says.
    preview.size = {info.width, info.height};
    preview.file_size = info.size;
    return preview;
}

Preview preview_for(CustomTool tool) {
    // Only PdfSplit, VideoCompress and Trim get their own preview; every other tool gets the
    // landscape picture.
    switch (tool) {
        case CustomTool::PdfSplit:
            return pdf_preview();
        case CustomTool::VideoCompress:
        case CustomTool::Trim:
            return video_preview();
        default:
            return picture_preview();
    }
}

std::vector<fs::path> files_for(CustomTool tool) {
    switch (tool) {
        case CustomTool::PdfSplit:
            return {"Quarterly report.pdf"};
        case CustomTool::VideoCompress:
        case CustomTool::Trim:
            return {"Birthday at the lake.mp4"};
        case CustomTool::Resize:
            // Resize is the only tool given three files.
            return {"lake-0142.jpg", "lake-0143.jpg", "lake-0144.jpg"};
        default:
            return {"lake-0142.jpg"};
    }
}

// Settings a user might have made, so that the pictures show chips, fills and result lines.
void set_example(CustomWindow& state, EditControls& edits) {
    // std::visit needs a lambda for each alternative that state.option can hold, otherwise it does
    // not compile. Only the alternative actually held is changed.
    std::visit(Overloaded{
                   [](QualityOption& o) { o.quality = 82; },
                   [](SizeOption& o) {
                       o.width = 1920;
                       o.height = 1280;
                   },
                   [](SelectionOption& o) {
                       o = {600, 300, 3267, 2300, 3};
                   },
                   [](AngleOption& o) { o.tenths = 65; },
                   [](PagesOption& o) { o.text = "1-3, 5, 9-"; },
                   [](TargetSizeOption& o) { o.mb = 25; },
                   [](SpanOption& o) {
                       o.start = "0:12";
                       o.end = "1:05";
                   },
               },
               state.option);
    // Runs again after the option changes, so the EDIT texts show the example values instead of
    // the starting ones.
    fill_edits(state, edits);
}

}  // namespace

int main(int argc, char** argv) {
    // Exit code 2 means a usage error; exit code 1 means a missing regular font or any PNG that
    // could not be written.
    if (argc < 2) {
        std::fprintf(stderr, "usage: panel_pictures FOLDER [REGULAR.ttf [BOLD.ttf]]\n");
        return 2;
    }
    const fs::path folder = tools::utf8_path(argv[1]);
    const std::string dir = TAMRIK_FONT_DIR;
    const fs::path regular_path = tools::utf8_path(argc > 2 ? argv[2] : dir + "/DejaVuSans.ttf");
    const fs::path bold_path = tools::utf8_path(argc > 3 ? argv[3] : dir + "/DejaVuSans-Bold.ttf");
    std::error_code ec;
    // The error is not checked here. A folder that cannot be made shows up later as failed writes
    // and an exit code of 1.
    fs::create_directories(folder, ec);
    // The regular font is loaded only to check that it exists; open() loads both fonts again for
    // each window. A missing bold font is not fatal, because render_panel is then passed nullptr.
    if (!tools::load_font_file(regular_path)) {
        std::fprintf(stderr, "no font at %s\n", regular_path.string().c_str());
        return 1;
    }

    int written = 0, failed = 0;
    EditTexts edits;
    // Renders the panel, then draws the EDIT texts over it, because the panel itself has no
    // controls. Only as many texts are drawn as both edits.texts and the layout hold. Without a
    // regular font, the texts are skipped.
    const auto save = [&](const CustomWindow& state, const std::string& name) {
        const Font* regular = state.font_regular ? &*state.font_regular : nullptr;
        Canvas canvas = render_panel(build_panel(state), state.layout, state.palette, regular,
                                     state.font_semibold ? &*state.font_semibold : nullptr);
        const float s = state.layout.scale;
        for (std::size_t i = 0; i < edits.texts.size() && i < state.layout.edits.size(); ++i) {
            const Rect& r = state.layout.edits[i];
            if (regular) {
                // Text size follows the scale, for example 14 * 2 = 28 at scale 2. It is centred
                // vertically in the rectangle and elided to the rectangle's width.
                draw_text_elided(canvas, *regular, edits.texts[i], 14 * s, r.x, r.y + r.h / 2, r.w,
                                 state.palette.text);
            }
        }
        if (tools::write_png(canvas, folder / tools::utf8_path(name)))
            ++written;
        else
            ++failed;
    };
    const auto open = [&](CustomTool tool, float scale, const Palette& palette) {
        CustomWindow state = *make_custom_window(tool, files_for(tool), scale, palette, 1);
        state.font_regular = tools::load_font_file(regular_path);
        state.font_semibold = tools::load_font_file(bold_path);
        // Sizes the texts to the layout first, because set_text uses at() and would throw for an
        // index with no slot.
        edits.texts.assign(state.layout.edits.size(), "");
        fill_edits(state, edits);
        return state;
    };
    for (const char* theme : {"light", "dark"}) {
        const Palette palette = std::string(theme) == "dark" ? Palette::dark() : Palette::light();
        for (CustomTool tool :
             {CustomTool::Compress, CustomTool::Resize, CustomTool::Crop, CustomTool::Rotate,
              CustomTool::PdfSplit, CustomTool::VideoCompress, CustomTool::Trim}) {
            const std::string name = ascii_lower(log_form(tool));
            for (float scale : {1.0f, 2.0f}) {
                CustomWindow state = open(tool, scale, palette);
                // Saved before take_preview, so this picture shows the window while its preview is
                // still loading. fmt prints 1.0f and 2.0f as "1" and "2", giving names such as
                // panel-resize-dark-x2.png.
                save(state, fmt::format("panel-{}-{}-x{}-loading.png", name, theme, scale));
                take_preview(state, edits, preview_for(tool));
                set_example(state, edits);
                // Relays out after the preview and example settings are in, then sets hover on
                // Apply so the second picture shows that button in its hover state.
                relayout(state, edits);
                state.hover = PanelHit::apply();
                save(state, fmt::format("panel-{}-{}-x{}.png", name, theme, scale));
            }
        }
        // Apply refused: the refusal stays in the status line in the error colour.
        CustomWindow rotate = open(CustomTool::Rotate, 1, palette);
        // set_example is not called here, so Apply runs on the window's starting settings.
        take_preview(rotate, edits, picture_preview());
        apply_settings(rotate);
        save(rotate, fmt::format("panel-rotate-{}-x1-refused.png", theme));
        // A preview that failed.
        CustomWindow video = open(CustomTool::Trim, 1, palette);
        // No preview is taken, so the error replaces a preview that is still loading.
        video.preview_error = "This PC can't work with video files";
        save(video, fmt::format("panel-trim-{}-x1-failed.png", theme));
    }
    std::printf("%d pictures written to %s\n", written, folder.string().c_str());
    // Returns 1 if even one picture failed, although the others are still written and counted.
    return failed == 0 ? 0 : 1;
}
