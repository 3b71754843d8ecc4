// The works known by name, and the way into and out of their child processes: what a child
// writes is a mark and then frames (a piece for the caller, a progress report, a request for
// more time, the answer), each a kind, a length and its bytes.

#include "tamrik/core/isolation.hpp"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <map>
#include <new>

#include "os/isolation.hpp"
#include "saturating.hpp"
#include "tamrik/core/progress.hpp"

namespace tamrik {

namespace {

std::map<std::string, IsolatedWork, std::less<>>& works() {
    static std::map<std::string, IsolatedWork, std::less<>> known;
    return known;
}

std::map<std::string, IsolationLimits, std::less<>>& limits_for_tests() {
    static std::map<std::string, IsolationLimits, std::less<>> limits;
    return limits;
}

IsolatedWork find_work(std::string_view name) {
    const auto& known = works();
    const auto found = known.find(name);
    return found == known.end() ? nullptr : found->second;
}

// The child's exit codes: not 3, which abort() leaves on Windows, nor any a crash leaves.
constexpr int ANSWERED = 0;
constexpr int NO_ANSWER = 86;
constexpr int BROKEN = 87;  // the work threw, or what it made could not be sent

constexpr std::string_view ANSWER_MARK = "tamrik-answer\n";

enum class Frame : char {
    Piece = 'P',
    Progress = 'G',
    MoreTime = 'T',
    MoreMemory = 'M',
    Answer = 'A'
};
constexpr std::size_t FRAME_HEAD = 9;  // the kind and a 64-bit length, least significant first

// The one way out of the work while it runs (in a child, or in this process through a child
// runner); only set then.
const std::function<bool(std::string_view)>* CHILD_OUTPUT = nullptr;
// Whether this process is a child of run_isolated, whose own deadline and memory limit move on
// when its work asks for more.
bool IN_CHILD = false;
// What runs the works in place of child processes, when something set one.
std::atomic<os::ChildRunner> CHILD_RUNNER{nullptr};

bool send_frame(Frame kind, std::string_view bytes) {
    if (!CHILD_OUTPUT) return false;
    // The head and the bytes in one write, so that the caller is woken once for them.
    std::string frame(FRAME_HEAD, '\0');
    frame[0] = static_cast<char>(kind);
    std::uint64_t size = bytes.size();
    for (std::size_t i = 1; i < FRAME_HEAD; ++i, size >>= 8)
        frame[i] = static_cast<char>(size & 0xFF);
    frame += bytes;
    return (*CHILD_OUTPUT)(frame);
}

// Reads the frames as they come: pieces go to the receiver, progress to this thread's sink.
class FrameReader final : public os::ChildListener {
public:
    explicit FrameReader(const IsolatedReceive& receive) : receive_(receive) {}

    bool take(std::string_view bytes) override {
        if (broken_) return false;
        buffer_.append(bytes);
        if (!marked_) {
            const std::size_t n = std::min(buffer_.size(), ANSWER_MARK.size());
            if (std::string_view(buffer_).substr(0, n) != ANSWER_MARK.substr(0, n)) {
                return fail();
            }
            if (n < ANSWER_MARK.size()) return true;
            marked_ = true;
            at_ = ANSWER_MARK.size();
        }
        while (buffer_.size() - at_ >= FRAME_HEAD) {
            std::uint64_t size = 0;
            for (std::size_t i = FRAME_HEAD - 1; i >= 1; --i) {
                size = size << 8 | static_cast<unsigned char>(buffer_[at_ + i]);
            }
            if (buffer_.size() - at_ - FRAME_HEAD < size) break;
            const auto kind = static_cast<Frame>(buffer_[at_]);
            const std::string_view body = std::string_view(buffer_).substr(at_ + FRAME_HEAD, size);
            at_ += FRAME_HEAD + size;
            if (!handle(kind, body)) return false;
        }
        // What was read goes once it is most of what is held.
        if (at_ > buffer_.size() / 2) {
            buffer_.erase(0, at_);
            at_ = 0;
        }
        return true;
    }

    std::chrono::milliseconds more_time() const override { return more_; }
    std::uint64_t more_memory() const override { return more_memory_; }

    bool broken() const { return broken_; }
    // Whether the receiver wanted no more.
    bool refused() const { return refused_; }
    const std::optional<std::string>& answer() const { return answer_; }
    // Whether anything came after the answer, or a frame was cut short.
    bool unfinished() const { return buffer_.size() != at_ || !marked_; }

private:
    bool fail() {
        broken_ = true;
        return false;
    }

    bool handle(Frame kind, std::string_view body) {
        if (answer_) return fail();  // nothing comes after the answer
        switch (kind) {
            case Frame::Piece:
                if (!receive_ || receive_(body)) return true;
                refused_ = true;
                return false;
            case Frame::Progress: {
                float fraction = 0;
                if (body.size() != sizeof fraction) return fail();
                std::memcpy(&fraction, body.data(), sizeof fraction);
                report_progress(fraction);
                return true;
            }
            case Frame::MoreTime: {
                std::int64_t ms = 0;
                if (body.size() != sizeof ms) return fail();
                std::memcpy(&ms, body.data(), sizeof ms);
                if (ms > 0) more_ += std::chrono::milliseconds(ms);
                return true;
            }
            case Frame::MoreMemory: {
                std::uint64_t bytes = 0;
                if (body.size() != sizeof bytes) return fail();
                std::memcpy(&bytes, body.data(), sizeof bytes);
                more_memory_ = saturating_sum(more_memory_, bytes);
                return true;
            }
            case Frame::Answer:
                answer_ = std::string(body);
                return true;
        }
        return fail();
    }

