/*
 * Checks the job layer that runs an action over a list of files and reports back to a window. It
 * covers the titles, subjects and user-facing wording of results, how they are summed up into a
 * balloon, the shared JOBS list with its progress values, and the running of jobs. run_job returns
 * only after its entry has left JOBS and it has posted an owned JobDone to the window as
 * WM_JOB_DONE; spawn_job does the same work on an operation thread. Tests that touch JOBS leave it
 * empty, because the list is shared by the whole process.
 */
#include "shell/jobs.hpp"

#include <gtest/gtest.h>
#include <roapi.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <stdexcept>
#include <thread>

#include "services/media_probe.hpp"
#include "services/text_recognition.hpp"
#include "shell/messages.hpp"
#include "shell/threads.hpp"
#include "tamrik/core/jpeg_pdf.hpp"
#include "tamrik/core/path_text.hpp"
#include "tamrik/core/picture_io.hpp"
#include "tamrik/core/stack.hpp"
#include "tamrik/testing/pdf_files.hpp"
#include "tamrik/testing/temp_dir.hpp"

namespace tamrik::app {
namespace {

using testing::u8path;

// Several actions share a title: lossless PDF compression, video size limits and shrinking all
// read Compressed, while file actions and custom tools read Done.
TEST(JobTitleTest, EveryActionHasItsTitle) {
    struct Case {
        Action action;
        std::string_view title;
    };
    const Case cases[] = {
        {Action::Convert{ImageFormat::Png}, "Converted"},
        {Action::Compress{CompressQuality{80}}, "Compressed"},
        {Action::PdfCompress{PdfCompressLossless{}}, "Compressed"},
        {Action::Resize{ResizePercent{50}}, "Resized"},
        {Action::Crop{16, 9}, "Cropped"},
        {Action::CropRegion{Region{0, 0, 500000, 500000}}, "Cropped"},
        {Action::Rotate{RotateMirror{}}, "Flipped"},
        {Action::Rotate{RotateFlip{}}, "Flipped"},
        {Action::Rotate{RotateLeft{}}, "Rotated"},
        {Action::Rotate{RotateTenths{15}}, "Rotated"},
        {Action::PdfRotate{90}, "Rotated"},
        {Action::RemoveMetadata{}, "Metadata removed"},
        {Action::CombinePdf{}, "PDF created"},
        {Action::Zip{}, "Zipped"},
        {Action::Extract{}, "Extracted"},
        {Action::PdfToImages{ImageFormat::Jpeg}, "Pages saved"},
        {Action::PdfPages{PageRanges{}}, "Pages saved"},
        {Action::PdfToText{}, "Text saved"},
        {Action::PdfSplit{SplitMode::EveryPage}, "Split"},
        {Action::PdfMerge{}, "Merged"},
        {Action::Video{VideoUnderMb{10}}, "Compressed"},
        {Action::Video{VideoShrink{720}}, "Compressed"},
        {Action::Video{VideoMute{}}, "Muted"},
        {Action::Video{VideoToMp4{}}, "Converted"},
        {Action::Video{VideoGif{}}, "GIF saved"},
        {Action::Video{VideoTrim{0, 5000}}, "Trimmed"},
        {Action::Video{VideoSplit{3}}, "Split"},
        {Action::Video{VideoFrames{}}, "Frames saved"},
        {Action::VideoJoin{}, "Joined"},
        {Action::Audio{AudioFormat::Mp3}, "Sound saved"},
        {Action::CopyText{}, "Text copied"},
        {Action::File{FileAction::CopyPath}, "Done"},
        {Action::Custom{CustomTool::Resize}, "Done"},
    };
    for (const auto& c : cases) EXPECT_EQ(job_title(c.action), c.title) << log_form(c.action);
}

// A single path gives its file name and any other count gives a count, even zero; a root with no
// file name gives an empty subject.
TEST(JobSubjectTest, OneFileIsNamedSeveralAreCounted) {
    std::vector<std::filesystem::path> one{u8path("C:/Фото/отпуск.heic")};
    EXPECT_EQ(job_subject(one), "отпуск.heic");
    std::vector<std::filesystem::path> three{u8path("C:/a.png"), u8path("C:/b.png"),
                                             u8path("C:/c.png")};
    EXPECT_EQ(job_subject(three), "3 files");
    EXPECT_EQ(job_subject({}), "0 files");
    std::vector<std::filesystem::path> bare{u8path("C:/")};
    EXPECT_EQ(job_subject(bare), "");
}

// Each failure is prefixed with the file name of its input. Read errors keep their own detail,
// while known Windows codes become advice to the user.
TEST(JobOutcomeTest, FailuresAreNamedAndWordedForTheUser) {
    std::vector<FileResult> results;
    results.push_back({u8path("C:/in/ok.png"), u8path("C:/in/ok.jpg")});
    results.push_back({u8path("C:/in/bröken.png"),
                       std::unexpected(OpError{OpRead{u8path("C:/in/bröken.png"), "bad data"}})});
    results.push_back(
        {u8path("C:/locked/a.png"),
         std::unexpected(OpError{OpIo{{ERROR_ACCESS_DENIED, std::system_category()}}})});
    // ERROR_DISK_FULL and ERROR_HANDLE_DISK_FULL lead to the same sentence.
    results.push_back({u8path("C:/full/b.png"),
                       std::unexpected(OpError{OpIo{{ERROR_DISK_FULL, std::system_category()}}})});
    results.push_back(
        {u8path("C:/full/c.png"),
         std::unexpected(OpError{OpIo{{ERROR_HANDLE_DISK_FULL, std::system_category()}}})});
    // Another program holds the file open for writing, or locks the part being read.
    results.push_back(
        {u8path("C:/in/held.pdf"),
         std::unexpected(OpError{OpIo{{ERROR_SHARING_VIOLATION, std::system_category()}}})});
    results.push_back(
        {u8path("C:/in/locked.pdf"),
         std::unexpected(OpError{OpIo{{ERROR_LOCK_VIOLATION, std::system_category()}}})});
    auto out = job_outcomes(results);
    // Asserted so that the indexing below stays in range.
    ASSERT_EQ(out.size(), 7u);
    ASSERT_TRUE(out[0]);
    EXPECT_EQ(*out[0], u8path("C:/in/ok.jpg"));
    EXPECT_EQ(out[1].error(), "bröken.png: couldn't read C:/in/bröken.png: bad data");
    EXPECT_EQ(out[2].error(),
              "a.png: Windows blocked saving in this folder. If Controlled folder access is on, "
              "allow Tamrik in Windows Security \u203A Ransomware protection, or copy the file to "
              "another folder first");
    EXPECT_EQ(out[3].error(), "b.png: The drive is full");
    EXPECT_EQ(out[4].error(), "c.png: The drive is full");
    EXPECT_EQ(out[5].error(),
              "held.pdf: It is open in another program: close it there and try again");
    EXPECT_EQ(out[6].error(),
              "locked.pdf: It is open in another program: close it there and try again");
}

// The job's own title is used only when nothing failed. A mix gives the counts and the failure
// text, and when every result failed only the first failure is shown, so b.png: second never
// appears.
TEST(JobBalloonTest, TheBalloonSumsUpTheResults) {
    // These helpers make a success outcome from a path and a failure outcome from its text.
    auto ok = [](std::string_view p) { return JobOutcome{u8path(p)}; };
    auto bad = [](std::string text) { return JobOutcome{std::unexpected(std::move(text))}; };
    struct Case {
        JobDone done;
        Balloon balloon;
    };
    const Case cases[] = {
        {{"Resized", {ok("C:/x/café_resized.jpg")}},
         {"Resized", "café_resized.jpg saved next to the original", false}},
        {{"Zipped", {ok("C:/x/Archive.zip")}},
         {"Zipped", "Archive.zip saved next to the original", false}},
        {{"Converted", {ok("C:/x/a.png"), ok("C:/x/b.png")}},
         {"Converted", "2 files saved next to the originals", false}},
        {{"Converted", {ok("C:/x/a.png"), bad("b.heic: no codec"), ok("C:/x/c.png")}},
         {"Some files weren't done", "2 done, 1 failed. b.heic: no codec", true}},
        {{"Converted", {bad("a.png: first"), bad("b.png: second")}},
         {"Couldn't finish", "a.png: first", true}},
        // What an extraction left out follows: alone after the one file's name, else with the
        // name of the archive it was left out of.
        {{"Extracted", {ok("C:/x/photos")}, {{"photos.tar", "2 links left out"}}},
         {"Extracted", "photos saved next to the original. 2 links left out", false}},
        {{"Extracted",
          {ok("C:/x/a"), ok("C:/x/b"), ok("C:/x/c")},
          {{"a.tar", "1 link left out"}, {"c.zip", "3 unusable names left out"}}},
         {"Extracted",
          "3 files saved next to the originals. a.tar: 1 link left out. c.zip: 3 unusable names "
          "left out",
          false}},
        {{"Extracted", {ok("C:/x/a"), bad("b.zip: damaged")}, {{"a.tar", "1 link left out"}}},
         {"Some files weren't done", "1 done, 1 failed. b.zip: damaged. a.tar: 1 link left out",
          true}},
    };
    // The text is streamed so that a failing case is easy to find.
    for (const auto& c : cases) EXPECT_EQ(job_balloon(c.done), c.balloon) << c.balloon.text;
}

// Notes come only from successes and are named by the input's file name: the failed c.tar's note
// is dropped, and b.tar, having none, adds nothing.
TEST(JobNoteTest, NotesOfSuccessesAreNamedByTheirInput) {
    const std::vector<FileResult> results = {
        {u8path("C:/in/a.tar"), u8path("C:/in/a"), "1 link left out"},
        {u8path("C:/in/b.tar"), u8path("C:/in/b")},
        {u8path("C:/in/c.tar"), std::unexpected(OpError(OpError::Archive{"damaged"})), "stale"},
    };
    EXPECT_EQ(job_notes(results), (std::vector<JobNote>{{"a.tar", "1 link left out"}}));
}

// Puts two entries into the process-wide JOBS list, with ids 901 and 902 and no progress yet, and
// clears the list afterwards so that other tests find it empty.
class JobProgressTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::lock_guard lock(JOBS.mutex);
        JOBS.entries.push_back({"Converting", "a.png", std::nullopt, {}, 901});
        JOBS.entries.push_back({"Zipping", "2 files", std::nullopt, {}, 902});
    }
    void TearDown() override {
        std::lock_guard lock(JOBS.mutex);
        JOBS.entries.clear();
    }
    // Reads an entry's progress under the list's lock; an unknown id also gives nullopt.
    std::optional<float> progress(std::uint64_t id) {
        std::lock_guard lock(JOBS.mutex);
        for (auto& e : JOBS.entries)
            if (e.id == id) return e.progress;
        return std::nullopt;
    }
};

