/*
 * Turns Windows Runtime streams into plain bytes and pictures. read_stream reads the stream's
 * size, opens an input stream at offset 0 and wraps it in a DataReader from the activation
 * factory. It then waits for LoadAsync and copies the loaded bytes out. decode_stream_picture
 * decodes such bytes into an RGBA picture or fails with the caller's message.
 */
#include "services/winrt_streams.hpp"

#include "tamrik/core/picture_io.hpp"

namespace tamrik::app {
namespace {

constexpr std::uint64_t DECODE_LIMIT = 512ull * 1024 * 1024;

}  // namespace

WinResult<std::vector<std::uint8_t>> read_stream(IRandomAccessStream* stream) {
    UINT64 size = 0;
    if (HRESULT hr = stream->get_Size(&size); FAILED(hr))
        return std::unexpected(WindowsError::from(hr));
    const auto n = static_cast<UINT32>(size);

    ComPtr<IInputStream> input;
    HRESULT hr = stream->GetInputStreamAt(0, input.put());
    if (auto e = call_failure(hr, input)) return std::unexpected(std::move(*e));
    auto factory = activation_factory<IDataReaderFactory>(L"Windows.Storage.Streams.DataReader");
    if (!factory) return std::unexpected(std::move(factory.error()));
    ComPtr<IDataReader> reader;
    hr = (*factory)->CreateDataReader(input.get(), reader.put());
    if (auto e = call_failure(hr, reader)) return std::unexpected(std::move(*e));

    // The load must complete before ReadBytes, because the reader only returns bytes it has
    // already loaded.
    ComPtr<IAsyncOperation<UINT32>> load;
    hr = reader->LoadAsync(n, load.put());
    if (auto e = call_failure(hr, load)) return std::unexpected(std::move(*e));
    auto loaded = await_operation(load.get(), completed_handler_iid(UINT32_SIGNATURE));
    if (!loaded) return std::unexpected(std::move(loaded.error()));

    std::vector<std::uint8_t> bytes(n, 0);
    if (hr = reader->ReadBytes(n, bytes.data()); FAILED(hr))
        return std::unexpected(WindowsError::from(hr));
    return bytes;
}

WinResult<RgbaPicture> decode_stream_picture(std::span<const std::uint8_t> bytes,
                                             std::string_view undecodable) {
    auto decoded = decode_picture_bytes(bytes, DECODE_LIMIT);
    // Any decode failure becomes the caller-supplied text, and the decoder's own cause is dropped.
    if (!decoded) return std::unexpected(WindowsError::described(std::string(undecodable)));
    Picture rgba = to_rgba8(*decoded);
    return RgbaPicture{rgba.width, rgba.height, std::move(rgba.samples)};
}

}  // namespace tamrik::app
