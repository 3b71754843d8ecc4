// Loading and saving documents with qpdf, and the small questions asked of them.

#include <algorithm>
#include <cerrno>
#include <exception>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <qpdf/Buffer.hh>
#include <qpdf/BufferInputSource.hh>
#include <qpdf/Pipeline.hh>
#include <qpdf/Pl_Buffer.hh>
#include <qpdf/Pl_String.hh>
#include <qpdf/QPDFExc.hh>
#include <qpdf/QPDFTokenizer.hh>
#include <qpdf/QPDFWriter.hh>
#include <set>
#include <stdexcept>
#include <system_error>
#include <vector>

#include "pdf/pdf_internal.hpp"
#include "pdf/pdf_worker.hpp"
#include "tamrik/core/path_text.hpp"
#include "tamrik/core/pdf.hpp"
#include "tamrik/core/save.hpp"
#include "tamrik/core/stack.hpp"

namespace fs = std::filesystem;

namespace tamrik {
namespace {

// The last component as the user reads it; empty without one.
std::string file_name_text(const fs::path& path) {
    const fs::path name = path.filename();
    return name.empty() ? std::string() : display_text(name);
}

std::error_code last_errno() {
    return std::error_code(errno != 0 ? errno : EIO, std::generic_category());
}

// The whole file as bytes, for the worker.
std::expected<std::string, std::error_code> read_whole_file_as_text(const fs::path& path) {
    std::error_code ec;
    const std::uintmax_t size = fs::file_size(path, ec);
    if (ec) return std::unexpected(ec);
    errno = 0;
    std::ifstream in(path, std::ios::binary);
    if (!in.is_open()) return std::unexpected(last_errno());
    std::string bytes(static_cast<std::size_t>(size), '\0');
    // In pieces that every library's read takes whole (MinGW's fails on 2 GiB and more).
    constexpr std::size_t PIECE = std::size_t{1} << 30;
    for (std::size_t at = 0; at < bytes.size(); at += PIECE) {
        const std::size_t want = std::min(PIECE, bytes.size() - at);
        in.read(bytes.data() + at, static_cast<std::streamsize>(want));
        if (static_cast<std::size_t>(in.gcount()) != want) return std::unexpected(last_errno());
    }
    return bytes;
}

// Hands what qpdf writes to the saving procedure's writer. qpdf knows nothing of our errors, so
// a failing write stops it with an exception and the error waits here to be returned.
class WriterPipeline final : public Pipeline {
public:
    explicit WriterPipeline(Writer& writer) : Pipeline("tamrik output", nullptr), writer_(writer) {}

    void write(unsigned char const* data, size_t len) override {
        if (error_) throw std::runtime_error("the output stopped");
        auto done = writer_.write(std::span<const std::uint8_t>(data, len));
        if (!done) {
            error_ = std::move(done.error());
            throw std::runtime_error("the output stopped");
        }
    }
    void finish() override {}

