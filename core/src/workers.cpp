#include "tamrik/core/workers.hpp"

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

namespace tamrik {
namespace {

std::atomic<unsigned> limit{0};
// While a test makes starts fail: from which start on (0 while none fails), and how many so far.
std::atomic<unsigned> failing_from{0};
std::atomic<unsigned> starts{0};
std::atomic<StartFailure> failing_how{StartFailure::Refused};
// The same for bands that run out of memory.
std::atomic<unsigned> bands_failing_from{0};
std::atomic<unsigned> bands_run{0};

// Below this much work in all a second thread does not pay for itself.
constexpr std::uint64_t MIN_WORK_FOR_THREADS = 1u << 21;
// Bands a worker takes at a time, so that a worker slowed by the machine's other load leaves
// the rest to the others.
constexpr std::uint32_t BANDS_PER_WORKER = 4;

// The workers that started, joined however the caller leaves.
struct Started {
    std::vector<std::thread> threads;
    ~Started() {
        for (std::thread& t : threads) t.join();
    }
};

// Runs one band, unless a test makes it run out of memory first.
void run_band(const std::function<void(std::uint32_t, std::uint32_t)>& band, std::uint32_t first,
              std::uint32_t end) {
    if (bands_failing_from.load() != 0 && bands_run.fetch_add(1) + 1 >= bands_failing_from.load()) {
        throw std::bad_alloc();
    }
    band(first, end);
}

}  // namespace

std::thread start_worker(const std::function<void()>& work) {
    if (failing_from.load() != 0 && starts.fetch_add(1) + 1 >= failing_from.load()) {
        if (failing_how.load() == StartFailure::OutOfMemory) throw std::bad_alloc();
        throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
    }
    return std::thread(work);
}

FailingWorkerStarts::FailingWorkerStarts(unsigned nth, StartFailure how) {
    starts.store(0);
    failing_how.store(how);
    failing_from.store(std::max(1u, nth));
}
FailingWorkerStarts::~FailingWorkerStarts() { failing_from.store(0); }

BandsOutOfMemory::BandsOutOfMemory(unsigned nth) {
    bands_run.store(0);
    bands_failing_from.store(std::max(1u, nth));
}
BandsOutOfMemory::~BandsOutOfMemory() { bands_failing_from.store(0); }

void limit_workers(unsigned count) { limit.store(count); }

unsigned worker_count() {
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    const unsigned cap = limit.load();
    return cap == 0 ? cores : std::min(cap, cores);
}

void for_each_band(std::uint32_t rows, std::uint64_t cost_per_row,
                   const std::function<void(std::uint32_t first, std::uint32_t end)>& band) {
    if (rows == 0) return;
    const std::uint64_t work = std::uint64_t{rows} * std::max<std::uint64_t>(cost_per_row, 1);
    const auto workers = static_cast<unsigned>(std::min<std::uint64_t>(
        {worker_count(), rows, std::max<std::uint64_t>(1, work / MIN_WORK_FOR_THREADS)}));
    if (workers <= 1) {
        run_band(band, 0, rows);
        return;
    }
    const std::uint32_t bands = workers * BANDS_PER_WORKER;
    const std::uint32_t step = std::max<std::uint32_t>(1, (rows + bands - 1) / bands);
    std::atomic<std::uint32_t> next{0};
    // A band that throws stops the work; the first failure reaches the caller once all have
    // stopped.
    std::mutex failed_lock;
    std::exception_ptr failed;
    auto work_off = [&] {
        try {
            for (;;) {
                const std::uint32_t first = next.fetch_add(step);
                if (first >= rows) return;
                run_band(band, first, std::min(rows, first + step));
            }
        } catch (...) {
            next.store(rows);
            const std::lock_guard hold(failed_lock);
            if (!failed) failed = std::current_exception();
        }
    };
    {
        Started started;
        // A worker that cannot start (the system short of memory or threads) leaves its share
        // to the others; the bands come out the same whoever makes them.
        try {
            started.threads.reserve(workers - 1);
            for (unsigned i = 1; i < workers; ++i)
                started.threads.push_back(start_worker(work_off));
        } catch (...) {
        }
        work_off();
    }
    if (failed) std::rethrow_exception(failed);
}

bool make_in_order(std::uint32_t count, std::uint32_t slots, std::uint64_t cost_per_piece,
                   const std::function<void(std::uint32_t piece)>& make,
                   const std::function<bool(std::uint32_t piece)>& emit) {
    const std::uint32_t per_round = std::max(1u, slots);
    for (std::uint32_t round = 0; round < count; round += per_round) {
        const std::uint32_t end = std::min(count, round + per_round);
        for_each_band(end - round, cost_per_piece, [&](std::uint32_t first, std::uint32_t last) {
            for (std::uint32_t i = first; i < last; ++i) make(round + i);
        });
        for (std::uint32_t i = round; i < end; ++i) {
            if (!emit(i)) return false;
        }
    }
    return true;
}

}  // namespace tamrik
