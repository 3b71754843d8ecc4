/*
 * Runs each user action as a job on its own thread. run_job lists an entry in JOBS, runs the batch
 * while set_job_progress updates that entry, then removes it. It posts a heap JobDone to the
 * notify window. on_job_done takes ownership of that record, logs it and shows the balloon that
 * job_balloon builds. The helpers here turn core results and error codes into the words the user
 * reads.
 */
#include "shell/jobs.hpp"

#include <fmt/format.h>
#include <objbase.h>

#include <memory>
#include <system_error>

#include "services/windows_platform.hpp"
#include "shell/log.hpp"
#include "shell/messages.hpp"
#include "shell/threads.hpp"
#include "shell/tray.hpp"
#include "tamrik/core/batch.hpp"
#include "tamrik/core/path_text.hpp"
#include "tamrik/core/progress.hpp"
#include "tamrik/core/texts.hpp"

namespace tamrik::app {

// JOBS is shared between worker threads and readers of the list, and every access holds its mutex.
// Ids start at 1, so no job gets JobEntry's default id 0.
JobList JOBS;
std::atomic<std::uint64_t> NEXT_JOB_ID{1};

namespace {

// Win32 values are compared only for system_category codes. Any code also matches when it equals
// the portable errc condition, which covers codes the library maps to it.
bool is_code(const std::error_code& code, std::initializer_list<int> win32, std::errc generic) {
    if (code.category() == std::system_category()) {
        for (int c : win32)
            if (code.value() == c) return true;
    }
    return code == std::make_error_condition(generic);
}

}  // namespace

std::string_view job_title(const Action& action) {
    return action.visit(Overloaded{
        [](const Action::Convert&) { return "Converted"; },
        [](const Action::Compress&) { return "Compressed"; },
        [](const Action::PdfCompress&) { return "Compressed"; },
        [](const Action::Resize&) { return "Resized"; },
        [](const Action::Crop&) { return "Cropped"; },
        [](const Action::CropRegion&) { return "Cropped"; },
        [](const Action::Rotate& r) {
            // Mirror and flip modes read as "Flipped"; the other rotations read as "Rotated".
            return r.mode.is<RotateMirror>() || r.mode.is<RotateFlip>() ? "Flipped" : "Rotated";
        },
        [](const Action::PdfRotate&) { return "Rotated"; },
        [](const Action::RemoveMetadata&) { return "Metadata removed"; },
        [](const Action::CombinePdf&) { return "PDF created"; },
        [](const Action::Zip&) { return "Zipped"; },
        [](const Action::Extract&) { return "Extracted"; },
        [](const Action::PdfToImages&) { return "Pages saved"; },
        [](const Action::PdfPages&) { return "Pages saved"; },
        [](const Action::PdfToText&) { return "Text saved"; },
        [](const Action::PdfSplit&) { return "Split"; },
        [](const Action::PdfMerge&) { return "Merged"; },
        [](const Action::Video& v) {
            return v.op.visit(Overloaded{
                [](const VideoUnderMb&) { return "Compressed"; },
                [](const VideoShrink&) { return "Compressed"; },
                [](const VideoMute&) { return "Muted"; },
                [](const VideoToMp4&) { return "Converted"; },
                [](const VideoGif&) { return "GIF saved"; },
                [](const VideoTrim&) { return "Trimmed"; },
                [](const VideoSplit&) { return "Split"; },
                [](const VideoFrames&) { return "Frames saved"; },
            });
        },
        [](const Action::VideoJoin&) { return "Joined"; },
        [](const Action::Audio&) { return "Sound saved"; },
        [](const Action::CopyText&) { return "Text copied"; },
        [](const Action::File&) { return "Done"; },
        [](const Action::Custom&) { return "Done"; },
    });
}

std::string file_name_text(const std::filesystem::path& path) {
    return display_text(path.filename());
}

std::string job_subject(std::span<const std::filesystem::path> paths) {
    // Zero paths give "0 files".
    if (paths.size() == 1) return file_name_text(paths[0]);
    return fmt::format("{} files", paths.size());
}

std::string error_message(const OpError& error) {
    if (const auto* io = error.get_if<OpIo>()) {
        if (is_code(io->code, {ERROR_ACCESS_DENIED}, std::errc::permission_denied))
            return "Windows blocked saving in this folder. If Controlled folder access is on, "
                   "allow Tamrik in Windows Security \u203A Ransomware protection, or copy the "
                   "file to another folder first";
        if (is_code(io->code, {ERROR_DISK_FULL, ERROR_HANDLE_DISK_FULL},
                    std::errc::no_space_on_device))
            return "The drive is full";
        // Other input and output failures get the sharing-violation check in io_message.
        return io_message(*io);
    }
    return error.display_text();
}

std::string io_message(const OpIo& io) {
    // Sharing and lock violations get advice. The entry, when not empty, is prefixed, as in
    // "a.txt: It is open…".
    if (io.code.category() == std::system_category() &&
        (io.code.value() == ERROR_SHARING_VIOLATION || io.code.value() == ERROR_LOCK_VIOLATION)) {
        const std::string_view text = "It is open in another program: close it there and try again";
        return io.entry.empty() ? std::string(text) : fmt::format("{}: {}", io.entry, text);
    }
    return OpError(io).display_text();
}

// The outcomes keep the order and count of results, and each failure is prefixed with its input's
// file name.
std::vector<JobOutcome> job_outcomes(std::span<const FileResult> results) {
    std::vector<JobOutcome> out;
    out.reserve(results.size());
    for (const auto& r : results) {
        if (r.outcome) {
            out.emplace_back(*r.outcome);
        } else {
            out.emplace_back(std::unexpected(
                fmt::format("{}: {}", file_name_text(r.input), error_message(r.outcome.error()))));
        }
    }
    return out;
}

std::vector<JobNote> job_notes(std::span<const FileResult> results) {
    std::vector<JobNote> notes;
    for (const auto& r : results) {
        if (r.outcome && !r.note.empty()) notes.push_back({file_name_text(r.input), r.note});
    }
    return notes;
}

void spawn_job(HWND notify, std::vector<std::filesystem::path> paths, Action action) {
    // The job is held through a shared pointer captured by the thread function, which moves the
    // job out when it runs.
    auto job = std::make_shared<Job>(Job{std::move(paths), notify, std::move(action)});
    if (auto started = start_operation_thread([job] { run_job(std::move(*job)); }); !started) {
        // Without a thread the job never runs; the user sees no balloon for it.
        log(fmt::format("job not started: {}", started.error().full()));
    }
}

void run_job(Job job) {
    run_job(std::move(job), [](const Action& action, std::span<const std::filesystem::path> paths) {
        return run_batch(action, paths, windows_platform());
    });
}

void run_job(Job job, const BatchRun& run) {
    // COM is uninitialised only if this call succeeded, and S_FALSE also counts as success, so the
    // calls stay balanced.
    bool com = SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED));
    JobEntry entry{progress_title(job.action), job_subject(job.files), std::nullopt,
                   std::chrono::steady_clock::now(), NEXT_JOB_ID.fetch_add(1)};
    const std::uint64_t id = entry.id;
    {
        std::lock_guard lock(JOBS.mutex);
        JOBS.entries.push_back(std::move(entry));
    }
    // The progress window, if one exists, rereads JOBS after the new entry is added.
    if (HWND progress = PROGRESS_HWND.load()) PostMessageW(progress, WM_JOBS_CHANGED, 0, 0);

    // A raw pointer because ownership travels in the message's lParam to on_job_done, which frees
    // it.
    auto* done = new JobDone{std::string(job_title(job.action)), {}};
    try {
        // The reporter stays installed for the batch and goes with the guard at the end of the try
        // block, even when an exception escapes.
        auto guard = ProgressGuard::install([id](float x) { set_job_progress(id, x); });
        const auto results = run(job.action, job.files);
        done->results = job_outcomes(results);
        done->notes = job_notes(results);
    } catch (...) {
        log("worker panicked");
        done->results.assign(1, std::unexpected(std::string(JOB_PANIC_TEXT)));
    }
    {
        std::lock_guard lock(JOBS.mutex);
        // Removed by id on both the success and exception paths.
        std::erase_if(JOBS.entries, [id](const JobEntry& e) { return e.id == id; });
    }
    post_record(job.notify, WM_JOB_DONE, done);
    if (com) CoUninitialize();
}

