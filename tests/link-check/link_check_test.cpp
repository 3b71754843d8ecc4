// Calls into every third-party library through the same targets core/ and wheel/ use,
// and checks each result by reading it back: a library that links but was built
// wrong (missing codec, broken SIMD, wrong feature set) fails here.
#include <gtest/gtest.h>

#include <archive.h>
#include <archive_entry.h>
#include <cairo-ft.h>
#include <cairo.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include <gif_lib.h>
#include <jpeglib.h>
#include <libimagequant.h>
#include <png.h>
#include <poppler-document.h>
#include <poppler-page.h>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFWriter.hh>
#include <tiffio.h>
#include <webp/decode.h>
#include <webp/encode.h>
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

// The image is not square, so swapped width and height show up in the size checks. W - 1 = 15 and
// H - 1 = 11 are the ramp divisors below.
constexpr int W = 16, H = 12;

// An RGB image with a horizontal red ramp, a vertical green ramp and constant blue.
Bytes test_rgb() {
  // Pixels are row-major, 3 bytes each. For example, pixel (15, 11) gets red 15*255/15 = 255,
  // green 11*255/11 = 255 and blue 96; pixel (0, 0) is 0, 0, 96. A flip or channel swap in any
  // codec changes these values.
  Bytes rgb(W * H * 3);
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      unsigned char *p = &rgb[(y * W + x) * 3];
      p[0] = static_cast<unsigned char>(x * 255 / (W - 1));
      p[1] = static_cast<unsigned char>(y * 255 / (H - 1));
      p[2] = 96;
    }
  return rgb;
}

Bytes rgb_to_rgba(const Bytes &rgb) {
  Bytes rgba;
  // Each pixel gains alpha 255, so the RGBA images are fully opaque and W*H*4 = 768 bytes long.
  for (size_t i = 0; i < rgb.size(); i += 3) rgba.insert(rgba.end(), {rgb[i], rgb[i + 1], rgb[i + 2], 255});
  return rgba;
}

int max_difference(const Bytes &a, const Bytes &b) {
  int worst = 0;
  // Returns the largest absolute difference of any byte pair, or 0 for identical data. It stops at
  // the shorter vector, so the callers check sizes on their own.
  for (size_t i = 0; i < a.size() && i < b.size(); ++i) worst = std::max(worst, std::abs(a[i] - b[i]));
  return worst;
}

std::filesystem::path temp_file(const char *name) {
  // The same name is used on every run, so a file left from an earlier run is overwritten.
  return std::filesystem::temp_directory_path() / (std::string("tamrik-link-check-") + name);
}

TEST(Zlib, CompressesAndInflatesBack) {
  const std::string text(1000, 'z');
  // compressBound gives the worst-case size. compress2 then replaces packed_size with the real
  // length, which later bounds the uncompress input.
  uLongf packed_size = compressBound(text.size());
  Bytes packed(packed_size);
  ASSERT_EQ(compress2(packed.data(), &packed_size, reinterpret_cast<const Bytef *>(text.data()), text.size(), 9), Z_OK);
  // 1000 identical bytes must shrink below 100 at level 9, which shows that real deflate ran.
  EXPECT_LT(packed_size, 100u);
  std::string back(text.size(), '\0');
  uLongf back_size = back.size();
  ASSERT_EQ(uncompress(reinterpret_cast<Bytef *>(back.data()), &back_size, packed.data(), packed_size), Z_OK);
  EXPECT_EQ(back, text);
}

