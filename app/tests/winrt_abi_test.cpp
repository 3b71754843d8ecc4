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

// Prints a GUID as lower-case hex in the 8-4-4-4-12 form without braces, the form the published
// ids below are written in. The first two bytes of Data4 form the fourth group and the other six
// the fifth. The 36 characters plus the terminator fit the 40-byte buffer.
std::string guid_text(const GUID& g) {
    char text[40];
    std::snprintf(text, sizeof text, "%08lx-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x",
                  static_cast<unsigned long>(g.Data1), g.Data2, g.Data3, g.Data4[0], g.Data4[1],
                  g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
    return text;
}

// Windows derives parameterized interface ids from a SHA-1 digest, so sha1 is checked first
// against known digests. The 56-byte input needs a second block, since 56 bytes plus the 0x80
// padding byte and the 8-byte length exceed 64. The 1000-byte input runs through 15 full blocks
// and a final one holding the last 40 bytes and the padding.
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
        // sha1 takes a span of bytes, so the string's characters are viewed as uint8_t without
        // copying.
        auto d = sha1({reinterpret_cast<const std::uint8_t*>(c.input.data()), c.input.size()});
        std::string hex;
        // Each digest byte becomes two lower-case hex digits, giving 40 characters in all.
        for (auto b : d) {
            char two[3];
            std::snprintf(two, sizeof two, "%02x", b);
            hex += two;
        }
        EXPECT_EQ(hex, c.digest) << c.input.size();
    }
}

