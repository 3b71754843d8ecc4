/*
 * Implements the wheel window's OLE drop target. DragEnter reads the dragged file list into the
 * shared wheel state and redraws. DragOver answers copy or nothing for the card under the pointer,
 * and DragLeave returns a visible wheel to its Shown phase. Drop hides the wheel and passes the
 * chosen card's action on: file and custom actions are posted to the wheel window as new records,
 * and any other action starts a job. Each callback reaches the state only through WHEEL.with;
 * where its result is checked and the lambda did not run, the effect is set to none.
 */
#include "shell/drop_target.hpp"

#include <fmt/format.h>
#include <shellapi.h>

#include "shell/jobs.hpp"
#include "shell/log.hpp"
#include "shell/messages.hpp"
#include "shell/requests.hpp"
#include "shell/wheel_scene.hpp"
#include "shell/wheel_window.hpp"
#include "tamrik/core/path_text.hpp"

namespace tamrik::app {
namespace {

// OLE passes the effect by pointer; a null one is skipped rather than written.
void report(DWORD* effect, DWORD value) {
    if (effect) *effect = value;
}

// Joins the filenames with ", " for the log. Paths with no filename part, such as a drive root,
// are left out.
std::string names_of(const std::vector<std::filesystem::path>& paths) {
    std::string out;
    for (const auto& p : paths) {
        if (!p.has_filename()) continue;
        if (!out.empty()) out += ", ";
        out += display_text(p.filename());
    }
    return out;
}

// Two cards labelled Copy and Zip give ["Copy", "Zip"].
std::string labels_of(const std::vector<Card>& cards) {
    std::string out = "[";
    for (std::size_t i = 0; i < cards.size(); ++i) {
        if (i) out += ", ";
        out += fmt::format("\"{}\"", cards[i].label);
    }
    return out + "]";
}

}  // namespace

std::vector<std::filesystem::path> dropped_files(IDataObject* data) {
    std::vector<std::filesystem::path> paths;
    if (!data) return paths;
    FORMATETC format{CF_HDROP, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
    STGMEDIUM medium{};
    // Without CF_HDROP in global memory, as in a text drag, the list stays empty.
    if (FAILED(data->GetData(&format, &medium))) return paths;
    auto drop = static_cast<HDROP>(medium.hGlobal);
    // The index 0xFFFFFFFF asks for the count of files rather than a name.
    UINT n = DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0);
    n = std::min<UINT>(n, MAX_DROPPED_PATHS);
    for (UINT i = 0; i < n; ++i) {
        // The first call gives the name's length without its terminator. The buffer gets one more
        // unit so the terminator fits, and is then cut back to the count actually copied.
        UINT length = DragQueryFileW(drop, i, nullptr, 0);
        std::wstring name(length + 1, L'\0');
        UINT copied = DragQueryFileW(drop, i, name.data(), length + 1);
        // A name that cannot be read is skipped rather than stored as an empty path.
        if (copied == 0) continue;
        name.resize(copied);
        paths.emplace_back(std::move(name));
    }
    // Releases the medium that GetData filled; no return lies between the successful GetData and
    // this call.
    ReleaseStgMedium(&medium);
    return paths;
}

DWORD drop_effect(bool on_card, DWORD allowed) {
    // With on_card true and allowed DROPEFFECT_COPY | DROPEFFECT_MOVE (1 | 2 = 3), the result is
    // 1; a source that allows only move gets 0.
    return on_card ? (allowed & DROPEFFECT_COPY) : DROPEFFECT_NONE;
}

HRESULT WheelDropTarget::QueryInterface(REFIID iid, void** out) {
    // Only IUnknown and IDropTarget are answered, and the pointer handed out carries its own
    // reference.
    if (iid == IID_IUnknown || iid == IID_IDropTarget) {
        *out = static_cast<IDropTarget*>(this);
        AddRef();
        return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
}

ULONG WheelDropTarget::AddRef() { return ++refs_; }

// refs_ starts at 1 for the creator. The object deletes itself when the count reaches 0, so
// nothing may touch it after a Release that returns 0.
ULONG WheelDropTarget::Release() {
    ULONG n = --refs_;
    if (n == 0) delete this;
    return n;
}

HRESULT WheelDropTarget::DragEnter(IDataObject* data, DWORD, POINTL point, DWORD* effect) {
    // The data object is queried before WHEEL.with, so its GetData call is not made inside the
    // wheel callback.
    auto paths = dropped_files(data);
    // On entry *effect holds the effects the source allows; every path below overwrites it with
    // the answer.
    DWORD allowed = effect ? *effect : 0;
    bool handled = WHEEL.with([&](WheelState& s) {
        // A hidden wheel refuses the drag and leaves its state alone.
        if (s.phase == WheelPhase::Hidden) {
            report(effect, DROPEFFECT_NONE);
            return;
        }
        // Cancels any pending TIMER_RELEASE on the wheel window before the drag takes over.
        KillTimer(s.hwnd, TIMER_RELEASE);
        s.drag_entered = true;
        log(fmt::format("drag entered with {} file(s): {}", paths.size(), names_of(paths)));
        set_files(s, std::move(paths));
        // Logged after set_files, so the options shown are the cards as they stand with these
        // files.
        log(fmt::format("options: {}", labels_of(s.cards)));
        redraw_wheel(s);
        report(effect, drop_effect(hover_at(s, point.x, point.y), allowed));
    });
    // handled is false only when the lambda never ran, so nothing else has set the effect.
    if (!handled) report(effect, DROPEFFECT_NONE);
    return S_OK;
}

HRESULT WheelDropTarget::DragOver(DWORD, POINTL point, DWORD* effect) {
    DWORD allowed = effect ? *effect : 0;
    bool handled = WHEEL.with([&](WheelState& s) {
        report(effect, drop_effect(hover_at(s, point.x, point.y), allowed));
    });
    if (!handled) report(effect, DROPEFFECT_NONE);
    return S_OK;
}

HRESULT WheelDropTarget::DragLeave() {
    WHEEL.with([](WheelState& s) {
        if (s.phase == WheelPhase::Hidden) return;
        // Any visible phase, the drag's included, goes back to Shown; a hidden wheel stays hidden.
        s.phase = WheelPhase::Shown;
        redraw_wheel(s);
    });
    return S_OK;
}

HRESULT WheelDropTarget::Drop(IDataObject* data, DWORD, POINTL point, DWORD* effect) {
    auto dropped = dropped_files(data);
    DWORD allowed = effect ? *effect : 0;
    DWORD result = DROPEFFECT_NONE;
    WHEEL.with([&](WheelState& s) {
        std::optional<Action> action;
        // A card is looked up only on a visible wheel that has cards. The screen point is made
        // relative to the wheel's origin (s.x, s.y).
        if (s.phase != WheelPhase::Hidden && !s.cards.empty()) {
            auto card = card_at(s.geometry, static_cast<double>(point.x) - s.x,
                                static_cast<double>(point.y) - s.y);
            // An index past the card list counts as no card.
            if (card && *card < s.cards.size()) action = s.cards[*card].action;
        }
        log(fmt::format("drop at ({}, {}): {}", point.x, point.y, log_form(action)));
        std::vector<std::filesystem::path> paths = std::move(dropped);
        // A drop that brought no readable paths falls back to the files kept since DragEnter,
        // provided the wheel was still up.
        if (paths.empty() && s.phase != WheelPhase::Hidden) paths = s.files;
        // Held in a local for the posts below, which come after hide_wheel.
        HWND wheel = s.hwnd;
        // Every drop hides the wheel, whether or not an action follows.
        hide_wheel(s);
        if (!action || paths.empty()) return;
        if (const auto* file = action->get_if<Action::File>()) {
            // The request travels to the wheel window as a posted message; the source is told copy
            // only when post_record reports success.
            if (post_record(wheel, WM_FILE_ACTION,
                            new FileActionRequest{file->action, std::move(paths)}))
                result = DROPEFFECT_COPY;
        } else if (const auto* custom = action->get_if<Action::Custom>()) {
            if (post_record(wheel, WM_OPEN_CUSTOM,
                            new CustomRequest{custom->tool, std::move(paths)}))
                result = DROPEFFECT_COPY;
        } else {
            // Any other action kind goes to spawn_job with the wheel window's handle and counts as
            // a copy at once.
            spawn_job(wheel, std::move(paths), std::move(*action));
            result = DROPEFFECT_COPY;
        }
    });
    // The source learns of a copy only when it allows one.
    report(effect, result & allowed);
    return S_OK;
}

}  // namespace tamrik::app
