// The worker that runs a PDF operation whole, and the program's side of it: the request goes to
// the worker in one piece; the outputs come back as pieces (a new folder, the start of a file,
// its bytes, its end) and are saved as they come, a few files forced to disk side by side.

#include "pdf/pdf_worker.hpp"

#include <fmt/format.h>

#include <charconv>
#include <cstring>
#include <exception>
#include <optional>
#include <qpdf/Buffer.hh>
#include <qpdf/BufferInputSource.hh>
#include <qpdf/Pipeline.hh>

#include "os/mapped_file.hpp"
#include "pdf/pdf_internal.hpp"
#include "saturating.hpp"
#include "tamrik/core/isolation.hpp"
#include "tamrik/core/path_text.hpp"
#include "tamrik/core/save.hpp"
#include "tamrik/core/workers.hpp"

namespace fs = std::filesystem;

namespace tamrik {
namespace {

// The pieces the worker sends, by their first byte.
constexpr char NEW_FOLDER = 'd';
constexpr char NEW_FILE = 'f';  // then the extension, a NUL and the base name
constexpr char FILE_BYTES = 'c';
constexpr char FILE_END = 'e';
constexpr char WORKING_ON = 'i';  // then the input's number

// ---- the request, as bytes

std::string path_bytes(const fs::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}
fs::path path_of_bytes(std::string_view bytes) {
    return fs::path(std::u8string(bytes.begin(), bytes.end()));
}

void put_number(std::string& out, std::uint64_t n) {
    for (int i = 0; i < 8; ++i, n >>= 8) out += static_cast<char>(n & 0xFF);
}
void put_text(std::string& out, std::string_view text) {
    put_number(out, text.size());
    out += text;
}

class RequestReader {
public:
    explicit RequestReader(std::string_view bytes) : bytes_(bytes) {}
    std::optional<std::uint64_t> number() {
        if (bytes_.size() < 8) return std::nullopt;
        std::uint64_t n = 0;
        for (int i = 7; i >= 0; --i) n = n << 8 | static_cast<unsigned char>(bytes_[i]);
        bytes_.remove_prefix(8);
        return n;
    }
    std::optional<std::string_view> text() {
        const auto size = number();
        if (!size || *size > bytes_.size()) return std::nullopt;
        const std::string_view text = bytes_.substr(0, *size);
        bytes_.remove_prefix(*size);
        return text;
    }

private:
    std::string_view bytes_;
};

std::string request_bytes(const PdfRequest& request) {
    std::string out;
    put_number(out, static_cast<std::uint64_t>(request.work));
    put_number(out, static_cast<std::uint64_t>(static_cast<std::int64_t>(request.degrees)));
    put_number(out, static_cast<std::uint64_t>(request.split));
    put_text(out, std::string_view(reinterpret_cast<const char*>(&request.ranges),
                                   sizeof request.ranges));
    put_text(out, request.stem);
    put_number(out, request.inputs.size());
    for (const PdfInput& input : request.inputs) {
        put_text(out, path_bytes(input.path));
        put_number(out, input.picture ? 1 : 0);
        put_text(out, input.bytes);
    }
    return out;
}

// The request as the worker reads it; the inputs' bytes stay where they arrived.
struct ReadRequest {
    PdfRequest request;  // without the inputs' bytes
    std::vector<std::string_view> bytes;
};

std::optional<ReadRequest> read_request(std::string_view bytes) {
    RequestReader in(bytes);
    ReadRequest read;
    PdfRequest& r = read.request;
    const auto work = in.number();
    const auto degrees = in.number();
    const auto split = in.number();
    const auto ranges = in.text();
    const auto stem = in.text();
    const auto count = in.number();
    if (!work || *work > static_cast<std::uint64_t>(PdfWork::Merge) || !degrees || !split ||
        !ranges || ranges->size() != sizeof r.ranges || !stem || !count) {
        return std::nullopt;
    }
    r.work = static_cast<PdfWork>(*work);
    r.degrees = static_cast<std::int32_t>(static_cast<std::int64_t>(*degrees));
    r.split = static_cast<SplitMode>(*split);
    std::memcpy(&r.ranges, ranges->data(), sizeof r.ranges);
    r.stem = std::string(*stem);
    for (std::uint64_t i = 0; i < *count; ++i) {
        const auto path = in.text();
        const auto picture = in.number();
        const auto content = in.text();
        if (!path || !picture || !content) return std::nullopt;
        r.inputs.push_back({path_of_bytes(*path), {}, *picture != 0});
        read.bytes.push_back(*content);
    }
    return read;
}

// ---- the answer: "k" and what was found, or a failure

std::string failure_answer(const OpError& error, const std::vector<PdfInput>& inputs) {
    if (const auto* read = error.get_if<OpError::Read>()) {
        std::size_t index = 0;
        for (std::size_t i = 0; i < inputs.size(); ++i) {
            if (inputs[i].path == read->path) index = i;
        }
        return "R" + std::to_string(index) + "\n" + read->message;
    }
    if (const auto* unsupported = error.get_if<OpError::Unsupported>()) {
        return "U" + unsupported->kind;
    }
    if (const auto* io = error.get_if<OpError::Io>()) {
        // The system's own codes (Windows' errors) differ from the portable ones.
        const char category = io->code.category() == std::system_category() ? 's' : 'g';
        return "I" + std::string(1, category) + std::to_string(io->code.value());
    }
    const auto* write = error.get_if<OpError::Write>();
    return "W" + (write ? write->message : error.display_text());
}

OpError failure_from_answer(std::string_view answer, std::span<const fs::path> paths) {
    const char kind = answer.empty() ? 'W' : answer.front();
    const std::string_view rest = answer.empty() ? answer : answer.substr(1);
    switch (kind) {
        case 'R': {
            const std::size_t line = rest.find('\n');
            std::size_t index = 0;
            std::from_chars(rest.data(), rest.data() + std::min(line, rest.size()), index);
            const fs::path path = index < paths.size() ? paths[index] : fs::path();
            return OpError::Read{path, std::string(rest.substr(std::min(line + 1, rest.size())))};
        }
        case 'U':
            return OpError::Unsupported{std::string(rest)};
        case 'I': {
            int code = EIO;
            const bool system = !rest.empty() && rest.front() == 's';
            const std::string_view number = rest.empty() ? rest : rest.substr(1);
            std::from_chars(number.data(), number.data() + number.size(), code);
            return OpError::Io{
                std::error_code(code, system ? std::system_category() : std::generic_category())};
        }
        default:
            return OpError::Write{std::string(rest)};
    }
}

// ---- the worker

// Hands qpdf's output to the program a mebibyte at a time.
class SendPipeline final : public Pipeline {
public:
    SendPipeline() : Pipeline("tamrik worker output", nullptr) { held_ += FILE_BYTES; }

