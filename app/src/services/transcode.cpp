/*
 * Converts one media file into another format, or joins several videos into one, with Windows'
 * media transcoder and media composition. encoding_profile turns a MediaPlan into an encoding
 * profile. transcode_file and join_videos start the asynchronous work and attach a ProgressHandler
 * that stores the percentage in a shared atomic. poll then blocks the calling thread, reporting
 * that value every 120 ms until the work leaves the Started state. transcode tries first with
 * hardware acceleration and, unless the media classes are missing, retries once without it.
 */
#include "services/transcode.hpp"

#include <algorithm>
#include <memory>
#include <thread>

#include "services/media_probe.hpp"
#include "tamrik/core/progress.hpp"

namespace tamrik::app {
namespace fs = std::filesystem;

namespace {

constexpr auto POLL = std::chrono::milliseconds(120);

// The progress handler Windows calls on a thread of its own; it only stores the percentage.
template <class Handler, class Async>
class ProgressHandler final : public ComObject<Handler> {
public:
    // The handler holds shared ownership of the value, so the value lives as long as whichever of
    // the handler or the caller releases it last.
    ProgressHandler(std::shared_ptr<std::atomic<float>> value, const IID& iid)
        : ComObject<Handler>(iid), value_(std::move(value)) {}
    HRESULT STDMETHODCALLTYPE Invoke(Async*, double percentage) override {
        // The only work done on Windows' thread is an atomic store, clamped by
        // store_transcode_progress.
        store_transcode_progress(*value_, percentage);
        return S_OK;
    }

private:
    std::shared_ptr<std::atomic<float>> value_;
};

// Reports the shared value while the work runs, sleeping 120 ms between status reads; the
// final status.
WinResult<AsyncStatus> poll(IUnknown* async, const std::atomic<float>& value) {
    for (;;) {
        auto status = async_status(async);
        // Any status other than Started (completed, canceled or error) is returned for
        // ended_outcome to judge, and a failed status read is returned as the error.
        if (!status || *status != AsyncStatus::Started) return status;
        // The percentage becomes a fraction here, so 37.5 reports 0.375.
        report_progress(value.load() / 100.0f);
        std::this_thread::sleep_for(POLL);
    }
}

std::string_view failure_sentence(TranscodeFailureReason reason) {
    switch (reason) {
        case TranscodeFailureReason::InvalidProfile:
            return INVALID_PROFILE;
        case TranscodeFailureReason::CodecNotFound:
            return CODEC_NOT_FOUND;
        // Any other reason, Unknown included, gets the general sentence.
        default:
            return CANNOT_CONVERT;
    }
}

// Milliseconds become 100-ns ticks, so 1,500 ms becomes 15,000,000.
WinTimeSpan ticks_of(std::uint64_t ms) { return {static_cast<std::int64_t>(ms) * 10000}; }

}  // namespace

void store_transcode_progress(std::atomic<float>& value, double percentage) {
    // The clamp keeps reports in the 0–100 range, so -3 stores 0 and 140 stores 100.
    value.store(static_cast<float>(std::clamp(percentage, 0.0, 100.0)));
}

WinResult<ComPtr<IMediaEncodingProfile>> encoding_profile(const MediaPlan& plan) {
    constexpr std::wstring_view CLASS = L"Windows.Media.MediaProperties.MediaEncodingProfile";
    ComPtr<IMediaEncodingProfile> profile;
    HRESULT hr = S_OK;
    // WAV uses the second statics interface, which has CreateWav. Every other container uses the
    // first: MP4 with the HD 720p video preset, MP3 and M4A with high audio quality.
    if (plan.container == Container::Wav) {
        auto statics = activation_factory<IMediaEncodingProfileStatics2>(CLASS);
        if (!statics) return std::unexpected(std::move(statics.error()));
        hr = (*statics)->CreateWav(AUDIO_ENCODING_QUALITY_HIGH, profile.put());
    } else {
        auto statics = activation_factory<IMediaEncodingProfileStatics>(CLASS);
        if (!statics) return std::unexpected(std::move(statics.error()));
        switch (plan.container) {
            case Container::Mp4:
                hr = (*statics)->CreateMp4(VIDEO_ENCODING_QUALITY_HD720P, profile.put());
                break;
            case Container::Mp3:
                hr = (*statics)->CreateMp3(AUDIO_ENCODING_QUALITY_HIGH, profile.put());
                break;
            // Any container other than Wav, Mp4 and Mp3 gets an M4A profile.
            default:
                hr = (*statics)->CreateM4a(AUDIO_ENCODING_QUALITY_HIGH, profile.put());
                break;
        }
    }
    if (auto e = call_failure(hr, profile)) return std::unexpected(std::move(*e));

    // With a video plan, the preset's size, bitrate and frame rate are overwritten by the plan's.
    // A zero numerator or denominator becomes 1, so a 0/0 plan gives 1/1 fps.
    if (plan.video) {
        ComPtr<IVideoEncodingProperties> video;
        hr = profile->get_Video(video.put());
        if (auto e = call_failure(hr, video)) return std::unexpected(std::move(*e));
        if (FAILED(hr = video->put_Width(plan.video->width)) ||
            FAILED(hr = video->put_Height(plan.video->height)) ||
            FAILED(hr = video->put_Bitrate(plan.video->bitrate)))
            return std::unexpected(WindowsError::from(hr));
        ComPtr<IMediaRatio> rate;
        hr = video->get_FrameRate(rate.put());
        if (auto e = call_failure(hr, rate)) return std::unexpected(std::move(*e));
        if (FAILED(hr = rate->put_Numerator(std::max(plan.video->fps_num, 1u))) ||
            FAILED(hr = rate->put_Denominator(std::max(plan.video->fps_den, 1u))))
            return std::unexpected(WindowsError::from(hr));
    } else if (plan.container == Container::Mp4) {
        if (FAILED(hr = profile->put_Video(nullptr)))
            return std::unexpected(WindowsError::from(hr));
    }

    // WAV keeps its preset audio settings, while other containers take the plan's audio bitrate.
    // Without an audio plan, the audio stream is removed from every container.
    if (plan.audio) {
        if (plan.container != Container::Wav) {
            ComPtr<IAudioEncodingProperties> audio;
            hr = profile->get_Audio(audio.put());
            if (auto e = call_failure(hr, audio)) return std::unexpected(std::move(*e));
            if (FAILED(hr = audio->put_Bitrate(*plan.audio)))
                return std::unexpected(WindowsError::from(hr));
        }
    } else if (FAILED(hr = profile->put_Audio(nullptr))) {
        return std::unexpected(WindowsError::from(hr));
    }
    return profile;
}

std::expected<void, TranscodeFailure> transcode_file(const fs::path& source, const fs::path& target,
                                                     const MediaPlan& plan, bool hardware) {
    // fail wraps a Windows error, while a refused preparation returns a sentence instead, so
    // callers tell the two cases apart by the variant's type.
    auto fail = [](WindowsError e) { return std::unexpected(TranscodeFailure(std::move(e))); };
    auto from = storage_file(source);
    if (!from) return fail(std::move(from.error()));
    auto to = storage_file(target);
    if (!to) return fail(std::move(to.error()));
    auto profile = encoding_profile(plan);
    if (!profile) return fail(std::move(profile.error()));

    auto transcoder =
        activate_instance<IMediaTranscoder>(L"Windows.Media.Transcoding.MediaTranscoder");
    if (!transcoder) return fail(std::move(transcoder.error()));
    IMediaTranscoder* t = transcoder->get();
    HRESULT hr = t->put_HardwareAccelerationEnabled(hardware);
    if (FAILED(hr)) return fail(WindowsError::from(hr));
    // A trim window also forces re-encoding, with its start and end passed as ticks.
    if (plan.window) {
        if (FAILED(hr = t->put_TrimStartTime(ticks_of(plan.window->start_ms))) ||
            FAILED(hr = t->put_TrimStopTime(ticks_of(plan.window->end_ms))) ||
            FAILED(hr = t->put_AlwaysReencode(true)))
            return fail(WindowsError::from(hr));
    }

    ComPtr<IAsyncOperation<IPrepareTranscodeResult*>> preparing;
    hr = t->PrepareFileTranscodeAsync(from->get(), to->get(), profile->get(), preparing.put());
    auto prepared = await_object(hr, preparing, PREPARE_TRANSCODE_RESULT_SIGNATURE);
    if (!prepared) return fail(std::move(prepared.error()));
    boolean can = false;
    if (FAILED(hr = (*prepared)->get_CanTranscode(&can))) return fail(WindowsError::from(hr));
    // Windows can refuse before any work starts; its failure reason then becomes a sentence and
    // nothing is transcoded.
    if (!can) {
        TranscodeFailureReason reason = TranscodeFailureReason::Unknown;
        if (FAILED(hr = (*prepared)->get_FailureReason(&reason)))
            return fail(WindowsError::from(hr));
        return std::unexpected(TranscodeFailure(std::string(failure_sentence(reason))));
    }

    ComPtr<IAsyncActionWithProgress<double>> operation;
    hr = (*prepared)->TranscodeAsync(operation.put());
    if (auto e = call_failure(hr, operation)) return fail(std::move(*e));
    auto value = std::make_shared<std::atomic<float>>(0.0f);
    using Handler =
        ProgressHandler<IAsyncActionProgressHandler<double>, IAsyncActionWithProgress<double>>;
    // adopt takes the new handler's first reference. The handler shares value with the poll below
    // and is attached before polling begins.
    auto handler = ComPtr<Handler>::adopt(new Handler(
        value, parameterized_iid(pinterface(ASYNC_ACTION_PROGRESS_HANDLER, {DOUBLE_SIGNATURE}))));
    if (FAILED(hr = operation->put_Progress(handler.get()))) return fail(WindowsError::from(hr));
    auto status = poll(operation.get(), *value);
    if (!status) return fail(std::move(status.error()));
    // ended_outcome weighs GetResults' code together with the final status to decide whether the
    // finished operation succeeded.
    if (auto ended = ended_outcome(operation->GetResults(), operation.get(), *status); !ended)
        return fail(std::move(ended.error()));
    return {};
}

PlatformResult<void> transcode(const fs::path& source, const fs::path& target,
                               const MediaPlan& plan) {
    // Hardware acceleration is tried first. A missing media class is returned at once without a
    // retry.
    auto first = transcode_file(source, target, plan, true);
    if (first) return {};
    if (const auto* e = std::get_if<WindowsError>(&first.error());
        e && e->code == CLASS_NOT_REGISTERED)
        return std::unexpected(std::string(NO_MEDIA_FEATURES));
    // Any other first failure, a refusal sentence included, is retried without hardware. Only the
    // second outcome is reported, and the first error is dropped.
    auto second = transcode_file(source, target, plan, false);
    if (second) return {};
    // Windows errors go through media_error_text, while a refusal keeps its own sentence.
    if (auto* e = std::get_if<WindowsError>(&second.error()))
        return std::unexpected(media_error_text(std::move(*e)));
    return std::unexpected(std::move(std::get<std::string>(second.error())));
}

PlatformResult<void> join_videos(std::span<const fs::path> inputs, const fs::path& target,
                                 const MediaPlan& plan) {
    // Every Windows step stays inside one WinResult, so a single media_error_text call at the end
    // turns any failure into a sentence.
    auto joined = [&]() -> WinResult<TranscodeFailureReason> {
        auto composition =
            activate_instance<IMediaComposition>(L"Windows.Media.Editing.MediaComposition");
        if (!composition) return std::unexpected(std::move(composition.error()));
        ComPtr<IVector<IMediaClip*>> clips;
        HRESULT hr = (*composition)->get_Clips(clips.put());
        if (auto e = call_failure(hr, clips)) return std::unexpected(std::move(*e));
        auto statics = activation_factory<IMediaClipStatics>(L"Windows.Media.Editing.MediaClip");
        if (!statics) return std::unexpected(std::move(statics.error()));
        // Clips are appended in input order. The first input that cannot be opened or made into a
        // clip stops the join.
        for (const auto& input : inputs) {
            auto file = storage_file(input);
            if (!file) return std::unexpected(std::move(file.error()));
            ComPtr<IAsyncOperation<IMediaClip*>> creating;
            hr = (*statics)->CreateFromFileAsync(file->get(), creating.put());
            auto clip = await_object(hr, creating, MEDIA_CLIP_SIGNATURE);
            if (!clip) return std::unexpected(std::move(clip.error()));
            if (FAILED(hr = clips->Append(clip->get())))
                return std::unexpected(WindowsError::from(hr));
        }
        auto to = storage_file(target);
        if (!to) return std::unexpected(std::move(to.error()));
        auto profile = encoding_profile(plan);
        if (!profile) return std::unexpected(std::move(profile.error()));

        using Operation = IAsyncOperationWithProgress<TranscodeFailureReason, double>;
        ComPtr<Operation> operation;
        // Trimming is set to the precise preference. The operation's result is a failure reason,
        // read after the operation ends.
        hr = (*composition)
                 ->RenderToFileWithProfileAsync(to->get(), MEDIA_TRIMMING_PREFERENCE_PRECISE,
                                                profile->get(), operation.put());
        if (auto e = call_failure(hr, operation)) return std::unexpected(std::move(*e));
        auto value = std::make_shared<std::atomic<float>>(0.0f);
        using Handler =
            ProgressHandler<IAsyncOperationProgressHandler<TranscodeFailureReason, double>,
                            Operation>;
        auto handler = ComPtr<Handler>::adopt(new Handler(
            value,
            parameterized_iid(pinterface(ASYNC_OPERATION_PROGRESS_HANDLER,
                                         {TRANSCODE_FAILURE_REASON_SIGNATURE, DOUBLE_SIGNATURE}))));
        if (FAILED(hr = operation->put_Progress(handler.get())))
            return std::unexpected(WindowsError::from(hr));
        auto status = poll(operation.get(), *value);
        if (!status) return std::unexpected(std::move(status.error()));
        // reason starts at None. After a clean end, None means success and any other reason
        // becomes a sentence below.
        TranscodeFailureReason reason = TranscodeFailureReason::None;
        auto ended = ended_outcome(operation->GetResults(&reason), operation.get(), *status);
        if (!ended) return std::unexpected(std::move(ended.error()));
        return reason;
    }();
    if (!joined) return std::unexpected(media_error_text(std::move(joined.error())));
    if (*joined == TranscodeFailureReason::None) return {};
    // Only CodecNotFound gets its own join sentence; every other reason shares CANNOT_JOIN.
    return std::unexpected(std::string(
        *joined == TranscodeFailureReason::CodecNotFound ? JOIN_CODEC_NOT_FOUND : CANNOT_JOIN));
}

}  // namespace tamrik::app
