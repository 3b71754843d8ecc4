#pragma once
// Windows Runtime objects of the tests' own: COM objects that implement the declared interfaces
// with a behaviour a test sets, installed in place of the system's classes through the factory
// lookup. Under Wine, where the real classes are missing, they stand in for Windows' PDF, media
// and text recognition services.

#include <activation.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

#include "services/winrt.hpp"
#include "services/winrt_iid.hpp"
#include "services/winrt_media_abi.hpp"
#include "tamrik/core/picture_io.hpp"

namespace tamrik::app::fakes {

// Reference count and the interfaces an object answers for.
struct Core {
    std::atomic<ULONG> refs{1};
    std::vector<std::pair<IID, void*>> faces;
};

inline HRESULT query(Core& core, void* primary, const IID& iid, void** out) {
    if (iid == __uuidof(IUnknown) || iid == __uuidof(IInspectable) || iid == IID_IAgileObject) {
        *out = primary;
    } else {
        *out = nullptr;
        for (auto& [face, pointer] : core.faces)
            if (face == iid) *out = pointer;
        if (!*out) return E_NOINTERFACE;
    }
    ++core.refs;
    return S_OK;
}

// IUnknown and IInspectable for a fake whose first interface is `Primary`.
#define TAMRIK_FAKE_COM(Primary)                                                           \
    HRESULT STDMETHODCALLTYPE QueryInterface(const IID& iid, void** out) override {        \
        return fakes::query(core_, static_cast<Primary*>(this), iid, out);                 \
    }                                                                                      \
    ULONG STDMETHODCALLTYPE AddRef() override { return ++core_.refs; }                     \
    ULONG STDMETHODCALLTYPE Release() override {                                           \
        ULONG n = --core_.refs;                                                            \
        if (n == 0) delete this;                                                           \
        return n;                                                                          \
    }                                                                                      \
    HRESULT STDMETHODCALLTYPE GetIids(ULONG*, IID**) override { return E_NOTIMPL; }        \
    HRESULT STDMETHODCALLTYPE GetRuntimeClassName(HSTRING*) override { return E_NOTIMPL; } \
    HRESULT STDMETHODCALLTYPE GetTrustLevel(TrustLevel*) override { return E_NOTIMPL; }    \
    fakes::Core core_;

// A new reference to `object` for an out-parameter.
template <class T>
T* hand_out(T* object) {
    if (object) object->AddRef();
    return object;
}
template <class T>
T* hand_out(const ComPtr<T>& object) {
    return hand_out(object.get());
}

// The GUID written as "e2fcc7c1-3bfc-5a0b-b2b0-72e769d1cb7e"; GUID_NULL for anything else.
inline GUID guid_from_text(const char* text) {
    unsigned long a = 0;
    unsigned b = 0, c = 0, d[8] = {};
    int n = 0;
    GUID g = GUID_NULL;
    if (std::sscanf(text, "%8lx-%4x-%4x-%2x%2x-%2x%2x%2x%2x%2x%2x%n", &a, &b, &c, &d[0], &d[1],
                    &d[2], &d[3], &d[4], &d[5], &d[6], &d[7], &n) != 11 ||
        n != 36 || text[36] != '\0')
        return g;
    g.Data1 = a;
    g.Data2 = static_cast<unsigned short>(b);
    g.Data3 = static_cast<unsigned short>(c);
    for (int i = 0; i < 8; ++i) g.Data4[i] = static_cast<unsigned char>(d[i]);
    return g;
}

// ---- Error objects, as Windows Runtime classes leave them on the thread of a failed call.

// IErrorInfo with IRestrictedErrorInfo, as RoOriginateError makes it.
class ErrorObject final : public IErrorInfo, public IRestrictedErrorInfo {
public:
    ErrorObject(std::wstring description, std::wstring restricted)
        : description_(std::move(description)), restricted_(std::move(restricted)) {}
    HRESULT STDMETHODCALLTYPE QueryInterface(const IID& iid, void** out) override {
        if (iid == __uuidof(IUnknown) || iid == IID_IErrorInfo) {
            *out = static_cast<IErrorInfo*>(this);
        } else if (iid == __uuidof(IRestrictedErrorInfo)) {
            *out = static_cast<IRestrictedErrorInfo*>(this);
        } else {
            *out = nullptr;
            return E_NOINTERFACE;
        }
        AddRef();
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
    ULONG STDMETHODCALLTYPE Release() override {
        ULONG n = --refs_;
        if (n == 0) delete this;
        return n;
    }
    HRESULT STDMETHODCALLTYPE GetGUID(GUID* guid) override {
        *guid = GUID_NULL;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetSource(BSTR* source) override {
        *source = nullptr;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetDescription(BSTR* text) override {
        *text = SysAllocString(description_.c_str());
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetHelpFile(BSTR* file) override {
        *file = nullptr;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetHelpContext(DWORD* context) override {
        *context = 0;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetErrorDetails(BSTR* description, HRESULT* error, BSTR* restricted,
                                              BSTR* sid) override {
        *description = SysAllocString(description_.c_str());
        *error = E_FAIL;
        *restricted = SysAllocString(restricted_.c_str());
        *sid = nullptr;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetReference(BSTR* reference) override {
        *reference = nullptr;
        return S_OK;
    }

private:
    std::atomic<ULONG> refs_{1};
    std::wstring description_, restricted_;
};

// Puts an error object with the restricted description `text` on this thread, as a failing
// Windows Runtime call does, and gives `code` to return.
inline HRESULT failing(HRESULT code, std::wstring text = L"the fake's own failure") {
    auto* object = new ErrorObject(L"", std::move(text));
    SetErrorInfo(0, static_cast<IErrorInfo*>(object));
    object->Release();
    return code;
}

// Whether this thread still holds an error object (which this takes away).
inline bool thread_holds_error_object() {
    IErrorInfo* info = nullptr;
    if (GetErrorInfo(0, &info) != S_OK || !info) return false;
    info->Release();
    return true;
}

// ---- Asynchronous operations and actions that have already ended.

// A fake of the asynchronous interface `Async` with its IAsyncInfo, whose status and error code
// the fake's `status_now` and `code_now` give.
template <class Async>
class WithInfo : public Async, public IAsyncInfo {
public:
    WithInfo() { core_.faces.push_back({__uuidof(IAsyncInfo), static_cast<IAsyncInfo*>(this)}); }
    virtual ~WithInfo() = default;
    TAMRIK_FAKE_COM(Async)
    HRESULT STDMETHODCALLTYPE get_Id(UINT32* id) override {
        *id = 1;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Status(AsyncStatus* status) override {
        *status = status_now();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_ErrorCode(HRESULT* code) override {
        *code = code_now();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Cancel() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE Close() override { return S_OK; }

protected:
    virtual AsyncStatus status_now() = 0;
    virtual HRESULT code_now() = 0;
};

// Work that has already ended, successfully or with `code`.
template <class Async>
class Ended : public WithInfo<Async> {
public:
    explicit Ended(HRESULT code) : code_(code) {}

protected:
    AsyncStatus status_now() override {
        return FAILED(code_) ? AsyncStatus::Error : AsyncStatus::Completed;
    }
    HRESULT code_now() override { return code_; }
    HRESULT code_;
};

template <class T>
class Operation final : public Ended<IAsyncOperation<T>> {
public:
    // A failure described by `description` hands its own error object to GetResults' caller.
    explicit Operation(T value, HRESULT code = S_OK, std::wstring description = {})
        : Ended<IAsyncOperation<T>>(code), value_(value), description_(std::move(description)) {
        if constexpr (std::is_pointer_v<T>) hand_out(value_);
    }
    ~Operation() {
        if constexpr (std::is_pointer_v<T>) {
            if (value_) value_->Release();
        }
    }
    HRESULT STDMETHODCALLTYPE put_Completed(IAsyncOperationCompletedHandler<T>*) override {
        return E_UNEXPECTED;  // never needed: the operation has ended
    }
    HRESULT STDMETHODCALLTYPE get_Completed(IAsyncOperationCompletedHandler<T>**) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE GetResults(T* results) override {
        if (FAILED(this->code_))
            return description_.empty() ? this->code_ : failing(this->code_, description_);
        if constexpr (std::is_pointer_v<T>) hand_out(value_);
        *results = value_;
        return S_OK;
    }

private:
    T value_;
    std::wstring description_;
};

// Hands out an ended operation that gave `value`.
template <class T>
HRESULT give(IAsyncOperation<T>** out, T value) {
    *out = new Operation<T>(value);
    return S_OK;
}
template <class I>
HRESULT give(IAsyncOperation<I*>** out, const ComPtr<I>& value) {
    *out = new Operation<I*>(value.get());
    return S_OK;
}
// Hands out an ended operation that failed with `code` (and its own description, if any).
template <class T>
HRESULT fail(IAsyncOperation<T>** out, HRESULT code, std::wstring description = {}) {
    *out = new Operation<T>(T{}, code, std::move(description));
    return S_OK;
}

class Action final : public Ended<IAsyncAction> {
public:
    explicit Action(HRESULT code = S_OK) : Ended(code) {}
    HRESULT STDMETHODCALLTYPE put_Completed(IAsyncActionCompletedHandler*) override {
        return E_UNEXPECTED;
    }
    HRESULT STDMETHODCALLTYPE get_Completed(IAsyncActionCompletedHandler**) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE GetResults() override { return code_; }
};

// How long-running work with progress behaves: it runs for `polls` status reads, telling the
// progress handler `percent_per_poll` more each time, then ends with `status`; GetResults gives
// `results` (an error code, or success).
struct Work {
    int polls = 2;
    double percent_per_poll = 40;
    AsyncStatus status = AsyncStatus::Completed;
    HRESULT results = S_OK;
    TranscodeFailureReason reason = TranscodeFailureReason::None;
};

// The shared behaviour of an action or operation with progress; `Async` is its interface.
template <class Async, class Handler>
class Running : public WithInfo<Async> {
public:
    explicit Running(Work run) : run_(run) {}
    virtual ~Running() {
        if (handler_) handler_->Release();
    }
    HRESULT STDMETHODCALLTYPE put_Progress(Handler* handler) override {
        handler_ = hand_out(handler);
        return S_OK;
    }
    // Windows calls the handler on a thread of its own; here it comes just before the status.
    AsyncStatus status_now() override {
        if (reads_ >= run_.polls) return run_.status;
        ++reads_;
        if (handler_) handler_->Invoke(this, run_.percent_per_poll * reads_);
        return AsyncStatus::Started;
    }
    HRESULT code_now() override { return run_.results; }

    Handler* handler_ = nullptr;
    Work run_;
    int reads_ = 0;
};

class TranscodeRun final
    : public Running<IAsyncActionWithProgress<double>, IAsyncActionProgressHandler<double>> {
public:
    using Running::Running;
    HRESULT STDMETHODCALLTYPE GetResults() override { return run_.results; }
};

using JoinOperation = IAsyncOperationWithProgress<TranscodeFailureReason, double>;
class JoinRun final
    : public Running<JoinOperation,
                     IAsyncOperationProgressHandler<TranscodeFailureReason, double>> {
public:
    using Running::Running;
    HRESULT STDMETHODCALLTYPE GetResults(TranscodeFailureReason* reason) override {
        if (FAILED(run_.results)) return run_.results;
        *reason = run_.reason;
        return S_OK;
    }
};

// ---- Work that is still running when the program first asks, and ends later on a thread of
// its own, as Windows' own work does: the program's completion or progress handler is called on
// that thread, and a failure's error object reaches the program only through GetResults.

// How the work ends.
struct Ending {
    AsyncStatus status = AsyncStatus::Completed;
    HRESULT code = S_OK;           // GetResults' failure (and the error code) when it fails
    std::wstring description;      // the failure's own restricted description
    std::vector<double> progress;  // told to the progress handler, one every 10 ms, first
};

// The thread that ends the work; `handler_iid` is the published id the program's handler must
// answer for, or the handler is refused.
class LateEnd {
public:
    LateEnd(Ending ending, const char* handler_iid)
        : ending_(std::move(ending)), handler_iid_(guid_from_text(handler_iid)) {}
    ~LateEnd() { join(); }
    void join() {
        if (thread_.joinable()) thread_.join();
    }
    // Whether `handler` answers for the published id.
    bool answers(IUnknown* handler) const {
        IUnknown* same = nullptr;
        if (FAILED(handler->QueryInterface(handler_iid_, reinterpret_cast<void**>(&same))) || !same)
            return false;
        same->Release();
        return true;
    }
    // Starts the thread: progress steps, then the end, then `ended`.
    void start(std::function<void(double)> progress, std::function<void(AsyncStatus)> ended) {
        thread_ = std::thread([this, progress = std::move(progress), ended = std::move(ended)] {
            for (double p : ending_.progress) {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
                if (progress) progress(p);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            status_ = ending_.status;
            if (ended) ended(ending_.status);
        });
    }
    AsyncStatus status() const { return status_; }
    HRESULT error_code() const { return status_ == AsyncStatus::Error ? ending_.code : S_OK; }
    // GetResults' answer; a failure puts its own error object on the calling thread.
    HRESULT results() const {
        if (status_ == AsyncStatus::Started)
            return static_cast<HRESULT>(0x8000000E);  // E_ILLEGAL_METHOD_CALL
        if (SUCCEEDED(ending_.code)) return S_OK;
        return ending_.description.empty() ? ending_.code
                                           : failing(ending_.code, ending_.description);
    }

private:
    Ending ending_;
    IID handler_iid_{};
    std::atomic<AsyncStatus> status_{AsyncStatus::Started};
    std::thread thread_;
};

// The status of a LateEnd, for each of the fakes below.
template <class Async>
class LateInfo : public WithInfo<Async> {
public:
    LateInfo(Ending ending, const char* handler_iid) : end_(std::move(ending), handler_iid) {}

protected:
    AsyncStatus status_now() override { return end_.status(); }
    HRESULT code_now() override { return end_.error_code(); }
    LateEnd end_;
};

// An operation with a result that ends once the program has registered its completion handler.
template <class T>
class LateOperation final : public LateInfo<IAsyncOperation<T>> {
public:
    LateOperation(T value, Ending ending, const char* handler_iid)
        : LateInfo<IAsyncOperation<T>>(std::move(ending), handler_iid), value_(value) {
        if constexpr (std::is_pointer_v<T>) hand_out(value_);
    }
    ~LateOperation() {
        this->end_.join();
        if constexpr (std::is_pointer_v<T>) {
            if (value_) value_->Release();
        }
    }
    HRESULT STDMETHODCALLTYPE put_Completed(IAsyncOperationCompletedHandler<T>* h) override {
        if (!h || !this->end_.answers(h)) return E_NOINTERFACE;
        handler_ = ComPtr<IAsyncOperationCompletedHandler<T>>::adopt(hand_out(h));
        this->end_.start({}, [this](AsyncStatus status) { handler_->Invoke(this, status); });
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Completed(IAsyncOperationCompletedHandler<T>**) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE GetResults(T* results) override {
        if (HRESULT hr = this->end_.results(); FAILED(hr)) return hr;
        if constexpr (std::is_pointer_v<T>) hand_out(value_);
        *results = value_;
        return S_OK;
    }

private:
    T value_;
    ComPtr<IAsyncOperationCompletedHandler<T>> handler_;
};

// Work with progress (`Async`, whose progress handler is `Handler`) that runs from the moment
// the program registers its progress handler.
template <class Async, class Handler>
class LateProgress : public LateInfo<Async> {
public:
    using LateInfo<Async>::LateInfo;
    ~LateProgress() { this->end_.join(); }
    HRESULT STDMETHODCALLTYPE put_Progress(Handler* h) override {
        if (!h || !this->end_.answers(h)) return E_NOINTERFACE;
        handler_ = ComPtr<Handler>::adopt(hand_out(h));
        this->end_.start([this](double p) { handler_->Invoke(this, p); }, {});
        return S_OK;
    }

protected:
    ComPtr<Handler> handler_;
};

class LateTranscode final
    : public LateProgress<IAsyncActionWithProgress<double>, IAsyncActionProgressHandler<double>> {
public:
    using LateProgress::LateProgress;
    HRESULT STDMETHODCALLTYPE GetResults() override { return end_.results(); }
};

class LateJoin final
    : public LateProgress<JoinOperation,
                          IAsyncOperationProgressHandler<TranscodeFailureReason, double>> {
public:
    LateJoin(TranscodeFailureReason reason, Ending ending, const char* handler_iid)
        : LateProgress(std::move(ending), handler_iid), reason_(reason) {}
    HRESULT STDMETHODCALLTYPE GetResults(TranscodeFailureReason* reason) override {
        if (HRESULT hr = end_.results(); FAILED(hr)) return hr;
        *reason = reason_;
        return S_OK;
    }

private:
    TranscodeFailureReason reason_;
};

// ---- Collections.

template <class T>
class Iterator final : public IIterator<T> {
public:
    Iterator(std::vector<T> items, std::size_t fail_at)
        : items_(std::move(items)), fail_at_(fail_at) {}
    TAMRIK_FAKE_COM(IIterator<T>)
    HRESULT STDMETHODCALLTYPE get_Current(T* current) override {
        if (at_ >= items_.size()) return E_FAIL;
        if (at_ == fail_at_) return failing(E_FAIL, L"the collection changed");
        if constexpr (std::is_pointer_v<T>) hand_out(items_[at_]);
        *current = items_[at_];
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_HasCurrent(boolean* has) override {
        *has = at_ < items_.size();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE MoveNext(boolean* has) override {
        ++at_;
        *has = at_ < items_.size();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetMany(UINT32, T*, UINT32*) override { return E_NOTIMPL; }

private:
    std::vector<T> items_;  // references held by the view
    std::size_t fail_at_;
    std::size_t at_ = 0;
};

// A read-only list of interface pointers that can be walked as IIterable<T>; Current fails at
// `fail_at` (never by default).
template <class I>
class VectorView final : public IVectorView<I*>, public IIterable<I*> {
public:
    VectorView(std::vector<ComPtr<I>> items, std::string_view item_signature,
               std::size_t fail_at = SIZE_MAX)
        : items_(std::move(items)), fail_at_(fail_at) {
        iterable_iid_ = parameterized_iid(pinterface(ITERABLE, {item_signature}));
        core_.faces.push_back({iterable_iid_, static_cast<IIterable<I*>*>(this)});
    }
    TAMRIK_FAKE_COM(IVectorView<I*>)
    HRESULT STDMETHODCALLTYPE First(IIterator<I*>** first) override {
        std::vector<I*> raw;
        for (auto& item : items_) raw.push_back(item.get());
        *first = new Iterator<I*>(std::move(raw), fail_at_);
        return S_OK;
    }

    std::vector<ComPtr<I>> items_;
    std::size_t fail_at_;
    IID iterable_iid_;
};

// Reads every time span of a collection the program made, as Windows would.
inline std::vector<std::int64_t> walk(IIterable<WinTimeSpan>* times) {
    std::vector<std::int64_t> out;
    ComPtr<IIterator<WinTimeSpan>> it;
    if (FAILED(times->First(it.put())) || !it) return out;
    boolean has = false;
    it->get_HasCurrent(&has);
    while (has) {
        WinTimeSpan t;
        if (FAILED(it->get_Current(&t))) break;
        out.push_back(t.ticks);
        it->MoveNext(&has);
    }
    return out;
}

// ---- Streams and readers over bytes.

class InputStream final : public IInputStream {
public:
    explicit InputStream(std::shared_ptr<std::vector<std::uint8_t>> bytes)
        : bytes_(std::move(bytes)) {}
    TAMRIK_FAKE_COM(IInputStream)
    std::shared_ptr<std::vector<std::uint8_t>> bytes_;
};

class Stream final : public IRandomAccessStream, public IRandomAccessStreamWithContentType {
public:
    explicit Stream(std::vector<std::uint8_t> bytes = {})
        : bytes_(std::make_shared<std::vector<std::uint8_t>>(std::move(bytes))) {
        core_.faces.push_back(
            {__uuidof(IRandomAccessStream), static_cast<IRandomAccessStream*>(this)});
        core_.faces.push_back({__uuidof(IRandomAccessStreamWithContentType),
                               static_cast<IRandomAccessStreamWithContentType*>(this)});
    }
    TAMRIK_FAKE_COM(IRandomAccessStream)
    HRESULT STDMETHODCALLTYPE get_Size(UINT64* size) override {
        *size = bytes_->size();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetInputStreamAt(UINT64, IInputStream** stream) override {
        *stream = new InputStream(bytes_);
        return S_OK;
    }
    std::shared_ptr<std::vector<std::uint8_t>> bytes_;
};

class DataReader final : public IDataReader {
public:
    explicit DataReader(std::shared_ptr<std::vector<std::uint8_t>> bytes)
        : bytes_(std::move(bytes)) {}
    TAMRIK_FAKE_COM(IDataReader)
    HRESULT STDMETHODCALLTYPE ReadBytes(UINT32 length, BYTE* value) override {
        if (length > loaded_) return E_BOUNDS_FAKE;
        std::copy_n(bytes_->begin(), length, value);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE LoadAsync(UINT32 count, IAsyncOperation<UINT32>** op) override {
        loaded_ = std::min<UINT32>(count, static_cast<UINT32>(bytes_->size()));
        return give(op, loaded_);
    }
    static constexpr HRESULT E_BOUNDS_FAKE = static_cast<HRESULT>(0x8000000B);
    std::shared_ptr<std::vector<std::uint8_t>> bytes_;
    UINT32 loaded_ = 0;
};

class DataReaderFactory final : public IDataReaderFactory {
public:
    DataReaderFactory() {
        core_.faces.push_back(
            {__uuidof(IDataReaderFactory), static_cast<IDataReaderFactory*>(this)});
    }
    TAMRIK_FAKE_COM(IDataReaderFactory)
    HRESULT STDMETHODCALLTYPE CreateDataReader(IInputStream* input, IDataReader** reader) override {
        auto* bytes = dynamic_cast<InputStream*>(input);
        if (!bytes) return E_INVALIDARG;
        *reader = new DataReader(bytes->bytes_);
        return S_OK;
    }
};

// An activation factory whose instances `make` gives.
class ActivationFactory final : public IActivationFactory {
public:
    explicit ActivationFactory(std::function<IInspectable*()> make) : make_(std::move(make)) {
        core_.faces.push_back(
            {__uuidof(IActivationFactory), static_cast<IActivationFactory*>(this)});
    }
    TAMRIK_FAKE_COM(IActivationFactory)
    HRESULT STDMETHODCALLTYPE ActivateInstance(IInspectable** instance) override {
        *instance = make_();
        return *instance ? S_OK : E_OUTOFMEMORY;
    }

private:
    std::function<IInspectable*()> make_;
};

// The picture's encoded bytes in `format`.
inline std::vector<std::uint8_t> encoded(const Picture& picture, ImageFormat format) {
    struct ToVector final : ByteSink {
        std::vector<std::uint8_t> bytes;
        OpResult<void> write(std::span<const std::uint8_t> b) override {
            bytes.insert(bytes.end(), b.begin(), b.end());
            return {};
        }
    } sink;
    EXPECT_TRUE(encode_picture(picture, format, 92, sink));
    return std::move(sink.bytes);
}

// A w × h PNG of one colour.
inline std::vector<std::uint8_t> png(std::uint32_t w, std::uint32_t h, std::uint8_t r,
                                     std::uint8_t g = 0, std::uint8_t b = 0) {
    Picture picture = Picture::blank(w, h, ColorType::Rgba8);
    for (std::size_t i = 0; i < picture.samples.size(); i += 4) {
        picture.samples[i] = r;
        picture.samples[i + 1] = g;
        picture.samples[i + 2] = b;
        picture.samples[i + 3] = 255;
    }
    return encoded(picture, ImageFormat::Png);
}

// ---- The lookup seam: class names to the tests' factories, for the life of the object.

class Runtime {
public:
    Runtime() {
        CURRENT = this;
        FACTORY_LOOKUP = &lookup;
        add(L"Windows.Storage.Streams.DataReader", new DataReaderFactory);
        add(L"Windows.Storage.Streams.InMemoryRandomAccessStream",
            new ActivationFactory([] { return static_cast<IRandomAccessStream*>(new Stream); }));
    }
    ~Runtime() {
        FACTORY_LOOKUP = &system_factory_lookup;
        CURRENT = nullptr;
    }
    Runtime(const Runtime&) = delete;
    Runtime& operator=(const Runtime&) = delete;

    // Takes over the reference of `factory`, which answers for the class's interfaces.
    void add(std::wstring class_name, IUnknown* factory) {
        factories_[std::move(class_name)] = ComPtr<IUnknown>::adopt(factory);
    }
    void remove(const std::wstring& class_name) { factories_.erase(class_name); }
    std::vector<std::wstring> looked_up;

private:
    static HRESULT lookup(std::wstring_view name, const IID& iid, void** out) {
        *out = nullptr;
        CURRENT->looked_up.emplace_back(name);
        auto it = CURRENT->factories_.find(std::wstring(name));
        if (it == CURRENT->factories_.end()) return static_cast<HRESULT>(0x80040154);
        return it->second->QueryInterface(iid, out);
    }
    static inline Runtime* CURRENT = nullptr;
    std::map<std::wstring, ComPtr<IUnknown>> factories_;
};

// ---- Storage files.

class File final : public IStorageFile, public IStorageItemProperties {
public:
    explicit File(std::wstring path, IStorageItemContentProperties* properties = nullptr)
        : path_(std::move(path)),
          properties_(ComPtr<IStorageItemContentProperties>::adopt(hand_out(properties))) {
        core_.faces.push_back({__uuidof(IStorageFile), static_cast<IStorageFile*>(this)});
        core_.faces.push_back(
            {__uuidof(IStorageItemProperties), static_cast<IStorageItemProperties*>(this)});
    }
    TAMRIK_FAKE_COM(IStorageFile)
    HRESULT STDMETHODCALLTYPE get_Properties(IStorageItemContentProperties** p) override {
        if (!properties_) return E_FAIL;
        *p = hand_out(properties_);
        return S_OK;
    }
    std::wstring path_;
    ComPtr<IStorageItemContentProperties> properties_;
};

// StorageFile's statics: a file for every path, unless the test fails the path; `properties`
// (if any) is every file's content properties.
class StorageFiles final : public IStorageFileStatics {
public:
    StorageFiles() {
        core_.faces.push_back(
            {__uuidof(IStorageFileStatics), static_cast<IStorageFileStatics*>(this)});
    }
    TAMRIK_FAKE_COM(IStorageFileStatics)
    HRESULT STDMETHODCALLTYPE GetFileFromPathAsync(HSTRING path,
                                                   IAsyncOperation<IStorageFile*>** op) override {
        UINT32 n = 0;
        const wchar_t* text = WindowsGetStringRawBuffer(path, &n);
        std::wstring p(text, n);
        paths.push_back(p);
        if (auto it = failing.find(p); it != failing.end()) return fail(op, it->second);
        auto file = ComPtr<File>::adopt(new File(p, properties.get()));
        return give(op,
                    ComPtr<IStorageFile>::adopt(hand_out(static_cast<IStorageFile*>(file.get()))));
    }
    std::vector<std::wstring> paths;
    std::map<std::wstring, HRESULT> failing;
    ComPtr<IStorageItemContentProperties> properties;
};

}  // namespace tamrik::app::fakes