    void write(unsigned char const* data, size_t len) override {
        held_.append(reinterpret_cast<const char*>(data), len);
        if (held_.size() >= PIECE) send();
    }
    void finish() override { send(); }

private:
    static constexpr std::size_t PIECE = std::size_t{1} << 20;
    void send() {
        if (held_.size() > 1 && !send_to_caller(held_)) {
            throw std::runtime_error("the program stopped listening");
        }
        held_.resize(1);
    }
    std::string held_;
};

bool send_piece(char kind, std::string_view body) {
    std::string piece(1, kind);
    piece += body;
    return send_to_caller(piece);
}

const OpError NOT_LISTENING = OpError::Write{"the program stopped listening"};

// Why an input could not be opened, in words the user can act on where the reason is one of
// theirs; otherwise the system's error.
OpError unopened(const fs::path& path, const std::error_code& code) {
    if (os::open_elsewhere(code)) {
        return OpError::Read{path, "it is open in another program: close it there and try again"};
    }
    if (code == std::errc::is_a_directory) return OpError::Read{path, "it is a folder, not a file"};
    if (code == std::errc::not_supported) {
        return OpError::Read{path, "it is a pipe or a device, not a file"};
    }
    return OpError::Io{code};
}

// A document opened in the worker: every check of load_pdf, without another child. qpdf reads
// the bytes where they are (the input file's mapping, or the request), copying none.
OpResult<PdfDocument> open_input(const PdfInput& input, std::string_view bytes) {
    auto buffer = std::make_unique<Buffer>(
        reinterpret_cast<unsigned char*>(const_cast<char*>(bytes.data())), bytes.size());
    if (!input.picture)
        return open_pdf_here(std::move(buffer), input.path, display_text(input.path));
    PdfDocument document;
    try {
        document.pdf = QPDF::create();
        document.pdf->setSuppressWarnings(true);
        document.pdf->processInputSource(
            std::make_shared<BufferInputSource>(display_text(input.path), buffer.release(), true));
        document.version = document.pdf->getPDFVersion();
    } catch (const std::exception& e) {
        return std::unexpected(OpError::Write{e.what()});
    }
    return document;
}

std::uint32_t count_pages(PdfDocument& document) {
    return static_cast<std::uint32_t>(document.pdf->getAllPages().size());
}

// The work, once the documents are open: their pages are counted by now (load_pdf lists them),
// so the time it may take grows with them.
OpResult<std::string> do_request(const PdfRequest& request, std::vector<PdfDocument>& documents,
                                 std::size_t first_size) {
    std::uint64_t pages = 0;
    for (PdfDocument& document : documents) pages += count_pages(document);
    allow_more_time(std::chrono::milliseconds(WORK_MILLISECONDS_PER_PAGE) * pages);
    PdfOutputs out;
    PdfDocument& first = documents.front();
    auto done = [](OpResult<void> r) -> OpResult<std::string> {
        if (!r) return std::unexpected(std::move(r.error()));
        return std::string();
    };
    switch (request.work) {
        case PdfWork::PageCount:
            return std::to_string(count_pages(first));
        case PdfWork::RemoveMetadata:
            return done(remove_metadata(first, request.stem, out));
        case PdfWork::Rotate:
            return done(rotate(first, request.stem, request.degrees, out));
        case PdfWork::Split:
            return done(split(first, request.stem, request.split, out));
        case PdfWork::Pages:
            return done(choose_pages(first, request.stem, request.ranges, out));
        case PdfWork::Lossless:
            return done(compress_lossless(first, request.stem, first_size, out));
        case PdfWork::TextCopy: {
            // poppler would believe the tree's /Count values, which may be wrong: it gets the
            // pages qpdf lists.
            const OpError unreadable = OpError::Write{"couldn't read text from this PDF"};
            std::uint32_t count = 0;
            std::expected<std::string, std::string> bytes = std::unexpected(std::string());
            try {
                flatten_page_tree(*first.pdf);
                count = count_pages(first);
                bytes = copy_bytes(first);
            } catch (const std::exception&) {
                return std::unexpected(unreadable);
            }
            if (!bytes) return std::unexpected(unreadable);
            return std::to_string(count) + "\n" + *bytes;
        }
        case PdfWork::Merge:
            return done(merge_documents(documents, out));
    }
    return std::unexpected(OpError::Write{"unknown PDF work"});
}

std::optional<std::string> pdf_work(std::string_view input) {
    const auto read = read_request(input);
    if (!read || read->bytes.empty()) return std::nullopt;
    const PdfRequest& request = read->request;
    // Declared before the documents, which read from them.
    std::vector<os::MappedFile> files;
    std::vector<PdfDocument> documents;
    OpResult<std::string> result = std::string();
    try {
        // Every input is mapped first (nothing is read yet): the memory a document may ask for
        // has a ceiling in the bytes of all of them.
        std::vector<std::string_view> inputs = read->bytes;
        std::uint64_t total = 0;
        for (std::size_t i = 0; i < request.inputs.size(); ++i) {
            if (!request.inputs[i].picture) {
                if (!send_piece(WORKING_ON, std::to_string(i))) return std::nullopt;
                auto mapped = os::MappedFile::map(request.inputs[i].path);
                if (!mapped) {
                    return failure_answer(unopened(request.inputs[i].path, mapped.error()),
                                          request.inputs);
                }
                inputs[i] = std::string_view(reinterpret_cast<const char*>(mapped->data()),
                                             static_cast<std::size_t>(mapped->size()));
                files.push_back(std::move(*mapped));
            }
            total += inputs[i].size();
        }
        // What the documents really hold raises the bound the worker started with.
        ObjectsHeld held;
        std::uint64_t bound = work_memory_for(total, held);
        for (std::size_t i = 0; i < request.inputs.size() && result; ++i) {
            if (!send_piece(WORKING_ON, std::to_string(i))) return std::nullopt;
            auto document = open_input(request.inputs[i], inputs[i]);
            if (!document) {
                result = std::unexpected(std::move(document.error()));
                break;
            }
            held.objects = saturating_sum(held.objects, document->held.objects);
            held.object_stream_bytes =
                saturating_sum(held.object_stream_bytes, document->held.object_stream_bytes);
            const std::uint64_t raised = work_memory_for(total, held);
            allow_more_memory(raised - bound);
            bound = raised;
            documents.push_back(std::move(*document));
        }
        if (result) result = do_request(request, documents, inputs.front().size());
    } catch (const std::exception& e) {
        result = std::unexpected(OpError::Write{e.what()});
    }
    // A worker of its own ends once it has answered: the documents (a large one takes a tenth
    // of a second to take apart, object by object) and the mappings they read end with it.
    if (in_own_child()) {
        new std::vector<PdfDocument>(std::move(documents));
        new std::vector<os::MappedFile>(std::move(files));
    }
    if (!result) return failure_answer(result.error(), request.inputs);
    return "k" + *result;
}

const IsolatedWorkName PDF_WORKER{PDF_OPERATION_WORK, pdf_work};

// ---- the program's side: saving what comes

// Saves the files the worker sends, as save_each_through_temp saves them: each into a temporary
// file as it comes, sixteen at a time forced to disk side by side, then named in order.
class ComingFiles {
public:
    explicit ComingFiles(fs::path folder) : folder_(std::move(folder)) {}

