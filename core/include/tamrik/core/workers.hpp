#pragma once
// Work on the rows of a picture shared among the machine's cores: each worker takes the next
// band of rows until none is left. Workers share nothing but what the caller gives them to read;
// a band's result never depends on which worker made it, nor on how many there are.

#include <cstdint>
#include <functional>
#include <thread>

namespace tamrik {

// How many workers at most run at once: the machine's cores, or fewer once limited (1 runs
// everything on the calling thread). 0 lifts the limit.
void limit_workers(unsigned count);
unsigned worker_count();

// Calls `band(first, end)` for bands of rows that together cover 0..rows-1 exactly once, on up
// to worker_count() threads, the calling one among them. `cost_per_row` (about the operations a
// row takes) keeps small work on the calling thread alone, where a thread would cost more than
// it saves. A worker that the system cannot start (memory or address space short) only means
// fewer workers: the threads that did start and the calling one share the bands.
void for_each_band(std::uint32_t rows, std::uint64_t cost_per_row,
                   const std::function<void(std::uint32_t first, std::uint32_t end)>& band);

// Makes the pieces 0..count-1 of one output, such as the bands of a compressed file: make(i)
// runs on the workers, a round of `slots` pieces at a time, and after each round emit(i) takes
// that round's pieces in order on the calling thread. Piece i may live in the caller's slot
// i % slots, which the next round then reuses, so only one round waits in memory; what is
// emitted never depends on how many workers there are. An emit that returns false stops the
// rest, and so does the result.
bool make_in_order(std::uint32_t count, std::uint32_t slots, std::uint64_t cost_per_piece,
                   const std::function<void(std::uint32_t piece)>& make,
                   const std::function<bool(std::uint32_t piece)>& emit);

// A thread of its own for `work`, started as the workers start theirs: it throws what
// std::thread's constructor throws (std::system_error, or std::bad_alloc where the thread's
// record can't be allocated), and fails while a FailingWorkerStarts says so.
std::thread start_worker(const std::function<void()>& work);

// How a worker start fails: the system refuses the thread (std::system_error), or memory for
// its state runs out (std::bad_alloc).
enum class StartFailure : std::uint8_t { Refused, OutOfMemory };

// For tests: while it lives, the `nth` worker start from now on (1 for the very next one) and
// every start after it fail as `how` says.
class [[nodiscard]] FailingWorkerStarts {
public:
    explicit FailingWorkerStarts(unsigned nth, StartFailure how = StartFailure::Refused);
    ~FailingWorkerStarts();
    FailingWorkerStarts(const FailingWorkerStarts&) = delete;
    FailingWorkerStarts& operator=(const FailingWorkerStarts&) = delete;
};

// For tests: while it lives, the `nth` band from now on (1 for the very next one) and every band
// after it run out of memory before they start, as a band whose buffers the system refuses:
// they throw std::bad_alloc.
class [[nodiscard]] BandsOutOfMemory {
public:
    explicit BandsOutOfMemory(unsigned nth);
    ~BandsOutOfMemory();
    BandsOutOfMemory(const BandsOutOfMemory&) = delete;
    BandsOutOfMemory& operator=(const BandsOutOfMemory&) = delete;
};

}  // namespace tamrik