TEST_F(JobProgressTest, SmallStepsBackAreIgnoredAndValuesClamped) {
    struct Step {
        float report;
        float stored;
    };
    // Trace: 0.5 is stored; 0.49 is a step back of 0.01 and is ignored; 0.47 is a step back of
    // 0.03 from the stored 0.5 and is taken; 1.7 is clamped to 1.0; -0.2 is clamped to 0.0; 0.3
    // goes forward and is stored.
    for (auto [report, stored] : {Step{0.5f, 0.5f}, Step{0.49f, 0.5f}, Step{0.47f, 0.47f},
                                  Step{1.7f, 1.0f}, Step{-0.2f, 0.0f}, Step{0.3f, 0.3f}}) {
        set_job_progress(901, report);
        EXPECT_EQ(progress(901), stored) << report;
    }
    EXPECT_EQ(progress(902), std::nullopt);  // the other job is not touched
}

TEST_F(JobProgressTest, AReportAfterTheJobLeftChangesNothing) {
    // No entry has id 999, so neither entry gains a progress value.
    set_job_progress(999, 0.5f);
    std::lock_guard lock(JOBS.mutex);
    ASSERT_EQ(JOBS.entries.size(), 2u);
    EXPECT_FALSE(JOBS.entries[0].progress);
    EXPECT_FALSE(JOBS.entries[1].progress);
}

}  // namespace
}  // namespace tamrik::app

