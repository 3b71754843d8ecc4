#pragma once
// The scanned page the benchmarks read: 20000 x 20000 bilevel pixels of text-like lines in
// Group 4, in strips of a given number of rows, as scanners and fax software write them.

#include <tiffio.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <vector>

namespace tamrik::bench {

constexpr std::uint32_t FAX_SIDE = 20000;

// Lines of 40 rows with 20 between, every seventh left out, of "letters" 24 pixels wide made of
// strokes and bars that change from letter to letter; false when libtiff cannot write the file.
inline bool make_fax_page(const std::filesystem::path& path, std::uint32_t rows_per_strip) {
    TIFF* tif = TIFFOpen(path.string().c_str(), "w");
    if (tif == nullptr) return false;
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, FAX_SIDE);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, FAX_SIDE);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 1);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX4);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, rows_per_strip);
    std::vector<std::uint8_t> row(FAX_SIDE / 8);
    bool ok = true;
    for (std::uint32_t y = 0; y < FAX_SIDE && ok; ++y) {
        std::fill(row.begin(), row.end(), 0);
        const std::uint32_t line = y % 60, paragraph = y / 60;
        if (line < 40 && paragraph % 7 != 6) {
            for (std::uint32_t x = 400; x < FAX_SIDE - 400; ++x) {
                const std::uint32_t letter = x / 24, within = x % 24;
                const std::uint32_t h = (letter * 2654435761u) ^ (paragraph * 40503u);
                if (within > 18 || (h >> 13) % 9 == 0) continue;  // between letters, words
                const std::uint32_t stroke = (h >> ((line / 5) % 8 * 3)) & 7;
                if (within / 3 == stroke || line % 13 == (h & 15) % 13)
                    row[x / 8] |= static_cast<std::uint8_t>(0x80 >> (x % 8));
            }
        }
        ok = TIFFWriteScanline(tif, row.data(), y, 0) == 1;
    }
    TIFFClose(tif);
    return ok;
}

}  // namespace tamrik::bench
