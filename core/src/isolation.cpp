// The works known by name, and the way into and out of their child processes.

#include "tamrik/core/isolation.hpp"

#include <map>

#include "os/isolation.hpp"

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
constexpr int BROKEN = 87;  // the work threw, or its answer could not be sent

constexpr std::string_view ANSWER_MARK = "tamrik-answer\n";

}  // namespace

namespace os {

int do_work(IsolatedWork work, std::string_view input,
            const std::function<bool(std::string_view)>& send) {
    if (!work) return NO_ANSWER;
    try {
        const std::optional<std::string> answer = work(input);
        if (!answer) return NO_ANSWER;
        return send(ANSWER_MARK) && send(*answer) ? ANSWERED : BROKEN;
    } catch (...) {
        return BROKEN;
    }
}

std::expected<std::string, IsolationEnd> child_outcome(int code, std::string_view sent) {
    if (code == NO_ANSWER) return std::unexpected(IsolationEnd::Failed);
    if (code != ANSWERED || sent.substr(0, ANSWER_MARK.size()) != ANSWER_MARK) {
        return std::unexpected(IsolationEnd::Stopped);
    }
    return std::string(sent.substr(ANSWER_MARK.size()));
}

}  // namespace os

IsolatedWorkName::IsolatedWorkName(std::string_view name, IsolatedWork work) {
    works().insert_or_assign(std::string(name), work);
}

std::expected<std::string, IsolationEnd> run_isolated(std::string_view name, std::string_view input,
                                                      const IsolationLimits& limits) {
    const IsolatedWork work = find_work(name);
    if (!work) return std::unexpected(IsolationEnd::CannotStart);
    const auto& replaced = limits_for_tests();
    const auto instead = replaced.find(name);
    return os::run_in_child(name, work, input,
                            instead == replaced.end() ? limits : instead->second);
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