TEST(Jpeg, EncodesBaselineAndDecodesBack) {
  const Bytes rgb = test_rgb();
  jpeg_compress_struct c{};
  jpeg_error_mgr err{};
  // With the standard error manager, a fatal libjpeg error ends the process rather than returning
  // to the test.
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  unsigned char *out = nullptr;
  unsigned long out_size = 0;
  // jpeg_mem_dest allocates out with malloc and sets out_size at finish, which is why std::free
  // releases it below.
  jpeg_mem_dest(&c, &out, &out_size);
  c.image_width = W;
  c.image_height = H;
  c.input_components = 3;
  c.in_color_space = JCS_RGB;
  // jpeg_set_defaults bases its choices on in_color_space, so the colour space must be set first,
  // and the quality only after the defaults.
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, 95, TRUE);
  // Full-resolution colour keeps chroma unaveraged, so the 24-level tolerance at the end covers
  // only quantisation.
  for (int i = 0; i < c.num_components; ++i) c.comp_info[i].h_samp_factor = c.comp_info[i].v_samp_factor = 1;  // 4:4:4
  jpeg_start_compress(&c, TRUE);
  while (c.next_scanline < c.image_height) {
    JSAMPROW row = const_cast<JSAMPROW>(&rgb[c.next_scanline * W * 3]);
    jpeg_write_scanlines(&c, &row, 1);
  }
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  Bytes file(out, out + out_size);
  std::free(out);
  ASSERT_GE(file.size(), 4u);
  // Every JPEG starts with the SOI marker FF D8.
  EXPECT_EQ(file[0], 0xFF);
  EXPECT_EQ(file[1], 0xD8);

  jpeg_decompress_struct d{};
  d.err = jpeg_std_error(&err);
  jpeg_create_decompress(&d);
  jpeg_mem_src(&d, file.data(), file.size());
  ASSERT_EQ(jpeg_read_header(&d, TRUE), JPEG_HEADER_OK);
  // The output colour space may only be changed between reading the header and starting
  // decompression.
  d.out_color_space = JCS_RGB;
  jpeg_start_decompress(&d);
  ASSERT_EQ(d.output_width, unsigned(W));
  ASSERT_EQ(d.output_height, unsigned(H));
  Bytes back(W * H * 3);
  while (d.output_scanline < d.output_height) {
    JSAMPROW row = &back[d.output_scanline * W * 3];
    jpeg_read_scanlines(&d, &row, 1);
  }
  jpeg_finish_decompress(&d);
  jpeg_destroy_decompress(&d);
  EXPECT_LE(max_difference(rgb, back), 24);
}

TEST(Png, WritesToMemoryAndReadsBackExactly) {
  const Bytes rgba = rgb_to_rgba(test_rgb());
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = W;
  image.height = H;
  image.format = PNG_FORMAT_RGBA;
  png_alloc_size_t size = 0;
  // The first call, with a null buffer, only reports the size needed. The second call writes into
  // a buffer of that size.
  ASSERT_TRUE(png_image_write_to_memory(&image, nullptr, &size, 0, rgba.data(), 0, nullptr));
  Bytes file(size);
  ASSERT_TRUE(png_image_write_to_memory(&image, file.data(), &size, 0, rgba.data(), 0, nullptr));
  EXPECT_EQ(std::memcmp(file.data(), "\x89PNG\r\n\x1a\n", 8), 0);

  png_image read{};
  read.version = PNG_IMAGE_VERSION;
  ASSERT_TRUE(png_image_begin_read_from_memory(&read, file.data(), size));
  read.format = PNG_FORMAT_RGBA;
  // PNG_IMAGE_SIZE depends on read.format, so the format is set before the buffer is sized. Exact
  // equality below proves the round trip is lossless.
  Bytes back(PNG_IMAGE_SIZE(read));
  ASSERT_TRUE(png_image_finish_read(&read, nullptr, back.data(), 0, nullptr));
  EXPECT_EQ(read.width, unsigned(W));
  EXPECT_EQ(back, rgba);
}

