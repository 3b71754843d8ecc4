// The declared Windows Runtime interfaces against their published layout: every method the
// program calls sits at the vtable slot the ABI gives it, and parameterized interface ids are
// computed as Windows computes them.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "fake_winrt.hpp"
#include "services/winrt_iid.hpp"
#include "services/winrt_media_abi.hpp"

namespace tamrik::app {
namespace {

std::string guid_text(const GUID& g) {
    char text[40];
    std::snprintf(text, sizeof text, "%08lx-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x",
                  static_cast<unsigned long>(g.Data1), g.Data2, g.Data3, g.Data4[0], g.Data4[1],
                  g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
    return text;
}

TEST(Sha1Test, KnownDigests) {
    struct Case {
        std::string input;
        std::string digest;
    };
    const Case cases[] = {
        {"", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
        {"abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
        {std::string(1000, 'a'), "291e9a6c66994949b57ba5e650361e98fc36b1ba"},
    };
    for (const auto& c : cases) {
        auto d = sha1({reinterpret_cast<const std::uint8_t*>(c.input.data()), c.input.size()});
        std::string hex;
        for (auto b : d) {
            char two[3];
            std::snprintf(two, sizeof two, "%02x", b);
            hex += two;
        }
        EXPECT_EQ(hex, c.digest) << c.input.size();
    }
}

TEST(ParameterizedIidTest, IterableOfStringHasItsPublishedId) {
    const GUID iid = parameterized_iid(pinterface(ITERABLE, {"string"}));
    EXPECT_EQ(guid_text(iid), "e2fcc7c1-3bfc-5a0b-b2b0-72e769d1cb7e");
    EXPECT_EQ(pinterface(ITERABLE, {"string"}),
              "pinterface({faa585ea-6214-4217-afda-7f46de5869b3};string)");
    EXPECT_EQ(pinterface(ASYNC_OPERATION_PROGRESS_HANDLER, {"u4", "f8"}),
              "pinterface({55690902-0aab-421a-8778-f8ce5026d758};u4;f8)");
}

// Calls slot `slot` of the object's vtable the way a caller compiled against the ABI would, with
// null arguments that the recording fakes below never read.
HRESULT call_slot(void* object, int slot) {
    using Fn = HRESULT(STDMETHODCALLTYPE*)(void*, void*, void*, void*, void*, void*);
    Fn* vtable = *static_cast<Fn**>(object);
    return vtable[slot](object, nullptr, nullptr, nullptr, nullptr, nullptr);
}

// A fake of `I` whose used methods only record their names.
template <class I>
struct Recorder : I {
    HRESULT STDMETHODCALLTYPE QueryInterface(const IID&, void**) override { return E_NOINTERFACE; }
    ULONG STDMETHODCALLTYPE AddRef() override { return 1; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }
    HRESULT STDMETHODCALLTYPE GetIids(ULONG*, IID**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetRuntimeClassName(HSTRING*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetTrustLevel(TrustLevel*) override { return E_NOTIMPL; }
    std::string called;
};

#define RECORD(name, ...)                                  \
    HRESULT STDMETHODCALLTYPE name(__VA_ARGS__) override { \
        called = #name;                                    \
        return S_OK;                                       \
    }

using TS = WinTimeSpan;

struct Iterator : Recorder<IIterator<TS>> {
    RECORD(get_Current, TS*)
    RECORD(get_HasCurrent, boolean*)
    RECORD(MoveNext, boolean*) RECORD(GetMany, UINT32, TS*, UINT32*)
};
struct Iterable : Recorder<IIterable<TS>> {
    RECORD(First, IIterator<TS>**)
};
struct Vector : Recorder<IVector<IMediaClip*>> {
    RECORD(Append, IMediaClip*)
};
struct ActionWithProgress : Recorder<IAsyncActionWithProgress<double>> {
    RECORD(put_Progress, IAsyncActionProgressHandler<double>*) RECORD(GetResults)
};
struct OperationWithProgress : Recorder<fakes::JoinOperation> {
    RECORD(put_Progress, IAsyncOperationProgressHandler<TranscodeFailureReason, double>*)
    RECORD(GetResults, TranscodeFailureReason*)
};
struct RandomAccessStream : Recorder<IRandomAccessStream> {
    RECORD(get_Size, UINT64*) RECORD(GetInputStreamAt, UINT64, IInputStream**)
};
struct DataReader : Recorder<IDataReader> {
    RECORD(ReadBytes, UINT32, BYTE*) RECORD(LoadAsync, UINT32, IAsyncOperation<UINT32>**)
};
struct DataReaderFactory : Recorder<IDataReaderFactory> {
    RECORD(CreateDataReader, IInputStream*, IDataReader**)
};
struct CryptographicBuffers : Recorder<ICryptographicBufferStatics> {
    RECORD(CreateFromByteArray, UINT32, const BYTE*, IBuffer**)
};
struct StorageFiles : Recorder<IStorageFileStatics> {
    RECORD(GetFileFromPathAsync, HSTRING, IAsyncOperation<IStorageFile*>**)
};
struct VideoProperties : Recorder<IVideoProperties> {
    RECORD(get_Duration, TS*)
};
struct MusicProperties : Recorder<IMusicProperties> {
    RECORD(get_Duration, TS*)
};
struct ContentProperties : Recorder<IStorageItemContentProperties> {
    RECORD(GetMusicPropertiesAsync, IAsyncOperation<IMusicProperties*>**)
    RECORD(GetVideoPropertiesAsync, IAsyncOperation<IVideoProperties*>**)
};
struct ItemProperties : Recorder<IStorageItemProperties> {
    RECORD(get_Properties, IStorageItemContentProperties**)
};
struct RenderOptions : Recorder<IPdfPageRenderOptions> {
    RECORD(put_DestinationWidth, UINT32)
    RECORD(put_DestinationHeight, UINT32)
    RECORD(put_BackgroundColor, WinColor) RECORD(put_BitmapEncoderId, GUID)
};
struct PdfPage : Recorder<IPdfPage> {
    RECORD(RenderWithOptionsToStreamAsync, IRandomAccessStream*, IPdfPageRenderOptions*,
           IAsyncAction**)
    RECORD(get_Size, WinSize*)
};
struct PdfDocument : Recorder<IPdfDocument> {
    RECORD(GetPage, UINT32, IPdfPage**) RECORD(get_PageCount, UINT32*)
};
struct PdfDocuments : Recorder<IPdfDocumentStatics> {
    RECORD(LoadFromFileAsync, IStorageFile*, IAsyncOperation<IPdfDocument*>**)
};
struct BitmapEncoders : Recorder<IBitmapEncoderStatics> {
    RECORD(get_PngEncoderId, GUID*)
};
struct SoftwareBitmaps : Recorder<ISoftwareBitmapStatics> {
    RECORD(CreateCopyFromBuffer, IBuffer*, INT32, INT32, INT32, ISoftwareBitmap**)
};
struct MediaRatio : Recorder<IMediaRatio> {
    RECORD(put_Numerator, UINT32)
    RECORD(get_Numerator, UINT32*) RECORD(put_Denominator, UINT32) RECORD(get_Denominator, UINT32*)
};
struct VideoEncoding : Recorder<IVideoEncodingProperties> {
    RECORD(put_Bitrate, UINT32)
    RECORD(put_Width, UINT32)
    RECORD(get_Width, UINT32*)
    RECORD(put_Height, UINT32) RECORD(get_Height, UINT32*) RECORD(get_FrameRate, IMediaRatio**)
};
struct AudioEncoding : Recorder<IAudioEncodingProperties> {
    RECORD(put_Bitrate, UINT32)
};
struct Profile : Recorder<IMediaEncodingProfile> {
    RECORD(put_Audio, IAudioEncodingProperties*)
    RECORD(get_Audio, IAudioEncodingProperties**)
    RECORD(put_Video, IVideoEncodingProperties*) RECORD(get_Video, IVideoEncodingProperties**)
};
struct Profiles : Recorder<IMediaEncodingProfileStatics> {
    RECORD(CreateM4a, INT32, IMediaEncodingProfile**)
    RECORD(CreateMp3, INT32, IMediaEncodingProfile**)
    RECORD(CreateMp4, INT32, IMediaEncodingProfile**)
    RECORD(CreateFromFileAsync, IStorageFile*, IAsyncOperation<IMediaEncodingProfile*>**)
};
struct Profiles2 : Recorder<IMediaEncodingProfileStatics2> {
    RECORD(CreateWav, INT32, IMediaEncodingProfile**)
};
struct Prepared : Recorder<IPrepareTranscodeResult> {
    RECORD(get_CanTranscode, boolean*)
    RECORD(get_FailureReason, TranscodeFailureReason*)
    RECORD(TranscodeAsync, IAsyncActionWithProgress<double>**)
};
struct Transcoder : Recorder<IMediaTranscoder> {
    RECORD(put_TrimStartTime, TS)
    RECORD(put_TrimStopTime, TS)
    RECORD(put_AlwaysReencode, boolean)
    RECORD(put_HardwareAccelerationEnabled, boolean)
    RECORD(PrepareFileTranscodeAsync, IStorageFile*, IStorageFile*, IMediaEncodingProfile*,
           IAsyncOperation<IPrepareTranscodeResult*>**)
};
struct Clip : Recorder<IMediaClip> {
    RECORD(get_OriginalDuration, TS*) RECORD(GetVideoEncodingProperties, IVideoEncodingProperties**)
};
struct Clips : Recorder<IMediaClipStatics> {
    RECORD(CreateFromFileAsync, IStorageFile*, IAsyncOperation<IMediaClip*>**)
};
struct Composition : Recorder<IMediaComposition> {
    RECORD(get_Duration, TS*)
    RECORD(get_Clips, IVector<IMediaClip*>**)
    RECORD(GetThumbnailsAsync, IIterable<TS>*, INT32, INT32, INT32,
           IAsyncOperation<ImageStreams*>**)
    RECORD(RenderToFileWithProfileAsync, IStorageFile*, INT32, IMediaEncodingProfile*,
           fakes::JoinOperation**)
};
struct OcrLine : Recorder<IOcrLine> {
    RECORD(get_Text, HSTRING*)
};
struct OcrResult : Recorder<IOcrResult> {
    RECORD(get_Lines, IVectorView<IOcrLine*>**)
};
struct OcrEngine : Recorder<IOcrEngine> {
    RECORD(RecognizeAsync, ISoftwareBitmap*, IAsyncOperation<IOcrResult*>**)
};
struct OcrEngines : Recorder<IOcrEngineStatics> {
    RECORD(get_MaxImageDimension, UINT32*) RECORD(TryCreateFromUserProfileLanguages, IOcrEngine**)
};

struct Slot {
    int index;
    std::string_view method;
};

// Each interface, and the slots (counted from the vtable's start: IUnknown's three, then
// IInspectable's three) of the methods the program calls, as the published ABI orders them.
template <class Fake>
void expect_slots(std::string_view name, std::initializer_list<Slot> slots) {
    Fake fake;
    for (const auto& s : slots) {
        fake.called.clear();
        EXPECT_EQ(call_slot(&fake, s.index), S_OK) << name << " slot " << s.index;
        EXPECT_EQ(fake.called, s.method) << name << " slot " << s.index;
    }
}

TEST(WinrtAbiTest, EveryCalledMethodSitsAtItsPublishedSlot) {
    expect_slots<Iterator>(
        "IIterator", {{6, "get_Current"}, {7, "get_HasCurrent"}, {8, "MoveNext"}, {9, "GetMany"}});
    expect_slots<Iterable>("IIterable", {{6, "First"}});
    expect_slots<Vector>("IVector", {{13, "Append"}});
    expect_slots<ActionWithProgress>("IAsyncActionWithProgress",
                                     {{6, "put_Progress"}, {10, "GetResults"}});
    expect_slots<OperationWithProgress>("IAsyncOperationWithProgress",
                                        {{6, "put_Progress"}, {10, "GetResults"}});
    expect_slots<RandomAccessStream>("IRandomAccessStream",
                                     {{6, "get_Size"}, {8, "GetInputStreamAt"}});
    expect_slots<DataReader>("IDataReader", {{14, "ReadBytes"}, {29, "LoadAsync"}});
    expect_slots<DataReaderFactory>("IDataReaderFactory", {{6, "CreateDataReader"}});
    expect_slots<CryptographicBuffers>("ICryptographicBufferStatics", {{9, "CreateFromByteArray"}});
    expect_slots<StorageFiles>("IStorageFileStatics", {{6, "GetFileFromPathAsync"}});
    expect_slots<VideoProperties>("IVideoProperties", {{11, "get_Duration"}});
    expect_slots<MusicProperties>("IMusicProperties", {{17, "get_Duration"}});
    expect_slots<ContentProperties>(
        "IStorageItemContentProperties",
        {{6, "GetMusicPropertiesAsync"}, {7, "GetVideoPropertiesAsync"}});
    expect_slots<ItemProperties>("IStorageItemProperties", {{12, "get_Properties"}});
    expect_slots<RenderOptions>("IPdfPageRenderOptions", {{9, "put_DestinationWidth"},
                                                          {11, "put_DestinationHeight"},
                                                          {13, "put_BackgroundColor"},
                                                          {17, "put_BitmapEncoderId"}});
    expect_slots<PdfPage>("IPdfPage", {{7, "RenderWithOptionsToStreamAsync"}, {10, "get_Size"}});
    expect_slots<PdfDocument>("IPdfDocument", {{6, "GetPage"}, {7, "get_PageCount"}});
    expect_slots<PdfDocuments>("IPdfDocumentStatics", {{6, "LoadFromFileAsync"}});
    expect_slots<BitmapEncoders>("IBitmapEncoderStatics", {{8, "get_PngEncoderId"}});
    expect_slots<SoftwareBitmaps>("ISoftwareBitmapStatics", {{9, "CreateCopyFromBuffer"}});
    expect_slots<MediaRatio>("IMediaRatio", {{6, "put_Numerator"},
                                             {7, "get_Numerator"},
                                             {8, "put_Denominator"},
                                             {9, "get_Denominator"}});
    expect_slots<VideoEncoding>("IVideoEncodingProperties", {{6, "put_Bitrate"},
                                                             {8, "put_Width"},
                                                             {9, "get_Width"},
                                                             {10, "put_Height"},
                                                             {11, "get_Height"},
                                                             {12, "get_FrameRate"}});
    expect_slots<AudioEncoding>("IAudioEncodingProperties", {{6, "put_Bitrate"}});
    expect_slots<Profile>("IMediaEncodingProfile",
                          {{6, "put_Audio"}, {7, "get_Audio"}, {8, "put_Video"}, {9, "get_Video"}});
    expect_slots<Profiles>(
        "IMediaEncodingProfileStatics",
        {{6, "CreateM4a"}, {7, "CreateMp3"}, {9, "CreateMp4"}, {11, "CreateFromFileAsync"}});
    expect_slots<Profiles2>("IMediaEncodingProfileStatics2", {{6, "CreateWav"}});
    expect_slots<Prepared>(
        "IPrepareTranscodeResult",
        {{6, "get_CanTranscode"}, {7, "get_FailureReason"}, {8, "TranscodeAsync"}});
    expect_slots<Transcoder>("IMediaTranscoder", {{6, "put_TrimStartTime"},
                                                  {8, "put_TrimStopTime"},
                                                  {10, "put_AlwaysReencode"},
                                                  {12, "put_HardwareAccelerationEnabled"},
                                                  {19, "PrepareFileTranscodeAsync"}});
    expect_slots<Clip>("IMediaClip",
                       {{10, "get_OriginalDuration"}, {21, "GetVideoEncodingProperties"}});
    expect_slots<Clips>("IMediaClipStatics", {{7, "CreateFromFileAsync"}});
    expect_slots<Composition>("IMediaComposition", {{6, "get_Duration"},
                                                    {7, "get_Clips"},
                                                    {13, "GetThumbnailsAsync"},
                                                    {16, "RenderToFileWithProfileAsync"}});
    expect_slots<OcrLine>("IOcrLine", {{7, "get_Text"}});
    expect_slots<OcrResult>("IOcrResult", {{6, "get_Lines"}});
    expect_slots<OcrEngine>("IOcrEngine", {{6, "RecognizeAsync"}});
    expect_slots<OcrEngines>("IOcrEngineStatics", {{6, "get_MaxImageDimension"},
                                                   {10, "TryCreateFromUserProfileLanguages"}});
}

TEST(WinrtAbiTest, SlotsTheProgramNeverCallsAnswerNotImplemented) {
    Composition fake;
    for (int slot : {8, 9, 10, 11, 12, 14, 15}) {
        EXPECT_EQ(call_slot(&fake, slot), E_NOTIMPL) << slot;
        EXPECT_TRUE(fake.called.empty()) << slot;
    }
}

}  // namespace
}  // namespace tamrik::app
