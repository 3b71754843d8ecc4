// The road a user takes: a real OLE drag of pictures from another process, a tapped modifier,
// the wheel under the pointer, a drop on a card, and the new file beside the original.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "../helpers/encoded_picture.hpp"
#include "program.hpp"
#include "services/media_probe.hpp"
#include "tamrik/core/cards.hpp"
#include "tamrik/core/kinds.hpp"
#include "tamrik/core/picture.hpp"
#include "tamrik/core/picture_io.hpp"
#include "tamrik/testing/fake_platform.hpp"
#include "tamrik/testing/pdf_files.hpp"
#include "tamrik/testing/temp_dir.hpp"

namespace tamrik::app::e2e {
namespace {

using testing::TempDir;
using testing::u8path;
using testing::utf8;
namespace fs = std::filesystem;
using Steps = std::vector<std::wstring>;

constexpr std::string_view PNG_SIGNATURE = "\x89PNG\r\n\x1a\n";

// A photo-like JPEG: smooth gradients in every channel.
std::string sample_jpeg(std::uint32_t width, std::uint32_t height) {
    Picture picture = Picture::blank(width, height, ColorType::Rgb8);
    for (std::uint32_t y = 0; y < height; ++y) {
        std::uint8_t* row = picture.row(y);
        for (std::uint32_t x = 0; x < width; ++x) {
            row[x * 3] = static_cast<std::uint8_t>(255 * x / width);
            row[x * 3 + 1] = static_cast<std::uint8_t>(255 * y / height);
            row[x * 3 + 2] = static_cast<std::uint8_t>(128 + (x + y) % 64);
        }
    }
    return testing::encoded_picture(picture, ImageFormat::Jpeg, 90);
}

// Where `label` sits on the wheel of `kind` for these paths: its index and the ring's size, as
// the drive helper's step "card" takes them.
Steps card_step(const std::vector<fs::path>& paths, WheelKind kind, std::string_view label) {
    testing::FakePlatform platform;
    auto cards = cards_for(paths, kind, platform);
    for (std::size_t i = 0; i < cards.size(); ++i) {
        if (cards[i].label == label)
            return {L"card", std::to_wstring(i), std::to_wstring(cards.size())};
    }
    ADD_FAILURE() << "no card " << label;
    return {L"card", L"0", L"1"};
}

// The labels as the log lists them.
std::string labels_line(const std::vector<fs::path>& paths, WheelKind kind) {
    testing::FakePlatform platform;
    std::string out = "options: [";
    auto cards = cards_for(paths, kind, platform);
    for (std::size_t i = 0; i < cards.size(); ++i)
        out += fmt::format("{}\"{}\"", i ? ", " : "", cards[i].label);
    return out + "]\n";
}

Steps operator+(Steps a, const Steps& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Press on a file, move far enough to drag, and tap the key.
Steps drag_and_tap(const wchar_t* key) {
    return {L"down", L"300", L"300", L"move", L"340", L"330",
            L"move", L"460", L"420", L"tap",  key,    L"wait-wheel"};
}

class MainRoad : public ::testing::Test {
protected:
    void SetUp() override {
        provide_fonts();
        local_ = dir_.mkdir("local");
        folder_ = dir_.mkdir("Bilder ö");
        app_ = std::make_unique<Process>(TAMRIK_EXE, local_);
        ASSERT_TRUE(app_->started());
        ASSERT_TRUE(eventually([&] {
            return log().find("hooks installed\n") != std::string::npos;
        })) << log();
    }

    std::string log() const { return read_file(local_ / L"Tamrik" / L"tamrik.log"); }
    bool logged(std::string_view line) const { return log().find(line) != std::string::npos; }

    fs::path picture(std::string_view name, std::uint32_t width, std::uint32_t height) {
        fs::path path = folder_ / u8path(name);
        std::ofstream(path, std::ios::binary) << sample_jpeg(width, height);
        return path;
    }

    ProgramRun drag(const std::vector<fs::path>& files, const Steps& steps) {
        Steps args{L"drag"};
        for (const auto& f : files) args.push_back(f.wstring());
        args.push_back(L"--");
        args.insert(args.end(), steps.begin(), steps.end());
        for (int attempt = 1;; ++attempt) {
            std::size_t before = log().size();
            ProgramRun run = run_to_end(DRIVE_HELPER_EXE, args, 60s);
            // On a loaded machine Wine's drag loop can take longer to reach the new window than
            // the 900 ms the wheel waits for a drag. That is the machine, not the program: the
            // whole drag is tried again.
            std::string since = log().substr(before);
            bool missed = since.find("no drag reached the wheel, hiding\n") != std::string::npos &&
                          since.find("drag entered") == std::string::npos;
            if (!missed || attempt == 3) return run;
        }
    }

    bool wheel_visible() const { return IsWindowVisible(window_of(app_->id(), L"Tamrik.Wheel")); }

    // The files of the folder besides `inputs`.
    std::vector<fs::path> new_files(const std::vector<fs::path>& inputs) const {
        std::vector<fs::path> out;
        for (const auto& entry : fs::directory_iterator(folder_)) {
            if (std::find(inputs.begin(), inputs.end(), entry.path()) == inputs.end())
                out.push_back(entry.path());
        }
        return out;
    }

    TempDir dir_;
    fs::path local_, folder_;
    std::unique_ptr<Process> app_;
};

TEST_F(MainRoad, ShiftThenADropOnPngWritesThePngBesideThePicture) {
    fs::path input = picture("Sommer ä.jpg", 96, 64);
    const std::string original = read_file(input);
    ProgramRun run =
        drag({input}, drag_and_tap(L"shift") + card_step({input}, WheelKind::Convert, "PNG") +
                          Steps{L"wait-copy", L"hold", L"200", L"up"});
    ASSERT_TRUE(run.ended) << run.output;
    EXPECT_EQ(run.exit_code, 0u) << run.output;
    EXPECT_NE(run.output.find("effect 1"), std::string::npos) << "a copy is reported\n"
                                                              << run.output;

    fs::path output = folder_ / u8path("Sommer ä.png");
    ASSERT_TRUE(eventually([&] { return logged("wrote ") || logged("failed: "); })) << log();
    std::string text = log();
    EXPECT_NE(text.find("open Convert wheel\n"), std::string::npos) << text;
    EXPECT_NE(text.find("drag entered with 1 file(s): Sommer ä.jpg\n"), std::string::npos) << text;
    EXPECT_NE(text.find(labels_line({input}, WheelKind::Convert)), std::string::npos) << text;
    EXPECT_NE(text.find("drop at ("), std::string::npos) << text;
    EXPECT_NE(text.find("): Some(Convert(Png))\n"), std::string::npos) << text;
    EXPECT_NE(text.find(fmt::format("wrote {}\n", utf8(output))), std::string::npos) << text;
    EXPECT_FALSE(wheel_visible());

    ASSERT_TRUE(fs::exists(output));
    std::string png = read_file(output);
    EXPECT_EQ(png.substr(0, PNG_SIGNATURE.size()), PNG_SIGNATURE);
    testing::FakePlatform platform;
    auto decoded = load_picture(output, picture_kind(output), platform);
    ASSERT_TRUE(decoded) << decoded.error().display_text();
    EXPECT_EQ(decoded->width, 96u);
    EXPECT_EQ(decoded->height, 64u);
    EXPECT_EQ(read_file(input), original) << "the original is never changed";
    EXPECT_EQ(new_files({input}), std::vector<fs::path>{output});
}

TEST_F(MainRoad, TwoPicturesGiveTwoPngs) {
    fs::path first = picture("a.jpg", 40, 30), second = picture("b.jpg", 30, 40);
    ProgramRun run =
        drag({first, second}, drag_and_tap(L"shift") +
                                  card_step({first, second}, WheelKind::Convert, "PNG") +
                                  Steps{L"wait-copy", L"hold", L"200", L"up"});
    ASSERT_TRUE(run.ended) << run.output;
    EXPECT_EQ(run.exit_code, 0u) << run.output;
    ASSERT_TRUE(eventually([&] { return logged("wrote ") && logged("b.png\n"); })) << log();
    EXPECT_TRUE(logged("drag entered with 2 file(s): a.jpg, b.jpg\n")) << log();
    EXPECT_TRUE(fs::exists(folder_ / "a.png"));
    EXPECT_TRUE(fs::exists(folder_ / "b.png"));
}

TEST_F(MainRoad, EscapeDuringTheDragHidesTheWheelAndDropsNothing) {
    fs::path input = picture("photo.jpg", 32, 32);
    ProgramRun run =
        drag({input}, drag_and_tap(L"shift") + Steps{L"tap", L"escape", L"wait-hidden", L"up"});
    ASSERT_TRUE(run.ended) << run.output;
    EXPECT_EQ(run.exit_code, 0u) << "the wheel hides\n" << run.output;
    EXPECT_FALSE(wheel_visible());
    std::this_thread::sleep_for(500ms);
    EXPECT_FALSE(logged("drop at")) << log();
    EXPECT_TRUE(new_files({input}).empty());
}

TEST_F(MainRoad, HoldingACardOpensItsPresetsAndAPresetRuns) {
    fs::path input = picture("photo.jpg", 64, 48);
    const std::string original = read_file(input);
    // Ctrl's "Compress" opens its ring after a hold; "Small" is its third preset of eight.
    ProgramRun run =
        drag({input}, drag_and_tap(L"ctrl") + card_step({input}, WheelKind::Tools, "Compress") +
                          Steps{L"wait-copy", L"hold", L"1500", L"card", L"2", L"8", L"wait-copy",
                                L"hold", L"200", L"up"});
    ASSERT_TRUE(run.ended) << run.output;
    EXPECT_EQ(run.exit_code, 0u) << run.output;
    ASSERT_TRUE(eventually([&] { return logged("wrote ") || logged("failed: "); })) << log();
    std::string text = log();
    EXPECT_NE(text.find("open Tools wheel\n"), std::string::npos) << text;
    EXPECT_NE(text.find("open Compress settings\n"), std::string::npos) << text;
    EXPECT_NE(text.find("): Some(Compress(Quality(50)))\n"), std::string::npos) << text;
    auto written = new_files({input});
    ASSERT_EQ(written.size(), 1u);
    EXPECT_NE(text.find(fmt::format("wrote {}\n", utf8(written[0]))), std::string::npos) << text;
    EXPECT_EQ(read_file(input), original);
}

// PDFs that would take the PDF library deeper than a thread's stack fail as damaged files, and
// the program goes on: the next job of the same kind works.
TEST_F(MainRoad, AHostilePdfFailsAndTheNextJobStillWorks) {
    const fs::path deep = folder_ / "deep.pdf";
    std::ofstream(deep, std::ios::binary) << testing::deep_tree_pdf(22'000);
    const fs::path plain = folder_ / "plain.pdf";
    std::ofstream(plain, std::ios::binary) << testing::simple_pdf(2);
    const fs::path chain = folder_ / "chain.pdf";
    std::ofstream(chain, std::ios::binary) << testing::chain_pdf(100'000, true);
    const auto drop_on = [&](const std::vector<fs::path>& files, std::string_view card) {
        ProgramRun run =
            drag(files, drag_and_tap(L"ctrl") + card_step(files, WheelKind::Tools, card) +
                            Steps{L"wait-copy", L"hold", L"200", L"up"});
        ASSERT_TRUE(run.ended) << run.output;
    };

    drop_on({deep}, "No metadata");
    const std::string damaged =
        fmt::format("failed: deep.pdf: couldn't read {}: it is damaged or not a PDF\n", utf8(deep));
    ASSERT_TRUE(eventually([&] { return logged(damaged); }, 60s)) << log();

    drop_on({plain}, "No metadata");
    const std::string cleaned = fmt::format("wrote {}\n", utf8(folder_ / "plain-clean.pdf"));
    ASSERT_TRUE(eventually([&] { return logged(cleaned); }, 60s)) << log();

    drop_on({plain, chain}, "Merge");
    const std::string refused =
        "failed: plain.pdf: couldn't write the new file: a page of the document is damaged\n";
    ASSERT_TRUE(eventually([&] { return logged(refused); }, 60s)) << log();
    EXPECT_FALSE(app_->wait(0ms)) << "the program still runs";
    EXPECT_FALSE(fs::exists(folder_ / "Merged.pdf"));
}

TEST_F(MainRoad, WithoutWindowsMediaFeaturesAVideoCardEndsInTheirSentence) {
    // Wine lacks the Windows Runtime media classes, as an N edition without its Media Feature
    // Pack does.
    fs::path input = folder_ / u8path("Ferien ü.mp4");
    std::ofstream(input, std::ios::binary) << "not really a video";
    const std::string original = read_file(input);
    ProgramRun run =
        drag({input}, drag_and_tap(L"ctrl") + card_step({input}, WheelKind::Tools, "Mute") +
                          Steps{L"wait-copy", L"hold", L"200", L"up"});
    ASSERT_TRUE(run.ended) << run.output;
    ASSERT_TRUE(eventually([&] { return logged("wrote ") || logged("failed: "); })) << log();
    EXPECT_TRUE(logged("): Some(Video(Mute))\n")) << log();
    // The balloon's text: the file's name, then the core's reading failure with the sentence.
    const std::string text = log();
    const auto failed = text.find("failed: Ferien ü.mp4: couldn't read ");
    ASSERT_NE(failed, std::string::npos) << text;
    EXPECT_EQ(text.find(std::string(NO_MEDIA_FEATURES) + "\n", failed),
              text.find('\n', failed) - NO_MEDIA_FEATURES.size())
        << text;
    EXPECT_FALSE(logged("wrote ")) << log();
    EXPECT_EQ(read_file(input), original);
    EXPECT_TRUE(new_files({input}).empty()) << "nothing is left beside the video";
}

// The clipboard's text, read as a program that pastes would.
std::optional<std::wstring> clipboard_text() {
    if (!OpenClipboard(nullptr)) return std::nullopt;
    std::optional<std::wstring> text;
    if (HANDLE data = GetClipboardData(CF_UNICODETEXT)) {
        if (const auto* units = static_cast<const wchar_t*>(GlobalLock(data))) {
            text = units;
            GlobalUnlock(data);
        }
    }
    CloseClipboard();
    return text;
}

// A PDF dropped on "PNG" where Windows has no PDF renderer (as under Wine): the balloon names the
// cause after the colon, Windows' code for the missing class, never nothing.
TEST_F(MainRoad, WithoutWindowsPdfRendererAPdfCardSaysWhatFailed) {
    fs::path input = folder_ / "doc.pdf";
    std::ofstream(input, std::ios::binary)
        << "%PDF-1.4\n1 0 obj << /Type /Catalog /Pages 2 0 R >> endobj\n"
           "2 0 obj << /Type /Pages /Kids [3 0 R] /Count 1 >> endobj\n"
           "3 0 obj << /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] >> endobj\n"
           "trailer << /Root 1 0 R >>\n%%EOF\n";
    ProgramRun run =
        drag({input}, drag_and_tap(L"shift") + card_step({input}, WheelKind::Convert, "PNG") +
                          Steps{L"wait-copy", L"hold", L"200", L"up"});
    ASSERT_TRUE(run.ended) << run.output;
    ASSERT_TRUE(eventually([&] { return logged("wrote ") || logged("failed: "); })) << log();
    const std::string text = log();
    const auto failed = text.find("failed: doc.pdf: couldn't read ");
    ASSERT_NE(failed, std::string::npos) << text;
    const std::string line = text.substr(failed, text.find('\n', failed) - failed);
    EXPECT_TRUE(line.ends_with("doc.pdf: Windows couldn't do it (0x80040154)")) << line;
    EXPECT_TRUE(new_files({input}).empty()) << "nothing is left beside the PDF";
}

TEST_F(MainRoad, APdfDroppedOnTxtHasItsTextReadByTheProgramStartedAgain) {
    // The text is read by a second tamrik.exe that does only that, rather than start as a second
    // instance.
    fs::path input = folder_ / "letter.pdf";
    const std::string content = "BT /F1 12 Tf 10 100 Td (Dear reader) Tj ET";
    std::ofstream(input, std::ios::binary)
        << "%PDF-1.4\n1 0 obj << /Type /Catalog /Pages 2 0 R >> endobj\n"
           "2 0 obj << /Type /Pages /Kids [3 0 R] /Count 1 >> endobj\n"
           "3 0 obj << /Type /Page /Parent 2 0 R /MediaBox [0 0 300 200] /Contents 4 0 R "
           "/Resources << /Font << /F1 5 0 R >> >> >> endobj\n"
           "4 0 obj << /Length "
        << content.size() << " >>\nstream\n"
        << content
        << "\nendstream endobj\n"
           "5 0 obj << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> endobj\n"
           "trailer << /Root 1 0 R >>\n%%EOF\n";
    ProgramRun run =
        drag({input}, drag_and_tap(L"shift") + card_step({input}, WheelKind::Convert, "TXT") +
                          Steps{L"wait-copy", L"hold", L"200", L"up"});
    ASSERT_TRUE(run.ended) << run.output;
    ASSERT_TRUE(eventually([&] { return logged("wrote ") || logged("failed: "); })) << log();
    const fs::path text = folder_ / "letter.txt";
    EXPECT_TRUE(logged(fmt::format("wrote {}\n", utf8(text)))) << log();
    std::ifstream in(text, std::ios::binary);
    const std::string written((std::istreambuf_iterator<char>(in)), {});
    EXPECT_NE(written.find("Dear reader"), std::string::npos) << written;
}

TEST_F(MainRoad, AltThenADropOnCopyPathPutsThePathOnTheClipboard) {
    // The clipboard tests of other processes take turns with this one.
    HANDLE clipboard = CreateMutexW(nullptr, FALSE, L"Tamrik.Tests.Clipboard");
    ASSERT_TRUE(clipboard);
    ASSERT_NE(WaitForSingleObject(clipboard, 120000), static_cast<DWORD>(WAIT_TIMEOUT));
    fs::path input = picture("Urlaub am See.jpg", 16, 16);
    ProgramRun run =
        drag({input}, drag_and_tap(L"alt") + card_step({input}, WheelKind::Actions, "Copy path") +
                          Steps{L"wait-copy", L"hold", L"200", L"up"});
    EXPECT_TRUE(eventually([&] { return clipboard_text() == input.wstring(); }, 10s))
        << run.output << log();
    ReleaseMutex(clipboard);
    CloseHandle(clipboard);
    EXPECT_TRUE(logged("): Some(File(CopyPath))\n")) << log();
    EXPECT_TRUE(logged("file action CopyPath on 1 item(s)\n")) << log();
    EXPECT_FALSE(logged("file action failed")) << log();
    EXPECT_TRUE(new_files({input}).empty());
}

// A window's text; WM_GETTEXT, unlike GetWindowTextW, also reads another process's EDIT
// controls.
std::wstring text_of(HWND window) {
    wchar_t buffer[64] = {};
    SendMessageW(window, WM_GETTEXT, 64, reinterpret_cast<LPARAM>(buffer));
    return buffer;
}

// Ctrl's "Resize" held until its ring opens, then a drop on "Custom" (the last of eight): the
// settings window opens with the picture's size, a typed width and Enter resize the picture.
TEST_F(MainRoad, TheCustomSettingsWindowResizesToATypedSize) {
    fs::path input = picture("Seeblick.jpg", 64, 48);
    const std::string original = read_file(input);
    ProgramRun run =
        drag({input}, drag_and_tap(L"ctrl") + card_step({input}, WheelKind::Tools, "Resize") +
                          Steps{L"wait-copy", L"hold", L"1500", L"card", L"7", L"8", L"wait-copy",
                                L"hold", L"200", L"up"});
    ASSERT_TRUE(run.ended) << run.output;
    ASSERT_TRUE(eventually([&] { return logged("open custom Resize for 1 file(s)\n"); })) << log();
    HWND window = nullptr;
    ASSERT_TRUE(eventually([&] { return (window = window_of(app_->id(), L"Tamrik.Custom")); }));
    EXPECT_EQ(text_of(window), L"Resize \u00b7 Tamrik");
    HWND width = GetDlgItem(window, 100), height = GetDlgItem(window, 101);
    // The preview has arrived when the fields show the picture's size; the width field then has
    // the focus with its text selected.
    ASSERT_TRUE(eventually([&] { return text_of(width) == L"64"; })) << log();
    EXPECT_EQ(text_of(height), L"48");
    // Wine without a window manager gives the new window no keyboard focus, so the user's click
    // into the field comes first, then Ctrl+A, which the message loop turns into "select all".
    if (GetForegroundWindow() != window) {
        RECT r{};
        GetWindowRect(width, &r);
        ASSERT_EQ(run_to_end(DRIVE_HELPER_EXE,
                             {L"click", std::to_wstring((r.left + r.right) / 2),
                              std::to_wstring((r.top + r.bottom) / 2)},
                             20s)
                      .exit_code,
                  0u);
        ASSERT_EQ(run_to_end(DRIVE_HELPER_EXE, {L"tap", L"ctrl+a"}, 20s).exit_code, 0u);
    }
    ASSERT_EQ(run_to_end(DRIVE_HELPER_EXE, {L"type", L"32"}, 20s).exit_code, 0u);
    ASSERT_TRUE(eventually([&] { return text_of(height) == L"24"; }))
        << "width " << utf8(fs::path(text_of(width)));
    ASSERT_EQ(run_to_end(DRIVE_HELPER_EXE, {L"tap", L"enter"}, 20s).exit_code, 0u);

    ASSERT_TRUE(eventually([&] { return logged("wrote ") || logged("failed: "); })) << log();
    EXPECT_TRUE(logged("custom Resize(Fit(32, 24)) on 1 file(s)\n")) << log();
    EXPECT_FALSE(IsWindow(window));
    auto written = new_files({input});
    ASSERT_EQ(written.size(), 1u);
    testing::FakePlatform platform;
    auto decoded = load_picture(written[0], picture_kind(written[0]), platform);
    ASSERT_TRUE(decoded) << decoded.error().display_text();
    EXPECT_EQ(decoded->width, 32u);
    EXPECT_EQ(decoded->height, 24u);
    EXPECT_EQ(read_file(input), original);
}

// "Trim" on a video: without Windows' media features (as under Wine) the preview says why, and
// Apply repeats it instead of starting a job.
TEST_F(MainRoad, TheTrimWindowWithoutMediaFeaturesWritesNothing) {
    fs::path input = folder_ / "clip.mp4";
    std::ofstream(input, std::ios::binary) << std::string(4096, '\x01');
    ProgramRun run =
        drag({input}, drag_and_tap(L"ctrl") + card_step({input}, WheelKind::Tools, "Trim") +
                          Steps{L"wait-copy", L"hold", L"200", L"up"});
    ASSERT_TRUE(run.ended) << run.output;
    HWND window = nullptr;
    ASSERT_TRUE(eventually([&] { return (window = window_of(app_->id(), L"Tamrik.Custom")); }))
        << log();
    EXPECT_EQ(text_of(window), L"Trim \u00b7 Tamrik");
    ASSERT_TRUE(eventually([&] { return logged("preview failed: "); })) << log();
    SendMessageW(window, WM_COMMAND, IDOK, 0);
    EXPECT_TRUE(IsWindow(window)) << "Apply refuses";
    EXPECT_FALSE(logged("custom Video")) << log();
    EXPECT_EQ(new_files({input}), std::vector<fs::path>{});
    SendMessageW(window, WM_COMMAND, IDCANCEL, 0);
    EXPECT_TRUE(eventually([&] { return !IsWindow(window); }));
}

}  // namespace
}  // namespace tamrik::app::e2e