TEST(Webp, LosslessRoundTripIsExact) {
  const Bytes rgba = rgb_to_rgba(test_rgb());
  uint8_t *out = nullptr;
  // The row stride is W * 4 = 64 bytes. A return of 0 means the encode failed.
  size_t size = WebPEncodeLosslessRGBA(rgba.data(), W, H, W * 4, &out);
  ASSERT_GT(size, 0u);
  Bytes file(out, out + size);
  // Buffers allocated by libwebp go back through WebPFree.
  WebPFree(out);
  EXPECT_EQ(std::memcmp(file.data(), "RIFF", 4), 0);
  int w = 0, h = 0;
  uint8_t *decoded = WebPDecodeRGBA(file.data(), file.size(), &w, &h);
  ASSERT_NE(decoded, nullptr);
  // The size comes from the decoded dimensions, which are checked against W and H below.
  Bytes back(decoded, decoded + w * h * 4);
  WebPFree(decoded);
  EXPECT_EQ(w, W);
  EXPECT_EQ(h, H);
  EXPECT_EQ(back, rgba);
}

// Each codec the Windows build enables, written to a file and read back.
TEST(Tiff, EachCodecRoundTrips) {
  struct Case {
    const char *name;
    uint16_t compression;
    int tolerance;
  };
  // Deflate and no compression must return the exact bytes. JPEG inside TIFF is lossy, so it is
  // allowed a difference of 40.
  for (const Case &c : {Case{"none", COMPRESSION_NONE, 0}, Case{"deflate", COMPRESSION_ADOBE_DEFLATE, 0},
                        Case{"jpeg", COMPRESSION_JPEG, 40}}) {
    SCOPED_TRACE(c.name);
    // This asserts that the codec was compiled in before a file tries to use it.
    ASSERT_TRUE(TIFFIsCODECConfigured(c.compression));
    const Bytes rgb = test_rgb();
    const std::string path = temp_file((std::string(c.name) + ".tif").c_str()).string();
    TIFF *t = TIFFOpen(path.c_str(), "w");
    ASSERT_NE(t, nullptr);
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, W);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, H);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 3);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(t, TIFFTAG_COMPRESSION, c.compression);
    // A single strip holds the whole image.
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, H);
    for (int y = 0; y < H; ++y)
      ASSERT_EQ(TIFFWriteScanline(t, const_cast<unsigned char *>(&rgb[y * W * 3]), y, 0), 1);
    // Closing flushes the strip to disk; the file is then reopened for reading.
    TIFFClose(t);

    t = TIFFOpen(path.c_str(), "r");
    ASSERT_NE(t, nullptr);
    uint32_t w = 0, h = 0;
    uint16_t compression = 0;
    TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &w);
    TIFFGetField(t, TIFFTAG_IMAGELENGTH, &h);
    TIFFGetField(t, TIFFTAG_COMPRESSION, &compression);
    EXPECT_EQ(w, unsigned(W));
    EXPECT_EQ(h, unsigned(H));
    EXPECT_EQ(compression, c.compression);
    std::vector<uint32_t> raster(W * H);
    // ORIENTATION_TOPLEFT makes raster row 0 the image's top row, matching rgb; libtiff's default
    // order is bottom-up.
    ASSERT_EQ(TIFFReadRGBAImageOriented(t, W, H, raster.data(), ORIENTATION_TOPLEFT, 0), 1);
    TIFFClose(t);
    std::filesystem::remove(path);
    Bytes back;
    // Each packed ABGR value is split into R, G and B and its alpha dropped, so it lines up with
    // the 3-byte rgb.
    for (uint32_t px : raster)
      back.insert(back.end(), {static_cast<unsigned char>(TIFFGetR(px)), static_cast<unsigned char>(TIFFGetG(px)),
                               static_cast<unsigned char>(TIFFGetB(px))});
    EXPECT_LE(max_difference(rgb, back), c.tolerance);
  }
}

// giflib calls this with the UserData given to EGifOpen, here the Bytes being built. Returning n
// reports that every byte was taken.
int gif_write(GifFileType *gif, const GifByteType *data, int n) {
  auto *out = static_cast<Bytes *>(gif->UserData);
  out->insert(out->end(), data, data + n);
  return n;
}