void set_job_progress(std::uint64_t id, float x) {
    std::lock_guard lock(JOBS.mutex);
    for (auto& entry : JOBS.entries) {
        if (entry.id != id) continue;
        // Clamped to 0..1: 1.3 gives 1 and -0.2 gives 0.
        float c = x < 0.0f ? 0.0f : x;
        c = c > 1.0f ? 1.0f : c;
        // A small step back is ignored: at 0.50, a report of 0.49 keeps 0.50, while 0.40 is
        // stored.
        if (entry.progress && c < *entry.progress && *entry.progress - c < 0.02f) return;
        entry.progress = c;
        return;
    }
}

namespace {

Balloon balloon_without_notes(const JobDone& done) {
    // k counts successes and m failures; the first of each is kept for the text.
    std::size_t k = 0, m = 0;
    const std::string* first_error = nullptr;
    const std::filesystem::path* first_output = nullptr;
    for (const auto& r : done.results) {
        if (r) {
            if (!first_output) first_output = &*r;
            ++k;
        } else {
            if (!first_error) first_error = &r.error();
            ++m;
        }
    }
    // Mixed results are an error balloon, such as "3 done, 1 failed. a.png: The drive is full".
    if (m > 0 && k > 0)
        return {"Some files weren't done",
                fmt::format("{} done, {} failed. {}", k, m, *first_error), true};
    if (m > 0) return {"Couldn't finish", *first_error, true};
    if (k == 1)
        return {done.title,
                fmt::format("{} saved next to the original", file_name_text(*first_output)), false};
    return {done.title, fmt::format("{} files saved next to the originals", k), false};
}

}  // namespace

Balloon job_balloon(const JobDone& done) {
    Balloon b = balloon_without_notes(done);
    // With one result and one note, the note is added without a file name, as ". {note}".
    const bool one_file = done.results.size() == 1 && done.notes.size() == 1;
    for (const auto& note : done.notes) {
        b.text += one_file ? fmt::format(". {}", note.text)
                           : fmt::format(". {}: {}", note.file, note.text);
    }
    return b;
}

void on_job_done(HWND window, JobDone* record) { on_job_done(window, record, show_balloon); }

void on_job_done(HWND window, JobDone* record, const ShowBalloon& show) {
    // Ownership is taken at once, so the record is freed on every return; a null record does
    // nothing.
    std::unique_ptr<JobDone> done(record);
    if (!done) return;
    for (const auto& r : done->results) {
        if (r)
            log(fmt::format("wrote {}", display_text(*r)));
        else
            log(fmt::format("failed: {}", r.error()));
    }
    for (const auto& note : done->notes) log(fmt::format("{}: {}", note.file, note.text));
    Balloon b = job_balloon(*done);
    show(window, b.title, b.text, b.error);
}

}  // namespace tamrik::app