// Every fixed interface id the program declares, against the id Windows' metadata publishes
// for that interface (written out here, not taken from the declarations).
TEST(WinrtAbiTest, FixedInterfaceIdsAreThePublishedOnes) {
    // declared is what __uuidof reports for the program's own declaration; published is the text
    // it must print as.
    struct Case {
        const char* name;
        GUID declared;
        const char* published;
    };
    const Case cases[] = {
        {"IRestrictedErrorInfo", __uuidof(IRestrictedErrorInfo),
         "82ba7092-4c88-427d-a7bc-16dd93feb67e"},
        {"IAsyncInfo", __uuidof(IAsyncInfo), "00000036-0000-0000-c000-000000000046"},
        {"IActivationFactory", __uuidof(IActivationFactory),
         "00000035-0000-0000-c000-000000000046"},
        {"IAsyncAction", __uuidof(IAsyncAction), "5a648006-843a-4da9-865b-9d26e5dfad7b"},
        {"AsyncActionCompletedHandler", __uuidof(IAsyncActionCompletedHandler),
         "a4ed5c81-76c9-40bd-8be6-b1d90fb20ae7"},
        {"IRandomAccessStream", __uuidof(IRandomAccessStream),
         "905a0fe1-bc53-11df-8c49-001e4fc686da"},
        {"IRandomAccessStreamWithContentType", __uuidof(IRandomAccessStreamWithContentType),
         "cc254827-4b3d-438f-9232-10c76bc7e038"},
        {"IDataReader", __uuidof(IDataReader), "e2b50029-b4c1-4314-a4b8-fb813a2f275e"},
        {"IDataReaderFactory", __uuidof(IDataReaderFactory),
         "d7527847-57da-4e15-914c-06806699a098"},
        {"ICryptographicBufferStatics", __uuidof(ICryptographicBufferStatics),
         "320b7e22-3cb0-4cdf-8663-1d28910065eb"},
        {"IStorageFile", __uuidof(IStorageFile), "fa3f6186-4214-428c-a64c-14c9ac7315ea"},
        {"IStorageFileStatics", __uuidof(IStorageFileStatics),
         "5984c710-daf2-43c8-8bb4-a4d3eacfd03f"},
        {"IStorageItemProperties", __uuidof(IStorageItemProperties),
         "86664478-8029-46fe-a789-1c2f3e2ffb5c"},
        {"IStorageItemContentProperties", __uuidof(IStorageItemContentProperties),
         "05294bad-bc38-48bf-85d7-770e0e2ae0ba"},
        {"IVideoProperties", __uuidof(IVideoProperties), "719ae507-68de-4db8-97de-49998c059f2f"},
        {"IMusicProperties", __uuidof(IMusicProperties), "bc8aab62-66ec-419a-bc5d-ca65a4cb46da"},
        {"IPdfDocument", __uuidof(IPdfDocument), "ac7ebedd-80fa-4089-846e-81b77ff5a86c"},
        {"IPdfDocumentStatics", __uuidof(IPdfDocumentStatics),
         "433a0b5f-c007-4788-90f2-08143d922599"},
        {"IPdfPage", __uuidof(IPdfPage), "9db4b0c8-5320-4cfc-ad76-493fdad0e594"},
        {"IPdfPageRenderOptions", __uuidof(IPdfPageRenderOptions),
         "3c98056f-b7cf-4c29-9a04-52d90267f425"},
        {"IBitmapEncoderStatics", __uuidof(IBitmapEncoderStatics),
         "a74356a7-a4e4-4eb9-8e40-564de7e1ccb2"},
        {"ISoftwareBitmapStatics", __uuidof(ISoftwareBitmapStatics),
         "df0385db-672f-4a9d-806e-c2442f343e86"},
        {"IMediaRatio", __uuidof(IMediaRatio), "d2d0fee5-8929-401d-ac78-7d357e378163"},
        {"IVideoEncodingProperties", __uuidof(IVideoEncodingProperties),
         "76ee6c9a-37c2-4f2a-880a-1282bbb4373d"},
        {"IAudioEncodingProperties", __uuidof(IAudioEncodingProperties),
         "62bc7a16-005c-4b3b-8a0b-0a090e9687f3"},
        {"IMediaEncodingProfile", __uuidof(IMediaEncodingProfile),
         "e7dbf5a8-1db9-4783-876b-3dfe12acfdb3"},
        {"IMediaEncodingProfileStatics", __uuidof(IMediaEncodingProfileStatics),
         "197f352c-2ede-4a45-a896-817a4854f8fe"},
        {"IMediaEncodingProfileStatics2", __uuidof(IMediaEncodingProfileStatics2),
         "ce8de74f-6af4-4288-8fe2-79adf1f79a43"},
        {"IPrepareTranscodeResult", __uuidof(IPrepareTranscodeResult),
         "05f25dce-994f-4a34-9d68-97ccce1730d6"},
        {"IMediaTranscoder", __uuidof(IMediaTranscoder), "190c99d2-a0aa-4d34-86bc-eed1b12c2f5b"},
        {"IMediaClip", __uuidof(IMediaClip), "53f25366-5fba-3ea4-8693-24761811140a"},
        {"IMediaClipStatics", __uuidof(IMediaClipStatics), "fa402b68-928f-43c4-bc6e-783a1a359656"},
        {"IMediaComposition", __uuidof(IMediaComposition), "2e06e605-dc71-41d6-b837-2d2bc14a2947"},
        {"IOcrLine", __uuidof(IOcrLine), "0043a16f-e31f-3a24-899c-d444bd088124"},
        {"IOcrResult", __uuidof(IOcrResult), "9bd235b2-175b-3d6a-92e2-388c206e2f63"},
        {"IOcrEngine", __uuidof(IOcrEngine), "5a14bc41-5b76-3140-b680-8825562683ac"},
        {"IOcrEngineStatics", __uuidof(IOcrEngineStatics), "5bffa85a-3384-3540-9940-699120d428a8"},
    };
    // The failure names the interface, because the GUID texts alone do not tell the rows apart.
    for (const auto& c : cases) EXPECT_EQ(guid_text(c.declared), c.published) << c.name;
}

