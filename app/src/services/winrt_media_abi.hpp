/*
 * Gives the layout of each Windows Runtime interface pointer as a struct whose virtual methods are
 * in vtable order. A call indexes the vtable by declaration position, so a method's slot, not its
 * name, must match, and a struct may stop after its last used slot. Files come in as IStorageFile
 * from IStorageFileStatics and are taken by the PDF, clip, profile and transcoder factories.
 * Asynchronous results travel through IAsyncOperation or the WithProgress templates, whose handler
 * ids depend on the *_SIGNATURE strings agreeing with the __CRT_UUID_DECL ids at the end.
 */
#pragma once
// The Windows Runtime interfaces behind PDF rendering, media probing, transcoding, joining, frame
// extraction and text recognition, which MinGW-w64's headers lack, declared from their published
// ABI: interface ids, inheritance and the order of the vtable. Every interface derives from
// IInspectable, so its first own method is slot 6. A slot the program never calls keeps its place
// with an `unused_` method that answers E_NOTIMPL, so that a fake need not implement it.
//
// Parameterized interfaces (collections, asynchronous operations with progress, their handlers)
// have no fixed id: winrt_iid.hpp computes each instantiation's id from its signature, and the
// signatures of the types they are instantiated with are the *_SIGNATURE constants below.

#include <inspectable.h>
#include <windows.h>
#include <winstring.h>

#include <cstdint>
#include <string_view>

#include "services/winrt_abi.hpp"

// Each use appends exactly one non-pure virtual slot named unused_<name>. Names need only be
// unique within one struct, so IVector and IVectorView can both have unused_GetAt. The macro is
// undefined at the end of the header so it does not reach includers.
#define TAMRIK_UNUSED_SLOT(name) \
    virtual HRESULT STDMETHODCALLTYPE unused_##name() { return E_NOTIMPL; }

