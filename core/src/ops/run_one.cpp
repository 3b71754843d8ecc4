// The per-file dispatcher: every Action goes to the operation that carries it out.

#include "tamrik/core/ops.hpp"

#include "picture_ops.hpp"
#include "tamrik/core/jpeg_pdf.hpp"
#include "tamrik/core/kinds.hpp"
#include "tamrik/core/media.hpp"
#include "tamrik/core/path_text.hpp"

namespace tamrik {

namespace fs = std::filesystem;

namespace {

// --- Routes to operations that live in other parts of the core ---------------------------------
// Until an operation is in, its route fails plainly with Unsupported for the input's kind, so
// that nothing ever looks done that wasn't. Wiring one is a one-line change of its function.

OpResult<fs::path> not_built_yet(const fs::path& input) {
    std::string kind = "These";
    if (const auto ext = extension_of(input); ext && !ext->empty()) {
        kind = *ext;
        for (char& c : kind) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    }
    return std::unexpected(OpError::Unsupported{kind});
}

// run_pdf_action(action, input, platform): PdfToImages, PdfToText, PdfRotate, PdfSplit,
// PdfPages, PdfCompress Lossless, RemoveMetadata on a PDF.
OpResult<fs::path> route_pdf_action(const Action&, const fs::path& input, Platform&) {
    return not_built_yet(input);
}

// compress_by_redrawing(input, dpi, quality, platform): PdfCompress Images.
OpResult<fs::path> route_pdf_redraw(const PdfCompressImages&, const fs::path& input, Platform&) {
    return not_built_yet(input);
}

// merge_pdfs({input}, platform).
OpResult<fs::path> route_pdf_merge(const fs::path& input, Platform&) { return not_built_yet(input); }

// zip_paths({input}).
OpResult<fs::path> route_zip(const fs::path& input) { return not_built_yet(input); }

// extract_archive(input).
OpResult<fs::path> route_extract(const fs::path& input) { return not_built_yet(input); }

// The video and sound operations (Video, Audio).
OpResult<fs::path> route_media(const Action& action, const fs::path& input, Platform& platform) {
    return run_media(action, input, platform);
}

}  // namespace

OpResult<fs::path> run_one(const Action& action, const fs::path& input, Platform& platform) {
    using A = Action;
    return action.visit(Overloaded{
        [&](const A::Convert&) { return run_picture_operation(action, input, platform); },
        [&](const A::Compress&) { return run_picture_operation(action, input, platform); },
        [&](const A::Resize&) { return run_picture_operation(action, input, platform); },
        [&](const A::Crop&) { return run_picture_operation(action, input, platform); },
        [&](const A::CropRegion&) { return run_picture_operation(action, input, platform); },
        [&](const A::Rotate&) { return run_picture_operation(action, input, platform); },
        [&](const A::RemoveMetadata&) {
            if (is_pdf(input)) return route_pdf_action(action, input, platform);
            return run_picture_operation(action, input, platform);
        },
        [&](const A::CombinePdf&) { return combine_pdf({&input, 1}, platform); },
        [&](const A::Zip&) { return route_zip(input); },
        [&](const A::Extract&) { return route_extract(input); },
        [&](const A::PdfToImages&) { return route_pdf_action(action, input, platform); },
        [&](const A::PdfToText&) { return route_pdf_action(action, input, platform); },
        [&](const A::PdfCompress& a) {
            if (const auto* images = a.mode.get_if<PdfCompressMode::Images>()) {
                return route_pdf_redraw(*images, input, platform);
            }
            return route_pdf_action(action, input, platform);
        },
        [&](const A::PdfRotate&) { return route_pdf_action(action, input, platform); },
        [&](const A::PdfSplit&) { return route_pdf_action(action, input, platform); },
        [&](const A::PdfPages&) { return route_pdf_action(action, input, platform); },
        [&](const A::PdfMerge&) { return route_pdf_merge(input, platform); },
        [&](const A::Video&) { return route_media(action, input, platform); },
        [&](const A::VideoJoin&) -> OpResult<fs::path> {
            return std::unexpected(OpError::Notice{"Drop two or more videos to join them"});
        },
        [&](const A::Audio&) { return route_media(action, input, platform); },
        [&](const A::CopyText&) { return copy_text(input, platform); },
        [&](const A::File&) -> OpResult<fs::path> {
            return std::unexpected(OpError::Unsupported{"File actions"});
        },
        [&](const A::Custom&) -> OpResult<fs::path> {
            return std::unexpected(OpError::Unsupported{"Custom settings"});
        },
    });
}

}  // namespace tamrik
