/*
 * Fakes of the WinRT media interfaces the program drives when encoding, joining and reading
 * properties. Each class implements one interface through TAMRIK_FAKE_COM and reports what it was
 * asked to do into a Log, Compositions or Transcoding value that a test owns. The fakes hold those
 * by reference, so the test's values must outlive every fake. The factories Profiles and Clips
 * hand out the objects the program then works with, and their public fields set how those objects
 * answer. Composition and Prepared write the target file themselves when a run is set to succeed,
 * so the test can check the output.
 */
#pragma once
// Fakes of Windows' media classes: encoding profiles, storage file properties, clips,
// compositions and the transcoder, each recording what the program asked of it.

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "fake_winrt.hpp"

namespace tamrik::app::fakes {

// What the program set on the fakes, in order ("Video.Width=1280", "Audio=null", …).
using Log = std::vector<std::string>;

class Ratio final : public IMediaRatio {
public:
    // The getters return these constructor values; the setters only log, so a put never changes
    // what a later get returns.
    Ratio(UINT32 num, UINT32 den, Log& log) : num_(num), den_(den), log_(log) {}
    TAMRIK_FAKE_COM(IMediaRatio)
    HRESULT STDMETHODCALLTYPE put_Numerator(UINT32 v) override {
        log_.push_back("FrameRate.Numerator=" + std::to_string(v));
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Numerator(UINT32* v) override {
        *v = num_;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_Denominator(UINT32 v) override {
        log_.push_back("FrameRate.Denominator=" + std::to_string(v));
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Denominator(UINT32* v) override {
        *v = den_;
        return S_OK;
    }

private:
    UINT32 num_, den_;
    Log& log_;
};

class VideoEncoding final : public IVideoEncodingProperties {
public:
    VideoEncoding(UINT32 w, UINT32 h, UINT32 num, UINT32 den, Log& log)
        : w_(w), h_(h), rate_(ComPtr<IMediaRatio>::adopt(new Ratio(num, den, log))), log_(log) {
        // Registers this interface id with this object's pointer in core_.faces.
        core_.faces.push_back(
            {__uuidof(IVideoEncodingProperties), static_cast<IVideoEncodingProperties*>(this)});
    }
    TAMRIK_FAKE_COM(IVideoEncodingProperties)
    HRESULT STDMETHODCALLTYPE put_Bitrate(UINT32 v) override { return set("Bitrate", v); }
    // Logs, for example, "Video.Width=1280", while get_Width keeps returning the width given at
    // construction.
    HRESULT STDMETHODCALLTYPE put_Width(UINT32 v) override { return set("Width", v); }
    HRESULT STDMETHODCALLTYPE get_Width(UINT32* v) override {
        *v = w_;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_Height(UINT32 v) override { return set("Height", v); }
    HRESULT STDMETHODCALLTYPE get_Height(UINT32* v) override {
        *v = h_;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_FrameRate(IMediaRatio** v) override {
        *v = hand_out(rate_);
        return S_OK;
    }

private:
    HRESULT set(const char* what, UINT32 v) {
        log_.push_back(std::string("Video.") + what + "=" + std::to_string(v));
        return S_OK;
    }
    UINT32 w_, h_;
    ComPtr<IMediaRatio> rate_;
    Log& log_;
};

class AudioEncoding final : public IAudioEncodingProperties {
public:
    explicit AudioEncoding(Log& log) : log_(log) {}
    TAMRIK_FAKE_COM(IAudioEncodingProperties)
    HRESULT STDMETHODCALLTYPE put_Bitrate(UINT32 v) override {
        log_.push_back("Audio.Bitrate=" + std::to_string(v));
        return S_OK;
    }

private:
    Log& log_;
};

class Profile final : public IMediaEncodingProfile {
public:
    // `getters`: how get_Video and get_Audio fail, each leaving an error object.
    Profile(IVideoEncodingProperties* video, IAudioEncodingProperties* audio, Log& log,
            HRESULT getters = S_OK)
        : video_(ComPtr<IVideoEncodingProperties>::adopt(video)),
          audio_(ComPtr<IAudioEncodingProperties>::adopt(audio)),
          log_(log),
          getters_(getters) {}
    TAMRIK_FAKE_COM(IMediaEncodingProfile)
    HRESULT STDMETHODCALLTYPE put_Audio(IAudioEncodingProperties* v) override {
        // Logs whether audio was set or cleared, then keeps a reference of its own to the new
        // value, or to none.
        log_.push_back(v ? "Audio=set" : "Audio=null");
        audio_ = ComPtr<IAudioEncodingProperties>::adopt(hand_out(v));
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Audio(IAudioEncodingProperties** v) override {
        // Fails before touching *v, so the caller's pointer is left as it was.
        if (FAILED(getters_)) return failing(getters_, L"no audio to tell");
        *v = hand_out(audio_);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_Video(IVideoEncodingProperties* v) override {
        log_.push_back(v ? "Video=set" : "Video=null");
        video_ = ComPtr<IVideoEncodingProperties>::adopt(hand_out(v));
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Video(IVideoEncodingProperties** v) override {
        if (FAILED(getters_)) return failing(getters_, L"no video to tell");
        *v = hand_out(video_);
        return S_OK;
    }

private:
    ComPtr<IVideoEncodingProperties> video_;
    ComPtr<IAudioEncodingProperties> audio_;
    Log& log_;
    HRESULT getters_;
};

// What a file's encoding profile tells; no video or no audio when width is 0 or sound is false.
struct ProfileFacts {
    UINT32 width = 0, height = 0, fps_num = 0, fps_den = 0;
    bool sound = false;
    HRESULT failure = S_OK;  // CreateFromFileAsync fails with it
    HRESULT getters = S_OK;  // the profile's Video and Audio fail with it
};

// MediaEncodingProfile's statics: the profiles the program creates (each logged as "CreateMp4(2)"
// and so on, with video and audio to set), and the profile of any file.
class Profiles final : public IMediaEncodingProfileStatics, public IMediaEncodingProfileStatics2 {
public:
    explicit Profiles(Log& log) : log_(log) {
        // Each static interface is added with its own base-class pointer, because with two bases
        // the two pointers sit at different addresses within the object.
        core_.faces.push_back({__uuidof(IMediaEncodingProfileStatics),
                               static_cast<IMediaEncodingProfileStatics*>(this)});
        core_.faces.push_back({__uuidof(IMediaEncodingProfileStatics2),
                               static_cast<IMediaEncodingProfileStatics2*>(this)});
    }
    TAMRIK_FAKE_COM(IMediaEncodingProfileStatics)
    HRESULT STDMETHODCALLTYPE CreateM4a(INT32 q, IMediaEncodingProfile** p) override {
        return create("CreateM4a", q, false, p);
    }
    HRESULT STDMETHODCALLTYPE CreateMp3(INT32 q, IMediaEncodingProfile** p) override {
        return create("CreateMp3", q, false, p);
    }
    HRESULT STDMETHODCALLTYPE CreateMp4(INT32 q, IMediaEncodingProfile** p) override {
        return create("CreateMp4", q, true, p);
    }
    HRESULT STDMETHODCALLTYPE CreateWav(INT32 q, IMediaEncodingProfile** p) override {
        return create("CreateWav", q, false, p);
    }
    HRESULT STDMETHODCALLTYPE
    CreateFromFileAsync(IStorageFile*, IAsyncOperation<IMediaEncodingProfile*>** op) override {
        // A failure set in file fails the operation before any profile is built.
        if (FAILED(file.failure)) return fail(op, file.failure);
        // A width of 0 gives a profile without video; for example, width 640 with sound false
        // gives video only, with the frame rate taken from file.
        auto* video = file.width ? new VideoEncoding(file.width, file.height, file.fps_num,
                                                     file.fps_den, log_)
                                 : nullptr;
        auto* audio = file.sound ? new AudioEncoding(log_) : nullptr;
        return give(op, ComPtr<IMediaEncodingProfile>::adopt(
                            new Profile(video, audio, log_, file.getters)));
    }
    ProfileFacts file;

private:
    HRESULT create(const char* what, INT32 quality, bool video, IMediaEncodingProfile** p) {
        // Logs the factory and its quality, for example "CreateMp4(2)". Every created profile has
        // audio, and only MP4 also has 1280 by 720 video at 30/1.
        log_.push_back(std::string(what) + "(" + std::to_string(quality) + ")");
        *p = new Profile(video ? new VideoEncoding(1280, 720, 30, 1, log_) : nullptr,
                         new AudioEncoding(log_), log_);
        return S_OK;
    }
    Log& log_;
};

template <class I>
class Duration final : public I {
public:
    explicit Duration(std::int64_t ticks, HRESULT failure = S_OK)
        : ticks_(ticks), failure_(failure) {}
    TAMRIK_FAKE_COM(I)
    HRESULT STDMETHODCALLTYPE get_Duration(WinTimeSpan* d) override {
        // When set to fail, returns the failure through failing and leaves *d unwritten.
        if (FAILED(failure_)) return failing(failure_, L"no duration to tell");
        d->ticks = ticks_;
        return S_OK;
    }

private:
    std::int64_t ticks_;
    HRESULT failure_;
};

// A file's content properties: video and music durations in ticks, or a failure.
class ContentProperties final : public IStorageItemContentProperties {
public:
    TAMRIK_FAKE_COM(IStorageItemContentProperties)
    HRESULT STDMETHODCALLTYPE
    GetMusicPropertiesAsync(IAsyncOperation<IMusicProperties*>** op) override {
        // Each request is recorded before any failure, so asked shows the order of the calls even
        // when they fail.
        asked.push_back("music");
        // A failure of the properties fails the operation itself; duration_failure only surfaces
        // later, when Duration is read.
        if (FAILED(failure)) return fail(op, failure);
        return give(op, ComPtr<IMusicProperties>::adopt(
                            new Duration<IMusicProperties>(music, duration_failure)));
    }
    HRESULT STDMETHODCALLTYPE
    GetVideoPropertiesAsync(IAsyncOperation<IVideoProperties*>** op) override {
        asked.push_back("video");
        if (FAILED(failure)) return fail(op, failure);
        return give(op, ComPtr<IVideoProperties>::adopt(
                            new Duration<IVideoProperties>(video, duration_failure)));
    }
    std::int64_t video = 0, music = 0;
    HRESULT failure = S_OK;           // the properties cannot be had
    HRESULT duration_failure = S_OK;  // their Duration fails, leaving an error object
    std::vector<std::string> asked;
};

class Clip final : public IMediaClip {
public:
    Clip(std::wstring path, std::int64_t ticks, UINT32 w, UINT32 h, Log& log)
        : path(std::move(path)), ticks_(ticks), w_(w), h_(h), log_(log) {}
    TAMRIK_FAKE_COM(IMediaClip)
    HRESULT STDMETHODCALLTYPE get_OriginalDuration(WinTimeSpan* d) override {
        d->ticks = ticks_;
        return S_OK;
    }
    // Each call makes a new encoding at this clip's size with a 30/1 frame rate.
    HRESULT STDMETHODCALLTYPE GetVideoEncodingProperties(IVideoEncodingProperties** v) override {
        *v = new VideoEncoding(w_, h_, 30, 1, log_);
        return S_OK;
    }
    std::wstring path;
    std::int64_t ticks() const { return ticks_; }

private:
    std::int64_t ticks_;
    UINT32 w_, h_;
    Log& log_;
};

// MediaClip's statics: a clip of every file, with the duration and size the test sets; files
// whose path contains `failing_name` fail with `failure`.
class Clips final : public IMediaClipStatics {
public:
    explicit Clips(Log& log) : log_(log) {
        core_.faces.push_back({__uuidof(IMediaClipStatics), static_cast<IMediaClipStatics*>(this)});
    }
    TAMRIK_FAKE_COM(IMediaClipStatics)
    HRESULT STDMETHODCALLTYPE CreateFromFileAsync(IStorageFile* file,
                                                  IAsyncOperation<IMediaClip*>** op) override {
        // Only the fakes' own File is accepted; any other file fails with E_INVALIDARG and is not
        // recorded.
        auto* f = dynamic_cast<File*>(file);
        if (!f) return E_INVALIDARG;
        // Every accepted path is recorded, including those that then fail.
        opened.push_back(f->path_);
        // An empty failing_name fails no file; otherwise any path containing it fails with
        // failure.
        if (!failing_name.empty() && f->path_.find(failing_name) != std::wstring::npos)
            return fail(op, failure);
        return give(op, ComPtr<IMediaClip>::adopt(new Clip(f->path_, ticks, width, height, log_)));
    }
    std::int64_t ticks = 0;
    UINT32 width = 1920, height = 1080;
    std::wstring failing_name;
    HRESULT failure = E_FAIL;
    std::vector<std::wstring> opened;

private:
    Log& log_;
};

// What the compositions of a test were asked and how they answer.
struct Compositions {
    std::vector<std::wstring> appended;          // the clips' files, in order
    std::optional<std::int64_t> duration_ticks;  // the composition's Duration; none: its clips' sum
    struct Request {
        // The times of one thumbnail request, in the order the iterable gave them.
        std::vector<std::int64_t> ticks;
        INT32 width, height, precision;
    };
    std::vector<Request> requests;
    // SIZE_MAX means no limit on the number of streams.
    std::size_t streams_per_request = SIZE_MAX;  // at most this many streams come back
    // Handed on to the view of the streams; SIZE_MAX means no stream fails.
    std::size_t current_fails_at = SIZE_MAX;     // the iterator's Current fails at this stream
    bool undecodable = false;                    // the streams hold no picture
    HRESULT thumbnails_failure = S_OK;
    INT32 trimming = -1;
    std::wstring rendered_to;
    Work join;
    std::optional<Ending> late_join;  // the join runs on a thread of its own and ends so
};

class ClipVector final : public IVector<IMediaClip*> {
public:
    explicit ClipVector(Compositions& state) : state_(state) {}
    TAMRIK_FAKE_COM(IVector<IMediaClip*>)
    HRESULT STDMETHODCALLTYPE Append(IMediaClip* clip) override {
        // Only Clip objects are taken, which lets get_Duration cast each stored clip to Clip.
        auto* c = dynamic_cast<Clip*>(clip);
        if (!c) return E_INVALIDARG;
        state_.appended.push_back(c->path);
        clips.push_back(ComPtr<IMediaClip>::adopt(hand_out(clip)));
        return S_OK;
    }
    std::vector<ComPtr<IMediaClip>> clips;

private:
    Compositions& state_;
};

class Composition final : public IMediaComposition {
public:
    explicit Composition(Compositions& state)
        : state_(state), clips_(ComPtr<ClipVector>::adopt(new ClipVector(state))) {
        core_.faces.push_back({__uuidof(IMediaComposition), static_cast<IMediaComposition*>(this)});
    }
    TAMRIK_FAKE_COM(IMediaComposition)
    HRESULT STDMETHODCALLTYPE get_Duration(WinTimeSpan* d) override {
        d->ticks = 0;
        if (state_.duration_ticks) {
            d->ticks = *state_.duration_ticks;
        } else {
            // Without a set duration, it sums the clips' own durations; three clips of 10,000,000
            // ticks give 30,000,000.
            for (auto& c : clips_->clips) d->ticks += dynamic_cast<Clip*>(c.get())->ticks();
        }
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Clips(IVector<IMediaClip*>** v) override {
        *v = hand_out(static_cast<IVector<IMediaClip*>*>(clips_.get()));
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetThumbnailsAsync(IIterable<WinTimeSpan>* times, INT32 w, INT32 h,
                                                 INT32 precision,
                                                 IAsyncOperation<ImageStreams*>** op) override {
        // The request is recorded before any failure, so even a failing call shows what was asked.
        state_.requests.push_back({walk(times), w, h, precision});
        if (FAILED(state_.thumbnails_failure)) return fail(op, state_.thumbnails_failure);
        std::vector<ComPtr<IRandomAccessStreamWithContentType>> streams;
        const auto& ticks = state_.requests.back().ticks;
        // Gives at most one stream per requested time and at most streams_per_request in all; five
        // times with a limit of 3 give three streams.
        for (std::size_t i = 0; i < ticks.size() && i < state_.streams_per_request; ++i) {
            // An undecodable stream holds three bytes instead of a PNG; otherwise the PNG is built
            // at the requested size, and its index i is passed to png.
            auto bytes = state_.undecodable
                             ? std::vector<std::uint8_t>{0, 1, 2}
                             : png(static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h),
                                   static_cast<std::uint8_t>(i));
            auto* stream = new Stream(std::move(bytes));
            streams.push_back(ComPtr<IRandomAccessStreamWithContentType>::adopt(
                static_cast<IRandomAccessStreamWithContentType*>(stream)));
        }
        auto view = ComPtr<ImageStreams>::adopt(new VectorView<IRandomAccessStreamWithContentType>(
            std::move(streams), IMAGE_STREAM_SIGNATURE, state_.current_fails_at));
        return give(op, view);
    }
    HRESULT STDMETHODCALLTYPE RenderToFileWithProfileAsync(IStorageFile* file, INT32 trimming,
                                                           IMediaEncodingProfile* profile,
                                                           JoinOperation** op) override {
        auto* f = dynamic_cast<File*>(file);
        if (!f || !profile) return E_INVALIDARG;
        state_.trimming = trimming;
        state_.rendered_to = f->path_;
        // Only a join set to succeed writes the output file, so a failed join leaves no target
        // behind.
        if (state_.join.reason == TranscodeFailureReason::None)
            std::ofstream(std::filesystem::path(f->path_), std::ios::binary) << "joined by Windows";
        // A late join runs on a thread of its own, as late_join says; otherwise the operation
        // follows join directly.
        if (state_.late_join) {
            *op = new LateJoin(state_.join.reason, *state_.late_join,
                               "009c6245-0e59-53b0-9fd2-d250e45a00a3");
        } else {
            *op = new JoinRun(state_.join);
        }
        return S_OK;
    }

private:
    Compositions& state_;
    ComPtr<ClipVector> clips_;
};

// One attempt of the transcoder: how preparing goes, and how the work then runs.
struct Attempt {
    HRESULT prepare = S_OK;
    // Whether preparing reports that the file can be transcoded.
    bool can = true;
    TranscodeFailureReason reason = TranscodeFailureReason::None;
    Work run;
    std::optional<Ending> late;                 // the work runs on a thread of its own and ends so
    std::string output = "encoded by Windows";  // what the work writes into the target
};

struct Transcoding {
    std::vector<Attempt> attempts;  // the n-th transcoder made plays the n-th attempt
    // Each call to put_HardwareAccelerationEnabled appends its flag here; the count also picks the
    // attempt for the next transcoder.
    std::vector<bool> hardware;
    Log settings;
    std::vector<std::wstring> sources, targets;
};

class Prepared final : public IPrepareTranscodeResult {
public:
    // Keeps its own copy of the attempt and the target path.
    Prepared(Attempt a, std::wstring target) : a_(std::move(a)), target_(std::move(target)) {}
    TAMRIK_FAKE_COM(IPrepareTranscodeResult)
    HRESULT STDMETHODCALLTYPE get_CanTranscode(boolean* v) override {
        *v = a_.can;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_FailureReason(TranscodeFailureReason* v) override {
        *v = a_.reason;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE TranscodeAsync(IAsyncActionWithProgress<double>** op) override {
        // A late run writes nothing here.
        if (a_.late) {
            *op = new LateTranscode(*a_.late, "44825c7c-0da9-5691-b2b4-914f231eeced");
            return S_OK;
        }
        // The target is written only for a run that succeeds and completes, so any other outcome
        // leaves it unwritten.
        if (SUCCEEDED(a_.run.results) && a_.run.status == AsyncStatus::Completed)
            std::ofstream(std::filesystem::path(target_), std::ios::binary) << a_.output;
        *op = new TranscodeRun(a_.run);
        return S_OK;
    }

private:
    Attempt a_;
    std::wstring target_;
};

class Transcoder final : public IMediaTranscoder {
public:
    // The attempt index is the number of hardware flags set so far. If each transcoder sets one
    // flag, the second transcoder made plays attempt 1.
    explicit Transcoder(Transcoding& t) : t_(t), attempt_(t.hardware.size()) {
        core_.faces.push_back({__uuidof(IMediaTranscoder), static_cast<IMediaTranscoder*>(this)});
    }
    TAMRIK_FAKE_COM(IMediaTranscoder)
    HRESULT STDMETHODCALLTYPE put_TrimStartTime(WinTimeSpan v) override {
        t_.settings.push_back("TrimStartTime=" + std::to_string(v.ticks));
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_TrimStopTime(WinTimeSpan v) override {
        t_.settings.push_back("TrimStopTime=" + std::to_string(v.ticks));
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_AlwaysReencode(boolean v) override {
        t_.settings.push_back(std::string("AlwaysReencode=") + (v ? "true" : "false"));
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_HardwareAccelerationEnabled(boolean v) override {
        t_.hardware.push_back(v);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE PrepareFileTranscodeAsync(
        IStorageFile* source, IStorageFile* target, IMediaEncodingProfile* profile,
        IAsyncOperation<IPrepareTranscodeResult*>** op) override {
        auto* s = dynamic_cast<File*>(source);
        auto* d = dynamic_cast<File*>(target);
        // Anything other than the fakes' own files, or a null profile, fails with E_INVALIDARG
        // before anything is recorded.
        if (!s || !d || !profile) return E_INVALIDARG;
        t_.sources.push_back(s->path_);
        t_.targets.push_back(d->path_);
        // A transcoder beyond the listed attempts plays a default attempt, which prepares and runs
        // successfully.
        const Attempt a = attempt_ < t_.attempts.size() ? t_.attempts[attempt_] : Attempt{};
        // The paths are already recorded, so even a failed prepare shows its source and target.
        if (FAILED(a.prepare)) return fail(op, a.prepare);
        return give(op, ComPtr<IPrepareTranscodeResult>::adopt(new Prepared(a, d->path_)));
    }

private:
    Transcoding& t_;
    std::size_t attempt_;
};

}  // namespace tamrik::app::fakes