namespace tamrik::app {
namespace {

// Polls `ready` every 20 ms for up to a minute.
bool testing_eventually(const std::function<bool()>& ready) {
    // The condition is checked before each wait, so one that already holds returns at once, and
    // false comes only after the minute has passed.
    const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (!ready()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// A message-only window of the test's thread that collects what the worker posts.
struct Mailbox {
    Mailbox() {
        // HWND_MESSAGE makes a message-only window, which shows nothing but still receives posted
        // messages; the system STATIC class needs no registration.
        hwnd = CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr,
                               nullptr);
    }
    ~Mailbox() { DestroyWindow(hwnd); }
    std::unique_ptr<JobDone> take_done() {
        MSG msg;
        // Takes one WM_JOB_DONE without waiting; when none is queued it gives nullptr.
        if (!PeekMessageW(&msg, hwnd, WM_JOB_DONE, WM_JOB_DONE, PM_REMOVE)) return nullptr;
        // The poster handed ownership of the record over with the message, so the unique_ptr frees
        // it.
        return std::unique_ptr<JobDone>(reinterpret_cast<JobDone*>(msg.lParam));
    }
    HWND hwnd;
};

TEST(RunJobTest, AJobLeavesTheListAndReportsOneResultPerInput) {
    testing::TempDir dir;
    Mailbox mailbox;
    ASSERT_TRUE(mailbox.hwnd);
    // run_job takes exactly one id from the shared counter, which is checked below.
    std::uint64_t first_id = NEXT_JOB_ID.load();
    // Neither input exists, so both fail, and the job still runs to its end on this thread.
    run_job(Job{
        {dir / "нет.png", dir / "missing.png"}, mailbox.hwnd, Action::Convert{ImageFormat::Png}});
    {
        std::lock_guard lock(JOBS.mutex);
        // The entry is already gone by the time run_job returns.
        EXPECT_TRUE(JOBS.entries.empty());
    }
    EXPECT_EQ(NEXT_JOB_ID.load(), first_id + 1);
    auto done = mailbox.take_done();
    ASSERT_TRUE(done);
    EXPECT_EQ(done->title, "Converted");
    ASSERT_EQ(done->results.size(), 2u);
    ASSERT_FALSE(done->results[0]);
    // rfind at position 0 is a prefix test: each error begins with its input's name, including a
    // non-ASCII one.
    EXPECT_EQ(done->results[0].error().rfind("нет.png: ", 0), 0u) << done->results[0].error();
    ASSERT_FALSE(done->results[1]);
    EXPECT_EQ(done->results[1].error().rfind("missing.png: ", 0), 0u) << done->results[1].error();
}

TEST(RunJobTest, WithoutTheWindowsMediaClassesJobsFailWithTheirSentenceAndLeaveNothing) {
    {
        ComPtr<IUnknown> factory;
        HString name(L"Windows.Storage.StorageFile");
        // The test runs only where activating this Windows Runtime class reports it as not
        // registered; any other result, success or another error, skips the test.
        if (RoGetActivationFactory(name.get(), __uuidof(IUnknown), factory.put_void()) !=
            CLASS_NOT_REGISTERED)
            GTEST_SKIP() << "this system has the Windows media classes";
    }
    testing::TempDir dir;
    Mailbox mailbox;
    ASSERT_TRUE(mailbox.hwnd);
    // A real 8×8 picture and a one-page PDF of it give inputs that fail only because the services
    // are missing.
    Picture picture = Picture::blank(8, 8, ColorType::Rgba8);
    auto shot = save_picture(dir / "shot.png", picture, ImageFormat::Png, "");
    ASSERT_TRUE(shot);
    auto page = encode_jpeg_default(picture);
    ASSERT_TRUE(page);
    std::vector<std::uint8_t> pdf_bytes;
    build_jpeg_pdf(std::span(&*page, 1), 1.0f, pdf_bytes);
    auto pdf = dir.write("doc.pdf", std::string(pdf_bytes.begin(), pdf_bytes.end()));
    struct Case {
        std::filesystem::path input;
        Action action;
        std::string message;
    };
    const Case cases[] = {
        {dir.write("clip.mp4", "not really a video"), Action::Video{VideoMute{}},
         std::string(NO_MEDIA_FEATURES)},
        {*shot, Action::CopyText{}, std::string(NO_TEXT_RECOGNITION)},
        {pdf, Action::PdfToImages{ImageFormat::Png},
         error_text(WindowsError{CLASS_NOT_REGISTERED, {}})},
    };
    for (const auto& c : cases) {
        // The folder is counted before each job, so outputs of an earlier case are not counted
        // against the next.
        auto before = std::distance(std::filesystem::directory_iterator(dir.path()),
                                    std::filesystem::directory_iterator());
        run_job(Job{{c.input}, mailbox.hwnd, c.action});
        auto done = mailbox.take_done();
        ASSERT_TRUE(done);
        ASSERT_EQ(done->results.size(), 1u);
        ASSERT_FALSE(done->results[0]) << "never a success without the service";
        const std::string& text = done->results[0].error();
        // Each error starts with the input's name and contains the sentence for the missing
        // service.
        EXPECT_EQ(text.rfind(file_name_text(c.input) + ": ", 0), 0u) << text;
        EXPECT_NE(text.find(c.message), std::string::npos) << text;
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()),
                                std::filesystem::directory_iterator()),
                  before)
            << "nothing is left beside the input";
    }
}

