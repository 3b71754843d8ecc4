#pragma once
// Windows Runtime interfaces that MinGW-w64's headers lack, declared from their published ABI
// (interface ids and method order).

#include <asyncinfo.h>
#include <inspectable.h>
#include <oaidl.h>
#include <windows.h>

namespace tamrik::app {

// The richer error object of the Windows Runtime.
struct IRestrictedErrorInfo : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE GetErrorDetails(BSTR* description, HRESULT* error,
                                                      BSTR* restricted_description,
                                                      BSTR* capability_sid) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetReference(BSTR* reference) = 0;
};

struct IAsyncAction;

// Windows.Foundation.AsyncActionCompletedHandler
struct IAsyncActionCompletedHandler : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE Invoke(IAsyncAction* action, AsyncStatus status) = 0;
};

// Windows.Foundation.IAsyncAction
struct IAsyncAction : IInspectable {
    virtual HRESULT STDMETHODCALLTYPE put_Completed(IAsyncActionCompletedHandler* handler) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Completed(IAsyncActionCompletedHandler** handler) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetResults() = 0;
};

template <class T>
struct IAsyncOperation;

// Windows.Foundation.AsyncOperationCompletedHandler<T>; each T has its own interface id.
template <class T>
struct IAsyncOperationCompletedHandler : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE Invoke(IAsyncOperation<T>* operation, AsyncStatus status) = 0;
};

// Windows.Foundation.IAsyncOperation<T>; T is the ABI type of the result (an interface pointer
// or a plain value).
template <class T>
struct IAsyncOperation : IInspectable {
    virtual HRESULT STDMETHODCALLTYPE put_Completed(IAsyncOperationCompletedHandler<T>* h) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Completed(IAsyncOperationCompletedHandler<T>** h) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetResults(T* results) = 0;
};

}  // namespace tamrik::app

__CRT_UUID_DECL(tamrik::app::IRestrictedErrorInfo, 0x82ba7092, 0x4c88, 0x427d, 0xa7, 0xbc, 0x16,
                0xdd, 0x93, 0xfe, 0xb6, 0x7e)
__CRT_UUID_DECL(tamrik::app::IAsyncAction, 0x5a648006, 0x843a, 0x4da9, 0x86, 0x5b, 0x9d, 0x26, 0xe5,
                0xdf, 0xad, 0x7b)
__CRT_UUID_DECL(tamrik::app::IAsyncActionCompletedHandler, 0xa4ed5c81, 0x76c9, 0x40bd, 0x8b, 0xe6,
                0xb1, 0xd9, 0x0f, 0xb2, 0x0a, 0xe7)