struct GifReader {
  const Bytes *data;
  size_t at = 0;
};

// This serves the vector's bytes in order from `at`. At the end, take is 0 and giflib gets a short
// read.
int gif_read(GifFileType *gif, GifByteType *data, int n) {
  auto *in = static_cast<GifReader *>(gif->UserData);
  const size_t take = std::min<size_t>(n, in->data->size() - in->at);
  std::memcpy(data, in->data->data() + in->at, take);
  in->at += take;
  return static_cast<int>(take);
}

TEST(Gif, WritesToMemoryAndReadsBack) {
  Bytes indices(W * H);
  // (i/3)%4 gives runs of three pixels cycling 0, 1, 2, 3, so every palette entry is used.
  for (int i = 0; i < W * H; ++i) indices[i] = static_cast<unsigned char>((i / 3) % 4);
  const GifColorType colours[4] = {{0, 0, 0}, {255, 0, 0}, {0, 255, 0}, {0, 0, 255}};

  Bytes file;
  int error = 0;
  GifFileType *out = EGifOpen(&file, gif_write, &error);
  ASSERT_NE(out, nullptr) << GifErrorString(error);
  ColorMapObject *map = GifMakeMapObject(4, colours);
  // true selects the GIF89a header that is checked after closing.
  EGifSetGifVersion(out, true);
  ASSERT_EQ(EGifPutScreenDesc(out, W, H, 2, 0, map), GIF_OK);
  ASSERT_EQ(EGifPutImageDesc(out, 0, 0, W, H, false, nullptr), GIF_OK);
  for (int y = 0; y < H; ++y) ASSERT_EQ(EGifPutLine(out, &indices[y * W], W), GIF_OK);
  GifFreeMapObject(map);
  ASSERT_EQ(EGifCloseFile(out, &error), GIF_OK) << GifErrorString(error);
  EXPECT_EQ(std::memcmp(file.data(), "GIF89a", 6), 0);

  GifReader reader{&file};
  GifFileType *in = DGifOpen(&reader, gif_read, &error);
  ASSERT_NE(in, nullptr) << GifErrorString(error);
  // DGifSlurp reads every image into SavedImages.
  ASSERT_EQ(DGifSlurp(in), GIF_OK);
  ASSERT_EQ(in->ImageCount, 1);
  EXPECT_EQ(in->SWidth, W);
  EXPECT_EQ(in->SColorMap->ColorCount, 4);
  EXPECT_EQ(in->SColorMap->Colors[1].Red, 255);
  // RasterBits holds one palette index per pixel, W*H = 192 of them. They are copied out before
  // DGifCloseFile releases the file's data.
  const Bytes back(in->SavedImages[0].RasterBits, in->SavedImages[0].RasterBits + W * H);
  DGifCloseFile(in, &error);
  EXPECT_EQ(back, indices);
}

TEST(ImageQuant, QuantisesToTheRequestedPaletteSize) {
  const Bytes rgba = rgb_to_rgba(test_rgb());
  liq_attr *attr = liq_attr_create();
  // Speed 10 is the fastest setting; 8 colours is far fewer than the ramp holds, so quantisation
  // has to merge colours.
  ASSERT_EQ(liq_set_max_colors(attr, 8), LIQ_OK);
  ASSERT_EQ(liq_set_speed(attr, 10), LIQ_OK);
  liq_image *image = liq_image_create_rgba(attr, rgba.data(), W, H, 0);
  ASSERT_NE(image, nullptr);
  liq_result *result = nullptr;
  ASSERT_EQ(liq_image_quantize(image, attr, &result), LIQ_OK);
  Bytes indices(W * H);
  // One index byte per pixel, so the buffer is exactly W*H.
  ASSERT_EQ(liq_write_remapped_image(result, image, indices.data(), indices.size()), LIQ_OK);
  const liq_palette *palette = liq_get_palette(result);
  EXPECT_GE(palette->count, 2u);
  EXPECT_LE(palette->count, 8u);
  for (unsigned char i : indices) EXPECT_LT(i, palette->count);
  // The remapped corners keep their dominant channel: dark top-left, red top-right.
  const liq_color top_left = palette->entries[indices[0]];
  const liq_color top_right = palette->entries[indices[W - 1]];
  EXPECT_LT(top_left.r, 100);
  EXPECT_GT(top_right.r, 150);
  liq_result_destroy(result);
  liq_image_destroy(image);
  liq_attr_destroy(attr);
}

