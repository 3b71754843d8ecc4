/*
 * Builds the byte payloads for CF_HDROP and CF_UNICODETEXT, copies them into movable global memory
 * and hands them to the clipboard. A copy call opens the clipboard with a few retries, empties it
 * and then stores each format in turn. The clipboard owns a block only once SetClipboardData
 * accepts it; until then GlobalBlock frees it. After a successful open, the local Close object
 * closes the clipboard on every return path.
 */
#include "shell/clipboard.hpp"

#include <ole2.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

namespace tamrik::app {
namespace {

// Writes the value little-endian: 20 (0x14) becomes the bytes 14 00 00 00, the layout the
// DROPFILES fields need.
void put_u32(std::vector<std::byte>& out, std::uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8)
        out.push_back(static_cast<std::byte>((value >> shift) & 0xFF));
}

// Each wchar_t, 16 bits on Windows, goes out as two little-endian bytes, and a 0 unit closes the
// string.
void put_units(std::vector<std::byte>& out, std::wstring_view units) {
    for (wchar_t unit : units) {
        auto u = static_cast<std::uint16_t>(unit);
        out.push_back(static_cast<std::byte>(u & 0xFF));
        out.push_back(static_cast<std::byte>(u >> 8));
    }
    out.push_back(std::byte{0});
    out.push_back(std::byte{0});
}

// The five 32-bit DROPFILES fields written first take 5 × 4 = 20 bytes, so pFiles points just past
// them.
constexpr std::uint32_t DROP_HEADER_BYTES = 20;

// Opens the clipboard, empties it, lets `store` fill it and closes it again, whatever happened.
template <class Store>
AppResult<void> with_empty_clipboard(HWND owner, Store&& store) {
    bool open = false;
    // Another window may hold the clipboard, so the open is tried up to CLIPBOARD_OPEN_ATTEMPTS
    // times with CLIPBOARD_RETRY_MS of sleep after each failure. With 5 and 40 ms that is at most
    // 200 ms of waiting.
    for (int attempt = 0; attempt < CLIPBOARD_OPEN_ATTEMPTS && !open; ++attempt) {
        open = OpenClipboard(owner);
        if (!open) Sleep(CLIPBOARD_RETRY_MS);
    }
    if (!open)
        return std::unexpected(Error::text("clipboard busy").context(std::string(CLIPBOARD_BUSY)));
    // Declared only after a successful open, so CloseClipboard runs on each later return, an
    // EmptyClipboard failure included, and never for a clipboard left unopened.
    struct Close {
        ~Close() { CloseClipboard(); }
    } close;
    if (!EmptyClipboard()) return std::unexpected(Error::last("EmptyClipboard"));
    return store();
}

// Copies the bytes into a fresh block and places it under `format`; an allocation failure returns
// before the clipboard is touched.
AppResult<void> store(UINT format, std::span<const std::byte> bytes) {
    auto block = alloc_global(bytes);
    if (!block) return std::unexpected(std::move(block.error()));
    return set_clipboard_data(format, std::move(*block));
}

}  // namespace

std::vector<std::byte> file_list_block(std::span<const std::filesystem::path> paths) {
    std::vector<std::byte> out;
    put_u32(out, DROP_HEADER_BYTES);  // pFiles
    put_u32(out, 0);                  // pt.x
    put_u32(out, 0);                  // pt.y
    put_u32(out, 0);                  // fNC
    put_u32(out, 1);                  // fWide
    // The paths' own units, so that a name Windows holds with an unpaired surrogate still pastes.
    for (const auto& p : paths) put_units(out, p.native());
    // This second 0 unit, after the last path's own terminator, ends the list; with no paths the
    // list is this single unit.
    out.push_back(std::byte{0});
    out.push_back(std::byte{0});
    return out;
}

std::vector<std::byte> text_block(std::wstring_view text) {
    std::vector<std::byte> out;
    put_units(out, text);
    return out;
}

AppResult<GlobalBlock> alloc_global(std::span<const std::byte> bytes) {
    // The size is at least 1 byte, so an empty span still gets a block to lock and hand over.
    GlobalBlock block(GlobalAlloc(GMEM_MOVEABLE, std::max<std::size_t>(bytes.size(), 1)));
    if (!block.get()) return std::unexpected(Error::last("GlobalAlloc"));
    void* memory = GlobalLock(block.get());
    // On this return the GlobalBlock destructor frees the block.
    if (!memory) return std::unexpected(Error::text("GlobalLock failed"));
    if (!bytes.empty()) std::memcpy(memory, bytes.data(), bytes.size());
    GlobalUnlock(block.get());
    return block;
}

AppResult<void> set_clipboard_data(UINT format, GlobalBlock block) {
    // On success the clipboard holds the memory, so release() keeps the destructor from freeing
    // it.
    if (SetClipboardData(format, block.get())) {
        block.release();
        return {};
    }
    // Captured at once, so the code recorded is the one SetClipboardData left.
    Error error = Error::last("SetClipboardData");
    return std::unexpected(std::move(error));  // the block is freed on the way out
}

AppResult<void> copy_files_to_clipboard(HWND owner, std::span<const std::byte> file_list,
                                        UINT drop_effect_format) {
    // Files go in first under CF_HDROP, and the drop-effect value follows only if that store
    // succeeded. A failure of either leaves the clipboard already emptied.
    return with_empty_clipboard(owner, [&]() -> AppResult<void> {
        if (auto stored = store(CF_HDROP, file_list); !stored) return stored;
        std::vector<std::byte> copy;
        // A single 32-bit little-endian DROPEFFECT_COPY value.
        put_u32(copy, DROPEFFECT_COPY);
        return store(drop_effect_format, copy);
    });
}

AppResult<void> copy_text_to_clipboard(HWND owner, std::span<const std::byte> text) {
    return with_empty_clipboard(owner, [&] { return store(CF_UNICODETEXT, text); });
}

}  // namespace tamrik::app