    // Takes one piece; false, with the failure kept, when saving failed.
    bool take(std::string_view piece) {
        if (piece.empty()) return fail(OpError::Write{"the PDF worker sent nothing"});
        const std::string_view body = piece.substr(1);
        switch (piece.front()) {
            case WORKING_ON:
                std::from_chars(body.data(), body.data() + body.size(), working_on_);
                return true;
            case NEW_FOLDER: {
                if (made_folder_ || current_) return fail(OpError::Write{"a second folder"});
                // The folder takes its name only when its last file is saved, so that a split
                // stopped halfway never looks finished.
                auto folder = TempFolder::create(folder_);
                if (!folder) return fail(std::move(folder.error()));
                made_folder_ = std::move(*folder);
                folder_name_ = std::string(body);
                folder_ = made_folder_->path();
                return true;
            }
            case NEW_FILE: {
                const std::size_t nul = body.find('\0');
                if (current_ || nul == std::string_view::npos) {
                    return fail(OpError::Write{"a file inside a file"});
                }
                auto temp = TempFile::create(folder_);
                if (!temp) return fail(std::move(temp.error()));
                current_.emplace(Coming{std::move(*temp), std::string(body.substr(nul + 1)),
                                        std::string(body.substr(0, nul))});
                return true;
            }
            case FILE_BYTES: {
                if (!current_) return fail(OpError::Write{"bytes outside a file"});
                auto written = current_->temp.writer().write(body);
                if (!written) return fail(std::move(written.error()));
                return true;
            }
            case FILE_END:
                if (!current_) return fail(OpError::Write{"the end of no file"});
                batch_.push_back(std::move(*current_));
                current_.reset();
                return batch_.size() < BATCH || save_batch();
        }
        return fail(OpError::Write{"an unknown piece"});
    }

