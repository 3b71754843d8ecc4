/*
 * Reaches the Windows Runtime through a lookup that can be swapped and that retries on a thread
 * without COM. It creates objects through their class's IActivationFactory and waits on async
 * actions by blocking on an event that a completion handler sets. ended_outcome maps an ended
 * action's status to a result, taking each error object as soon as it appears.
 */
#include "services/winrt.hpp"

#include <activation.h>
#include <objbase.h>
#include <roapi.h>

namespace tamrik::app {

HRESULT system_factory_lookup(std::wstring_view class_name, const IID& iid, void** factory) {
    HString name(class_name);
    // A failed HSTRING creation is reported as out of memory, and RoGetActivationFactory is not
    // called.
    if (!name.valid()) return E_OUTOFMEMORY;
    return RoGetActivationFactory(name.get(), iid, factory);
}

// Atomic so a test can swap the lookup while other threads read it; each call loads it afresh.
std::atomic<FactoryLookup> FACTORY_LOOKUP{&system_factory_lookup};

WinResult<ComPtr<IUnknown>> activation_factory_raw(std::wstring_view class_name, const IID& iid) {
    ComPtr<IUnknown> factory;
    HRESULT hr = FACTORY_LOOKUP.load()(class_name, iid, factory.put_void());
    if (hr == CO_E_NOTINITIALIZED) {
        // Worker threads of other libraries may call us without COM; the apartment usage is
        // kept for the rest of the process.
        CO_MTA_USAGE_COOKIE cookie = nullptr;
        // The cookie is never handed to CoDecrementMTAUsage, so the apartment stays. The retry's
        // answer alone decides the outcome.
        CoIncrementMTAUsage(&cookie);
        hr = FACTORY_LOOKUP.load()(class_name, iid, factory.put_void());
    }
    if (FAILED(hr)) return std::unexpected(WindowsError::from(hr));
    // A success that gave no factory becomes a code-less error.
    if (!factory) return std::unexpected(WindowsError::no_object());
    return factory;
}

WinResult<ComPtr<IInspectable>> activate_instance_raw(std::wstring_view class_name) {
    auto factory = activation_factory<IActivationFactory>(class_name);
    if (!factory) return std::unexpected(std::move(factory.error()));
    ComPtr<IInspectable> object;
    HRESULT hr = (*factory)->ActivateInstance(object.put());
    if (auto e = call_failure(hr, object)) return std::unexpected(std::move(*e));
    return object;
}

WinResult<AsyncStatus> async_status(IUnknown* async) {
    ComPtr<IAsyncInfo> info;
    if (HRESULT hr = async->QueryInterface(__uuidof(IAsyncInfo), info.put_void()); FAILED(hr))
        return std::unexpected(WindowsError::from(hr));
    AsyncStatus status = AsyncStatus::Started;
    if (HRESULT hr = info->get_Status(&status); FAILED(hr))
        return std::unexpected(WindowsError::from(hr));
    return status;
}

WinResult<void> ended_outcome(HRESULT results, IUnknown* async, AsyncStatus status) {
    // A failing GetResults is checked first, so its error object becomes this error's.
    if (FAILED(results)) return std::unexpected(WindowsError::from(results));
    if (status == AsyncStatus::Completed) return {};
    if (status == AsyncStatus::Canceled)
        return std::unexpected(WindowsError{hresult_from_win32(ERROR_CANCELLED), {}});
    ComPtr<IAsyncInfo> info;
    HRESULT code = E_FAIL;
    // Both calls go through quiet_failure so a failed query leaves no stray error object. If
    // either fails, the code stays E_FAIL, and a non-failing ErrorCode becomes E_FAIL too.
    if (!quiet_failure(async->QueryInterface(__uuidof(IAsyncInfo), info.put_void())))
        quiet_failure(info->get_ErrorCode(&code));
    return std::unexpected(WindowsError{FAILED(code) ? code : E_FAIL, {}});
}

WinResult<void> await_action(IAsyncAction* action) {
    using Handler = DoneHandler<IAsyncActionCompletedHandler, IAsyncAction>;
    auto status = wait_until_ended(action, [&](HANDLE event) {
        // The handler starts with one reference, adopted here; put_Completed adds its own, and
        // ours goes when the lambda returns.
        auto handler =
            ComPtr<Handler>::adopt(new Handler(event, __uuidof(IAsyncActionCompletedHandler)));
        return action->put_Completed(handler.get());
    });
    if (!status) return std::unexpected(std::move(status.error()));
    return ended_outcome(action->GetResults(), action, *status);
}

HString::HString(std::wstring_view text) {
    // On failure `ok_` stays false, which system_factory_lookup checks before use.
    ok_ = SUCCEEDED(WindowsCreateString(text.data(), static_cast<UINT32>(text.size()), &value_));
}

HString HString::adopt(HSTRING value) { return HString(value, true); }

std::wstring_view HString::view() const {
    UINT32 length = 0;
    const wchar_t* text = WindowsGetStringRawBuffer(value_, &length);
    // A null buffer pointer gives an empty view.
    return text ? std::wstring_view(text, length) : std::wstring_view();
}

HString::~HString() {
    // Only a non-null string is deleted.
    if (value_) WindowsDeleteString(value_);
}

}  // namespace tamrik::app