std::string font_path() {
  // Unset yields an empty path, which the font tests reject with a message.
  const char *path = std::getenv("TAMRIK_TEST_FONT");
  return path ? path : "";
}

TEST(FreeType, LoadsAndRendersAGlyph) {
  ASSERT_FALSE(font_path().empty()) << "TAMRIK_TEST_FONT is not set";
  FT_Library library = nullptr;
  ASSERT_EQ(FT_Init_FreeType(&library), 0);
  FT_Face face = nullptr;
  ASSERT_EQ(FT_New_Face(library, font_path().c_str(), 0, &face), 0) << font_path();
  ASSERT_EQ(FT_Set_Pixel_Sizes(face, 0, 32), 0);
  // FT_LOAD_RENDER rasterises the glyph into an 8-bit coverage bitmap.
  ASSERT_EQ(FT_Load_Char(face, 'A', FT_LOAD_RENDER), 0);
  const FT_Bitmap &bitmap = face->glyph->bitmap;
  EXPECT_GT(bitmap.width, 10u);
  EXPECT_GT(bitmap.rows, 10u);
  int inked = 0;
  for (unsigned y = 0; y < bitmap.rows; ++y)
    for (unsigned x = 0; x < bitmap.width; ++x) inked += bitmap.buffer[y * bitmap.pitch + x] > 128;
  EXPECT_GT(inked, 20);
  FT_Done_Face(face);
  FT_Done_FreeType(library);
}

uint32_t pixel(cairo_surface_t *surface, int x, int y) {
  // Flushing makes pending drawing land before the bytes are read directly.
  cairo_surface_flush(surface);
  const unsigned char *row = cairo_image_surface_get_data(surface) + y * cairo_image_surface_get_stride(surface);
  // ARGB32 pixels are native 32-bit words, so 0xFFFF0000 means opaque red on any byte order.
  return reinterpret_cast<const uint32_t *>(row)[x];
}

TEST(Cairo, FillsAPathOnAnImageSurface) {
  cairo_surface_t *surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 40, 40);
  ASSERT_EQ(cairo_surface_status(surface), CAIRO_STATUS_SUCCESS);
  cairo_t *cr = cairo_create(surface);
  // The triangle (10,10), (30,10), (30,30) lies where x >= y. So (28,12) is inside, (12,28) is
  // across the diagonal, and (5,5) is outside its bounding box.
  cairo_move_to(cr, 10, 10);
  cairo_line_to(cr, 30, 10);
  cairo_line_to(cr, 30, 30);
  cairo_close_path(cr);
  cairo_set_source_rgb(cr, 1, 0, 0);
  cairo_fill(cr);
  EXPECT_EQ(cairo_status(cr), CAIRO_STATUS_SUCCESS);
  EXPECT_EQ(pixel(surface, 28, 12), 0xFFFF0000u);  // inside the triangle: opaque red
  EXPECT_EQ(pixel(surface, 12, 28), 0u);           // beside it: untouched
  EXPECT_EQ(pixel(surface, 5, 5), 0u);
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
}