    // After the worker's answer: the rest is saved; the path of the folder or of the one file.
    OpResult<fs::path> finish() {
        if (failure_) return std::unexpected(std::move(*failure_));
        if (current_ || !save_batch()) return std::unexpected(std::move(*failure_));
        if (made_folder_) {
            auto claimed = made_folder_->claim(folder_name_);
            if (!claimed) fail(std::move(claimed.error()));
            return claimed;
        }
        if (!first_saved_) return std::unexpected(OpError::Write{"the PDF worker saved nothing"});
        return *first_saved_;
    }

    std::optional<OpError>& failure() { return failure_; }
    std::size_t working_on() const { return working_on_; }

private:
    static constexpr std::size_t BATCH = 16;
    struct Coming {
        TempFile temp;
        std::string base;
        std::string ext;
    };

    bool fail(OpError error) {
        if (!failure_) failure_ = std::move(error);
        return false;
    }

    bool save_batch() {
        std::vector<std::optional<OpError>> failures(batch_.size());
        // Waiting for the disk is no work for the processor: every worker takes a file.
        for_each_band(static_cast<std::uint32_t>(batch_.size()), std::uint64_t{1} << 40,
                      [&](std::uint32_t from, std::uint32_t to) {
                          for (std::uint32_t k = from; k < to; ++k) {
                              if (auto forced = batch_[k].temp.force_to_disk(); !forced) {
                                  failures[k] = std::move(forced.error());
                              }
                          }
                      });
        for (auto& f : failures) {
            if (f) return fail(std::move(*f));
        }
        // A batch takes its names only when all of it is on disk.
        for (Coming& coming : batch_) {
            auto saved = coming.temp.finish(coming.base, coming.ext);
            if (!saved) return fail(std::move(saved.error()));
            if (!first_saved_) first_saved_ = *saved;
        }
        batch_.clear();
        return true;
    }

