// fuzz_seeds FOLDER: writes a small seed corpus for every fuzz target into FOLDER/<target>/,
// made here and now with the program's own writers and a few hand-built files, so that nothing
// binary is kept in the tree. scripts/fuzz renames them by their SHA-1 for the fuzzer; the test
// run replays them as they are.
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tamrik/core/archive.hpp"
#include "tamrik/core/jpeg_pdf.hpp"
#include "tamrik/core/picture_io.hpp"

using namespace tamrik;
namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<std::uint8_t>;

struct MemorySink final : ByteSink {
    Bytes bytes;
    OpResult<void> write(std::span<const std::uint8_t> more) override {
        bytes.insert(bytes.end(), more.begin(), more.end());
        return {};
    }
};

// Prints to stderr and exits with status 1. Every failure while making seeds ends here, and
// whatever seed files were already written stay in place.
[[noreturn]] void die(const std::string& what) {
    std::fprintf(stderr, "fuzz_seeds: %s\n", what.c_str());
    std::exit(1);
}

// Parent folders are made first, so callers can name files several folders deep, such as
// tree/sub/b.txt. Opening with trunc lets a file written again replace its old content.
void put(const fs::path& path, std::string_view bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) die("can't write " + path.string());
}

// Takes the byte-vector form and passes the same bytes to the string_view overload, so the two
// write files identically.
void put(const fs::path& path, const Bytes& bytes) {
    put(path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

// A picture with a gradient and, where it has alpha, a transparent corner.
Picture gradient(std::uint32_t w, std::uint32_t h, ColorType color) {
    // The gradient is always drawn as Rgba8 and then converted. One fill loop then serves every
    // colour type, and a type without alpha loses the transparent corner in the conversion.
    Picture p = Picture::blank(w, h, ColorType::Rgba8);
    for (std::uint32_t y = 0; y < h; ++y) {
        for (std::uint32_t x = 0; x < w; ++x) {
            std::uint8_t* px = p.row(y) + 4 * x;
            // std::max(1u, w - 1) keeps a width of 1 from dividing by zero. With w = 7, x = 3
            // gives 127 and x = 6 gives 255.
            px[0] = static_cast<std::uint8_t>(x * 255 / std::max(1u, w - 1));
            px[1] = static_cast<std::uint8_t>(y * 255 / std::max(1u, h - 1));
            px[2] = 0x80;
            px[3] = (x == 0 && y == 0) ? 0 : 0xff;
        }
    }
    return convert(p, color);
}

Bytes encoded(const Picture& p, ImageFormat format) {
    MemorySink sink;
    // Quality 75 is passed to every format. Any encoder that refuses stops the whole run.
    if (!encode_picture(p, format, 75, sink)) die("an encoder failed");
    return sink.bytes;
}

void pictures(const fs::path& dir) {
    const struct {
        const char* name;
        ColorType color;
        ImageFormat format;
    } cases[] = {
        {"grey8.png", ColorType::Grey8, ImageFormat::Png},
        {"rgba8.png", ColorType::Rgba8, ImageFormat::Png},
        {"rgb16.png", ColorType::Rgb16, ImageFormat::Png},
        {"rgb8.jpg", ColorType::Rgb8, ImageFormat::Jpeg},
        {"rgba8.webp", ColorType::Rgba8, ImageFormat::WebP},
        {"rgb8.bmp", ColorType::Rgb8, ImageFormat::Bmp},
        {"rgba8.bmp", ColorType::Rgba8, ImageFormat::Bmp},
        {"grey8.tiff", ColorType::Grey8, ImageFormat::Tiff},
        {"rgba16.tiff", ColorType::Rgba16, ImageFormat::Tiff},
        {"rgb32f.tiff", ColorType::Rgb32F, ImageFormat::Tiff},
        {"rgba8.gif", ColorType::Rgba8, ImageFormat::Gif},
        {"rgba8.ico", ColorType::Rgba8, ImageFormat::Ico},
    };
    // Each case is a 7 by 5 gradient in its colour type, encoded in its format, under a name whose
    // extension matches that format.
    for (const auto& c : cases) put(dir / c.name, encoded(gradient(7, 5, c.color), c.format));
}

// A PDF with the cross-reference table written for the objects given (numbered from 1).
std::string pdf_with(const std::vector<std::string>& objects, std::string_view trailer_extra = {}) {
    std::string out = "%PDF-1.4\n%\xe2\xe3\xcf\xd3\n";
    std::vector<std::size_t> offsets;
    for (std::size_t i = 0; i < objects.size(); ++i) {
        // The offset is taken before the object is appended, so it points at the "N 0 obj" line.
        // Object i gets the number i + 1, which the references written by callers rely on.
        offsets.push_back(out.size());
        out += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const std::size_t xref = out.size();
    // The table starts at object 0, the free entry with generation 65535, so its count is one more
    // than the objects. Five objects give "0 6".
    out += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (const auto offset : offsets) {
        // Each entry is exactly 20 bytes: ten offset digits, a space, five generation digits and "
        // n \n". The 21-byte buffer leaves room for the NUL that snprintf adds.
        char line[21];
        std::snprintf(line, sizeof line, "%010zu 00000 n \n", offset);
        out += line;
    }
    // /Root 1 0 R requires the first object to be the catalog. trailer_extra has to end in a
    // space, as "/Info 9 0 R " does. startxref holds the byte offset of "xref".
    out += "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R " +
           std::string(trailer_extra) + ">>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
    return out;
}

void pdfs(const fs::path& dir) {
    // The page points to object 4 for its content and object 5 for its font, so every list passed
    // to pdf_with must keep that order. In the nested seed, /Rotate is a reference to object 7, so
    // a reader meets an indirect value where a number belongs.
    const std::string text_page =
        "<< /Type /Page /Parent 2 0 R /Contents 4 0 R /Resources << /Font << /F1 5 0 R >> >> >>";
    const std::string content = "BT /F1 24 Tf 72 700 Td (Hello) Tj ET";
    // /Length counts only the content bytes, not the newlines around them.
    const std::string stream =
        "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream";
    const std::string font = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>";
    put(dir / "one-page.pdf",
        pdf_with({"<< /Type /Catalog /Pages 2 0 R >>",
                  "<< /Type /Pages /Kids [3 0 R] /Count 1 /MediaBox [0 0 612 792] >>", text_page,
                  stream, font}));
    // Three pages under a nested tree that passes MediaBox and Rotate down; an Info dictionary.
    put(dir / "nested-three-pages.pdf",
        pdf_with(
            {"<< /Type /Catalog /Pages 2 0 R >>",
             "<< /Type /Pages /Kids [3 0 R 6 0 R] /Count 3 /MediaBox [0 0 300 400] /Rotate 90 >>",
             "<< /Type /Page /Parent 2 0 R /Contents 4 0 R /Resources << /Font << /F1 5 0 R >> >> "
             ">>",
             stream, font,
             "<< /Type /Pages /Parent 2 0 R /Kids [7 0 R 8 0 R] /Count 2 /Rotate 7 0 R >>",
             "<< /Type /Page /Parent 6 0 R >>", "<< /Type /Page /Parent 6 0 R /Rotate 180 >>",
             "<< /Title (Seed) /Producer (fuzz_seeds) >>"},
            "/Info 9 0 R "));
    // A JPEG-page PDF as the program writes them.
    MemorySink sink;
    const auto page = encode_jpeg_default(gradient(16, 9, ColorType::Rgb8));
    if (!page) die("a JPEG page failed");
    // The same page is given twice, so the written PDF has two pages.
    const JpegPage pages[] = {*page, *page};
    if (!write_jpeg_pdf(pages, sink)) die("a JPEG-page PDF failed");
    put(dir / "jpeg-pages.pdf", sink.bytes);
}

// One ustar header block and the content, padded to 512 bytes.
void tar_entry(std::string& out, const std::string& name, char type, std::string_view content,
               const std::string& link = {}) {
    // The header starts zeroed, so any field left unwritten is NUL. The fields sit at the ustar
    // offsets: name 0, mode 100, uid 108, gid 116, size 124, mtime 136, checksum 148, type 156,
    // link 157 and magic 257.
    char h[512] = {};
    std::snprintf(h, 100, "%s", name.c_str());
    std::snprintf(h + 100, 8, "%07o", type == '5' ? 0755 : 0644);
    std::snprintf(h + 108, 8, "%07o", 0);
    std::snprintf(h + 116, 8, "%07o", 0);
    // Only regular ('0') and contiguous ('7') entries carry content. Directories and links record
    // size 0.
    std::snprintf(h + 124, 12, "%011zo", type == '0' || type == '7' ? content.size() : 0);
    std::snprintf(h + 136, 12, "%011o", 0);
    // While the sum is taken, the checksum field must count as eight spaces.
    std::memset(h + 148, ' ', 8);
    h[156] = type;
    std::snprintf(h + 157, 100, "%s", link.c_str());
    // The literal is split because "\000" would be read as one octal escape. Written this way, the
    // magic is "ustar", a NUL, then version "00", 8 bytes in all.
    std::memcpy(h + 257,
                "ustar\0"
                "00",
                8);
    unsigned sum = 0;
    for (const char c : h) sum += static_cast<unsigned char>(c);
    // This writes six octal digits and a NUL at byte 154, and byte 155 is then set to a space.
    std::snprintf(h + 148, 8, "%06o", sum);
    h[155] = ' ';
    out.append(h, 512);
    if (type == '0' || type == '7') {
        out.append(content);
        // Content is padded to a multiple of 512: "hello\n" gets 506 zeros. A size that is already
        // a multiple gets none, because of the outer % 512.
        out.append((512 - content.size() % 512) % 512, '\0');
    }
}

std::string gzipped(std::string_view data) {
    z_stream z{};
    // windowBits 15 + 16 makes zlib write a gzip header and trailer instead of a zlib wrapper.
    if (deflateInit2(&z, 6, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK) die("zlib");
    // The buffer is sized from deflateBound with some slack, so a single Z_FINISH call is expected
    // to finish. Any result other than Z_STREAM_END dies.
    std::string out(deflateBound(&z, data.size()) + 32, '\0');
    // zlib's next_in is not const, hence the cast; deflate only reads through it.
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    if (deflate(&z, Z_FINISH) != Z_STREAM_END) die("zlib");
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

void archives(const fs::path& dir, const fs::path& work) {
    // A ZIP as the program writes them, of a small tree.
    const fs::path tree = work / "tree";
    put(tree / "a.txt", std::string_view("first file\n"));
    put(tree / "sub" / "b.txt", std::string(300, 'b'));
    // The empty folder gives the zip an entry with no files under it.
    fs::create_directories(tree / "empty");
    const fs::path paths[] = {tree};
    const auto zip = zip_paths(paths);
    if (!zip) die("zip_paths failed");
    // copy_file is called without an error_code, so a failure throws.
    fs::copy_file(*zip, dir / "tree.zip");

    std::string tar;
    // The archive holds a directory, a regular file, a contiguous file, a symlink and a name that
    // climbs out with "..".
    tar_entry(tar, "dir/", '5', {});
    tar_entry(tar, "dir/file.txt", '0', "hello\n");
    tar_entry(tar, "contiguous.bin", '7', "seven\n");
    tar_entry(tar, "link", '2', {}, "dir/file.txt");
    tar_entry(tar, "../escape.txt", '0', "out\n");
    // Two zero blocks end the archive.
    tar.append(1024, '\0');
    put(dir / "mixed.tar", tar);
    put(dir / "mixed.tar.gz", gzipped(tar));
    put(dir / "text.gz", gzipped("just one file, gzipped\n"));
    // Gzip files of several members, as parallel compressors write them.
    put(dir / "members.gz", gzipped("first member\n") + gzipped("") + gzipped("last member\n"));
    // Byte 700 falls inside the second header (bytes 512 to 1023). A reader must therefore join
    // the gzip members before it parses the tar.
    put(dir / "members.tar.gz", gzipped(tar.substr(0, 700)) + gzipped(tar.substr(700)));
}

void texts(const fs::path& dir) {
    // The first byte picks the parser: 0/1 page ranges (one file or not), 2 a page number,
    // 3 a duration, 4 an entry name.
    const struct {
        const char* name;
        // A string_view made from a literal stops at the first NUL, so the ranges case, whose
        // selector is byte 0, gives its length: 1 + 10 = 11. The literals are split so that a hex
        // escape cannot absorb the digits after it, as in "\x03" "1:02".
        std::string_view bytes;
    } cases[] = {
        {"ranges", std::string_view("\0"
                                    "1-3, 5, 7-",
                                    11)},
        {"ranges-one-file",
         "\x01"
         "-2;4 \xe2\x80\x93 6"},
        {"page-number",
         "\x02"
         "+12 "},
        {"duration",
         "\x03"
         "1:02:03,5"},
        {"entry-name",
         "\x04"
         "folder/../con.txt"},
        {"entry-name-windows",
         "\x04"
         "a\\b\\c:stream"},
    };
    for (const auto& c : cases) put(dir / c.name, c.bytes);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: fuzz_seeds FOLDER\n");
        return 2;
    }
    const fs::path root = argv[1];
    std::error_code ec;
    // Seeds from an earlier run are removed first. Passing ec keeps a missing folder from
    // throwing.
    fs::remove_all(root, ec);
    // work holds the zip's source tree and is removed before exit.
    fs::create_directories(root / "work");
    for (const auto* target : {"picture", "pdf", "archive", "text"})
        fs::create_directories(root / target);
    pictures(root / "picture");
    pdfs(root / "pdf");
    archives(root / "archive", root / "work");
    texts(root / "text");
    fs::remove_all(root / "work");
    std::printf("seeds written to %s\n", root.c_str());
    return 0;
}