    const IsolatedReceive& receive_;
    std::string buffer_;
    std::size_t at_ = 0;
    bool marked_ = false;
    bool broken_ = false;
    bool refused_ = false;
    std::optional<std::string> answer_;
    std::chrono::milliseconds more_{0};
    std::uint64_t more_memory_ = 0;
};

// An allocation that fails on a thread the work started ends the child there, where no handler
// of the work's own sees it: it is the memory limit all the same, and nothing is printed.
[[noreturn]] void end_child_on_terminate() {
    int code = BROKEN;
    if (const std::exception_ptr thrown = std::current_exception()) {
        try {
            std::rethrow_exception(thrown);
        } catch (const std::bad_alloc&) {
            code = os::OUT_OF_MEMORY_EXIT;
        } catch (...) {
        }
    }
    std::_Exit(code);
}

// The work's answer sent through CHILD_OUTPUT; the child's exit code. Nothing thrown gets out.
int answer_of(IsolatedWork work, std::string_view input) {
    try {
        const std::optional<std::string> answer = work(input);
        if (!answer) return NO_ANSWER;
        return send_frame(Frame::Answer, *answer) ? ANSWERED : BROKEN;
    } catch (const std::bad_alloc&) {
        return os::OUT_OF_MEMORY_EXIT;
    } catch (...) {
        return BROKEN;
    }
}

// What the child's exit code and output make of the run.
std::expected<std::string, IsolationEnd> end_of(const std::expected<int, IsolationEnd>& code,
                                                const FrameReader& reader) {
    // What is not a worker's output (another program's, or a child's cut short) is no answer.
    if (reader.broken()) return std::unexpected(IsolationEnd::Stopped);
    if (!code) return std::unexpected(code.error());
    if (*code == NO_ANSWER) return std::unexpected(IsolationEnd::Failed);
    if (*code == os::OUT_OF_MEMORY_EXIT) return std::unexpected(IsolationEnd::OutOfMemory);
    if (*code != ANSWERED || !reader.answer() || reader.unfinished()) {
        return std::unexpected(IsolationEnd::Stopped);
    }
    return *reader.answer();
}

}  // namespace

namespace os {

int answer_work(IsolatedWork work, std::string_view input,
                const std::function<bool(std::string_view)>& send) {
    if (!work) return NO_ANSWER;
    if (!send(ANSWER_MARK)) return BROKEN;
    const auto* outer = CHILD_OUTPUT;
    CHILD_OUTPUT = &send;
    const int code = answer_of(work, input);
    CHILD_OUTPUT = outer;
    return code;
}

void set_child_runner(ChildRunner runner) { CHILD_RUNNER = runner; }

int do_work(IsolatedWork work, std::string_view input,
            const std::function<bool(std::string_view)>& send) {
    IN_CHILD = true;
    // Whatever allocation fails in the child, on any thread and whoever would catch it, is the
    // memory limit: the child ends there, and the caller hears so.
    std::set_new_handler([] { std::_Exit(os::OUT_OF_MEMORY_EXIT); });
    std::set_terminate(end_child_on_terminate);
    // The work's progress goes to the caller, which reports it on its own thread.
    const auto progress = ProgressGuard::install([](float fraction) {
        send_frame(Frame::Progress,
                   std::string_view(reinterpret_cast<const char*>(&fraction), sizeof fraction));
    });
    return answer_work(work, input, send);
}

}  // namespace os

bool send_to_caller(std::string_view piece) { return send_frame(Frame::Piece, piece); }

bool in_own_child() { return IN_CHILD; }

void allow_more_time(std::chrono::milliseconds more) {
    if (!CHILD_OUTPUT || more.count() <= 0) return;
    const std::int64_t ms = more.count();
    if (send_frame(Frame::MoreTime,
                   std::string_view(reinterpret_cast<const char*>(&ms), sizeof ms)) &&
        IN_CHILD) {
        os::extend_own_deadline(more);
    }
}

void allow_more_memory(std::uint64_t more) {
    if (!CHILD_OUTPUT || more == 0) return;
    if (send_frame(Frame::MoreMemory,
                   std::string_view(reinterpret_cast<const char*>(&more), sizeof more)) &&
        IN_CHILD) {
        os::extend_own_memory(more);
    }
}

IsolatedWorkName::IsolatedWorkName(std::string_view name, IsolatedWork work) {
    works().insert_or_assign(std::string(name), work);
}

std::expected<std::string, IsolationEnd> run_isolated(std::string_view name, std::string_view input,
                                                      const IsolationLimits& limits,
                                                      const IsolatedReceive& receive,
                                                      IsolationLimits* granted) {
    const IsolatedWork work = find_work(name);
    if (!work) return std::unexpected(IsolationEnd::CannotStart);
    const auto& replaced = limits_for_tests();
    const auto instead = replaced.find(name);
    FrameReader reader(receive);
    const IsolationLimits& used = instead == replaced.end() ? limits : instead->second;
    const os::ChildRunner runner = CHILD_RUNNER.load();
    const auto code = (runner ? runner : os::run_in_child)(name, work, input, used, reader);
    if (granted) {
        *granted = {used.time + reader.more_time(),
                    saturating_sum(used.memory_bytes, reader.more_memory())};
    }
    return end_of(code, reader);
}

IsolationLimitsForTests::IsolationLimitsForTests(std::string_view name, IsolationLimits limits)
    : name_(name) {
    limits_for_tests().insert_or_assign(name_, limits);
}

IsolationLimitsForTests::~IsolationLimitsForTests() { limits_for_tests().erase(name_); }

std::optional<int> serve_isolated_work() {
    const auto name = os::child_work_name();
    if (!name) return std::nullopt;
    return os::serve_child(find_work(*name));
}

}  // namespace tamrik