    fs::path folder_;
    // Declared before the files inside it, so that they are closed and gone before it is.
    std::optional<TempFolder> made_folder_;
    std::string folder_name_;
    std::optional<Coming> current_;
    std::vector<Coming> batch_;
    std::optional<fs::path> first_saved_;
    std::optional<OpError> failure_;
    std::size_t working_on_ = 0;
};

// The inputs as the program holds them while the worker reads them: open, so that on Windows no
// one writes to them meanwhile, and measured.
struct HeldInputs {
    std::vector<os::File> files;
    std::vector<std::uint64_t> sizes;
    std::uint64_t total = 0;
};

OpResult<HeldInputs> hold_inputs(const PdfRequest& request) {
    HeldInputs held;
    for (const PdfInput& input : request.inputs) {
        std::uint64_t size = input.bytes.size();
        if (!input.picture) {
            auto file = os::open_to_read(input.path);
            if (!file) return std::unexpected(unopened(input.path, file.error()));
            const auto measured = os::size_of(*file);
            if (!measured) return std::unexpected(OpError::Io{measured.error()});
            size = *measured;
            held.files.push_back(std::move(*file));
        }
        held.sizes.push_back(size);
        held.total += size;
    }
    return held;
}

// Whether an input the worker read is now shorter than when it began: the worker read past its
// end, which only its file being cut meanwhile explains.
bool became_shorter(const PdfRequest& request, const HeldInputs& held, std::size_t index) {
    if (index >= request.inputs.size() || request.inputs[index].picture) return false;
    std::error_code ec;
    const std::uintmax_t now = fs::file_size(request.inputs[index].path, ec);
    return !ec && now < held.sizes[index];
}

}  // namespace

OpError stopped_worker(IsolationEnd end, const IsolationLimits& granted, const fs::path& path) {
    switch (end) {
        case IsolationEnd::OutOfMemory:
            return OpError::Read{path, std::string(NEEDS_MORE_MEMORY)};
        case IsolationEnd::OutOfTime:
            return OpError::Read{
                path, fmt::format("it took longer than {} s",
                                  std::chrono::ceil<std::chrono::seconds>(granted.time).count())};
        case IsolationEnd::Killed:
            return OpError::Read{path, "the work on it stopped before it finished"};
        case IsolationEnd::Unreadable:
            return OpError::Read{path, "the file could not be read from its drive"};
        default:
            return OpError::Read{path, "it is damaged or not a PDF"};
    }
}

std::uint64_t work_memory_for(std::uint64_t bytes, const ObjectsHeld& held) {
    constexpr std::uint64_t MiB = 1 << 20;
    const std::uint64_t base = WORK_MEMORY_BASE_MIB * MiB;
    std::uint64_t bound = saturating_sum(base, WORK_MEMORY_PER_BYTE * bytes);
    bound = saturating_sum(bound, held.objects * WORK_MEMORY_PER_OBJECT);
    bound = saturating_sum(bound, held.object_stream_bytes * WORK_MEMORY_PER_DECODED_BYTE);
    return std::min(bound, saturating_sum(base, WORK_MEMORY_MOST_PER_BYTE * bytes));
}

IsolationLimits work_limits(std::size_t bytes) {
    using std::chrono::seconds;
    constexpr std::uint64_t MiB = 1 << 20;
    return {seconds(WORK_SECONDS_BASE) + seconds(WORK_SECONDS_PER_MIB) * (bytes / MiB),
            work_memory_for(bytes, {})};
}

OpResult<PdfWorkResult> run_pdf_work(const PdfRequest& request, const fs::path& outputs_beside) {
    std::vector<fs::path> paths;
    for (const PdfInput& input : request.inputs) paths.push_back(input.path);
    const auto held = hold_inputs(request);
    if (!held) return std::unexpected(held.error());
    ComingFiles files(output_folder(outputs_beside));
    IsolationLimits granted{};
    const auto answer = run_isolated(
        PDF_OPERATION_WORK, request_bytes(request),
        work_limits(static_cast<std::size_t>(std::min<std::uint64_t>(held->total, SIZE_MAX))),
        [&](std::string_view piece) { return files.take(piece); }, &granted);
    if (files.failure()) return std::unexpected(std::move(*files.failure()));
    if (!answer) {
        if (answer.error() == IsolationEnd::CannotStart) {
            return std::unexpected(
                OpError::Io{std::make_error_code(std::errc::resource_unavailable_try_again)});
        }
        const std::size_t at = std::min(files.working_on(), paths.size() - 1);
        if (became_shorter(request, *held, at)) {
            return std::unexpected(
                OpError::Read{paths[at], "it became shorter while it was being read"});
        }
        return std::unexpected(stopped_worker(answer.error(), granted, paths[at]));
    }
    if (answer->empty() || answer->front() != 'k') {
        return std::unexpected(failure_from_answer(*answer, paths));
    }
    PdfWorkResult result;
    const std::string_view found = std::string_view(*answer).substr(1);
    if (request.work == PdfWork::PageCount || request.work == PdfWork::TextCopy) {
        const std::size_t line = std::min(found.find('\n'), found.size());
        std::from_chars(found.data(), found.data() + line, result.pages);
        if (line < found.size()) result.bytes = std::string(found.substr(line + 1));
        return result;
    }
    auto made = files.finish();
    if (!made) return std::unexpected(std::move(made.error()));
    result.made = std::move(*made);
    return result;
}

OpResult<void> PdfOutputs::folder(std::string_view name) {
    if (!send_piece(NEW_FOLDER, name)) return std::unexpected(NOT_LISTENING);
    return {};
}

OpResult<void> PdfOutputs::pdf(PdfDocument& document, std::string_view base) {
    std::string head = "pdf";
    head += '\0';
    head += base;
    if (!send_piece(NEW_FILE, head)) return std::unexpected(NOT_LISTENING);
    SendPipeline pipe;
    if (auto written = write_pdf_into(document, pipe); !written) return written;
    if (!send_piece(FILE_END, {})) return std::unexpected(NOT_LISTENING);
    return {};
}

OpResult<void> PdfOutputs::bytes(std::string_view base, std::string_view ext,
                                 std::string_view content) {
    std::string head(ext);
    head += '\0';
    head += base;
    if (!send_piece(NEW_FILE, head)) return std::unexpected(NOT_LISTENING);
    for (std::size_t at = 0; at < content.size(); at += std::size_t{1} << 20) {
        if (!send_piece(FILE_BYTES, content.substr(at, std::size_t{1} << 20))) {
            return std::unexpected(NOT_LISTENING);
        }
    }
    if (!send_piece(FILE_END, {})) return std::unexpected(NOT_LISTENING);
    return {};
}

void PdfOutputs::working_on(std::size_t input) { send_piece(WORKING_ON, std::to_string(input)); }

}  // namespace tamrik
