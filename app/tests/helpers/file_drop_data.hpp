/*
 * Serves a fixed list of file paths to a drop target through IDataObject, handing them out only as
 * a CF_HDROP block in global memory. GetData builds a fresh DROPFILES block on each call, after
 * QueryGetData has accepted the request, and EnumFormatEtc lists that one format. The remaining
 * data-object methods return not-implemented or advise-not-supported codes. The reference count
 * only counts, so the owner's scope, not Release, ends the object.
 */
#pragma once
// A data object that carries a list of files as CF_HDROP, the way File Explorer hands dragged
// files to a drop target. It lives on its owner's stack: releasing it never deletes it.

#include <ole2.h>
#include <shlobj.h>
#include <windows.h>

#include <atomic>
#include <cstring>
#include <string>
#include <vector>

namespace tamrik::testing {

class FileDropData final : public IDataObject {
public:
    // Without `offers_files` it is a data object of another kind, with no CF_HDROP at all.
    explicit FileDropData(std::vector<std::wstring> files, bool offers_files = true)
        : files_(std::move(files)), offers_files_(offers_files) {}
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        if (iid == IID_IUnknown || iid == IID_IDataObject) {
            *out = static_cast<IDataObject*>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
    // Reaching zero deletes nothing; the count starts at 1 for the owner, so balanced AddRef and
    // Release calls leave it at 1.
    ULONG STDMETHODCALLTYPE Release() override { return --refs_; }  // lives on its owner's stack
    HRESULT STDMETHODCALLTYPE GetData(FORMATETC* format, STGMEDIUM* medium) override {
        if (QueryGetData(format) != S_OK) return DV_E_FORMATETC;
        // One wide unit per character plus each name's terminator, and one more for the empty name
        // that ends the list: for L"a.png" and L"b", 1 + 6 + 2 = 9 units after the header.
        std::size_t units = 1;
        for (const auto& f : files_) units += f.size() + 1;
        // GHND gives movable, zero-filled memory, so the header's pt and fNC fields start at zero
        // without being set.
        HGLOBAL memory = GlobalAlloc(GHND, sizeof(DROPFILES) + units * sizeof(wchar_t));
        if (!memory) return E_OUTOFMEMORY;
        auto* drop = static_cast<DROPFILES*>(GlobalLock(memory));
        // pFiles is the offset of the first name from the start of the block; the names follow the
        // header directly.
        drop->pFiles = sizeof(DROPFILES);
        drop->fWide = TRUE;
        auto* names = reinterpret_cast<wchar_t*>(drop + 1);
        for (const auto& f : files_) {
            std::memcpy(names, f.c_str(), (f.size() + 1) * sizeof(wchar_t));
            names += f.size() + 1;
        }
        *names = L'\0';
        GlobalUnlock(memory);
        medium->tymed = TYMED_HGLOBAL;
        medium->hGlobal = memory;
        // With no release object, the receiver frees the memory itself through ReleaseStgMedium.
        medium->pUnkForRelease = nullptr;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetDataHere(FORMATETC*, STGMEDIUM*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE QueryGetData(FORMATETC* f) override {
        // Only a request for CF_HDROP, in global memory, for the content aspect is accepted, and
        // none at all when files are not offered.
        return offers_files_ && f && f->cfFormat == CF_HDROP && (f->tymed & TYMED_HGLOBAL) &&
                       f->dwAspect == DVASPECT_CONTENT
                   ? S_OK
                   : DV_E_FORMATETC;
    }
    HRESULT STDMETHODCALLTYPE GetCanonicalFormatEtc(FORMATETC*, FORMATETC* out) override {
        out->ptd = nullptr;
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE SetData(FORMATETC*, STGMEDIUM*, BOOL) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE EnumFormatEtc(DWORD direction, IEnumFORMATETC** out) override {
        if (direction != DATADIR_GET) return E_NOTIMPL;
        FORMATETC f = {CF_HDROP, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
        return SHCreateStdEnumFmtEtc(1, &f, out);
    }
    HRESULT STDMETHODCALLTYPE DAdvise(FORMATETC*, DWORD, IAdviseSink*, DWORD*) override {
        return OLE_E_ADVISENOTSUPPORTED;
    }
    HRESULT STDMETHODCALLTYPE DUnadvise(DWORD) override { return OLE_E_ADVISENOTSUPPORTED; }
    HRESULT STDMETHODCALLTYPE EnumDAdvise(IEnumSTATDATA**) override {
        return OLE_E_ADVISENOTSUPPORTED;
    }

private:
    std::vector<std::wstring> files_;
    bool offers_files_;
    std::atomic<ULONG> refs_{1};
};

}  // namespace tamrik::testing
