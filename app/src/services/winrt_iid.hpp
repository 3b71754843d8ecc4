#pragma once
// Interface ids of parameterized Windows Runtime interfaces (IAsyncOperation<T>, IIterable<T>,
// their handlers, …): each instantiation's id is the name-based SHA-1 UUID (version 5) of its
// signature string in the Windows Runtime's own namespace.

#include <guiddef.h>

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace tamrik::app {

// The SHA-1 digest of `bytes`.
std::array<std::uint8_t, 20> sha1(std::span<const std::uint8_t> bytes);

// The id of the instantiation whose signature is `signature`, such as
// "pinterface({faa585ea-6214-4217-afda-7f46de5869b3};string)" for IIterable<String>.
GUID parameterized_iid(std::string_view signature);

// "pinterface({generic};argument;…)" for a generic interface's id text and its arguments'
// signatures.
std::string pinterface(std::string_view generic, std::initializer_list<std::string_view> args);

// The generic interfaces' own ids, as their instantiations' signatures name them.
inline constexpr std::string_view ASYNC_OPERATION = "{9fc2b0bb-e446-44e2-aa61-9cab8f636af2}";
inline constexpr std::string_view ASYNC_OPERATION_COMPLETED_HANDLER =
    "{fcdcf02c-e5d8-4478-915a-4d90b74b83a5}";
inline constexpr std::string_view ASYNC_OPERATION_WITH_PROGRESS =
    "{b5d036d7-e297-498f-ba60-0289e76e23dd}";
inline constexpr std::string_view ASYNC_OPERATION_PROGRESS_HANDLER =
    "{55690902-0aab-421a-8778-f8ce5026d758}";
inline constexpr std::string_view ASYNC_ACTION_WITH_PROGRESS =
    "{1f6db258-e803-48a1-9546-eb7353398884}";
inline constexpr std::string_view ASYNC_ACTION_PROGRESS_HANDLER =
    "{6d844858-0cff-4590-ae89-95a5a5c8b4b8}";
inline constexpr std::string_view ITERABLE = "{faa585ea-6214-4217-afda-7f46de5869b3}";
inline constexpr std::string_view ITERATOR = "{6a79e863-4300-459a-9966-cbb660963ee1}";
inline constexpr std::string_view VECTOR = "{913337e9-11a1-4345-a3a2-4e7f956e222d}";
inline constexpr std::string_view VECTOR_VIEW = "{bbe1fa4c-b0e3-4583-baef-1f1b2e483e56}";

// The completion handler of IAsyncOperation<T>, for T's signature.
inline GUID completed_handler_iid(std::string_view result_signature) {
    return parameterized_iid(pinterface(ASYNC_OPERATION_COMPLETED_HANDLER, {result_signature}));
}

}  // namespace tamrik::app