    std::optional<OpError>& error() { return error_; }

private:
    Writer& writer_;
    std::optional<OpError> error_;
};

// Version texts compare byte by byte, as the program has always compared them.
std::string written_version(const std::string& version) {
    return version < std::string("1.5") ? std::string("1.5") : version;
}

void configure_writer(QPDFWriter& writer, const PdfDocument& document) {
    // Only streams without a filter are deflated, once a letter encoding in front is taken off;
    // other filtered ones are copied as they are.
    keep_filtered_streams_as_stored(*document.pdf, true);
    writer.setCompressStreams(true);
    writer.setDecodeLevel(qpdf_dl_none);
    writer.setObjectStreamMode(qpdf_o_generate);
    writer.forcePDFVersion(written_version(document.version));
}

constexpr std::string_view OPENS = "opens";
constexpr std::string_view NEEDS_PASSWORD = "needs a password";

// Runs in the child: qpdf opens the bytes as load_pdf_bytes has it open them, and the answer
// says how that went; a failure that is no password's is no answer.
std::optional<std::string> open_pdf(std::string_view bytes) {
    // The bytes stay where they are; qpdf only reads them.
    Buffer file(reinterpret_cast<unsigned char*>(const_cast<char*>(bytes.data())), bytes.size());
    try {
        auto pdf = QPDF::create();
        pdf->setSuppressWarnings(true);
        pdf->processInputSource(std::make_shared<BufferInputSource>("opening", &file, false));
        return std::string(OPENS);
    } catch (const QPDFExc& e) {
        if (e.getErrorCode() == qpdf_e_password) return std::string(NEEDS_PASSWORD);
        return std::nullopt;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

const IsolatedWorkName PDF_OPEN{PDF_OPEN_WORK, open_pdf};

// While qpdf opens a document it reads the cross-reference data, which the file may keep in
// stream after stream, and resolves what the trailers and stream dictionaries name (/Size,
// /Prev, /Length, /Encrypt and what that holds...); any of those can lead it down chains of
// objects one call each, and a compressed table can ask for millions of entries. None of it
// can be measured before the table exists, so the same opening runs first in a child on the
// stack this thread has left: only when it ends there, in time and memory, does it run here,
// where it then does the same.
std::optional<OpError> refusal_to_open(const Buffer& file, const fs::path& path) {
    const std::string_view bytes(reinterpret_cast<const char*>(file.getBuffer()), file.getSize());
    const auto opened = run_isolated(PDF_OPEN_WORK, bytes, opening_limits(bytes.size()));
    if (opened && *opened == OPENS) return std::nullopt;
    if (opened && *opened == NEEDS_PASSWORD) return password_protected(path);
    if (!opened && opened.error() == IsolationEnd::CannotStart) {
        return OpError::Io{std::make_error_code(std::errc::resource_unavailable_try_again)};
    }
    return OpError::Read{path, "it is damaged or not a PDF"};
}

// Whether the file's bytes hold `object` as a dictionary ("n g obj <<"), where the
// cross-reference table puts it.
bool stored_as_dictionary(QPDF& pdf, Buffer& file, QPDFObjGen object) {
    const std::map<QPDFObjGen, QPDFXRefEntry> table = pdf.getXRefTable();
    const auto entry = table.find(object);
    if (entry == table.end() || entry->second.getType() != 1) return false;
    auto input = std::make_shared<BufferInputSource>("encryption check", &file, false);
    input->seek(entry->second.getOffset(), SEEK_SET);
    QPDFTokenizer tokenizer;
    tokenizer.allowEOF();
    auto next = [&] { return tokenizer.readToken(input, "", true); };
    if (!next().isInteger() || !next().isInteger() || !next().isWord("obj")) return false;
    return next().getType() == QPDFTokenizer::tt_dict_open;
}

// Takes what qpdf decodes and keeps only its count, until it passes the budget.
class DecodedBytes final : public Pipeline {
public:
    explicit DecodedBytes(std::uint64_t budget)
        : Pipeline("tamrik decoded bytes", nullptr), left_(budget) {}

    void write(unsigned char const*, size_t len) override {
        if (len > left_) {
            exceeded_ = true;
            throw std::length_error("beyond the budget");
        }
        left_ -= len;
    }
    void finish() override {}

    bool exceeded() const { return exceeded_; }
    std::uint64_t left() const { return left_; }

private:
    std::uint64_t left_;
    bool exceeded_ = false;
};

// Whether what qpdf resolves of an object stream's dictionary before and while it decodes the
// stream (its /Type, /N, /First, /Length, /Filter and /DecodeParms, and what they hold) leads to
// an object kept in an object stream, which qpdf would decode, uncounted, to resolve it. Only
// objects read straight from the file are resolved on the way.
bool refers_into_object_stream(QPDFObjectHandle dictionary,
                               const std::map<QPDFObjGen, QPDFXRefEntry>& table) {
    std::vector<QPDFObjectHandle> ahead;
    for (const char* key : {"/Type", "/N", "/First", "/Length", "/Filter", "/DecodeParms"}) {
        ahead.push_back(dictionary.getKey(key));
    }
    std::set<QPDFObjGen> met;
    while (!ahead.empty()) {
        QPDFObjectHandle value = ahead.back();
        ahead.pop_back();
        if (value.isIndirect()) {
            if (!met.insert(value.getObjGen()).second) continue;
            const auto entry = table.find(value.getObjGen());
            if (entry == table.end()) continue;  // null, as qpdf resolves it
            if (entry->second.getType() == 2) return true;
        }
        if (value.isArray()) {
            for (const auto& item : value.getArrayAsVector()) ahead.push_back(item);
        } else if (value.isDictionary()) {
            for (const auto& [key, item] : value.getDictAsMap()) ahead.push_back(item);
        }
    }
    return false;
}

// Whether the cross-reference data puts some object in an object stream.
bool names_object_streams(QPDF& pdf) {
    for (const auto& [object, entry] : pdf.getXRefTable()) {
        if (entry.getType() == 2) return true;
    }
    return false;
}

// Whether a stream's data passes through a filter: a /Filter that is a name, a non-empty array
// or anything qpdf cannot read as either (which it copies unread).
bool has_filter(QPDFObjectHandle stream) {
    QPDFObjectHandle filter = stream.getDict().getKey("/Filter");
    if (filter.isNull()) return false;
    return !filter.isArray() || filter.getArrayNItems() > 0;
}

// Every stream the writer reaches from the trailer.
std::vector<QPDFObjectHandle> streams_reached(QPDF& pdf) {
    std::vector<QPDFObjectHandle> streams;
    // What the writer reaches from the trailer, walked without recursion.
    std::vector<QPDFObjectHandle> ahead{pdf.getTrailer()};
    std::set<QPDFObjGen> met;
    while (!ahead.empty()) {
        QPDFObjectHandle object = ahead.back();
        ahead.pop_back();
        if (object.isIndirect() && !met.insert(object.getObjGen()).second) continue;
        if (object.isStream()) {
            streams.push_back(object);
            object = object.getDict();
        }
        if (object.isArray()) {
            for (const auto& item : object.getArrayAsVector()) ahead.push_back(item);
        } else if (object.isDictionary()) {
            for (const auto& [key, item] : object.getDictAsMap()) ahead.push_back(item);
        }
    }
    return streams;
}

bool is_ascii_filter(QPDFObjectHandle filter) {
    for (const char* name : {"/ASCIIHexDecode", "/AHx", "/ASCII85Decode", "/A85"}) {
        if (filter.isNameAndEquals(name)) return true;
    }
    return false;
}

// One filter of a list (null for none), the list itself when it holds more than one.
QPDFObjectHandle filters_of(const std::vector<QPDFObjectHandle>& list) {
    if (list.empty()) return QPDFObjectHandle::newNull();
    if (list.size() == 1) return list.front();
    return QPDFObjectHandle::newArray(list);
}

// The /DecodeParms of filters_of(list) for the parameters of each filter in `list`: none when
// every filter has none, one filter's dictionary alone, else the array in the filters' order.
// Readers take a one-entry array beside a single filter name for no parameters at all, and
// draw a predicted, fax or colour-transformed image as noise.
QPDFObjectHandle parameters_of(const std::vector<QPDFObjectHandle>& list) {
    if (std::all_of(list.begin(), list.end(), [](QPDFObjectHandle p) { return p.isNull(); })) {
        return QPDFObjectHandle::newNull();
    }
    if (list.size() == 1) return list.front();
    return QPDFObjectHandle::newArray(list);
}

// What a stream becomes once a letter encoding in front of its filters is taken off.
struct AsciiTakenOff {
    QPDFObjectHandle stream;
    std::shared_ptr<Buffer> data;
    QPDFObjectHandle filters, parameters;
};

// Takes an ASCIIHex or ASCII85 filter off the front of the stream's filters: the data is
// decoded through that one filter, by qpdf's own decoder in a document of its own (`scratch`,
// made when first needed),
// and what it gives stands in the stream with the other filters as they were. Both filters only
// spell bytes out in letters, and they decode to at most half and four fifths of their size
// (an ASCII85 "z" to four zero bytes, four times its size), so the work is bounded by the data.
// Data that does not decode is left as it is.
std::optional<AsciiTakenOff> ascii_taken_off(QPDFObjectHandle stream,
                                             std::unique_ptr<QPDF>& scratch) {
    QPDFObjectHandle dictionary = stream.getDict();
    QPDFObjectHandle filter = dictionary.getKey("/Filter");
    std::vector<QPDFObjectHandle> filters =
        filter.isArray() ? filter.getArrayAsVector() : std::vector<QPDFObjectHandle>{filter};
    if (filters.empty() || !is_ascii_filter(filters.front())) return std::nullopt;
    QPDFObjectHandle parameters = dictionary.getKey("/DecodeParms");
    // Each remaining filter keeps the parameters at its own place in the array, whatever the
    // array's length: writers pad it with nulls or leave the last ones out.
    std::vector<QPDFObjectHandle> kept_parameters;
    for (std::size_t i = 1; i < filters.size(); ++i) {
        const int at = static_cast<int>(i);
        kept_parameters.push_back(parameters.isArray() && at < parameters.getArrayNItems()
                                      ? parameters.getArrayItem(at)
                                      : QPDFObjectHandle::newNull());
    }
    filters.erase(filters.begin());
    Pl_Buffer decoded("tamrik ascii layer");
    try {
        if (!scratch) {
            scratch = std::make_unique<QPDF>();
            scratch->setSuppressWarnings(true);
            scratch->emptyPDF();
        }
        QPDFObjectHandle alone =
            QPDFObjectHandle::newStream(scratch.get(), stream.getRawStreamData());
        // The scratch document takes no object of another, not even a name.
        const std::string name = (filter.isArray() ? filter.getArrayItem(0) : filter).getName();
        alone.getDict().replaceKey("/Filter", QPDFObjectHandle::newName(name));
        bool attempted = false;
        if (!alone.pipeStreamData(&decoded, &attempted, 0, qpdf_dl_generalized, true, true) ||
            !attempted) {
            return std::nullopt;
        }
    } catch (const std::exception&) {
        return std::nullopt;
    }
    return AsciiTakenOff{stream, decoded.getBufferSharedPointer(), filters_of(filters),
                         parameters_of(kept_parameters)};
}

}  // namespace

void keep_filtered_streams_as_stored(QPDF& pdf, bool take_off_letter_encodings) {
    const std::vector<QPDFObjectHandle> streams = streams_reached(pdf);
    if (take_off_letter_encodings) {
        // Every stream is read before any changes: qpdf's copy of a stream in the same
        // document reads the stored data of the stream it copies when it is written, and would
        // read it changed.
        std::unique_ptr<QPDF> scratch;
        std::vector<AsciiTakenOff> changes;
        for (const QPDFObjectHandle& stream : streams) {
            if (auto change = ascii_taken_off(stream, scratch)) {
                changes.push_back(std::move(*change));
            }
        }
        for (AsciiTakenOff& change : changes) {
            change.stream.replaceStreamData(change.data, change.filters, change.parameters);
        }
    }
    for (QPDFObjectHandle stream : streams) {
        // A stream whose content qpdf rewrites as it writes it (one a token filter was added
        // to, or whose letter encoding was taken off) is decoded and deflated again.
        if (has_filter(stream) && !stream.isDataModified()) stream.setFilterOnWrite(false);
    }
}

// Whether the file's bytes at `offset` start an object ("12 0 obj"), after white space. A
// table's offset points at one, or at the end of the line before it; the white space looked
// through is bounded, so that a million offsets into a long run of it cost little.
bool starts_object(std::string_view file, qpdf_offset_t offset) {
    if (offset < 0 || static_cast<std::uint64_t>(offset) >= file.size()) return false;
    std::string_view rest = file.substr(static_cast<std::size_t>(offset));
    constexpr std::size_t MOST_SPACE = 64;
    constexpr std::size_t MOST_DIGITS = 20;
    // Takes up to `most` bytes of the kind from the front; how many it took.
    auto take = [&](auto is_kind, std::size_t most) {
        std::size_t n = 0;
        while (n < rest.size() && n < most && is_kind(rest[n])) ++n;
        rest.remove_prefix(n);
        return n;
    };
    auto space = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r') || c == '\0'; };
    auto digit = [](char c) { return c >= '0' && c <= '9'; };
    take(space, MOST_SPACE);
    if (take(digit, MOST_DIGITS) == 0 || take(space, MOST_SPACE) == 0) return false;
    if (take(digit, MOST_DIGITS) == 0 || take(space, MOST_SPACE) == 0) return false;
    return rest.starts_with("obj");
}

std::expected<ObjectsHeld, UncountedObjects> objects_held_within(QPDF& pdf, std::string_view file,
                                                                 std::uint64_t budget) {
    const std::map<QPDFObjGen, QPDFXRefEntry> table = pdf.getXRefTable();
    // The entries that name each object stream, and the places in the file that hold an object:
    // a table may list millions of objects at one place, at places that hold none, or in a
    // stream that holds one.
    std::map<int, std::uint64_t> streams;
    std::set<qpdf_offset_t> places;
    for (const auto& [object, entry] : table) {
        if (entry.getType() == 2) ++streams[entry.getObjStreamNumber()];
        if (entry.getType() == 1 && starts_object(file, entry.getOffset())) {
            places.insert(entry.getOffset());
        }
    }
    ObjectsHeld held;
    held.objects = places.size();
    DecodedBytes decoded(budget);
    for (const auto& [number, named] : streams) {
        // An object stream kept in an object stream is no stream (PDF keeps no stream in one):
        // qpdf refuses it, after decoding the other, which is counted on its own.
        const auto own = table.find(QPDFObjGen(number, 0));
        if (own == table.end() || own->second.getType() != 1) continue;
        QPDFObjectHandle stream = pdf.getObjectByID(number, 0);
        if (!stream.isStream()) continue;
        QPDFObjectHandle dictionary = stream.getDict();
        if (refers_into_object_stream(dictionary, table)) {
            return std::unexpected(UncountedObjects::ReferIntoObjectStream);
        }
        // What qpdf checks before it decodes an object stream, in its order.
        QPDFObjectHandle count = dictionary.getKey("/N");
        if (!count.isInteger() || !dictionary.getKey("/First").isInteger()) continue;
        const std::uint64_t before = decoded.left();
        stream.pipeStreamData(&decoded, nullptr, 0, qpdf_dl_specialized, true, false);
        if (decoded.exceeded()) return std::unexpected(UncountedObjects::BeyondBudget);
        // Each object it holds takes at least its number and offset ("1 0 ") of what it
        // decodes to, and only those the table names are ever read.
        const std::uint64_t size = before - decoded.left();
        const long long n = count.getIntValue();
        held.objects += std::min({named, n > 0 ? static_cast<std::uint64_t>(n) : 0, size / 4});
        held.object_stream_bytes += size;
    }
    return held;
}

bool page_contents_beyond(std::span<const QPDFObjectHandle> pages, std::uint64_t budget) {
    DecodedBytes decoded(budget);
    std::set<QPDFObjGen> met;
    std::vector<QPDFObjectHandle> ahead;
    // A form drawn from `resources`, and so on through the forms' own.
    auto forms_of = [&](QPDFObjectHandle resources) {
        QPDFObjectHandle xobjects = resources.isDictionary() ? resources.getKey("/XObject")
                                                              : QPDFObjectHandle::newNull();
        if (!xobjects.isDictionary()) return;
        for (auto [name, xobject] : xobjects.getDictAsMap()) {
            if (xobject.isFormXObject()) ahead.push_back(xobject);
        }
    };
    for (QPDFObjectHandle page : pages) {
        QPDFObjectHandle contents = page.getKey("/Contents");
        if (contents.isArray()) {
            for (const auto& item : contents.getArrayAsVector()) ahead.push_back(item);
        } else {
            ahead.push_back(contents);
        }
        forms_of(page.getKey("/Resources"));
    }
    while (!ahead.empty()) {
        QPDFObjectHandle stream = ahead.back();
        ahead.pop_back();
        if (!stream.isStream() || !met.insert(stream.getObjGen()).second) continue;
        // Decoded as finding the resources decodes it to parse it, RunLength included; content
        // that does not decode here is not read further either.
        if (!stream.pipeStreamData(&decoded, nullptr, 0, qpdf_dl_specialized, true, false) ||
            decoded.exceeded()) {
            return true;
        }
        forms_of(stream.getDict().getKey("/Resources"));
    }
    return false;
}

IsolationLimits opening_limits(std::size_t bytes) {
    using std::chrono::seconds;
    constexpr std::uint64_t MiB = 1 << 20;
    return {seconds(OPEN_SECONDS_BASE) + seconds(OPEN_SECONDS_PER_MIB) * (bytes / MiB),
            OPEN_MEMORY_BASE_MIB * MiB + OPEN_MEMORY_PER_BYTE * bytes};
}

void keep_needed_trailer_keys(QPDF& pdf) {
    QPDFObjectHandle trailer = pdf.getTrailer();
    for (const std::string& key : trailer.getKeys()) {
        if (key != "/Root" && key != "/Info" && key != "/ID") trailer.removeKey(key);
    }
    // The writer puts the real count in place of this value, but only where the key exists.
    trailer.replaceKey("/Size", QPDFObjectHandle::newInteger(0));
}

OpResult<PdfDocument> load_pdf_bytes(std::unique_ptr<Buffer> bytes, const fs::path& path,
                                     std::string_view description) {
    if (auto refused = refusal_to_open(*bytes, path)) return std::unexpected(std::move(*refused));
    return open_pdf_here(std::move(bytes), path, description);
}

OpResult<PdfDocument> open_pdf_here(std::unique_ptr<Buffer> bytes, const fs::path& path,
                                    std::string_view description) {
    PdfDocument document;
    try {
        document.pdf = QPDF::create();
        document.pdf->setSuppressWarnings(true);
        Buffer& file = *bytes;
        auto source =
            std::make_shared<BufferInputSource>(std::string(description), bytes.release(), true);
        document.pdf->processInputSource(source);
        // Resolving an object can lead qpdf from object to object, one call each, before it
        // gives anything back: the chain is measured before anything is resolved.
        if (resolving_deeper_than(*document.pdf, file, MAX_RESOLVE_DEPTH, MAX_STREAM_FILTERS) !=
            ResolveCheck::Shallow) {
            return std::unexpected(OpError::Read{path, "it is damaged or not a PDF"});
        }
        // qpdf decodes an object stream whole in memory when it first needs one of its objects.
        // Counting them resolves every object stream, which in a damaged file can make qpdf
        // rebuild its table, so they are counted in a document of their own: this one is then
        // read in qpdf's order, as it would be without the count. Where the table puts no object
        // in an object stream, counting resolves nothing, and the file is not read again.
        std::shared_ptr<QPDF> counted = document.pdf;
        if (names_object_streams(*document.pdf)) {
            counted = QPDF::create();
            counted->setSuppressWarnings(true);
            counted->processInputSource(
                std::make_shared<BufferInputSource>("object streams", &file, false));
        }
        const auto held = objects_held_within(
            *counted,
            std::string_view(reinterpret_cast<const char*>(file.getBuffer()), file.getSize()),
            OBJECT_STREAMS_BASE_MIB * (1 << 20) + OBJECT_STREAMS_PER_BYTE * file.getSize());
        if (!held) {
            // A valid file may hold that much; a dictionary that leads into an object stream is
            // no valid file's.
            return std::unexpected(OpError::Read{
                path, std::string(held.error() == UncountedObjects::BeyondBudget
                                      ? NEEDS_MORE_MEMORY
                                      : "it is damaged or not a PDF")});
        }
        document.held = *held;
        counted.reset();
        document.version = document.pdf->getPDFVersion();

        // A document that opened without a password is still encrypted when its trailer names
        // an encryption dictionary; such documents are never edited.
        QPDFObjectHandle encrypt = document.pdf->getTrailer().getKey("/Encrypt");
        if (encrypt.isDictionary() || document.pdf->isEncrypted()) {
            return std::unexpected(password_protected(path));
        }
        // qpdf reads a dictionary it fails to parse (a /P beyond 64 bits, say) as null and then
        // decrypts nothing: what it would write is still ciphertext.
        if (encrypt.isIndirect() && !encrypt.isStream() &&
            stored_as_dictionary(*document.pdf, file, encrypt.getObjGen())) {
            return std::unexpected(OpError::Read{path, "it is damaged or not a PDF"});
        }
        // Listing the pages recurses down the tree, and writing copies what the catalog's
        // extension entry leads to, path by path: more than any real file's would run the
        // thread out of stack or time.
        if (page_tree_deeper_than(*document.pdf, MAX_PAGE_TREE_DEPTH) ||
            extensions_deeper_than(*document.pdf, MAX_EXTENSION_CALLS)) {
            return std::unexpected(OpError::Read{path, "it is damaged or not a PDF"});
        }
        if (document.pdf->getAllPages().empty()) {
            return std::unexpected(OpError::Read{path, "it has no pages"});
        }
    } catch (const QPDFExc& e) {
        if (e.getErrorCode() == qpdf_e_password) {
            return std::unexpected(password_protected(path));
        }
        return std::unexpected(OpError::Read{path, "it is damaged or not a PDF"});
    } catch (const std::exception&) {
        return std::unexpected(OpError::Read{path, "it is damaged or not a PDF"});
    }
    return document;
}

OpError damaged_page() { return OpError::Write{"a page of the document is damaged"}; }

OpError password_protected(const fs::path& path) {
    return OpError::Unsupported{"Password-protected PDFs like " + file_name_text(path)};
}

OpResult<PdfDocument> load_pdf(const fs::path& path) {
    auto bytes = read_whole_file_as_text(path);
    if (!bytes) return std::unexpected(OpError::Io{bytes.error()});
    // The whole file in one qpdf buffer, so that parsing never goes back to the disk.
    auto buffer = std::make_unique<Buffer>(bytes->size());
    std::copy(bytes->begin(), bytes->end(), buffer->getBuffer());
    return load_pdf_bytes(std::move(buffer), path, display_text(path));
}

OpResult<std::string> write_pdf_to_memory(PdfDocument& document) {
    std::string out;
    try {
        keep_needed_trailer_keys(*document.pdf);
        QPDFWriter writer(*document.pdf);
        Pl_String pipe("tamrik memory output", nullptr, out);
        writer.setOutputPipeline(&pipe);
        configure_writer(writer, document);
        writer.write();
    } catch (const std::exception& e) {
        return std::unexpected(OpError::Write{e.what()});
    }
    return out;
}

OpResult<void> write_pdf_into(PdfDocument& document, Pipeline& out) {
    try {
        keep_needed_trailer_keys(*document.pdf);
        QPDFWriter writer(*document.pdf);
        writer.setOutputPipeline(&out);
        configure_writer(writer, document);
        writer.write();
    } catch (const std::exception& e) {
        return std::unexpected(OpError::Write{e.what()});
    }
    return {};
}

OpResult<void> write_pdf(PdfDocument& document, Writer& out) {
    WriterPipeline pipe(out);
    auto written = write_pdf_into(document, pipe);
    if (!written && pipe.error()) return std::unexpected(std::move(*pipe.error()));
    return written;
}

OpResult<fs::path> save_pdf(PdfDocument& document, const fs::path& folder, std::string_view base) {
    return save_through_temp(folder, base, "pdf",
                             [&](Writer& out) { return write_pdf(document, out); });
}

OpResult<std::uint32_t> pdf_page_count(const fs::path& path) {
    auto request = pdf_request(PdfWork::PageCount, path);
    if (!request) return std::unexpected(std::move(request.error()));
    auto counted = run_pdf_work(*request, path);
    if (!counted) return std::unexpected(std::move(counted.error()));
    return counted->pages;
}

OpResult<PdfRequest> pdf_request(PdfWork work, const fs::path& input) {
    PdfRequest request;
    request.work = work;
    request.stem = pdf_stem(input);
    request.inputs.push_back({input, {}});
    return request;
}

std::string pdf_stem(const fs::path& path) { return output_stem(path, "document"); }

std::optional<QPDFObjectHandle> inherited_attribute(QPDF& document, QPDFObjGen page,
                                                    std::string_view key) {
    const std::string name(key);
    std::set<QPDFObjGen> visited;
    QPDFObjGen at = page;
    while (visited.insert(at).second) {
        QPDFObjectHandle node = document.getObject(at);
        if (!node.isDictionary()) return std::nullopt;
        if (node.hasKey(name)) {
            QPDFObjectHandle value = node.getKey(name);
            // A direct value is copied so that changing it never changes the node it came from.
            if (value.isIndirect() || value.isStream()) return value;
            return value.shallowCopy();
        }
        QPDFObjectHandle parent = node.getKey("/Parent");
        if (!parent.isIndirect()) return std::nullopt;
        at = parent.getObjGen();
    }
    return std::nullopt;
}

}  // namespace tamrik
