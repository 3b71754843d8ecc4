#pragma once
// The wheel window's OLE drop target. Its state is the wheel's (WHEEL); the object has only its
// reference count.

#include <ole2.h>

#include <atomic>
#include <filesystem>
#include <vector>

namespace tamrik::app {

inline constexpr std::size_t MAX_DROPPED_PATHS = 500;

// The CF_HDROP paths of a data object, at most 500, in its order; empty without them.
std::vector<std::filesystem::path> dropped_files(IDataObject* data);

// Copy when the point is on a card and the source allows copying, else nothing.
DWORD drop_effect(bool on_card, DWORD allowed);

class WheelDropTarget final : public IDropTarget {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;
    HRESULT STDMETHODCALLTYPE DragEnter(IDataObject* data, DWORD keys, POINTL point,
                                        DWORD* effect) override;
    HRESULT STDMETHODCALLTYPE DragOver(DWORD keys, POINTL point, DWORD* effect) override;
    HRESULT STDMETHODCALLTYPE DragLeave() override;
    HRESULT STDMETHODCALLTYPE Drop(IDataObject* data, DWORD keys, POINTL point,
                                   DWORD* effect) override;

private:
    std::atomic<ULONG> refs_{1};
};

}  // namespace tamrik::app
