/*
 * Turns a path into a Windows storage file and asks Windows what the media file holds. An encoding
 * profile made from the file gives the picture size, the frame rate and whether there is sound.
 * The file's video or music properties give the duration, and a media clip built from the file is
 * used when those properties report zero. Each Windows operation is awaited on the calling thread
 * through await_object. A failing step at probe level becomes a sentence through media_error_text,
 * while failures inside the duration helpers become none or 0.
 */
#include "services/media_probe.hpp"

#include <optional>
#include <system_error>

#include "tamrik/core/os.hpp"

namespace tamrik::app {
namespace fs = std::filesystem;

namespace {

// storage_file returns this when a path cannot be made absolute, so callers get the E_INVALIDARG
// code and not the absolute_path message.
constexpr HRESULT INVALID_ARGUMENT = static_cast<HRESULT>(0x80070057);

// Duration in ticks from the file's video or music properties; none when they cannot be read.
std::optional<std::int64_t> property_ticks(IStorageFile* file, bool video) {
    // The properties are reached through IStorageItemProperties, a second interface on the same
    // file object. A failed or empty query means no duration, not an error.
    ComPtr<IStorageItemProperties> item;
    if (quiet_failure(file->QueryInterface(__uuidof(IStorageItemProperties), item.put_void())) ||
        !item)
        return std::nullopt;
    ComPtr<IStorageItemContentProperties> content;
    HRESULT hr = item->get_Properties(content.put());
    if (call_failure(hr, content)) return std::nullopt;
    // Both branches share this lambda because video and music properties differ only in the
    // operation type and its signature, and auto& lets it take either ComPtr. A failed start,
    // await or get_Duration each give none.
    auto await_duration = [&](auto& operation, HRESULT started,
                              std::string_view signature) -> std::optional<std::int64_t> {
        auto properties = await_object(started, operation, signature);
        if (!properties) return std::nullopt;
        WinTimeSpan span;
        if (quiet_failure((*properties)->get_Duration(&span))) return std::nullopt;
        return span.ticks;
    };
    // probe_media_file passes has_video here, so a file whose profile shows no readable picture is
    // asked for its music properties.
    if (video) {
        ComPtr<IAsyncOperation<IVideoProperties*>> operation;
        hr = content->GetVideoPropertiesAsync(operation.put());
        return await_duration(operation, hr, VIDEO_PROPERTIES_SIGNATURE);
    }
    ComPtr<IAsyncOperation<IMusicProperties*>> operation;
    hr = content->GetMusicPropertiesAsync(operation.put());
    return await_duration(operation, hr, MUSIC_PROPERTIES_SIGNATURE);
}

// This is the fallback duration: a MediaClip made from the file, with its OriginalDuration in
// milliseconds. Any failing step gives 0, the same value as an unknown duration.
std::uint64_t clip_duration_ms(IStorageFile* file) {
    auto statics = activation_factory<IMediaClipStatics>(L"Windows.Media.Editing.MediaClip");
    if (!statics) return 0;
    ComPtr<IAsyncOperation<IMediaClip*>> operation;
    HRESULT hr = (*statics)->CreateFromFileAsync(file, operation.put());
    auto clip = await_object(hr, operation, MEDIA_CLIP_SIGNATURE);
    if (!clip) return 0;
    WinTimeSpan span;
    if (quiet_failure((*clip)->get_OriginalDuration(&span))) return 0;
    return duration_ms(span);
}

}  // namespace

std::expected<fs::path, std::string> absolute_path(const fs::path& path) {
    if (path.empty()) return std::unexpected("cannot make an empty path absolute");
    std::error_code ec;
    fs::path absolute = fs::absolute(path, ec);
    if (ec) return std::unexpected(os::error_text(ec));
    return absolute;
}

WinResult<ComPtr<IStorageFile>> storage_file_at(const fs::path& absolute) {
    auto statics = activation_factory<IStorageFileStatics>(L"Windows.Storage.StorageFile");
    if (!statics) return std::unexpected(std::move(statics.error()));
    HString name(absolute.native());
    if (!name.valid()) return std::unexpected(WindowsError::from(E_OUTOFMEMORY));
    ComPtr<IAsyncOperation<IStorageFile*>> operation;
    HRESULT hr = (*statics)->GetFileFromPathAsync(name.get(), operation.put());
    return await_object(hr, operation, STORAGE_FILE_SIGNATURE);
}

WinResult<ComPtr<IStorageFile>> storage_file(const fs::path& path) {
    auto absolute = absolute_path(path);
    // The absolute_path message is dropped here, and only INVALID_ARGUMENT reaches the caller.
    if (!absolute) return std::unexpected(WindowsError::from(INVALID_ARGUMENT));
    return storage_file_at(*absolute);
}

PlatformResult<MediaInfo> probe_media_file(const fs::path& path) {
    auto file = storage_file(path);
    if (!file) return std::unexpected(media_error_text(std::move(file.error())));
    auto statics = activation_factory<IMediaEncodingProfileStatics>(
        L"Windows.Media.MediaProperties.MediaEncodingProfile");
    if (!statics) return std::unexpected(media_error_text(std::move(statics.error())));
    ComPtr<IAsyncOperation<IMediaEncodingProfile*>> operation;
    HRESULT hr = (*statics)->CreateFromFileAsync(file->get(), operation.put());
    auto profile = await_object(hr, operation, ENCODING_PROFILE_SIGNATURE);
    if (!profile) return std::unexpected(media_error_text(std::move(profile.error())));

    ComPtr<IVideoEncodingProperties> video;
    ComPtr<IAudioEncodingProperties> audio;
    // What Windows cannot tell counts as absent or 0, never as a failure.
    if (quiet_failure((*profile)->get_Video(video.put()))) video.reset();
    if (quiet_failure((*profile)->get_Audio(audio.put()))) audio.reset();

    MediaInfo info;
    std::error_code ec;
    // The size is read through the caller's path and not the absolute one. An error leaves the
    // size at 0 instead of failing the probe.
    const auto size = fs::file_size(path, ec);
    info.size = ec ? 0 : size;
    info.has_sound = static_cast<bool>(audio);
    if (video) {
        UINT32 value = 0;
        info.width = quiet_failure(video->get_Width(&value)) ? 0 : value;
        info.height = quiet_failure(video->get_Height(&value)) ? 0 : value;
        ComPtr<IMediaRatio> rate;
        if (!quiet_failure(video->get_FrameRate(rate.put())) && rate) {
            info.fps_num = quiet_failure(rate->get_Numerator(&value)) ? 0 : value;
            info.fps_den = quiet_failure(rate->get_Denominator(&value)) ? 0 : value;
        }
        // Video counts only when both sides are known. A video stream with an unreadable width
        // gives has_video false, which also sends property_ticks to the music properties.
        info.has_video = info.width != 0 && info.height != 0;
    }

    // A duration the properties cannot give comes from the clip; one they fail to give stays 0.
    if (auto ticks = property_ticks(file->get(), info.has_video)) {
        // For example, a positive 12,345,678 ticks gives 1234 ms, a count of 0 or below asks the
        // clip, and none leaves duration_ms at 0.
        info.duration_ms =
            *ticks > 0 ? duration_ms(WinTimeSpan{*ticks}) : clip_duration_ms(file->get());
    }
    return info;
}

std::string media_error_text(WindowsError error) {
    const auto code = static_cast<std::uint32_t>(error.code);
    // These three media codes get the codec-install sentence and an unregistered class gets the
    // media-features sentence. Any other code falls back to the error's own text or its code.
    if (code == 0xC00D36B2 || code == 0xC00D36B4 || code == 0xC00D36C4)
        return std::string(UNREADABLE_VIDEO_KIND);
    if (error.code == CLASS_NOT_REGISTERED) return std::string(NO_MEDIA_FEATURES);
    return error_text_or_code(std::move(error));
}

}  // namespace tamrik::app
