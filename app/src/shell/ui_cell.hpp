#pragma once
// A UI-thread cell: a value that one handler at a time may hold. A message delivered while a
// handler holds it (a re-entrant message during a synchronous Windows call) finds it in use.

#include <optional>
#include <utility>

namespace tamrik::app {

template <class T>
class UiCell {
public:
    void fill(T value) { value_ = std::move(value); }
    bool free_and_filled() const { return value_ && !in_use_; }

    // Takes the value out and leaves the cell empty; none when it is empty or in use.
    std::optional<T> take() {
        if (in_use_) return std::nullopt;
        return std::exchange(value_, std::nullopt);
    }

    // Runs f on the value; false, without running it, when the cell is empty or in use.
    template <class F>
    bool with(F&& f) {
        if (!free_and_filled()) return false;
        in_use_ = true;
        struct Release {
            bool& flag;
            ~Release() { flag = false; }
        } release{in_use_};
        std::forward<F>(f)(*value_);
        return true;
    }

private:
    std::optional<T> value_;
    bool in_use_ = false;
};

}  // namespace tamrik::app
