/*
 * Runs one action over a list of dropped paths. Actions that make one output from the whole list
 * go to whole_list once, and the result is recorded against the first path. Every other action
 * goes to per_file once per path, in order, with an equal share of the progress range and the note
 * that run produced. The Platform overload binds the runners to the real operations, while the
 * BatchRunners overload keeps only the routing.
 */
#include "tamrik/core/batch.hpp"

#include "ops/batch_runners.hpp"
#include "tamrik/core/archive.hpp"
#include "tamrik/core/jpeg_pdf.hpp"
#include "tamrik/core/media.hpp"
#include "tamrik/core/ops.hpp"
#include "tamrik/core/pdf.hpp"
#include "tamrik/core/progress.hpp"

namespace tamrik {

namespace fs = std::filesystem;

// Any action not listed here runs once per file.
std::optional<WholeList> whole_list_of(const Action& action) {
    if (action.is<Action::CombinePdf>()) return WholeList::CombinePdf;
    if (action.is<Action::Zip>()) return WholeList::Zip;
    if (action.is<Action::PdfMerge>()) return WholeList::PdfMerge;
    if (action.is<Action::VideoJoin>()) return WholeList::VideoJoin;
    return std::nullopt;
}

std::vector<FileResult> run_batch(const Action& action, std::span<const fs::path> paths,
                                  const BatchRunners& runners) {
    std::vector<FileResult> results;
    // An empty list calls neither runner.
    if (paths.empty()) return results;

    // These report their own progress, within the range as it stands.
    if (const auto whole = whole_list_of(action)) {
        // The one combined result is recorded against the first path only.
        results.push_back(FileResult{paths.front(), runners.whole_list(*whole, paths)});
        return results;
    }

    results.reserve(paths.size());
    const float n = static_cast<float>(paths.size());
    for (std::size_t i = 0; i < paths.size(); ++i) {
        // Read each time after the previous share has gone out of scope, so every file splits the
        // same outer range.
        const ProgressRange range = progress_range();
        OpResult<fs::path> outcome;
        {
            // For example, with four files over 0..1, file index 2 reports within 0.5..0.75.
            const ScopedProgressRange share(range.base + (static_cast<float>(i) / n) * range.span,
                                            range.span / n);
            (void)take_note();
            outcome = runners.per_file(action, paths[i]);
            // The file's share is complete even when the operation reported less or failed.
            report_progress(1.0f);
        }
        std::string note = take_note();
        // A failed file is recorded with its error and without a note.
        if (!outcome) note.clear();
        results.push_back(FileResult{paths[i], std::move(outcome), std::move(note)});
    }
    return results;
}

std::vector<FileResult> run_batch(const Action& action, std::span<const fs::path> paths,
                                  Platform& platform) {
    const BatchRunners runners{
        .per_file = [&](const Action& a, const fs::path& p) { return run_one(a, p, platform); },
        .whole_list =
            [&](WholeList whole, std::span<const fs::path> all) {
                switch (whole) {
                    case WholeList::VideoJoin:
                        return join_videos_to_file(all, platform);
                    case WholeList::PdfMerge:
                        return merge_pdfs(all, platform);
                    case WholeList::CombinePdf:
                        return combine_pdf(all, platform);
                    case WholeList::Zip:
                        return zip_paths(all);
                }
                // Each of the four WholeList values returns above.
                std::unreachable();
            },
    };
    return run_batch(action, paths, runners);
}

}  // namespace tamrik
