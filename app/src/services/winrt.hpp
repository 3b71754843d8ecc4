#pragma once
// Reaching the Windows Runtime: activation factories by class name, and awaiting asynchronous
// actions and operations by blocking the calling thread.

#include <windows.h>
#include <winstring.h>

#include <atomic>
#include <optional>
#include <string_view>
#include <type_traits>

#include "services/windows_error.hpp"
#include "services/winrt_abi.hpp"
#include "services/winrt_iid.hpp"
#include "win32/com_ptr.hpp"

namespace tamrik::app {

// How a factory is found: RoGetActivationFactory, unless a test has put its own in place.
using FactoryLookup = HRESULT (*)(std::wstring_view class_name, const IID& iid, void** factory);
extern std::atomic<FactoryLookup> FACTORY_LOOKUP;
HRESULT system_factory_lookup(std::wstring_view class_name, const IID& iid, void** factory);

// The factory of a class. When COM is not initialised on this thread, the thread joins the
// multithreaded apartment (for the rest of the process) and the lookup is tried once more.
WinResult<ComPtr<IUnknown>> activation_factory_raw(std::wstring_view class_name, const IID& iid);

template <class Interface>
WinResult<ComPtr<Interface>> activation_factory(std::wstring_view class_name,
                                                const IID& iid = __uuidof(Interface)) {
    auto raw = activation_factory_raw(class_name, iid);
    if (!raw) return std::unexpected(std::move(raw.error()));
    return ComPtr<Interface>::adopt(reinterpret_cast<Interface*>(std::move(*raw).detach()));
}

// An event that is closed when it goes.
class Event {
public:
    Event() : handle_(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}
    ~Event() {
        if (handle_) CloseHandle(handle_);
    }
    Event(const Event&) = delete;
    Event& operator=(const Event&) = delete;
    HANDLE get() const { return handle_; }

private:
    HANDLE handle_;
};

// The status of an asynchronous action or operation, read through its IAsyncInfo.
WinResult<AsyncStatus> async_status(IUnknown* async);

// What an ended action or operation gives, from what its GetResults answered (`results`, passed
// straight from the call, so that a failure's own error object, which GetResults puts on this
// thread, is taken before any other call) and its final status: GetResults' failure; else, for a
// status other than Completed, its error code (ERROR_CANCELLED when it was cancelled).
WinResult<void> ended_outcome(HRESULT results, IUnknown* async, AsyncStatus status);

// Blocks until the asynchronous action or operation `async` has ended, and gives its final
// status. While it is still running, `put_completed`(event) registers a completion handler that
// sets the event.
template <class PutCompleted>
WinResult<AsyncStatus> wait_until_ended(IUnknown* async, PutCompleted&& put_completed) {
    auto status = async_status(async);
    if (!status) return status;
    if (*status == AsyncStatus::Started) {
        Event event;
        if (!event.get()) return std::unexpected(WindowsError::last());
        if (HRESULT hr = put_completed(event.get()); FAILED(hr))
            return std::unexpected(WindowsError::from(hr));
        WaitForSingleObject(event.get(), INFINITE);
        status = async_status(async);
    }
    return status;
}

// A reference-counted object of the program's own that Windows may call from any thread: it
// answers for `Interface` under the id `iid` (plus IUnknown, IAgileObject and, for Windows
// Runtime interfaces, IInspectable) and deletes itself with its last reference.
template <class Interface>
class ComObject : public Interface {
public:
    explicit ComObject(const IID& iid) : iid_(iid) {}
    virtual ~ComObject() = default;
    HRESULT STDMETHODCALLTYPE QueryInterface(const IID& riid, void** out) override {
        if (riid == iid_ || riid == __uuidof(IUnknown) || riid == IID_IAgileObject ||
            (std::is_base_of_v<IInspectable, Interface> && riid == __uuidof(IInspectable))) {
            *out = static_cast<Interface*>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
    ULONG STDMETHODCALLTYPE Release() override {
        ULONG n = --refs_;
        if (n == 0) delete this;
        return n;
    }
    const IID& iid() const { return iid_; }

private:
    std::atomic<ULONG> refs_{1};
    IID iid_;
};

// A completion handler that sets an event; `Handler` is the delegate interface, `iid` its id.
template <class Handler, class Async>
class DoneHandler final : public ComObject<Handler> {
public:
    DoneHandler(HANDLE event, const IID& iid) : ComObject<Handler>(iid), event_(event) {}
    HRESULT STDMETHODCALLTYPE Invoke(Async*, AsyncStatus) override {
        SetEvent(event_);
        return S_OK;
    }

private:
    HANDLE event_;
};

// An asynchronous action, awaited.
WinResult<void> await_action(IAsyncAction* action);

// An asynchronous operation whose completion handler has the interface id `handler_iid`,
// awaited, and its result; a null interface pointer is a Windows error without a code.
template <class T>
WinResult<T> await_operation(IAsyncOperation<T>* operation, const IID& handler_iid) {
    using Handler = DoneHandler<IAsyncOperationCompletedHandler<T>, IAsyncOperation<T>>;
    auto status = wait_until_ended(operation, [&](HANDLE event) {
        ComPtr<Handler> handler = ComPtr<Handler>::adopt(new Handler(event, handler_iid));
        return operation->put_Completed(handler.get());
    });
    if (!status) return std::unexpected(std::move(status.error()));
    T result{};
    auto ended = ended_outcome(operation->GetResults(&result), operation, *status);
    if constexpr (std::is_pointer_v<T>) {
        if (!ended && result) result->Release();
        if (ended && !result) return std::unexpected(WindowsError::no_object());
    }
    if (!ended) return std::unexpected(std::move(ended.error()));
    return result;
}

// The error of a call that failed or gave no object, if it did either.
template <class T>
std::optional<WindowsError> call_failure(HRESULT hr, const ComPtr<T>& object) {
    if (FAILED(hr)) return WindowsError::from(hr);
    if (!object) return WindowsError::no_object();
    return std::nullopt;
}

// A new object of an activatable class, asked for its interface `Interface`.
WinResult<ComPtr<IInspectable>> activate_instance_raw(std::wstring_view class_name);
template <class Interface>
WinResult<ComPtr<Interface>> activate_instance(std::wstring_view class_name) {
    auto object = activate_instance_raw(class_name);
    if (!object) return std::unexpected(std::move(object.error()));
    ComPtr<Interface> out;
    HRESULT hr = object->query(__uuidof(Interface), out);
    if (auto e = call_failure(hr, out)) return std::unexpected(std::move(*e));
    return out;
}

// The asynchronous operation that `start` began (its HRESULT and operation) awaited, and the
// object it gave; `result_signature` names the result's type for the completion handler's id.
template <class Interface>
WinResult<ComPtr<Interface>> await_object(HRESULT start,
                                          const ComPtr<IAsyncOperation<Interface*>>& operation,
                                          std::string_view result_signature) {
    if (auto e = call_failure(start, operation)) return std::unexpected(std::move(*e));
    auto result = await_operation(operation.get(), completed_handler_iid(result_signature));
    if (!result) return std::unexpected(std::move(result.error()));
    return ComPtr<Interface>::adopt(*result);
}

// An HSTRING that is deleted when it goes.
class HString {
public:
    explicit HString(std::wstring_view text);
    // Takes over a string that a Windows Runtime call handed out.
    static HString adopt(HSTRING value);
    ~HString();
    HString(const HString&) = delete;
    HString& operator=(const HString&) = delete;
    HSTRING get() const { return value_; }
    bool valid() const { return ok_; }
    std::wstring_view view() const;

private:
    HString(HSTRING value, bool ok) : value_(value), ok_(ok) {}
    HSTRING value_ = nullptr;
    bool ok_ = false;
};

}  // namespace tamrik::app