TEST(Cairo, DrawsTextWithAFreeTypeFace) {
  ASSERT_FALSE(font_path().empty()) << "TAMRIK_TEST_FONT is not set";
  FT_Library library = nullptr;
  ASSERT_EQ(FT_Init_FreeType(&library), 0);
  FT_Face face = nullptr;
  ASSERT_EQ(FT_New_Face(library, font_path().c_str(), 0, &face), 0);
  // Teardown at the end releases the cairo objects before the FreeType face and library they use.
  cairo_font_face_t *font = cairo_ft_font_face_create_for_ft_face(face, 0);
  cairo_surface_t *surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 80, 40);
  cairo_t *cr = cairo_create(surface);
  cairo_set_font_face(cr, font);
  cairo_set_font_size(cr, 24);
  cairo_set_source_rgb(cr, 0, 0, 0);
  cairo_move_to(cr, 4, 30);
  cairo_show_text(cr, "Hi");
  EXPECT_EQ(cairo_status(cr), CAIRO_STATUS_SUCCESS);
  int inked = 0;
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 80; ++x) inked += (pixel(surface, x, y) >> 24) > 128;
  EXPECT_GT(inked, 30);
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
  cairo_font_face_destroy(font);
  FT_Done_Face(face);
  FT_Done_FreeType(library);
}

// A one-page PDF whose page shows `text` in Helvetica, made with qpdf.
std::string pdf_with_text(const std::string &text, bool object_streams) {
  // text goes into the literal string as is; both callers pass only letters and spaces.
  QPDF pdf;
  pdf.emptyPDF();
  QPDFObjectHandle font = pdf.makeIndirectObject(
      QPDFObjectHandle::parse("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>"));
  QPDFObjectHandle resources = QPDFObjectHandle::newDictionary();
  resources.replaceKey("/Font", QPDFObjectHandle::newDictionary({{"/F1", font}}));
  QPDFObjectHandle contents =
      QPDFObjectHandle::newStream(&pdf, "BT /F1 24 Tf 72 700 Td (" + text + ") Tj ET\n");
  QPDFObjectHandle page = pdf.makeIndirectObject(QPDFObjectHandle::parse("<< /Type /Page /MediaBox [0 0 612 792] >>"));
  page.replaceKey("/Resources", resources);
  page.replaceKey("/Contents", contents);
  // false appends the page at the end of the page list, here its only entry.
  QPDFPageDocumentHelper(pdf).addPage(page, false);
  QPDFWriter writer(pdf);
  writer.setOutputMemory();
  // qpdf_o_generate packs objects into object streams, whose /ObjStm marker is checked on reload.
  writer.setObjectStreamMode(object_streams ? qpdf_o_generate : qpdf_o_disable);
  writer.write();
  auto buffer = writer.getBufferSharedPointer();
  return std::string(reinterpret_cast<const char *>(buffer->getBuffer()), buffer->getSize());
}

TEST(Qpdf, WritesAndReloadsAOnePagePdf) {
  for (bool object_streams : {false, true}) {
    SCOPED_TRACE(object_streams ? "object streams" : "plain xref");
    const std::string file = pdf_with_text("Tamrik", object_streams);
    // rfind from position 0 checks only that the file starts with "%PDF-".
    ASSERT_EQ(file.rfind("%PDF-", 0), 0u);
    QPDF reloaded;
    reloaded.processMemoryFile("reloaded.pdf", file.data(), file.size());
    auto pages = QPDFPageDocumentHelper(reloaded).getAllPages();
    ASSERT_EQ(pages.size(), 1u);
    // The MediaBox's third number is the page width, 612.
    EXPECT_EQ(pages[0].getObjectHandle().getKey("/MediaBox").getArrayItem(2).getNumericValue(), 612);
    EXPECT_EQ(file.find("/ObjStm") != std::string::npos, object_streams);
  }
}

TEST(Qpdf, EmptyPdfRoundTrips) {
  QPDF pdf;
  pdf.emptyPDF();
  QPDFWriter writer(pdf);
  writer.setOutputMemory();
  writer.write();
  auto buffer = writer.getBufferSharedPointer();
  QPDF reloaded;
  reloaded.processMemoryFile("empty.pdf", reinterpret_cast<const char *>(buffer->getBuffer()), buffer->getSize());
  // emptyPDF makes a document with no pages, and that must survive the round trip.
  EXPECT_TRUE(QPDFPageDocumentHelper(reloaded).getAllPages().empty());
}