// Counts its own destruction.
struct Flagged {
    int* freed;
    ~Flagged() { ++*freed; }
};

TEST(RunJobTest, AReportForAWindowThatIsGoneIsFreed) {
    int freed = 0;
    // This is a destroyed window's handle, so posting to it fails.
    HWND gone =
        CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
    ASSERT_TRUE(gone);
    DestroyWindow(gone);
    // post_record returns false for a null window and for a destroyed one, and in both cases frees
    // the record itself.
    EXPECT_FALSE(post_record(nullptr, WM_JOB_DONE, new Flagged{&freed}));
    EXPECT_FALSE(post_record(gone, WM_JOB_DONE, new Flagged{&freed}));
    EXPECT_EQ(freed, 2) << "a record no window takes is freed at once";
    // A window that is there takes the record; it is freed only by the receiver.
    Mailbox mailbox;
    // Once posted, the record belongs to the message, and the test frees it after taking it off
    // the queue.
    ASSERT_TRUE(post_record(mailbox.hwnd, WM_JOB_DONE, new Flagged{&freed}));
    EXPECT_EQ(freed, 2);
    MSG msg;
    ASSERT_TRUE(PeekMessageW(&msg, mailbox.hwnd, WM_JOB_DONE, WM_JOB_DONE, PM_REMOVE));
    delete reinterpret_cast<Flagged*>(msg.lParam);
    EXPECT_EQ(freed, 3);

    // A job whose window is gone still leaves the list.
    run_job(Job{{}, gone, Action::Zip{}});
    // The Zip job had no inputs and could not deliver its report; this lock is held until the end
    // of the test.
    std::lock_guard lock(JOBS.mutex);
    EXPECT_TRUE(JOBS.entries.empty());
}

