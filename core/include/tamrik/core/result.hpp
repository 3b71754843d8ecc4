#pragma once
// What an operation gives for one input: the path it wrote, or why it wrote nothing.

#include <expected>
#include <filesystem>
#include <string>
#include <system_error>

#include "tamrik/core/model.hpp"

namespace tamrik {

struct OpUnsupported {
    std::string kind;  // "HEIC", "PDF", "These", ...: put in front of " files can't ..."
    friend bool operator==(const OpUnsupported&, const OpUnsupported&) = default;
};
struct OpRead {
    std::filesystem::path path;
    std::string message;
    friend bool operator==(const OpRead&, const OpRead&) = default;
};
struct OpWrite {
    std::string message;
    friend bool operator==(const OpWrite&, const OpWrite&) = default;
};
struct OpArchive {
    std::string message;
    friend bool operator==(const OpArchive&, const OpArchive&) = default;
};
struct OpNotice {
    std::string sentence;  // shown to the user as it is
    friend bool operator==(const OpNotice&, const OpNotice&) = default;
};
// A failure of the file system. The code keeps its kind, so that the shell can word
// access-denied and disk-full failures its own way.
struct OpIo {
    std::error_code code;
    // The archive entry being written, when there is one: shown before the system's text.
    std::string entry = {};
    friend bool operator==(const OpIo&, const OpIo&) = default;
};

// Why one input produced nothing.
struct OpError : Choice<OpUnsupported, OpRead, OpWrite, OpArchive, OpNotice, OpIo> {
    using Unsupported = OpUnsupported;
    using Read = OpRead;
    using Write = OpWrite;
    using Archive = OpArchive;
    using Notice = OpNotice;
    using Io = OpIo;
    using Choice::Choice;

    // The text the user sees after the file's name.
    std::string display_text() const;
};

template <class T>
using OpResult = std::expected<T, OpError>;

// One entry of a batch's result.
struct FileResult {
    std::filesystem::path input;              // a copy of the dropped path
    OpResult<std::filesystem::path> outcome;  // a file, or a folder for several outputs
    // What the user should know of a success, such as what an extraction left out ("2 links
    // left out"); empty otherwise.
    std::string note = {};
};

// An operation that succeeds with something to tell leaves it here for its thread's batch
// runner, which takes it into the input's FileResult::note; an empty note leaves none.
void leave_note(std::string note);
// The note left on this thread since the last call, and none from then on.
std::string take_note();

}  // namespace tamrik