TEST(Poppler, ReadsTheTextOfAOnePagePdf) {
  const std::string file = pdf_with_text("Hello Tamrik", false);
  // load_from_raw_data takes an int length and returns null on failure; unique_ptr takes
  // ownership.
  std::unique_ptr<poppler::document> doc(poppler::document::load_from_raw_data(file.data(), int(file.size())));
  ASSERT_NE(doc, nullptr);
  ASSERT_EQ(doc->pages(), 1);
  std::unique_ptr<poppler::page> page(doc->create_page(0));
  ASSERT_NE(page, nullptr);
  const poppler::byte_array utf8 = page->text().to_utf8();  // through iconv
  const std::string text(utf8.begin(), utf8.end());
  EXPECT_NE(text.find("Hello Tamrik"), std::string::npos) << text;
}

TEST(Archive, WritesAZipToMemoryAndListsIt) {
  const std::map<std::string, std::string> entries = {{"a.txt", std::string(500, 'a')}, {"dir/b.bin", "\x01\x02\x03"}};
  // The zip must fit in this fixed 64 KiB buffer; `used` receives the bytes actually written.
  Bytes zip(64 * 1024);
  size_t used = 0;
  archive *out = archive_write_new();
  ASSERT_EQ(archive_write_set_format_zip(out), ARCHIVE_OK);
  ASSERT_EQ(archive_write_set_options(out, "zip:compression=deflate"), ARCHIVE_OK) << archive_error_string(out);
  ASSERT_EQ(archive_write_open_memory(out, zip.data(), zip.size(), &used), ARCHIVE_OK);
  for (const auto &[name, data] : entries) {
    archive_entry *entry = archive_entry_new();
    archive_entry_set_pathname(entry, name.c_str());
    archive_entry_set_filetype(entry, AE_IFREG);
    archive_entry_set_perm(entry, 0644);
    // The size in the header must match the byte count written just after, which the next assert
    // checks.
    archive_entry_set_size(entry, la_int64_t(data.size()));
    ASSERT_EQ(archive_write_header(out, entry), ARCHIVE_OK) << archive_error_string(out);
    ASSERT_EQ(archive_write_data(out, data.data(), data.size()), la_ssize_t(data.size()));
    archive_entry_free(entry);
  }
  ASSERT_EQ(archive_write_close(out), ARCHIVE_OK);
  archive_write_free(out);
  // The buffer is trimmed to the written bytes before the signature and size checks.
  zip.resize(used);
  EXPECT_EQ(std::memcmp(zip.data(), "PK\x03\x04", 4), 0);
  // 500 bytes of 'a' plus the headers fit under 500 only if the entry was deflated.
  EXPECT_LT(zip.size(), 500u);  // the run of 'a's was deflated

  archive *in = archive_read_new();
  archive_read_support_format_zip(in);
  ASSERT_EQ(archive_read_open_memory(in, zip.data(), zip.size()), ARCHIVE_OK);
  std::map<std::string, std::string> listed;
  archive_entry *entry = nullptr;
  // The loop ends at the first status other than ARCHIVE_OK, which includes the end of the
  // archive.
  while (archive_read_next_header(in, &entry) == ARCHIVE_OK) {
    std::string data(size_t(archive_entry_size(entry)), '\0');
    ASSERT_EQ(archive_read_data(in, data.data(), data.size()), la_ssize_t(data.size())) << archive_error_string(in);
    listed[archive_entry_pathname(entry)] = data;
  }
  archive_read_free(in);
  // Comparing the maps checks each entry's name and contents regardless of order.
  EXPECT_EQ(listed, entries);
}

}  // namespace
