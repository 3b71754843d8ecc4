#pragma once
// Texts that describe actions and selections to the user: job titles, card hover texts, the
// wheel's title for the dragged files, and what the file actions copy or open.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>

#include "tamrik/core/model.hpp"

namespace tamrik {

// The label of a running job: "Converting to PNG", "Zipping", ...
std::string progress_title(const Action& action);

// The hover text of a card: "Convert to PNG", "JPG at 70% quality", ...
std::string card_description(const Action& action);
std::string card_description(const Card& card);

// A turn in tenths of a degree: "1.5° right", "90° left", "0° right".
std::string rotation_label(std::int32_t tenths);

// The wheel's title for the dragged paths: "" for none; "Folder", the upper-cased extension
// ("JPEG") or "File" for one; "{n} items" for several. Asks the file system about folders.
std::string selection_title(std::span<const std::filesystem::path> paths);

// What "Copy path" puts on the clipboard: one path as it is; several one per line ("\r\n"),
// those holding a space in double quotes.
std::string copy_path_text(std::span<const std::filesystem::path> paths);

// Where "Terminal" opens: the first path when it is a folder, else its parent, if any.
std::optional<std::filesystem::path> folder_of(std::span<const std::filesystem::path> paths);

// A duration for the user: "m:ss" below an hour, else "h:mm:ss"; fractions of a second are
// dropped, never rounded.
std::string format_duration(std::uint64_t ms);

}  // namespace tamrik
