// The per-file dispatcher: every Action goes to the operation that carries it out.

#include "tamrik/core/ops.hpp"

#include "picture_ops.hpp"
#include "tamrik/core/archive.hpp"
#include "tamrik/core/jpeg_pdf.hpp"
#include "tamrik/core/kinds.hpp"
#include "tamrik/core/media.hpp"
#include "tamrik/core/pdf.hpp"

namespace tamrik {

namespace fs = std::filesystem;

// Sends one input file to the operation its action names, and returns that operation's result
// unchanged: the saved path or the error. Operations that take several inputs, such as combining,
// zipping or merging, get a one-element span over this input.
OpResult<fs::path> run_one(const Action& action, const fs::path& input, Platform& platform) {
    using A = Action;
    // All picture actions share run_picture_operation, which reads the details from the action
    // itself; each lambda here only picks which operation runs.
    return action.visit(Overloaded{
        [&](const A::Convert&) { return run_picture_operation(action, input, platform); },
        [&](const A::Compress&) { return run_picture_operation(action, input, platform); },
        [&](const A::Resize&) { return run_picture_operation(action, input, platform); },
        [&](const A::Crop&) { return run_picture_operation(action, input, platform); },
        [&](const A::CropRegion&) { return run_picture_operation(action, input, platform); },
        [&](const A::Rotate&) { return run_picture_operation(action, input, platform); },
        [&](const A::RemoveMetadata&) {
            // Metadata removal covers two kinds of file: a PDF goes to the PDF operations, and any
            // other input is handled as a picture.
            if (is_pdf(input)) return run_pdf_action(action, input, platform);
            return run_picture_operation(action, input, platform);
        },
        [&](const A::CombinePdf&) { return combine_pdf({&input, 1}, platform); },
        [&](const A::Zip&) { return zip_paths({&input, 1}); },
        [&](const A::Extract&) { return extract_archive(input); },
        [&](const A::PdfToImages&) { return run_pdf_action(action, input, platform); },
        [&](const A::PdfToText&) { return run_pdf_action(action, input, platform); },
        [&](const A::PdfCompress& a) {
            // Only the Images mode redraws the pages, at that mode's dpi and quality. Every other
            // compression mode goes through the general PDF path.
            if (const auto* images = a.mode.get_if<PdfCompressMode::Images>()) {
                return compress_by_redrawing(input, images->dpi, images->quality, platform);
            }
            return run_pdf_action(action, input, platform);
        },
        [&](const A::PdfRotate&) { return run_pdf_action(action, input, platform); },
        [&](const A::PdfSplit&) { return run_pdf_action(action, input, platform); },
        [&](const A::PdfPages&) { return run_pdf_action(action, input, platform); },
        [&](const A::PdfMerge&) { return merge_pdfs({&input, 1}, platform); },
        [&](const A::Video&) { return run_media(action, input, platform); },
        [&](const A::VideoJoin&) -> OpResult<fs::path> {
            // A join needs two or more videos, and this call only ever sees one input. So it ends
            // in a notice asking for more videos rather than running anything.
            return std::unexpected(OpError::Notice{"Drop two or more videos to join them"});
        },
        [&](const A::Audio&) { return run_media(action, input, platform); },
        [&](const A::CopyText&) { return copy_text(input, platform); },
        [&](const A::File&) -> OpResult<fs::path> {
            // File and Custom actions have no per-file operation here, and each reports
            // Unsupported with a name for what was asked.
            return std::unexpected(OpError::Unsupported{"File actions"});
        },
        [&](const A::Custom&) -> OpResult<fs::path> {
            return std::unexpected(OpError::Unsupported{"Custom settings"});
        },
    });
}

}  // namespace tamrik
