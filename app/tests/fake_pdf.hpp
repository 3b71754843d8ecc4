#pragma once
// A PDF renderer of the tests' own: documents of given page sizes whose pages draw PNGs of the
// size asked, the page's index in their red channel.

#include <algorithm>

#include "fake_winrt.hpp"

namespace tamrik::app::fakes {

constexpr GUID PNG_ENCODER = {
    0x27949969, 0x876a, 0x41d7, {0x94, 0x47, 0x56, 0x8f, 0x6a, 0x35, 0xa4, 0xdc}};

class RenderOptions final : public IPdfPageRenderOptions {
public:
    RenderOptions() {
        core_.faces.push_back(
            {__uuidof(IPdfPageRenderOptions), static_cast<IPdfPageRenderOptions*>(this)});
    }
    TAMRIK_FAKE_COM(IPdfPageRenderOptions)
    HRESULT STDMETHODCALLTYPE put_DestinationWidth(UINT32 v) override {
        width = v;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_DestinationHeight(UINT32 v) override {
        height = v;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_BackgroundColor(WinColor c) override {
        background = c;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_BitmapEncoderId(GUID id) override {
        encoder = id;
        return S_OK;
    }
    // Public so a test can read back what the program put on the options.
    UINT32 width = 0, height = 0;
    WinColor background{};
    GUID encoder{};
};

struct Drawing {
    std::vector<UINT32> pages_asked;
    std::vector<RenderOptions*> options;  // kept alive by `kept`
    std::vector<ComPtr<IPdfPageRenderOptions>> kept;
    std::vector<std::uint8_t> garbage_for_page;  // pages (from 0) whose drawing is undecodable
    // UINT32_MAX means no page fails by default.
    UINT32 failing_page = UINT32_MAX;
    HRESULT failing_code = E_ACCESSDENIED;  // what GetPage of the failing page answers
    bool small_drawings = false;            // draw 2 × 2 whatever the size asked
};

class Page final : public IPdfPage {
public:
    Page(UINT32 index, WinSize size, Drawing& drawing)
        : index_(index), size_(size), drawing_(drawing) {}
    TAMRIK_FAKE_COM(IPdfPage)
    HRESULT STDMETHODCALLTYPE RenderWithOptionsToStreamAsync(IRandomAccessStream* out,
                                                             IPdfPageRenderOptions* options,
                                                             IAsyncAction** action) override {
        // Accepts only the fakes' own RenderOptions and Stream; anything else gives E_INVALIDARG
        // and records nothing.
        auto* o = dynamic_cast<RenderOptions*>(options);
        auto* stream = dynamic_cast<Stream*>(out);
        if (!o || !stream) return E_INVALIDARG;
        drawing_.options.push_back(o);
        // Holds a reference beside the raw pointer kept in options, so each recorded options
        // object stays alive after the program releases it.
        drawing_.kept.push_back(ComPtr<IPdfPageRenderOptions>::adopt(hand_out(options)));
        // Garbage takes precedence over small_drawings for a listed page.
        const bool garbage =
            std::find(drawing_.garbage_for_page.begin(), drawing_.garbage_for_page.end(), index_) !=
            drawing_.garbage_for_page.end();
        *stream->bytes_ = garbage ? std::vector<std::uint8_t>{1, 2, 3, 4, 5}
                          : drawing_.small_drawings
                              ? png(2, 2, static_cast<std::uint8_t>(index_ * 10))
                              : png(o->width, o->height, static_cast<std::uint8_t>(index_ * 10));
        *action = new Action;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Size(WinSize* size) override {
        *size = size_;
        return S_OK;
    }

private:
    UINT32 index_;
    WinSize size_;
    Drawing& drawing_;
};

class Document final : public IPdfDocument {
public:
    Document(std::vector<WinSize> pages, Drawing& drawing)
        : pages_(std::move(pages)), drawing_(drawing) {}
    TAMRIK_FAKE_COM(IPdfDocument)
    HRESULT STDMETHODCALLTYPE GetPage(UINT32 index, IPdfPage** page) override {
        // Every index is recorded, including the failing one and those beyond the page count.
        drawing_.pages_asked.push_back(index);
        // Checked before the range test, so failing_page can also lie beyond the page count and
        // still answer failing_code.
        if (index == drawing_.failing_page) return drawing_.failing_code;
        // For a document of three pages, index 3 gives E_INVALIDARG.
        if (index >= pages_.size()) return E_INVALIDARG;
        *page = new Page(index, pages_[index], drawing_);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_PageCount(UINT32* count) override {
        *count = static_cast<UINT32>(pages_.size());
        return S_OK;
    }

private:
    std::vector<WinSize> pages_;
    Drawing& drawing_;
};

class Documents final : public IPdfDocumentStatics {
public:
    Documents(std::vector<WinSize> pages, Drawing& drawing, HRESULT load = S_OK)
        : pages_(std::move(pages)), drawing_(drawing), load_(load) {
        core_.faces.push_back(
            {__uuidof(IPdfDocumentStatics), static_cast<IPdfDocumentStatics*>(this)});
    }
    TAMRIK_FAKE_COM(IPdfDocumentStatics)
    HRESULT STDMETHODCALLTYPE LoadFromFileAsync(IStorageFile* file,
                                                IAsyncOperation<IPdfDocument*>** op) override {
        // A null file fails the call itself, and no operation is handed out.
        if (!file) return E_POINTER;
        // A load failure comes through an operation that has already ended, so this call succeeds
        // and the failure shows only when the program reads the operation's results.
        if (FAILED(load_)) return fail(op, load_);
        // Each load gives a new Document with its own copy of the page sizes, while all of them
        // share the one Drawing.
        return give(op, ComPtr<IPdfDocument>::adopt(new Document(pages_, drawing_)));
    }

private:
    std::vector<WinSize> pages_;
    Drawing& drawing_;
    HRESULT load_;
};

class Encoders final : public IBitmapEncoderStatics {
public:
    Encoders() {
        core_.faces.push_back(
            {__uuidof(IBitmapEncoderStatics), static_cast<IBitmapEncoderStatics*>(this)});
    }
    TAMRIK_FAKE_COM(IBitmapEncoderStatics)
    HRESULT STDMETHODCALLTYPE get_PngEncoderId(GUID* id) override {
        *id = PNG_ENCODER;
        return S_OK;
    }
};

}  // namespace tamrik::app::fakes
