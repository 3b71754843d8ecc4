#pragma once
// Jobs: every core operation runs on a worker thread of its own, listed in JOBS while it runs,
// and reports its results to the wheel window, which shows them as a balloon.

#include <windows.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "shell/tray.hpp"
#include "tamrik/core/model.hpp"
#include "tamrik/core/result.hpp"

namespace tamrik::app {

struct Job {
    std::vector<std::filesystem::path> files;  // drop order
    HWND notify = nullptr;                     // receives WM_JOB_DONE
    Action action;
};

struct JobEntry {
    std::string label;    // the core's progress title of the action
    std::string subject;  // the file name, or "{} files"
    std::optional<float> progress;
    std::chrono::steady_clock::time_point started;
    std::uint64_t id = 0;
};

// The running jobs, oldest first.
struct JobList {
    std::mutex mutex;
    std::vector<JobEntry> entries;
};
extern JobList JOBS;
extern std::atomic<std::uint64_t> NEXT_JOB_ID;

// One result of a job: the file written, or "{name}: {message}".
using JobOutcome = std::expected<std::filesystem::path, std::string>;

// What the user should know of one success: the input's name and the note
// (FileResult::note), such as what an extraction left out.
struct JobNote {
    std::string file;
    std::string text;
    friend bool operator==(const JobNote&, const JobNote&) = default;
};

// The lParam of WM_JOB_DONE; the receiver frees it.
struct JobDone {
    std::string title;
    std::vector<JobOutcome> results;
    std::vector<JobNote> notes = {};
};

inline constexpr std::string_view JOB_PANIC_TEXT =
    "Tamrik hit a problem with this file and skipped it";

// "Converted", "Compressed", ...
std::string_view job_title(const Action& action);
// The file name for one path, "{} files" for any other number.
std::string job_subject(std::span<const std::filesystem::path> paths);
// The last component of a path as text, empty when it has none.
std::string file_name_text(const std::filesystem::path& path);
// What the user reads for a failed input's error.
std::string error_message(const OpError& error);
// What the user reads for a failure of the system while a file was read: words they can act on
// where another program keeps the file to itself, the system's own otherwise. It names no file.
std::string io_message(const OpIo& io);
std::vector<JobOutcome> job_outcomes(std::span<const FileResult> results);
// The notes of the results that have one, in order.
std::vector<JobNote> job_notes(std::span<const FileResult> results);

// Starts a detached worker that runs the action over the paths and reports to `notify`, on an
// operation thread (shell/threads.hpp).
void spawn_job(HWND notify, std::vector<std::filesystem::path> paths, Action action);
// The worker's body: lists the job, runs the batch, unlists it and posts WM_JOB_DONE. Whatever
// escapes the batch becomes the single result JOB_PANIC_TEXT.
void run_job(Job job);
using BatchRun =
    std::function<std::vector<FileResult>(const Action&, std::span<const std::filesystem::path>)>;
void run_job(Job job, const BatchRun& run);

// The progress reporter of job `id`: clamps to 0..1 and ignores a step back below 0.02.
void set_job_progress(std::uint64_t id, float fraction);

struct Balloon {
    std::string title;
    std::string text;
    bool error = false;
    friend bool operator==(const Balloon&, const Balloon&) = default;
};
Balloon job_balloon(const JobDone& done);

// The balloon's text says each note after what it says without them: the note alone after the
// name of the one file written, "{file}: {note}" otherwise.
// On WM_JOB_DONE: logs every result and note and shows the balloon (through show_balloon unless
// given); frees the record.
void on_job_done(HWND window, JobDone* done);
void on_job_done(HWND window, JobDone* done, const ShowBalloon& show);

}  // namespace tamrik::app
