#pragma once
// What every fuzz target shares: a scratch folder of the process's own, a file made from the
// input, and checks that stop the process loudly so that the fuzzer (or the replay) reports the
// input as a finding.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tamrik::fuzz {

// Prints "property failed: {what}" with the detail and aborts.
[[noreturn]] void fail(std::string_view what, std::string_view detail = {});

inline void check(bool holds, std::string_view what, std::string_view detail = {}) {
    if (!holds) fail(what, detail);
}

// An empty folder for one input, made afresh (and emptied) on every call; it lives under the
// process's own scratch folder, which goes when the process ends normally.
const std::filesystem::path& fresh_folder();

// Writes `bytes` to `name` in `folder` and returns the path.
std::filesystem::path write_file(const std::filesystem::path& folder, std::string_view name,
                                 std::span<const std::uint8_t> bytes);

std::vector<std::uint8_t> read_file(const std::filesystem::path& path);

// The names in `folder`, sorted (not recursive).
std::vector<std::string> names_in(const std::filesystem::path& folder);

// Path as UTF-8, for messages.
std::string text(const std::filesystem::path& path);

// While one lives, every run_isolated of the process runs its work on the calling thread, in
// this process, with everything the work sends handled as a child's would be, so that the
// fuzzer's coverage sees the work and its own bounds of time and memory hold it; the limits
// asked for are not applied. One at a time.
class IsolationInThisProcess {
public:
    IsolationInThisProcess();
    IsolationInThisProcess(const IsolationInThisProcess&) = delete;
    IsolationInThisProcess& operator=(const IsolationInThisProcess&) = delete;
    ~IsolationInThisProcess();
};

}  // namespace tamrik::fuzz