// Whatever escapes the core becomes one result without a file name, and the job still leaves
// the list and reports.
TEST(RunJobTest, AWorkerThatFailsUnexpectedlyReportsOneProblem) {
    // One lambda throws a std::exception and the other a plain int; both are turned into the same
    // single result.
    const std::vector<BatchRun> failures = {
        [](const Action&, std::span<const std::filesystem::path>) -> std::vector<FileResult> {
            throw std::runtime_error("out of range");
        },
        [](const Action&, std::span<const std::filesystem::path>) -> std::vector<FileResult> {
            throw 42;
        },
    };
    for (const auto& fail : failures) {
        Mailbox mailbox;
        ASSERT_TRUE(mailbox.hwnd);
        // The second argument replaces the real work, so the batch that runs is the throwing
        // lambda.
        run_job(Job{{"a.png", "b.png"}, mailbox.hwnd, Action::Zip{}}, fail);
        {
            std::lock_guard lock(JOBS.mutex);
            EXPECT_TRUE(JOBS.entries.empty());
        }
        auto done = mailbox.take_done();
        ASSERT_TRUE(done);
        EXPECT_EQ(done->title, "Zipped");
        // There is one result for two inputs, because the failure has no file to tie it to.
        ASSERT_EQ(done->results.size(), 1u);
        ASSERT_FALSE(done->results[0]);
        EXPECT_EQ(done->results[0].error(), "Tamrik hit a problem with this file and skipped it");
    }
}