// Every instantiation of a parameterized interface the program asks for or answers as, built
// as the program builds it, against the id Windows' metadata publishes for it.
TEST(WinrtAbiTest, ParameterizedInterfaceIdsAreThePublishedOnes) {
    // Builds the signature text with pinterface and hashes it into an id, the same two steps the
    // program takes.
    auto iid = [](std::string_view generic, std::initializer_list<std::string_view> args) {
        return parameterized_iid(pinterface(generic, args));
    };
    struct Case {
        const char* name;
        GUID computed;
        const char* published;
    };
    // The completion handler rows differ only in the signature each gets, so a wrong signature
    // constant for any result type fails its own row. A nested type such as
    // IVectorView<ImageStream> is passed as its own pinterface text, which then becomes the
    // argument of the outer one.
    const Case cases[] = {
        {"AsyncOperationCompletedHandler<StorageFile>",
         completed_handler_iid(STORAGE_FILE_SIGNATURE), "e521c894-2c26-5946-9e61-2b5e188d01ed"},
        {"AsyncOperationCompletedHandler<MusicProperties>",
         completed_handler_iid(MUSIC_PROPERTIES_SIGNATURE), "d84e1312-d661-5b7f-9566-7421bdedc1ea"},
        {"AsyncOperationCompletedHandler<VideoProperties>",
         completed_handler_iid(VIDEO_PROPERTIES_SIGNATURE), "43401d34-61ab-5cf2-921f-55b616631d1d"},
        {"AsyncOperationCompletedHandler<PdfDocument>",
         completed_handler_iid(PDF_DOCUMENT_SIGNATURE), "8d4950b3-629d-5d7d-84cc-04c0dcf7942b"},
        {"AsyncOperationCompletedHandler<MediaEncodingProfile>",
         completed_handler_iid(ENCODING_PROFILE_SIGNATURE), "37296fc1-86da-58a0-90c0-c807bd94395e"},
        {"AsyncOperationCompletedHandler<PrepareTranscodeResult>",
         completed_handler_iid(PREPARE_TRANSCODE_RESULT_SIGNATURE),
         "a44d7d07-8f74-52ee-9f02-c2b244b4ff2a"},
        {"AsyncOperationCompletedHandler<MediaClip>", completed_handler_iid(MEDIA_CLIP_SIGNATURE),
         "60cde3bc-119f-50a8-9ccb-9ea57ea96bfd"},
        {"AsyncOperationCompletedHandler<IVectorView<ImageStream>>",
         completed_handler_iid(pinterface(VECTOR_VIEW, {IMAGE_STREAM_SIGNATURE})),
         "6683d49c-9fd5-5b08-899f-e2d7dc5cf9c4"},
        {"AsyncOperationCompletedHandler<OcrResult>", completed_handler_iid(OCR_RESULT_SIGNATURE),
         "989c1371-444a-5e7e-b197-9eaaf9d2829a"},
        {"AsyncOperationCompletedHandler<UInt32>", completed_handler_iid(UINT32_SIGNATURE),
         "9343b6e7-e3d2-5e4a-ab2d-2bce4919a6a4"},
        {"IIterable<TimeSpan>", iid(ITERABLE, {TIME_SPAN_SIGNATURE}),
         "e9f78726-829a-5f67-8d19-95ef154b7742"},
        {"IIterator<TimeSpan>", iid(ITERATOR, {TIME_SPAN_SIGNATURE}),
         "67e9eadb-324b-5661-a405-ded8445b1eea"},
        {"IIterable<ImageStream>", iid(ITERABLE, {IMAGE_STREAM_SIGNATURE}),
         "034ea0c4-c20e-5c0c-ba31-64212f28e650"},
        {"IIterable<OcrLine>", iid(ITERABLE, {OCR_LINE_SIGNATURE}),
         "6afa94a2-60d7-5dbe-942d-81aa3929c85e"},
        {"AsyncActionProgressHandler<Double>",
         iid(ASYNC_ACTION_PROGRESS_HANDLER, {DOUBLE_SIGNATURE}),
         "44825c7c-0da9-5691-b2b4-914f231eeced"},
        {"AsyncOperationProgressHandler<TranscodeFailureReason, Double>",
         iid(ASYNC_OPERATION_PROGRESS_HANDLER,
             {TRANSCODE_FAILURE_REASON_SIGNATURE, DOUBLE_SIGNATURE}),
         "009c6245-0e59-53b0-9fd2-d250e45a00a3"},
        {"IIterable<String>", iid(ITERABLE, {"string"}), "e2fcc7c1-3bfc-5a0b-b2b0-72e769d1cb7e"},
    };
    // Both the printed name and the computed id come from the same row, so a failing row points at
    // one instantiation.
    for (const auto& c : cases) EXPECT_EQ(guid_text(c.computed), c.published) << c.name;
}

