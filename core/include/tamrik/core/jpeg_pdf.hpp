#pragma once
// The program's own PDF 1.4 of JPEG pages: one page per picture, each showing its JPEG image
// across the whole page. The layout is fixed byte for byte apart from the JPEG data.

#include <cstdint>
#include <filesystem>
#include <span>
#include <vector>

#include "tamrik/core/picture_io.hpp"
#include "tamrik/core/platform.hpp"
#include "tamrik/core/result.hpp"

namespace tamrik {

// The whole file for `pages` at `points_per_pixel` (0.75: a pixel is 1/96 inch), appended to
// `bytes`.
void build_jpeg_pdf(std::span<const JpegPage> pages, float points_per_pixel,
                    std::vector<std::uint8_t>& bytes);

// Records the buffer's length as the next object's offset, then appends "{n} 0 obj\n", the
// body and "\nendobj\n", n being the count of offsets recorded.
void push_pdf_object(std::vector<std::uint64_t>& offsets, std::vector<std::uint8_t>& file,
                     std::span<const std::uint8_t> body);

// The file at 0.75 points per pixel, built in memory and written in one piece; the stream's
// failure passes through.
OpResult<void> write_jpeg_pdf(std::span<const JpegPage> pages, ByteSink& out);
OpResult<void> write_jpeg_pdf(std::span<const JpegPage> pages, Writer& out);

// As write_jpeg_pdf, with a failure of the stream reported as Write with its text.
OpResult<void> pdf_from_jpegs(std::span<const JpegPage> pages, ByteSink& out);
OpResult<void> pdf_from_jpegs(std::span<const JpegPage> pages, Writer& out);

// One PDF of the pictures in order, beside the first: "Combined.pdf", or the stem of a single
// input. The first picture that cannot be read is the result, and nothing is written.
OpResult<std::filesystem::path> combine_pdf(std::span<const std::filesystem::path> inputs,
                                            Platform& platform);

}  // namespace tamrik
