#include "shell/drop_target.hpp"

namespace tamrik::app {

HRESULT WheelDropTarget::QueryInterface(REFIID iid, void** out) {
    if (iid == IID_IUnknown || iid == IID_IDropTarget) {
        *out = static_cast<IDropTarget*>(this);
        AddRef();
        return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
}

ULONG WheelDropTarget::AddRef() { return ++refs_; }

ULONG WheelDropTarget::Release() {
    ULONG n = --refs_;
    if (n == 0) delete this;
    return n;
}

HRESULT WheelDropTarget::DragEnter(IDataObject*, DWORD, POINTL, DWORD* effect) {
    *effect = DROPEFFECT_NONE;
    return S_OK;
}

HRESULT WheelDropTarget::DragOver(DWORD, POINTL, DWORD* effect) {
    *effect = DROPEFFECT_NONE;
    return S_OK;
}

HRESULT WheelDropTarget::DragLeave() { return S_OK; }

HRESULT WheelDropTarget::Drop(IDataObject*, DWORD, POINTL, DWORD* effect) {
    *effect = DROPEFFECT_NONE;
    return S_OK;
}

}  // namespace tamrik::app