// pinterface writes the generic's id in braces after "pinterface(", then each argument, all
// separated by semicolons and without spaces; two arguments keep the order given.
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
    // Under COM the object's first pointer-sized field points to its vtable, an array of function
    // pointers indexed by slot.
    Fn* vtable = *static_cast<Fn**>(object);
    return vtable[slot](object, nullptr, nullptr, nullptr, nullptr, nullptr);
}

// A fake of `I` whose used methods only record their names.
template <class I>
struct Recorder : I {
    // Gives I's IUnknown and IInspectable methods trivial bodies so that the fake is concrete.
    // AddRef and Release return 1 without counting because each fake lives on the stack, and
    // QueryInterface refuses every id.
    HRESULT STDMETHODCALLTYPE QueryInterface(const IID&, void**) override { return E_NOINTERFACE; }
    ULONG STDMETHODCALLTYPE AddRef() override { return 1; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }
    HRESULT STDMETHODCALLTYPE GetIids(ULONG*, IID**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetRuntimeClassName(HSTRING*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetTrustLevel(TrustLevel*) override { return E_NOTIMPL; }
    // Holds the name of the last method that ran through RECORD; it stays empty if the call landed
    // anywhere else.
    std::string called;
};

#define RECORD(name, ...)                                  \
    HRESULT STDMETHODCALLTYPE name(__VA_ARGS__) override { \
        called = #name;                                    \
        return S_OK;                                       \
    }

using TS = WinTimeSpan;

// Each fake records only the methods of its interface that the program calls; several RECORD uses
// on one line are separate members.
struct Iterator : Recorder<IIterator<TS>> {
    RECORD(get_Current, TS*)
    RECORD(get_HasCurrent, boolean*)
    RECORD(MoveNext, boolean*) RECORD(GetMany, UINT32, TS*, UINT32*)
};
struct Iterable : Recorder<IIterable<TS>> {
    RECORD(First, IIterator<TS>**)
};
// Only Append is used on the clip vector, and it sits at slot 13.
struct Vector : Recorder<IVector<IMediaClip*>> {
    RECORD(Append, IMediaClip*)
};
struct ActionWithProgress : Recorder<IAsyncActionWithProgress<double>> {
    RECORD(put_Progress, IAsyncActionProgressHandler<double>*) RECORD(GetResults)
};
// The fake derives from fakes::JoinOperation, the type RenderToFileWithProfileAsync hands back, so
// that operation's slots are checked as the program sees them.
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
// The recorded setters sit at slots 9, 11, 13 and 17; the slots between them are not called here.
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

// A vtable index and the method name expected to run there.
struct Slot {
    int index;
    std::string_view method;
};

// Each interface, and the slots (counted from the vtable's start: IUnknown's three, then
// IInspectable's three) of the methods the program calls, as the published ABI orders them.
template <class Fake>
void expect_slots(std::string_view name, std::initializer_list<Slot> slots) {
    // One fake serves all slots. called is cleared before each call, so a slot that reaches a
    // method which records nothing leaves it empty and fails the name check.
    Fake fake;
    for (const auto& s : slots) {
        fake.called.clear();
        // S_OK shows the call reached a RECORD body, since the bodies Recorder gives answer
        // E_NOINTERFACE, E_NOTIMPL or a count.
        EXPECT_EQ(call_slot(&fake, s.index), S_OK) << name << " slot " << s.index;
        EXPECT_EQ(fake.called, s.method) << name << " slot " << s.index;
    }
}

// Slots count from 0, so the first method an interface declares after IInspectable is slot 6, and
// gaps skip methods the program does not call. For example, IVideoEncodingProperties puts
// put_Bitrate at 6 and put_Width at 8, so slot 7 holds a method between them that the program
// leaves alone.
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

// On IMediaComposition the slots between and after the recorded ones answer E_NOTIMPL and record
// nothing. This shows the recorded methods have not slipped into neighbouring slots.
TEST(WinrtAbiTest, SlotsTheProgramNeverCallsAnswerNotImplemented) {
    Composition fake;
    for (int slot : {8, 9, 10, 11, 12, 14, 15}) {
        EXPECT_EQ(call_slot(&fake, slot), E_NOTIMPL) << slot;
        EXPECT_TRUE(fake.called.empty()) << slot;
    }
}

// ---- Awaiting work that is still running when the program first asks.

constexpr const char* FILE_HANDLER = "e521c894-2c26-5946-9e61-2b5e188d01ed";

using FileOperation = ComPtr<IAsyncOperation<IStorageFile*>>;

// FILE_HANDLER is the id of AsyncOperationCompletedHandler<StorageFile>, as in the table above;
// the fake operation accepts a completion handler only if it answers to this id. A LateOperation
// has not finished when await_object first looks, so the result must arrive through the registered
// handler. Afterwards the status is Completed and the result is the very file the fake was given.
TEST(AwaitLateTest, AnOperationStillRunningGivesItsResultThroughTheCompletionHandler) {
    auto file = ComPtr<IStorageFile>::adopt(new fakes::File(L"C:\\clips\\a.mp4"));
    // The raw pointer is kept to read the status after the await; operation holds it from here on.
    auto* late = new fakes::LateOperation<IStorageFile*>(file.get(), {}, FILE_HANDLER);
    const auto operation = FileOperation::adopt(late);
    auto got = await_object(S_OK, operation, STORAGE_FILE_SIGNATURE);
    ASSERT_TRUE(got) << error_text(std::move(got.error()));
    EXPECT_EQ(got->get(), file.get());
    AsyncStatus status;
    late->get_Status(&status);
    EXPECT_EQ(status, AsyncStatus::Completed);
}

// The text of a failure comes from the operation's own error object when there is one, whether the
// operation ends after the wait starts or had ended before it. Without one, the text falls back to
// what error_text gives for a WindowsError carrying only the code.
TEST(AwaitLateTest, AFailedOperationCarriesItsOwnDescription) {
    constexpr HRESULT IN_USE = static_cast<HRESULT>(0x80070020);
    const std::wstring why = L"clip.mp4 is open in another program";
    struct Case {
        const char* name;
        FileOperation operation;
        std::string text;
    };
    // The fallback text for the row whose error carries an empty description.
    const std::string system_text = error_text(WindowsError{IN_USE, {}});
    // For the LateOperation rows, the second argument gives the status, code and description the
    // operation ends with; fakes::Operation has already ended with its code and description.
    const Case cases[] = {
        {"ends later with an error object",
         FileOperation::adopt(new fakes::LateOperation<IStorageFile*>(
             nullptr, {AsyncStatus::Error, IN_USE, why, {}}, FILE_HANDLER)),
         "clip.mp4 is open in another program"},
        {"had ended with an error object",
         FileOperation::adopt(new fakes::Operation<IStorageFile*>(nullptr, IN_USE, why)),
         "clip.mp4 is open in another program"},
        {"ends later without one",
         FileOperation::adopt(new fakes::LateOperation<IStorageFile*>(
             nullptr, {AsyncStatus::Error, IN_USE, L"", {}}, FILE_HANDLER)),
         system_text},
    };
    for (const auto& c : cases) {
        auto got = await_object(S_OK, c.operation, STORAGE_FILE_SIGNATURE);
        ASSERT_FALSE(got) << c.name;
        EXPECT_EQ(got.error().code, IN_USE) << c.name;
        EXPECT_EQ(error_text(std::move(got.error())), c.text) << c.name;
        // The await also takes the error object off the thread, so none is left behind for this or
        // the next row.
        EXPECT_FALSE(fakes::thread_holds_error_object()) << c.name;
    }
}

TEST(AwaitLateTest, AHandlerWithoutThePublishedIdIsRefused) {
    // The operation asks the program's handler for the id Windows publishes for it; a handler
    // made with another id would fail the wait before it starts.
    auto* late = new fakes::LateOperation<IStorageFile*>(nullptr, {}, FILE_HANDLER);
    const auto operation = FileOperation::adopt(late);
    // MEDIA_CLIP_SIGNATURE gives a handler id other than FILE_HANDLER. The operation refuses that
    // handler, and the wait reports E_NOINTERFACE with no result.
    auto got = await_object(S_OK, operation, MEDIA_CLIP_SIGNATURE);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().code, E_NOINTERFACE);
}

}  // namespace
}  // namespace tamrik::app
