/*
 * Pulls still frames from a video through Windows.Media.Editing. open_media_clip opens the file as
 * a MediaClip, records the video size and places the clip in a one-clip MediaComposition.
 * extract_video_frames derives a thumbnail size and a list of millisecond times from that. It then
 * requests the times in slices of FRAME_BATCH through extract_batch, which hands each decoded
 * picture to the sink in time order. GetThumbnailsAsync needs the times as an IIterable of
 * TimeSpan. TimeSpanCollection and TimeSpanIterator provide it, and every iterator shares the
 * collection's one immutable vector of ticks.
 */
#include "services/frames.hpp"

#include <algorithm>
#include <atomic>
#include <memory>

#include "services/media_probe.hpp"
#include "services/winrt_iid.hpp"
#include "services/winrt_streams.hpp"

namespace tamrik::app {
namespace {

// IInspectable for the collection's two classes.
template <class Interface>
class Inspectable : public ComObject<Interface> {
public:
    using ComObject<Interface>::ComObject;
    // Reports the single interface IID in one CoTaskMemAlloc block, which the caller frees as the
    // IInspectable contract requires.
    HRESULT STDMETHODCALLTYPE GetIids(ULONG* count, IID** iids) override {
        *iids = static_cast<IID*>(CoTaskMemAlloc(sizeof(IID)));
        if (!*iids) return E_OUTOFMEMORY;
        **iids = this->iid();
        *count = 1;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetRuntimeClassName(HSTRING* name) override {
        *name = nullptr;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetTrustLevel(TrustLevel* level) override {
        *level = BaseTrust;
        return S_OK;
    }
};

using Ticks = std::shared_ptr<const std::vector<WinTimeSpan>>;

// at_ runs from 0 to the vector's size; at size the iterator is past the end.
class TimeSpanIterator final : public Inspectable<IIterator<WinTimeSpan>> {
public:
    explicit TimeSpanIterator(Ticks ticks)
        : Inspectable(parameterized_iid(pinterface(ITERATOR, {TIME_SPAN_SIGNATURE}))),
          ticks_(std::move(ticks)) {}
    HRESULT STDMETHODCALLTYPE get_Current(WinTimeSpan* current) override {
        if (at_ >= ticks_->size()) return static_cast<HRESULT>(0x8000000B);  // E_BOUNDS
        *current = (*ticks_)[at_];
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_HasCurrent(boolean* has) override {
        *has = at_ < ticks_->size();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE MoveNext(boolean* has) override {
        // MoveNext never passes the end, so further calls there keep at_ at size and report false.
        if (at_ < ticks_->size()) ++at_;
        *has = at_ < ticks_->size();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetMany(UINT32 capacity, WinTimeSpan* items,
                                      UINT32* actual) override {
        // Copies from the cursor up to capacity and advances; e.g. 5 ticks, at_ 3, capacity 10
        // copies 2 and leaves at_ at 5. At the end it copies 0.
        const std::size_t n = std::min<std::size_t>(capacity, ticks_->size() - at_);
        std::copy_n(ticks_->begin() + static_cast<std::ptrdiff_t>(at_), n, items);
        at_ += n;
        *actual = static_cast<UINT32>(n);
        return S_OK;
    }

private:
    // A shared pointer, so each iterator keeps the ticks alive without copying them.
    Ticks ticks_;
    std::size_t at_ = 0;
};

class TimeSpanCollection final : public Inspectable<IIterable<WinTimeSpan>> {
public:
    explicit TimeSpanCollection(Ticks ticks)
        : Inspectable(parameterized_iid(pinterface(ITERABLE, {TIME_SPAN_SIGNATURE}))),
          ticks_(std::move(ticks)) {}
    // Each call starts a fresh iterator at the first tick; nothrow allocation turns out-of-memory
    // into E_OUTOFMEMORY.
    HRESULT STDMETHODCALLTYPE First(IIterator<WinTimeSpan>** first) override {
        *first = new (std::nothrow) TimeSpanIterator(ticks_);
        return *first ? S_OK : E_OUTOFMEMORY;
    }

private:
    Ticks ticks_;
};

// One batch: the thumbnails of `times`, each handed to the sink with its time. A failure while
// walking the results ends the batch quietly; a frame that cannot be read or a sink's message ends
// everything.
PlatformResult<void> extract_batch(IMediaComposition* composition,
                                   std::span<const std::uint64_t> times, FrameSize size,
                                   const FrameSink& sink) {
    std::vector<WinTimeSpan> ticks;
    // Milliseconds become 100-ns ticks, e.g. 1500 ms → 15,000,000.
    for (auto t : times) ticks.push_back({static_cast<std::int64_t>(t) * 10000});
    auto collection = time_span_collection(std::move(ticks));
    ComPtr<IAsyncOperation<ImageStreams*>> asking;
    HRESULT hr = composition->GetThumbnailsAsync(collection.get(), static_cast<INT32>(size.width),
                                                 static_cast<INT32>(size.height),
                                                 VIDEO_FRAME_PRECISION_NEAREST_FRAME, asking.put());
    // Waits for the async call; its result is a vector view of image streams, one per requested
    // time.
    auto streams = await_object(hr, asking, pinterface(VECTOR_VIEW, {IMAGE_STREAM_SIGNATURE}));
    if (!streams) return std::unexpected(media_error_text(std::move(streams.error())));

    using Stream = IRandomAccessStreamWithContentType*;
    ComPtr<IIterable<Stream>> iterable;
    hr = (*streams)->QueryInterface(
        parameterized_iid(pinterface(ITERABLE, {IMAGE_STREAM_SIGNATURE})), iterable.put_void());
    // An unusable result ends the batch with success rather than an error.
    if (call_failure(hr, iterable)) return {};
    ComPtr<IIterator<Stream>> it;
    if (call_failure(iterable->First(it.put()), it)) return {};
    for (std::uint64_t time : times) {
        boolean has = false;
        // Streams are walked in step with times. When there are fewer streams than times, the
        // batch ends early with success.
        if (quiet_failure(it->get_HasCurrent(&has)) || !has) return {};
        Stream raw = nullptr;
        if (quiet_failure(it->get_Current(&raw)) || !raw) return {};
        // Adopting takes over the reference get_Current returned, so it is released once the
        // stream goes out of scope.
        auto stream = ComPtr<IRandomAccessStreamWithContentType>::adopt(raw);
        auto picture = read_image_stream(stream.get());
        if (!picture) return std::unexpected(media_error_text(std::move(picture.error())));
        // A sink error stops this batch and, through the caller, all later ones.
        if (auto handed = sink(time, std::move(*picture)); !handed) return handed;
        if (quiet_failure(it->MoveNext(&has))) return {};
    }
    return {};
}

}  // namespace

ComPtr<IIterable<WinTimeSpan>> time_span_collection(std::vector<WinTimeSpan> ticks) {
    // The ticks move into one const block shared by the collection and its iterators.
    auto shared = std::make_shared<const std::vector<WinTimeSpan>>(std::move(ticks));
    return ComPtr<IIterable<WinTimeSpan>>::adopt(new TimeSpanCollection(std::move(shared)));
}

// Scales so the longer side equals largest_side, keeping the aspect and at least 1 pixel per side.
// E.g. 1920×1080 at 1100 gives 1100×618 (1,188,000 / 1920 = 618.75, truncated). A limit of 0, or
// one no smaller than the longer side, keeps the size, so there is no upscaling. The 64-bit
// product cannot overflow.
FrameSize frame_size(std::uint32_t w, std::uint32_t h, std::uint32_t largest_side) {
    const std::uint32_t longer = std::max(w, h);
    if (largest_side == 0 || largest_side >= longer) return {w, h};
    auto side = [&](std::uint32_t v) {
        return std::max<std::uint32_t>(
            1, static_cast<std::uint32_t>(std::uint64_t{v} * largest_side / longer));
    };
    return {side(w), side(h)};
}

// Always starts with 0, then adds each multiple of the step strictly below end_ms. An interval of
// 0 counts as 1. E.g. 1000 and 3500 give 0, 1000, 2000, 3000; an end of 0 gives just {0}.
std::vector<std::uint64_t> frame_times(std::uint32_t interval_ms, std::uint64_t end_ms) {
    const std::uint64_t step = std::max<std::uint32_t>(interval_ms, 1);
    std::vector<std::uint64_t> times{0};
    for (std::uint64_t t = step; t < end_ms; t += step) times.push_back(t);
    return times;
}

WinResult<ClipComposition> open_media_clip(const std::filesystem::path& path) {
    auto file = storage_file(path);
    if (!file) return std::unexpected(std::move(file.error()));
    auto statics = activation_factory<IMediaClipStatics>(L"Windows.Media.Editing.MediaClip");
    if (!statics) return std::unexpected(std::move(statics.error()));
    ComPtr<IAsyncOperation<IMediaClip*>> creating;
    HRESULT hr = (*statics)->CreateFromFileAsync(file->get(), creating.put());
    auto clip = await_object(hr, creating, MEDIA_CLIP_SIGNATURE);
    if (!clip) return std::unexpected(std::move(clip.error()));

    ComPtr<IVideoEncodingProperties> video;
    hr = (*clip)->GetVideoEncodingProperties(video.put());
    if (auto e = call_failure(hr, video)) return std::unexpected(std::move(*e));
    ClipComposition out;
    UINT32 width = 0, height = 0;
    if (FAILED(hr = video->get_Width(&width)) || FAILED(hr = video->get_Height(&height)))
        return std::unexpected(WindowsError::from(hr));
    // Sides are at least 1, so frame_size never divides by zero.
    out.width = std::max<std::uint32_t>(width, 1);
    out.height = std::max<std::uint32_t>(height, 1);

    auto composition =
        activate_instance<IMediaComposition>(L"Windows.Media.Editing.MediaComposition");
    if (!composition) return std::unexpected(std::move(composition.error()));
    ComPtr<IVector<IMediaClip*>> clips;
    hr = (*composition)->get_Clips(clips.put());
    if (auto e = call_failure(hr, clips)) return std::unexpected(std::move(*e));
    // The clip becomes the composition's only clip, which is what thumbnails are taken from.
    if (FAILED(hr = clips->Append(clip->get()))) return std::unexpected(WindowsError::from(hr));
    out.composition = std::move(*composition);
    return out;
}

WinResult<RgbaPicture> read_image_stream(IUnknown* stream) {
    ComPtr<IRandomAccessStream> random;
    HRESULT hr = stream->QueryInterface(__uuidof(IRandomAccessStream), random.put_void());
    if (auto e = call_failure(hr, random)) return std::unexpected(std::move(*e));
    auto bytes = read_stream(random.get());
    if (!bytes) return std::unexpected(std::move(bytes.error()));
    // The stream is read fully into bytes, then decoded.
    return decode_stream_picture(*bytes, "couldn't read a frame");
}

PlatformResult<void> extract_video_frames(const std::filesystem::path& path,
                                          std::uint32_t interval_ms, std::uint64_t limit_ms,
                                          std::uint32_t largest_side, const FrameSink& sink) {
    auto clip = open_media_clip(path);
    if (!clip) return std::unexpected(media_error_text(std::move(clip.error())));
    const FrameSize size = frame_size(clip->width, clip->height, largest_side);
    WinTimeSpan duration;
    if (HRESULT hr = clip->composition->get_Duration(&duration); FAILED(hr))
        return std::unexpected(media_error_text(WindowsError::from(hr)));
    // Times stop before the smaller of the caller's limit and the clip's duration.
    const auto times = frame_times(interval_ms, std::min(limit_ms, duration_ms(duration)));
    // Slices of FRAME_BATCH times; the last slice takes whatever remains.
    for (std::size_t at = 0; at < times.size(); at += FRAME_BATCH) {
        const std::size_t n = std::min(FRAME_BATCH, times.size() - at);
        auto batch =
            extract_batch(clip->composition.get(), std::span(times).subspan(at, n), size, sink);
        // Only an error stops the loop; a batch that ended quietly still lets the next batch run.
        if (!batch) return batch;
    }
    return {};
}

}  // namespace tamrik::app
