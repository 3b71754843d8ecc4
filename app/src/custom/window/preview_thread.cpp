// The preview of the first dropped file, made on a thread of its own: a picture of at most 1100
// pixels on its long side with the facts the settings need (size, file size, JPEG samples, page
// count, media facts). Video frames and media facts come through the platform, a PDF's first
// page straight from Windows' PDF renderer.
#include <fmt/format.h>
#include <objbase.h>

#include <algorithm>
#include <system_error>

#include "custom/window/custom_window.hpp"
#include "services/pdf_render.hpp"
#include "services/windows_platform.hpp"
#include "shell/jobs.hpp"
#include "shell/messages.hpp"
#include "tamrik/core/edits.hpp"
#include "tamrik/core/kinds.hpp"
#include "tamrik/core/pdf.hpp"

namespace tamrik::app {

namespace {

using PreviewOutcome = std::expected<custom::Preview, std::string>;
using Failure = std::unexpected<std::string>;

constexpr float LONG_SIDE = 1100;

// The failure of a file's preview as the panel shows it: the file's name goes before a failure
// of the system, whose text names none.
std::string failure_text(const std::filesystem::path& path, const OpError& error) {
    const auto* io = error.get_if<OpIo>();
    if (!io) return error.display_text();
    return fmt::format("{}: {}", file_name_text(path), io_message(*io));
}

// The first page drawn so that its longer side comes out at 1100 pixels, as the renderer
// measures the page (its crop box, rotation and user unit included), not as the file's boxes say.
std::expected<Canvas, std::string> first_page(const std::filesystem::path& path) {
    auto document = open_pdf(path);
    if (!document) return Failure(std::move(document.error()));
    auto page = pdf_page(document->get(), 0);
    if (!page) return Failure(error_text_or_code(std::move(page.error())));
    auto size = pdf_page_size(page->get());
    if (!size) return Failure(error_text_or_code(std::move(size.error())));
    const float dpi = LONG_SIDE * 96.0f / std::max(std::max(size->width, size->height), 1.0f);
    auto first = render_page(page->get(), drawn_page_size(size->width, size->height, dpi));
    if (!first) return Failure(error_text_or_code(std::move(first.error())));
    auto canvas = canvas_from_rgba(first->width, first->height, first->pixels);
    if (!canvas) return Failure("couldn't show the preview");
    return std::move(*canvas);
}

// The page count, which is all the settings need, and the first page when Windows can draw it;
// when it cannot, the preview says why in place of the picture.
PreviewOutcome pdf_preview(const std::filesystem::path& path) {
    const auto count = pdf_page_count(path);
    if (!count) return Failure(failure_text(path, count.error()));
    custom::Preview preview;
    preview.size = {*count, 1};
    auto picture = first_page(path);
    if (picture) {
        preview.picture = std::move(*picture);
    } else {
        preview.picture_error =
            picture.error().empty() ? "couldn't show the preview" : std::move(picture.error());
    }
    return preview;
}

PreviewOutcome media_preview(const std::filesystem::path& path, Platform& platform) {
    const auto info = platform.probe_media(path);
    if (!info) return Failure(info.error());
    custom::Preview preview;
    preview.media = *info;
    preview.size = {info->width, info->height};
    if (!info->has_video) {
        preview.picture = Canvas{16, 4, std::vector<std::uint8_t>(16 * 4 * 4, 0)};
        return preview;
    }
    // A frame a tenth of the way in, never later than 3 s: the frames at 0 and at t, keeping
    // the last.
    const std::uint64_t t = std::min<std::uint64_t>(info->duration_ms / 10, 3000);
    std::optional<RgbaPicture> frame;
    auto extracted =
        platform.extract_frames(path, static_cast<std::uint32_t>(std::max<std::uint64_t>(t, 1)),
                                t + 1, static_cast<std::uint32_t>(LONG_SIDE),
                                [&](std::uint64_t, RgbaPicture f) -> PlatformResult<void> {
                                    frame = std::move(f);
                                    return {};
                                });
    if (!extracted) return Failure(extracted.error());
    if (!frame) return Failure("couldn't show the preview");
    auto canvas = canvas_from_rgba(frame->width, frame->height, frame->pixels);
    if (!canvas) return Failure("couldn't show the preview");
    preview.picture = std::move(*canvas);
    return preview;
}

PreviewOutcome picture_preview(const std::filesystem::path& path, Platform& platform) {
    auto samples = size_samples(path, static_cast<std::uint32_t>(LONG_SIDE), platform);
    if (!samples) return Failure(failure_text(path, samples.error()));
    const Picture& reduced = samples->reduced;
    auto canvas = canvas_from_rgba(reduced.width, reduced.height, reduced.samples);
    if (!canvas) return Failure("couldn't show the preview");
    custom::Preview preview;
    preview.picture = std::move(*canvas);
    preview.size = {samples->width, samples->height};
    preview.samples = std::move(*samples);
    return preview;
}

}  // namespace

std::expected<custom::Preview, std::string> make_preview(const std::filesystem::path& path,
                                                         Platform& platform) {
    try {
        PreviewOutcome preview;
        if (is_pdf(path)) {
            preview = pdf_preview(path);
        } else if (const MediaKind kind = media_kind(path);
                   kind == MediaKind::Video || kind == MediaKind::Audio) {
            preview = media_preview(path, platform);
        } else {
            preview = picture_preview(path, platform);
        }
        if (preview) {
            std::error_code ec;
            const auto size = std::filesystem::file_size(path, ec);
            preview->file_size = ec ? 0 : size;
        } else if (preview.error().empty()) {
            // A Windows failure without a description still needs a sentence in the panel.
            return Failure("couldn't show the preview");
        }
        return preview;
    } catch (...) {
        return Failure("Tamrik couldn't read this file");
    }
}

void load_preview(PreviewRequest request) {
    const bool com = SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED));
    auto* result = new PreviewResult{request.id, make_preview(request.path, windows_platform())};
    post_record(request.hwnd, WM_PREVIEW_READY, result);
    if (com) CoUninitialize();
}

}  // namespace tamrik::app
