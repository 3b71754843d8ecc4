#include "archive/reader_error.hpp"

#include <deque>
#include <mutex>
#include <string>
#include <unordered_map>

namespace tamrik {

namespace {

// An error code carries a number, not a text, so each distinct text gets a number of its own.
// Failures are rare and their texts few, so the table stays small.
class ReaderCategory final : public std::error_category {
public:
    const char* name() const noexcept override { return "archive reader"; }

    std::string message(int value) const override {
        const std::lock_guard lock(mutex_);
        const auto index = static_cast<std::size_t>(value) - 1;
        return index < texts_.size() ? texts_[index] : std::string("the archive can't be read");
    }

    int number_of(std::string_view text) const {
        const std::lock_guard lock(mutex_);
        const auto [at, added] = numbers_.try_emplace(std::string(text), 0);
        if (added) {
            texts_.emplace_back(text);
            at->second = static_cast<int>(texts_.size());  // from 1: 0 means no error
        }
        return at->second;
    }

private:
    mutable std::mutex mutex_;
    mutable std::deque<std::string> texts_;
    mutable std::unordered_map<std::string, int> numbers_;
};

const ReaderCategory& reader_category() {
    static const ReaderCategory category;
    return category;
}

}  // namespace

std::error_code reader_error(std::string_view text) {
    const auto& category = reader_category();
    return {category.number_of(text), category};
}

bool is_reader_error(const std::error_code& code) { return code.category() == reader_category(); }

}  // namespace tamrik