// Operation threads reserve the stack that the core's depth limits are counted against, and the
// work's own state goes with the thread.
TEST(OperationThreadTest, ReservesTheOperationsStack) {
    std::atomic<std::size_t> reserved{0};
    auto state = std::make_shared<int>(0);
    // The lambda holds a copy of state, so the count drops back to one only once the thread has
    // released its work.
    ASSERT_TRUE(start_operation_thread([&reserved, state] {
        ULONG_PTR low = 0, high = 0;
        GetCurrentThreadStackLimits(&low, &high);
        // GetCurrentThreadStackLimits gives the bounds of the whole reserved stack, so their
        // difference is the reserved size, not the part in use.
        reserved = high - low;
    }));
    // Waiting for the thread to let go of state means reserved is written before it is read.
    EXPECT_TRUE(testing_eventually([&] { return state.use_count() == 1; }));
    EXPECT_EQ(reserved.load(), OPERATION_STACK_BYTES);
}

// A job runs on an operation thread: a page tree at the depth limit, which the default stack of
// a thread does not hold, is rotated, and one level more is damaged.
TEST(SpawnJobTest, AJobHasTheStackTheDepthLimitsNeed) {
    testing::TempDir dir;
    Mailbox mailbox;
    ASSERT_TRUE(mailbox.hwnd);
    // One file has a page tree exactly at the depth limit and the other one level deeper.
    const auto at_limit = dir.write("deep.pdf", testing::deep_tree_pdf(MAX_PAGE_TREE_DEPTH));
    const auto beyond = dir.write("deeper.pdf", testing::deep_tree_pdf(MAX_PAGE_TREE_DEPTH + 1));
    // spawn_job returns before the work is done, so the test polls for the result.
    spawn_job(mailbox.hwnd, {at_limit, beyond}, Action::PdfRotate{90});
    std::unique_ptr<JobDone> done;
    ASSERT_TRUE(testing_eventually([&] { return (done = mailbox.take_done()) != nullptr; }));
    ASSERT_EQ(done->results.size(), 2u);
    ASSERT_TRUE(done->results[0]) << done->results[0].error();
    // The output sits beside the input, with -rotated added to the stem.
    EXPECT_EQ(done->results[0]->filename(), "deep-rotated.pdf");
    ASSERT_FALSE(done->results[1]);
    EXPECT_EQ(done->results[1].error(),
              "deeper.pdf: couldn't read " + display_text(beyond) + ": it is damaged or not a PDF");
}

// A job's results become its balloon on the window they were posted to.
TEST(JobDoneTest, TheResultsBecomeOneBalloon) {
    struct Shown {
        HWND window;
        std::string title, text;
        bool error;
    };
    // This handle value names no window; the test only checks that on_job_done passes it to the
    // callback unchanged.
    const HWND window = reinterpret_cast<HWND>(std::uintptr_t{0x4321});
    const struct {
        std::vector<JobOutcome> results;
        Balloon want;
    } cases[] = {
        {{std::filesystem::path("C:/out/a.png")},
         {"Converted", "a.png saved next to the original", false}},
        {{std::filesystem::path("a.png"), std::unexpected(std::string("b.png: it is damaged"))},
         {"Some files weren't done", "1 done, 1 failed. b.png: it is damaged", true}},
        {{std::unexpected(std::string("Tamrik hit a problem with this file and skipped it"))},
         {"Couldn't finish", "Tamrik hit a problem with this file and skipped it", true}},
    };
    for (const auto& c : cases) {
        std::vector<Shown> shown;
        // The callback takes the place of the real balloon, and the record's title Converted shows
        // only when every result succeeded.
        on_job_done(window, new JobDone{"Converted", c.results},
                    [&](HWND w, std::string_view title, std::string_view text, bool error) {
                        shown.push_back({w, std::string(title), std::string(text), error});
                    });
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(shown[0].window, window);
        EXPECT_EQ((Balloon{shown[0].title, shown[0].text, shown[0].error}), c.want);
    }
    // A null record must show no balloon at all.
    on_job_done(window, nullptr, [](HWND, std::string_view, std::string_view, bool) {
        ADD_FAILURE() << "no record, no balloon";
    });
}

}  // namespace
}  // namespace tamrik::app