namespace tamrik::app {

// ---- Windows.Foundation structs, passed by value as the ABI passes them.

// Windows.Foundation.TimeSpan: 100-ns ticks.
struct WinTimeSpan {
    // Signed ticks of 100 ns, so one second is 10,000,000 ticks and 2.5 s is 25,000,000. This
    // single int64 field is what the i8 in TIME_SPAN_SIGNATURE describes.
    std::int64_t ticks = 0;
};
// Windows.Foundation.Size: device-independent pixels.
struct WinSize {
    // Two 32-bit floats, filled by IPdfPage::get_Size.
    float width = 0;
    float height = 0;
};
// Windows.UI.Color.
struct WinColor {
    // Four bytes in a, r, g, b order. put_BackgroundColor takes this struct by value, so
    // reordering the fields would swap colour channels.
    std::uint8_t a, r, g, b;
};

// ---- Windows.Foundation.Collections: iterators, iterables, vectors and their read-only views.

template <class T>
struct IIterator : IInspectable {
    // Slots 6 to 9. T is the element as the ABI passes it: a struct such as WinTimeSpan by value,
    // or an interface pointer. GetMany fills at most capacity items and reports how many in
    // actual.
    virtual HRESULT STDMETHODCALLTYPE get_Current(T* current) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_HasCurrent(boolean* has_current) = 0;
    virtual HRESULT STDMETHODCALLTYPE MoveNext(boolean* has_current) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetMany(UINT32 capacity, T* items, UINT32* actual) = 0;
};

// First, at slot 6, returns an iterator. GetThumbnailsAsync receives its requested times through
// an implementation of IIterable<WinTimeSpan>.
template <class T>
struct IIterable : IInspectable {
    virtual HRESULT STDMETHODCALLTYPE First(IIterator<T>** first) = 0;
};

// Every slot of this template is a placeholder, so as declared only its IInspectable methods can
// be called.
template <class T>
struct IVectorView : IInspectable {
    TAMRIK_UNUSED_SLOT(GetAt)
    TAMRIK_UNUSED_SLOT(get_Size)
    TAMRIK_UNUSED_SLOT(IndexOf)
    TAMRIK_UNUSED_SLOT(GetMany)
};

// Append lands at slot 13 because seven placeholders (GetAt at 6 through RemoveAt at 12) come
// before it. The four placeholders after it only keep the declared table complete.
template <class T>
struct IVector : IInspectable {
    TAMRIK_UNUSED_SLOT(GetAt)
    TAMRIK_UNUSED_SLOT(get_Size)
    TAMRIK_UNUSED_SLOT(GetView)
    TAMRIK_UNUSED_SLOT(IndexOf)
    TAMRIK_UNUSED_SLOT(SetAt)
    TAMRIK_UNUSED_SLOT(InsertAt)
    TAMRIK_UNUSED_SLOT(RemoveAt)
    virtual HRESULT STDMETHODCALLTYPE Append(T value) = 0;  // slot 13
    TAMRIK_UNUSED_SLOT(RemoveAtEnd)
    TAMRIK_UNUSED_SLOT(Clear)
    TAMRIK_UNUSED_SLOT(GetMany)
    TAMRIK_UNUSED_SLOT(ReplaceAll)
};

// ---- Windows.Foundation: asynchronous actions and operations that report progress.

template <class P>
struct IAsyncActionWithProgress;

// AsyncActionProgressHandler<P>
template <class P>
struct IAsyncActionProgressHandler : IUnknown {
    // Slot 3, not 6: this handler derives from IUnknown, so only QueryInterface, AddRef and
    // Release come before Invoke. The progress value arrives by value as P.
    virtual HRESULT STDMETHODCALLTYPE Invoke(IAsyncActionWithProgress<P>* action, P progress) = 0;
};

// GetResults returns only an HRESULT because an action carries no result value.
template <class P>
struct IAsyncActionWithProgress : IInspectable {
    virtual HRESULT STDMETHODCALLTYPE put_Progress(IAsyncActionProgressHandler<P>* handler) = 0;
    TAMRIK_UNUSED_SLOT(get_Progress)
    TAMRIK_UNUSED_SLOT(put_Completed)
    TAMRIK_UNUSED_SLOT(get_Completed)
    virtual HRESULT STDMETHODCALLTYPE GetResults() = 0;  // slot 10
};

// Forward-declared because the handler's Invoke takes a pointer to the operation, while the
// operation's put_Progress takes the handler.
template <class T, class P>
struct IAsyncOperationWithProgress;

// AsyncOperationProgressHandler<T, P>
template <class T, class P>
struct IAsyncOperationProgressHandler : IUnknown {
    // Also slot 3 on an IUnknown base. Its id is built through pinterface from
    // ASYNC_OPERATION_PROGRESS_HANDLER and the signatures of T then P. For
    // RenderToFileWithProfileAsync these are TRANSCODE_FAILURE_REASON_SIGNATURE and
    // DOUBLE_SIGNATURE.
    virtual HRESULT STDMETHODCALLTYPE Invoke(IAsyncOperationWithProgress<T, P>* operation,
                                             P progress) = 0;
};

template <class T, class P>
struct IAsyncOperationWithProgress : IInspectable {
    // put_Progress registers the handler whose Invoke receives each progress report. GetResults
    // writes the T result, for example a TranscodeFailureReason.
    virtual HRESULT STDMETHODCALLTYPE put_Progress(IAsyncOperationProgressHandler<T, P>* h) = 0;
    TAMRIK_UNUSED_SLOT(get_Progress)
    TAMRIK_UNUSED_SLOT(put_Completed)
    TAMRIK_UNUSED_SLOT(get_Completed)
    virtual HRESULT STDMETHODCALLTYPE GetResults(T* results) = 0;  // slot 10
};

// ---- Windows.Storage.Streams: random-access streams, their readers, buffers.

struct IInputStream : IInspectable {};
// No methods are declared. A buffer from CreateFromByteArray is only passed on as an argument, for
// example to ISoftwareBitmapStatics::CreateCopyFromBuffer.
struct IBuffer : IInspectable {};

// get_Size is slot 6, put_Size 7 and GetInputStreamAt 8. The declaration stops there, which leaves
// these positions unaffected.
struct IRandomAccessStream : IInspectable {
    virtual HRESULT STDMETHODCALLTYPE get_Size(UINT64* size) = 0;
    TAMRIK_UNUSED_SLOT(put_Size)
    virtual HRESULT STDMETHODCALLTYPE GetInputStreamAt(UINT64 position, IInputStream** stream) = 0;
};

// The default interface of Windows.Graphics.Imaging.ImageStream; it has no methods of its own.
struct IRandomAccessStreamWithContentType : IInspectable {};

// LoadAsync must complete before ReadBytes, because the reader only hands out bytes it has already
// loaded from its input stream. This is why read_stream waits for the load first.
struct IDataReader : IInspectable {
    TAMRIK_UNUSED_SLOT(get_UnconsumedBufferLength)
    TAMRIK_UNUSED_SLOT(get_UnicodeEncoding)
    TAMRIK_UNUSED_SLOT(put_UnicodeEncoding)
    TAMRIK_UNUSED_SLOT(get_ByteOrder)
    TAMRIK_UNUSED_SLOT(put_ByteOrder)
    TAMRIK_UNUSED_SLOT(get_InputStreamOptions)
    TAMRIK_UNUSED_SLOT(put_InputStreamOptions)
    TAMRIK_UNUSED_SLOT(ReadByte)
    virtual HRESULT STDMETHODCALLTYPE ReadBytes(UINT32 length, BYTE* value) = 0;  // slot 14
    // Fourteen placeholders, ReadBuffer at 15 through ReadTimeSpan at 28, carry the count from
    // ReadBytes at 14 to LoadAsync at 29.
    TAMRIK_UNUSED_SLOT(ReadBuffer)
    TAMRIK_UNUSED_SLOT(ReadBoolean)
    TAMRIK_UNUSED_SLOT(ReadGuid)
    TAMRIK_UNUSED_SLOT(ReadInt16)
    TAMRIK_UNUSED_SLOT(ReadInt32)
    TAMRIK_UNUSED_SLOT(ReadInt64)
    TAMRIK_UNUSED_SLOT(ReadUInt16)
    TAMRIK_UNUSED_SLOT(ReadUInt32)
    TAMRIK_UNUSED_SLOT(ReadUInt64)
    TAMRIK_UNUSED_SLOT(ReadSingle)
    TAMRIK_UNUSED_SLOT(ReadDouble)
    TAMRIK_UNUSED_SLOT(ReadString)
    TAMRIK_UNUSED_SLOT(ReadDateTime)
    TAMRIK_UNUSED_SLOT(ReadTimeSpan)
    // Its operation is a DataReaderLoadOperation, whose default interface this is.
    virtual HRESULT STDMETHODCALLTYPE LoadAsync(UINT32 count,
                                                IAsyncOperation<UINT32>** operation) = 0;  // 29
};

// Obtained from the DataReader activation factory. CreateDataReader, at slot 6, wraps an input
// stream such as the one GetInputStreamAt returns.
struct IDataReaderFactory : IInspectable {
    virtual HRESULT STDMETHODCALLTYPE CreateDataReader(IInputStream* input,
                                                       IDataReader** reader) = 0;
};

// ---- Windows.Security.Cryptography: a buffer over a copy of bytes.

struct ICryptographicBufferStatics : IInspectable {
    // Three placeholders, slots 6 to 8, put CreateFromByteArray at slot 9. value is read-only
    // input of length bytes.
    TAMRIK_UNUSED_SLOT(Compare)
    TAMRIK_UNUSED_SLOT(GenerateRandom)
    TAMRIK_UNUSED_SLOT(GenerateRandomNumber)
    virtual HRESULT STDMETHODCALLTYPE CreateFromByteArray(UINT32 length, const BYTE* value,
                                                          IBuffer** buffer) = 0;  // slot 9
};

// ---- Windows.Storage and Windows.Storage.FileProperties: files and their media properties.

struct IStorageFile : IInspectable {};

// GetFileFromPathAsync, at slot 6, takes the path as an HSTRING. It completes with the
// IStorageFile that the PDF, clip, profile and transcoder interfaces below accept, and its
// completed-handler id uses STORAGE_FILE_SIGNATURE.
struct IStorageFileStatics : IInspectable {
    virtual HRESULT STDMETHODCALLTYPE
    GetFileFromPathAsync(HSTRING path, IAsyncOperation<IStorageFile*>** operation) = 0;
};

// Both property interfaces report duration as a WinTimeSpan. Here five placeholders put it at slot
// 11, while IMusicProperties needs eleven to reach slot 17.
struct IVideoProperties : IInspectable {
    TAMRIK_UNUSED_SLOT(get_Rating)
    TAMRIK_UNUSED_SLOT(put_Rating)
    TAMRIK_UNUSED_SLOT(get_Keywords)
    TAMRIK_UNUSED_SLOT(get_Width)
    TAMRIK_UNUSED_SLOT(get_Height)
    virtual HRESULT STDMETHODCALLTYPE get_Duration(WinTimeSpan* duration) = 0;  // slot 11
};

// Obtained from GetMusicPropertiesAsync. Its placeholders follow the ABI's order, in which each
// getter comes before its setter.
struct IMusicProperties : IInspectable {
    TAMRIK_UNUSED_SLOT(get_Album)
    TAMRIK_UNUSED_SLOT(put_Album)
    TAMRIK_UNUSED_SLOT(get_Artist)
    TAMRIK_UNUSED_SLOT(put_Artist)
    TAMRIK_UNUSED_SLOT(get_Genre)
    TAMRIK_UNUSED_SLOT(get_TrackNumber)
    TAMRIK_UNUSED_SLOT(put_TrackNumber)
    TAMRIK_UNUSED_SLOT(get_Title)
    TAMRIK_UNUSED_SLOT(put_Title)
    TAMRIK_UNUSED_SLOT(get_Rating)
    TAMRIK_UNUSED_SLOT(put_Rating)
    virtual HRESULT STDMETHODCALLTYPE get_Duration(WinTimeSpan* duration) = 0;  // slot 17
};

// GetMusicPropertiesAsync is slot 6 and GetVideoPropertiesAsync slot 7. Their completed handlers
// are keyed by MUSIC_PROPERTIES_SIGNATURE and VIDEO_PROPERTIES_SIGNATURE.
struct IStorageItemContentProperties : IInspectable {
    virtual HRESULT STDMETHODCALLTYPE
    GetMusicPropertiesAsync(IAsyncOperation<IMusicProperties*>** operation) = 0;
    virtual HRESULT STDMETHODCALLTYPE
    GetVideoPropertiesAsync(IAsyncOperation<IVideoProperties*>** operation) = 0;
};

// get_Properties sits behind six thumbnail and name placeholders and leads to
// IStorageItemContentProperties.
struct IStorageItemProperties : IInspectable {
    TAMRIK_UNUSED_SLOT(GetThumbnailAsyncOverloadDefaultSizeDefaultOptions)
    TAMRIK_UNUSED_SLOT(GetThumbnailAsyncOverloadDefaultOptions)
    TAMRIK_UNUSED_SLOT(GetThumbnailAsync)
    TAMRIK_UNUSED_SLOT(get_DisplayName)
    TAMRIK_UNUSED_SLOT(get_DisplayType)
    TAMRIK_UNUSED_SLOT(get_FolderRelativeId)
    virtual HRESULT STDMETHODCALLTYPE
    get_Properties(IStorageItemContentProperties** properties) = 0;  // slot 12
};

// ---- Windows.Data.Pdf: documents, pages and how a page is drawn.

struct IPdfPageRenderOptions : IInspectable {
    // Only setters are declared; each getter before them is a placeholder, so these options are
    // write-only through this struct. put_BitmapEncoderId takes the GUID by value, for example the
    // one get_PngEncoderId writes.
    TAMRIK_UNUSED_SLOT(get_SourceRect)
    TAMRIK_UNUSED_SLOT(put_SourceRect)
    TAMRIK_UNUSED_SLOT(get_DestinationWidth)
    virtual HRESULT STDMETHODCALLTYPE put_DestinationWidth(UINT32 width) = 0;  // slot 9
    TAMRIK_UNUSED_SLOT(get_DestinationHeight)
    virtual HRESULT STDMETHODCALLTYPE put_DestinationHeight(UINT32 height) = 0;  // slot 11
    TAMRIK_UNUSED_SLOT(get_BackgroundColor)
    virtual HRESULT STDMETHODCALLTYPE put_BackgroundColor(WinColor color) = 0;  // slot 13
    TAMRIK_UNUSED_SLOT(get_IsIgnoringHighContrast)
    TAMRIK_UNUSED_SLOT(put_IsIgnoringHighContrast)
    TAMRIK_UNUSED_SLOT(get_BitmapEncoderId)
    virtual HRESULT STDMETHODCALLTYPE put_BitmapEncoderId(GUID encoder) = 0;  // slot 17
};

// RenderWithOptionsToStreamAsync draws the page into output using the options above and completes
// as a plain IAsyncAction. get_Size writes the page size as a WinSize.
struct IPdfPage : IInspectable {
    TAMRIK_UNUSED_SLOT(RenderToStreamAsync)
    virtual HRESULT STDMETHODCALLTYPE
    RenderWithOptionsToStreamAsync(IRandomAccessStream* output, IPdfPageRenderOptions* options,
                                   IAsyncAction** action) = 0;  // slot 7
    TAMRIK_UNUSED_SLOT(PreparePageAsync)
    TAMRIK_UNUSED_SLOT(get_Index)
    virtual HRESULT STDMETHODCALLTYPE get_Size(WinSize* size) = 0;  // slot 10
};

// GetPage is slot 6 and get_PageCount slot 7. The document comes from
// IPdfDocumentStatics::LoadFromFileAsync, whose completed handler is keyed by
// PDF_DOCUMENT_SIGNATURE.
struct IPdfDocument : IInspectable {
    virtual HRESULT STDMETHODCALLTYPE GetPage(UINT32 index, IPdfPage** page) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_PageCount(UINT32* count) = 0;
};

struct IPdfDocumentStatics : IInspectable {
    virtual HRESULT STDMETHODCALLTYPE
    LoadFromFileAsync(IStorageFile* file, IAsyncOperation<IPdfDocument*>** operation) = 0;
};

// ---- Windows.Graphics.Imaging: the PNG encoder's id and software bitmaps.

struct ISoftwareBitmap : IInspectable {};

struct IBitmapEncoderStatics : IInspectable {
    TAMRIK_UNUSED_SLOT(get_BmpEncoderId)
    TAMRIK_UNUSED_SLOT(get_JpegEncoderId)
    virtual HRESULT STDMETHODCALLTYPE get_PngEncoderId(GUID* id) = 0;  // slot 8
};

// The INT32 passed as CreateCopyFromBuffer's format. The ABI takes this enum as a plain INT32.
inline constexpr INT32 BITMAP_PIXEL_FORMAT_BGRA8 = 87;

// Three placeholders put CreateCopyFromBuffer at slot 9. It makes a bitmap of the given format,
// width and height from an IBuffer, which is the kind of bitmap IOcrEngine::RecognizeAsync takes.
struct ISoftwareBitmapStatics : IInspectable {
    TAMRIK_UNUSED_SLOT(Copy)
    TAMRIK_UNUSED_SLOT(Convert)
    TAMRIK_UNUSED_SLOT(ConvertWithAlpha)
    virtual HRESULT STDMETHODCALLTYPE CreateCopyFromBuffer(IBuffer* source, INT32 format,
                                                           INT32 width, INT32 height,
                                                           ISoftwareBitmap** bitmap) = 0;  // 9
};

// ---- Windows.Media.MediaProperties: encoding profiles and their video and audio settings.

struct IMediaRatio : IInspectable {
    // In each pair the put comes before the get, so Numerator is at slots 6 and 7 and Denominator
    // at 8 and 9. Swapping the declarations would call the wrong accessor.
    virtual HRESULT STDMETHODCALLTYPE put_Numerator(UINT32 value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Numerator(UINT32* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_Denominator(UINT32 value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Denominator(UINT32* value) = 0;
};

// Put and get alternate in ABI order: put_Bitrate 6, a placeholder getter at 7, width at 8 and 9,
// height at 10 and 11. get_FrameRate hands out the IMediaRatio above.
struct IVideoEncodingProperties : IInspectable {
    virtual HRESULT STDMETHODCALLTYPE put_Bitrate(UINT32 value) = 0;
    TAMRIK_UNUSED_SLOT(get_Bitrate)
    virtual HRESULT STDMETHODCALLTYPE put_Width(UINT32 value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Width(UINT32* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_Height(UINT32 value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Height(UINT32* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_FrameRate(IMediaRatio** value) = 0;  // slot 12
};

// Only put_Bitrate, at slot 6, is declared. IMediaEncodingProfile::get_Audio returns this type.
struct IAudioEncodingProperties : IInspectable {
    virtual HRESULT STDMETHODCALLTYPE put_Bitrate(UINT32 value) = 0;
};

// Slots 6 to 9 hold put then get, for audio first and then video.
struct IMediaEncodingProfile : IInspectable {
    virtual HRESULT STDMETHODCALLTYPE put_Audio(IAudioEncodingProperties* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Audio(IAudioEncodingProperties** value) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_Video(IVideoEncodingProperties* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Video(IVideoEncodingProperties** value) = 0;
};

// Quality arguments passed as plain INT32: the video value for CreateMp4, the audio value for the
// audio profile creators.
inline constexpr INT32 VIDEO_ENCODING_QUALITY_HD720P = 2;
inline constexpr INT32 AUDIO_ENCODING_QUALITY_HIGH = 1;

// CreateWma at 8 and CreateWmv at 10 are placeholders between the creators that are used.
// CreateFromFileAsync makes a profile from a file and completes through the handler keyed by
// ENCODING_PROFILE_SIGNATURE.
struct IMediaEncodingProfileStatics : IInspectable {
    virtual HRESULT STDMETHODCALLTYPE CreateM4a(INT32 quality, IMediaEncodingProfile** p) = 0;
    virtual HRESULT STDMETHODCALLTYPE CreateMp3(INT32 quality, IMediaEncodingProfile** p) = 0;
    TAMRIK_UNUSED_SLOT(CreateWma)
    virtual HRESULT STDMETHODCALLTYPE CreateMp4(INT32 quality, IMediaEncodingProfile** p) = 0;
    TAMRIK_UNUSED_SLOT(CreateWmv)
    virtual HRESULT STDMETHODCALLTYPE CreateFromFileAsync(
        IStorageFile* file, IAsyncOperation<IMediaEncodingProfile*>** operation) = 0;  // 11
};

// A separate interface with its own id, so CreateWav at slot 6 must be reached through this type,
// not through IMediaEncodingProfileStatics.
struct IMediaEncodingProfileStatics2 : IInspectable {
    virtual HRESULT STDMETHODCALLTYPE CreateWav(INT32 quality, IMediaEncodingProfile** p) = 0;
};

// ---- Windows.Media.Transcoding: converting one file into another by a profile.

enum class TranscodeFailureReason : INT32 {
    // The INT32 values the ABI writes into GetResults and get_FailureReason. The INT32 base
    // matches the i4 in TRANSCODE_FAILURE_REASON_SIGNATURE.
    None = 0,
    Unknown = 1,
    InvalidProfile = 2,
    CodecNotFound = 3
};

// get_FailureReason writes a 4-byte value straight into the INT32-based enum above. TranscodeAsync
// reports its progress as a double, which is why DOUBLE_SIGNATURE goes into that handler's id.
struct IPrepareTranscodeResult : IInspectable {
    virtual HRESULT STDMETHODCALLTYPE get_CanTranscode(boolean* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_FailureReason(TranscodeFailureReason* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE TranscodeAsync(IAsyncActionWithProgress<double>** action) = 0;
};

struct IMediaTranscoder : IInspectable {
    // Trim times are WinTimeSpan values passed by value. For example, starting 1.5 s in is
    // 15,000,000 ticks.
    virtual HRESULT STDMETHODCALLTYPE put_TrimStartTime(WinTimeSpan value) = 0;
    TAMRIK_UNUSED_SLOT(get_TrimStartTime)
    virtual HRESULT STDMETHODCALLTYPE put_TrimStopTime(WinTimeSpan value) = 0;  // slot 8
    TAMRIK_UNUSED_SLOT(get_TrimStopTime)
    virtual HRESULT STDMETHODCALLTYPE put_AlwaysReencode(boolean value) = 0;  // slot 10
    TAMRIK_UNUSED_SLOT(get_AlwaysReencode)
    virtual HRESULT STDMETHODCALLTYPE put_HardwareAccelerationEnabled(boolean value) = 0;  // 12
    // Six placeholders, 13 to 18, lead to PrepareFileTranscodeAsync.
    TAMRIK_UNUSED_SLOT(get_HardwareAccelerationEnabled)
    TAMRIK_UNUSED_SLOT(AddAudioEffect)
    TAMRIK_UNUSED_SLOT(AddAudioEffectWithSettings)
    TAMRIK_UNUSED_SLOT(AddVideoEffect)
    TAMRIK_UNUSED_SLOT(AddVideoEffectWithSettings)
    TAMRIK_UNUSED_SLOT(ClearEffects)
    virtual HRESULT STDMETHODCALLTYPE PrepareFileTranscodeAsync(
        IStorageFile* source, IStorageFile* destination, IMediaEncodingProfile* profile,
        IAsyncOperation<IPrepareTranscodeResult*>** operation) = 0;  // slot 19
};

// ---- Windows.Media.Editing: clips, compositions, their thumbnails and rendering.

inline constexpr INT32 VIDEO_FRAME_PRECISION_NEAREST_FRAME = 0;
// The trimming argument of RenderToFileWithProfileAsync. VIDEO_FRAME_PRECISION_NEAREST_FRAME goes
// to the precision argument of GetThumbnailsAsync.
inline constexpr INT32 MEDIA_TRIMMING_PREFERENCE_PRECISE = 1;

// Four trim placeholders come before get_OriginalDuration, and ten more before
// GetVideoEncodingProperties.
struct IMediaClip : IInspectable {
    TAMRIK_UNUSED_SLOT(get_TrimTimeFromStart)
    TAMRIK_UNUSED_SLOT(put_TrimTimeFromStart)
    TAMRIK_UNUSED_SLOT(get_TrimTimeFromEnd)
    TAMRIK_UNUSED_SLOT(put_TrimTimeFromEnd)
    virtual HRESULT STDMETHODCALLTYPE get_OriginalDuration(WinTimeSpan* value) = 0;  // slot 10
    TAMRIK_UNUSED_SLOT(get_TrimmedDuration)
    TAMRIK_UNUSED_SLOT(get_UserData)
    TAMRIK_UNUSED_SLOT(Clone)
    TAMRIK_UNUSED_SLOT(get_StartTimeInComposition)
    TAMRIK_UNUSED_SLOT(get_EndTimeInComposition)
    TAMRIK_UNUSED_SLOT(get_EmbeddedAudioTracks)
    TAMRIK_UNUSED_SLOT(get_SelectedEmbeddedAudioTrackIndex)
    TAMRIK_UNUSED_SLOT(put_SelectedEmbeddedAudioTrackIndex)
    TAMRIK_UNUSED_SLOT(put_Volume)
    TAMRIK_UNUSED_SLOT(get_Volume)
    virtual HRESULT STDMETHODCALLTYPE
    GetVideoEncodingProperties(IVideoEncodingProperties** value) = 0;  // slot 21
};

// CreateFromColor is a placeholder, so CreateFromFileAsync is slot 7. Its completed-handler id
// uses MEDIA_CLIP_SIGNATURE.
struct IMediaClipStatics : IInspectable {
    TAMRIK_UNUSED_SLOT(CreateFromColor)
    virtual HRESULT STDMETHODCALLTYPE CreateFromFileAsync(
        IStorageFile* file, IAsyncOperation<IMediaClip*>** operation) = 0;  // slot 7
};

using ImageStreams = IVectorView<IRandomAccessStreamWithContentType*>;

// get_Clips yields a vector whose only callable method here is Append. get_Duration reports the
// composition's length as a WinTimeSpan.
struct IMediaComposition : IInspectable {
    virtual HRESULT STDMETHODCALLTYPE get_Duration(WinTimeSpan* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Clips(IVector<IMediaClip*>** value) = 0;
    // Five placeholders, slots 8 to 12, come before GetThumbnailsAsync. It takes its times as
    // IIterable<WinTimeSpan> and completes with ImageStreams, a view of streams whose handler id
    // uses IMAGE_STREAM_SIGNATURE.
    TAMRIK_UNUSED_SLOT(get_BackgroundAudioTracks)
    TAMRIK_UNUSED_SLOT(get_UserData)
    TAMRIK_UNUSED_SLOT(Clone)
    TAMRIK_UNUSED_SLOT(SaveAsync)
    TAMRIK_UNUSED_SLOT(GetThumbnailAsync)
    virtual HRESULT STDMETHODCALLTYPE
    GetThumbnailsAsync(IIterable<WinTimeSpan>* times, INT32 width, INT32 height, INT32 precision,
                       IAsyncOperation<ImageStreams*>** operation) = 0;  // slot 13
    // RenderToFileWithProfileAsync has a TranscodeFailureReason result and double progress. Its
    // progress handler id therefore combines TRANSCODE_FAILURE_REASON_SIGNATURE and
    // DOUBLE_SIGNATURE.
    TAMRIK_UNUSED_SLOT(RenderToFileAsync)
    TAMRIK_UNUSED_SLOT(RenderToFileWithTrimmingPreferenceAsync)
    virtual HRESULT STDMETHODCALLTYPE RenderToFileWithProfileAsync(
        IStorageFile* file, INT32 trimming, IMediaEncodingProfile* profile,
        IAsyncOperationWithProgress<TranscodeFailureReason, double>** operation) = 0;  // 16
};

// ---- Windows.Media.Ocr: the engine, its result and the result's lines.

struct IOcrLine : IInspectable {
    // get_Text writes a new HSTRING that the caller owns and must release with
    // WindowsDeleteString.
    TAMRIK_UNUSED_SLOT(get_Words)
    virtual HRESULT STDMETHODCALLTYPE get_Text(HSTRING* value) = 0;  // slot 7
};

struct IOcrResult : IInspectable {
    // get_Lines, at slot 6, yields a view of IOcrLine pointers. Its element signature is
    // OCR_LINE_SIGNATURE.
    virtual HRESULT STDMETHODCALLTYPE get_Lines(IVectorView<IOcrLine*>** value) = 0;
};

// RecognizeAsync, at slot 6, takes an ISoftwareBitmap and completes with an IOcrResult. Its
// handler id uses OCR_RESULT_SIGNATURE.
struct IOcrEngine : IInspectable {
    virtual HRESULT STDMETHODCALLTYPE RecognizeAsync(ISoftwareBitmap* bitmap,
                                                     IAsyncOperation<IOcrResult*>** operation) = 0;
};

struct IOcrEngineStatics : IInspectable {
    // get_MaxImageDimension is slot 6. Three placeholders put TryCreateFromUserProfileLanguages at
    // slot 10.
    virtual HRESULT STDMETHODCALLTYPE get_MaxImageDimension(UINT32* value) = 0;
    TAMRIK_UNUSED_SLOT(get_AvailableRecognizerLanguages)
    TAMRIK_UNUSED_SLOT(IsLanguageSupported)
    TAMRIK_UNUSED_SLOT(TryCreateFromLanguage)
    virtual HRESULT STDMETHODCALLTYPE
    TryCreateFromUserProfileLanguages(IOcrEngine** engine) = 0;  // slot 10
};

// ---- Signatures of the types that parameterized interfaces are instantiated with.

inline constexpr std::string_view STORAGE_FILE_SIGNATURE =
    "rc(Windows.Storage.StorageFile;{fa3f6186-4214-428c-a64c-14c9ac7315ea})";
// Each rc(...) signature pairs a runtime class name with the id of its default interface, which is
// the same GUID declared for that interface at the end of this header. For example, OCR_LINE's
// {0043a16f-...} is IOcrLine's id, and IMAGE_STREAM's matches IRandomAccessStreamWithContentType.
// Changing one without the other would make the computed handler ids stop matching.
inline constexpr std::string_view MUSIC_PROPERTIES_SIGNATURE =
    "rc(Windows.Storage.FileProperties.MusicProperties;{bc8aab62-66ec-419a-bc5d-ca65a4cb46da})";
inline constexpr std::string_view VIDEO_PROPERTIES_SIGNATURE =
    "rc(Windows.Storage.FileProperties.VideoProperties;{719ae507-68de-4db8-97de-49998c059f2f})";
inline constexpr std::string_view PDF_DOCUMENT_SIGNATURE =
    "rc(Windows.Data.Pdf.PdfDocument;{ac7ebedd-80fa-4089-846e-81b77ff5a86c})";
inline constexpr std::string_view ENCODING_PROFILE_SIGNATURE =
    "rc(Windows.Media.MediaProperties.MediaEncodingProfile;"
    "{e7dbf5a8-1db9-4783-876b-3dfe12acfdb3})";
inline constexpr std::string_view PREPARE_TRANSCODE_RESULT_SIGNATURE =
    "rc(Windows.Media.Transcoding.PrepareTranscodeResult;{05f25dce-994f-4a34-9d68-97ccce1730d6})";
// An enum signature gives the type name and its underlying i4, matching the INT32 base of
// TranscodeFailureReason.
inline constexpr std::string_view TRANSCODE_FAILURE_REASON_SIGNATURE =
    "enum(Windows.Media.Transcoding.TranscodeFailureReason;i4)";
inline constexpr std::string_view MEDIA_CLIP_SIGNATURE =
    "rc(Windows.Media.Editing.MediaClip;{53f25366-5fba-3ea4-8693-24761811140a})";
inline constexpr std::string_view IMAGE_STREAM_SIGNATURE =
    "rc(Windows.Graphics.Imaging.ImageStream;{cc254827-4b3d-438f-9232-10c76bc7e038})";
inline constexpr std::string_view OCR_RESULT_SIGNATURE =
    "rc(Windows.Media.Ocr.OcrResult;{9bd235b2-175b-3d6a-92e2-388c206e2f63})";
inline constexpr std::string_view OCR_LINE_SIGNATURE =
    "rc(Windows.Media.Ocr.OcrLine;{0043a16f-e31f-3a24-899c-d444bd088124})";
// A struct signature lists its fields' signatures after the name. TimeSpan's single i8 matches
// WinTimeSpan::ticks.
inline constexpr std::string_view TIME_SPAN_SIGNATURE = "struct(Windows.Foundation.TimeSpan;i8)";
// Base types use short codes: u4 for the UINT32 that LoadAsync completes with, and f8 for double
// progress values.
inline constexpr std::string_view UINT32_SIGNATURE = "u4";
inline constexpr std::string_view DOUBLE_SIGNATURE = "f8";

}  // namespace tamrik::app

#undef TAMRIK_UNUSED_SLOT

// __CRT_UUID_DECL is how MinGW attaches an id to a type so that __uuidof finds it. Each GUID here
// is the fixed id of a non-generic interface. The templates above get none because their ids are
// computed per instantiation.
__CRT_UUID_DECL(tamrik::app::IRandomAccessStream, 0x905a0fe1, 0xbc53, 0x11df, 0x8c, 0x49, 0x00,
                0x1e, 0x4f, 0xc6, 0x86, 0xda)
__CRT_UUID_DECL(tamrik::app::IRandomAccessStreamWithContentType, 0xcc254827, 0x4b3d, 0x438f, 0x92,
                0x32, 0x10, 0xc7, 0x6b, 0xc7, 0xe0, 0x38)
__CRT_UUID_DECL(tamrik::app::IDataReader, 0xe2b50029, 0xb4c1, 0x4314, 0xa4, 0xb8, 0xfb, 0x81, 0x3a,
                0x2f, 0x27, 0x5e)
__CRT_UUID_DECL(tamrik::app::IDataReaderFactory, 0xd7527847, 0x57da, 0x4e15, 0x91, 0x4c, 0x06, 0x80,
                0x66, 0x99, 0xa0, 0x98)
__CRT_UUID_DECL(tamrik::app::ICryptographicBufferStatics, 0x320b7e22, 0x3cb0, 0x4cdf, 0x86, 0x63,
                0x1d, 0x28, 0x91, 0x00, 0x65, 0xeb)
__CRT_UUID_DECL(tamrik::app::IStorageFile, 0xfa3f6186, 0x4214, 0x428c, 0xa6, 0x4c, 0x14, 0xc9, 0xac,
                0x73, 0x15, 0xea)
__CRT_UUID_DECL(tamrik::app::IStorageFileStatics, 0x5984c710, 0xdaf2, 0x43c8, 0x8b, 0xb4, 0xa4,
                0xd3, 0xea, 0xcf, 0xd0, 0x3f)
__CRT_UUID_DECL(tamrik::app::IStorageItemProperties, 0x86664478, 0x8029, 0x46fe, 0xa7, 0x89, 0x1c,
                0x2f, 0x3e, 0x2f, 0xfb, 0x5c)
__CRT_UUID_DECL(tamrik::app::IStorageItemContentProperties, 0x05294bad, 0xbc38, 0x48bf, 0x85, 0xd7,
                0x77, 0x0e, 0x0e, 0x2a, 0xe0, 0xba)
__CRT_UUID_DECL(tamrik::app::IVideoProperties, 0x719ae507, 0x68de, 0x4db8, 0x97, 0xde, 0x49, 0x99,
                0x8c, 0x05, 0x9f, 0x2f)
__CRT_UUID_DECL(tamrik::app::IMusicProperties, 0xbc8aab62, 0x66ec, 0x419a, 0xbc, 0x5d, 0xca, 0x65,
                0xa4, 0xcb, 0x46, 0xda)
__CRT_UUID_DECL(tamrik::app::IPdfDocument, 0xac7ebedd, 0x80fa, 0x4089, 0x84, 0x6e, 0x81, 0xb7, 0x7f,
                0xf5, 0xa8, 0x6c)
__CRT_UUID_DECL(tamrik::app::IPdfDocumentStatics, 0x433a0b5f, 0xc007, 0x4788, 0x90, 0xf2, 0x08,
                0x14, 0x3d, 0x92, 0x25, 0x99)
__CRT_UUID_DECL(tamrik::app::IPdfPage, 0x9db4b0c8, 0x5320, 0x4cfc, 0xad, 0x76, 0x49, 0x3f, 0xda,
                0xd0, 0xe5, 0x94)
__CRT_UUID_DECL(tamrik::app::IPdfPageRenderOptions, 0x3c98056f, 0xb7cf, 0x4c29, 0x9a, 0x04, 0x52,
                0xd9, 0x02, 0x67, 0xf4, 0x25)
__CRT_UUID_DECL(tamrik::app::IBitmapEncoderStatics, 0xa74356a7, 0xa4e4, 0x4eb9, 0x8e, 0x40, 0x56,
                0x4d, 0xe7, 0xe1, 0xcc, 0xb2)
__CRT_UUID_DECL(tamrik::app::ISoftwareBitmapStatics, 0xdf0385db, 0x672f, 0x4a9d, 0x80, 0x6e, 0xc2,
                0x44, 0x2f, 0x34, 0x3e, 0x86)
__CRT_UUID_DECL(tamrik::app::IMediaRatio, 0xd2d0fee5, 0x8929, 0x401d, 0xac, 0x78, 0x7d, 0x35, 0x7e,
                0x37, 0x81, 0x63)
__CRT_UUID_DECL(tamrik::app::IVideoEncodingProperties, 0x76ee6c9a, 0x37c2, 0x4f2a, 0x88, 0x0a, 0x12,
                0x82, 0xbb, 0xb4, 0x37, 0x3d)
__CRT_UUID_DECL(tamrik::app::IAudioEncodingProperties, 0x62bc7a16, 0x005c, 0x4b3b, 0x8a, 0x0b, 0x0a,
                0x09, 0x0e, 0x96, 0x87, 0xf3)
__CRT_UUID_DECL(tamrik::app::IMediaEncodingProfile, 0xe7dbf5a8, 0x1db9, 0x4783, 0x87, 0x6b, 0x3d,
                0xfe, 0x12, 0xac, 0xfd, 0xb3)
__CRT_UUID_DECL(tamrik::app::IMediaEncodingProfileStatics, 0x197f352c, 0x2ede, 0x4a45, 0xa8, 0x96,
                0x81, 0x7a, 0x48, 0x54, 0xf8, 0xfe)
__CRT_UUID_DECL(tamrik::app::IMediaEncodingProfileStatics2, 0xce8de74f, 0x6af4, 0x4288, 0x8f, 0xe2,
                0x79, 0xad, 0xf1, 0xf7, 0x9a, 0x43)
__CRT_UUID_DECL(tamrik::app::IPrepareTranscodeResult, 0x05f25dce, 0x994f, 0x4a34, 0x9d, 0x68, 0x97,
                0xcc, 0xce, 0x17, 0x30, 0xd6)
__CRT_UUID_DECL(tamrik::app::IMediaTranscoder, 0x190c99d2, 0xa0aa, 0x4d34, 0x86, 0xbc, 0xee, 0xd1,
                0xb1, 0x2c, 0x2f, 0x5b)
__CRT_UUID_DECL(tamrik::app::IMediaClip, 0x53f25366, 0x5fba, 0x3ea4, 0x86, 0x93, 0x24, 0x76, 0x18,
                0x11, 0x14, 0x0a)
__CRT_UUID_DECL(tamrik::app::IMediaClipStatics, 0xfa402b68, 0x928f, 0x43c4, 0xbc, 0x6e, 0x78, 0x3a,
                0x1a, 0x35, 0x96, 0x56)
__CRT_UUID_DECL(tamrik::app::IMediaComposition, 0x2e06e605, 0xdc71, 0x41d6, 0xb8, 0x37, 0x2d, 0x2b,
                0xc1, 0x4a, 0x29, 0x47)
__CRT_UUID_DECL(tamrik::app::IOcrLine, 0x0043a16f, 0xe31f, 0x3a24, 0x89, 0x9c, 0xd4, 0x44, 0xbd,
                0x08, 0x81, 0x24)
__CRT_UUID_DECL(tamrik::app::IOcrResult, 0x9bd235b2, 0x175b, 0x3d6a, 0x92, 0xe2, 0x38, 0x8c, 0x20,
                0x6e, 0x2f, 0x63)
__CRT_UUID_DECL(tamrik::app::IOcrEngine, 0x5a14bc41, 0x5b76, 0x3140, 0xb6, 0x80, 0x88, 0x25, 0x56,
                0x26, 0x83, 0xac)
__CRT_UUID_DECL(tamrik::app::IOcrEngineStatics, 0x5bffa85a, 0x3384, 0x3540, 0x99, 0x40, 0x69, 0x91,
                0x20, 0xd4, 0x28, 0xa8)
