#pragma once
// A text recognition engine of the tests' own, with the buffers and bitmaps it reads.

#include "fake_winrt.hpp"

namespace tamrik::app::fakes {

class Buffer final : public IBuffer {
public:
    explicit Buffer(std::vector<std::uint8_t> bytes) : bytes(std::move(bytes)) {}
    TAMRIK_FAKE_COM(IBuffer)
    std::vector<std::uint8_t> bytes;
};

class Buffers final : public ICryptographicBufferStatics {
public:
    Buffers() {
        core_.faces.push_back({__uuidof(ICryptographicBufferStatics),
                               static_cast<ICryptographicBufferStatics*>(this)});
    }
    TAMRIK_FAKE_COM(ICryptographicBufferStatics)
    HRESULT STDMETHODCALLTYPE CreateFromByteArray(UINT32 n, const BYTE* v, IBuffer** b) override {
        *b = new Buffer(std::vector<std::uint8_t>(v, v + n));
        return S_OK;
    }
};

struct Bitmap final : ISoftwareBitmap {
    TAMRIK_FAKE_COM(ISoftwareBitmap)
    INT32 format = 0, width = 0, height = 0;
    std::vector<std::uint8_t> bytes;
};

class Bitmaps final : public ISoftwareBitmapStatics {
public:
    Bitmaps() {
        core_.faces.push_back(
            {__uuidof(ISoftwareBitmapStatics), static_cast<ISoftwareBitmapStatics*>(this)});
    }
    TAMRIK_FAKE_COM(ISoftwareBitmapStatics)
    HRESULT STDMETHODCALLTYPE CreateCopyFromBuffer(IBuffer* source, INT32 format, INT32 w, INT32 h,
                                                   ISoftwareBitmap** bitmap) override {
        // Accepts only Buffers made by these fakes; any other IBuffer gives E_INVALIDARG and
        // leaves *bitmap unset.
        auto* buffer = dynamic_cast<Buffer*>(source);
        if (!buffer) return E_INVALIDARG;
        auto* b = new Bitmap;
        b->format = format;
        b->width = w;
        b->height = h;
        b->bytes = buffer->bytes;
        *bitmap = b;
        return S_OK;
    }
};

class Line final : public IOcrLine {
public:
    explicit Line(std::wstring text, HRESULT failure = S_OK)
        : text_(std::move(text)), failure_(failure) {}
    TAMRIK_FAKE_COM(IOcrLine)
    HRESULT STDMETHODCALLTYPE get_Text(HSTRING* value) override {
        // A failure given at construction is returned in place of the text, so a test can fail one
        // line while the others still read.
        if (FAILED(failure_)) return failure_;
        return WindowsCreateString(text_.data(), static_cast<UINT32>(text_.size()), value);
    }

private:
    std::wstring text_;
    HRESULT failure_;
};

// What the engine was shown and what it reads.
struct Reading {
    std::vector<ComPtr<IOcrLine>> lines;
    // The item index at which the iterator's Current fails; SIZE_MAX is never reached, so by
    // default no item fails.
    std::size_t current_fails_at = SIZE_MAX;
    HRESULT recognise_failure = S_OK;
    ComPtr<ISoftwareBitmap> seen;
};

class Result final : public IOcrResult {
public:
    explicit Result(Reading& r) : r_(r) {}
    TAMRIK_FAKE_COM(IOcrResult)
    HRESULT STDMETHODCALLTYPE get_Lines(IVectorView<IOcrLine*>** lines) override {
        *lines = new VectorView<IOcrLine>(r_.lines, OCR_LINE_SIGNATURE, r_.current_fails_at);
        return S_OK;
    }

private:
    Reading& r_;
};

class Engine final : public IOcrEngine {
public:
    explicit Engine(Reading& r) : r_(r) {}
    TAMRIK_FAKE_COM(IOcrEngine)
    HRESULT STDMETHODCALLTYPE RecognizeAsync(ISoftwareBitmap* bitmap,
                                             IAsyncOperation<IOcrResult*>** op) override {
        // Recorded before the failure check, so a test can see the bitmap even when recognition
        // fails; hand_out adds the reference the ComPtr adopts.
        r_.seen = ComPtr<ISoftwareBitmap>::adopt(hand_out(bitmap));
        if (FAILED(r_.recognise_failure)) return fail(op, r_.recognise_failure);
        return give(op, ComPtr<IOcrResult>::adopt(new Result(r_)));
    }

private:
    Reading& r_;
};

class Engines final : public IOcrEngineStatics {
public:
    explicit Engines(Reading& r) : r_(r) {
        core_.faces.push_back({__uuidof(IOcrEngineStatics), static_cast<IOcrEngineStatics*>(this)});
    }
    TAMRIK_FAKE_COM(IOcrEngineStatics)
    HRESULT STDMETHODCALLTYPE get_MaxImageDimension(UINT32* value) override {
        // Leaves *value untouched, puts an error object describing the failure on this thread and
        // returns limit_failure.
        if (FAILED(limit_failure)) return failing(limit_failure, L"no limit known");
        *value = limit;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE TryCreateFromUserProfileLanguages(IOcrEngine** engine) override {
        *engine = has_engine ? new Engine(r_) : nullptr;
        return S_OK;
    }
    // Public so a test can change the answer to get_MaxImageDimension; it is 10000 until then.
    UINT32 limit = 10000;
    HRESULT limit_failure = S_OK;
    bool has_engine = true;

private:
    Reading& r_;
};

}  // namespace tamrik::app::fakes
