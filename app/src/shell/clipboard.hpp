#pragma once
// Putting a file list or a text on the clipboard, replacing all it held. Only the UI thread
// calls these, with the wheel window as the clipboard's owner.

#include <windows.h>

#include <cstddef>
#include <filesystem>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "shell/error.hpp"

namespace tamrik::app {

// The CF_HDROP payload: a DROPFILES header (paths at offset 20, wide) and each path as UTF-16
// with a 0 unit, in order, then one more 0 unit.
std::vector<std::byte> file_list_block(std::span<const std::filesystem::path> paths);

// The text as UTF-16 with one closing 0 unit, for CF_UNICODETEXT.
std::vector<std::byte> text_block(std::wstring_view text);

// A movable global memory block, freed when it goes unless the clipboard took it.
class GlobalBlock {
public:
    explicit GlobalBlock(HGLOBAL handle) : handle_(handle) {}
    GlobalBlock(GlobalBlock&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}
    GlobalBlock& operator=(GlobalBlock other) noexcept {
        std::swap(handle_, other.handle_);
        return *this;
    }
    ~GlobalBlock() {
        if (handle_) GlobalFree(handle_);
    }
    HGLOBAL get() const { return handle_; }
    HGLOBAL release() { return std::exchange(handle_, nullptr); }

private:
    HGLOBAL handle_ = nullptr;
};

// A copy of the bytes in a block of their length, but at least 1 byte.
AppResult<GlobalBlock> alloc_global(std::span<const std::byte> bytes);

// Hands the block to the clipboard, which owns it from then on; on failure it is freed here.
AppResult<void> set_clipboard_data(UINT format, GlobalBlock block);

inline constexpr std::string_view CLIPBOARD_BUSY = "another app is using the clipboard; try again";
inline constexpr int CLIPBOARD_OPEN_ATTEMPTS = 5;
inline constexpr DWORD CLIPBOARD_RETRY_MS = 40;

// The file list, with the value 1 (DROPEFFECT_COPY) under `drop_effect_format`, so that a
// paste copies the files rather than moving them.
AppResult<void> copy_files_to_clipboard(HWND owner, std::span<const std::byte> file_list,
                                        UINT drop_effect_format);

// A text block as CF_UNICODETEXT.
AppResult<void> copy_text_to_clipboard(HWND owner, std::span<const std::byte> text);

}  // namespace tamrik::app
