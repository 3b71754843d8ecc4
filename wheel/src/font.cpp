// Faces come from FreeType; the character maps, kerning and advances are read from the raw
// tables, once, so that laying out a text is a short walk over lists that need no lock.
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include FT_TRUETYPE_TABLES_H
#include FT_TRUETYPE_TAGS_H

#include <algorithm>

#include "font_impl.hpp"

namespace tamrik {

namespace {

// Big-endian reads that give 0 past the end, so a damaged table reads as an empty one.
struct Bytes {
    const std::vector<std::uint8_t>& data;
    std::uint32_t u8(std::size_t at) const { return at < data.size() ? data[at] : 0; }
    std::uint32_t u16(std::size_t at) const { return u8(at) << 8 | u8(at + 1); }
    // Sign-extends through int16, so 0xFFFF reads as -1.
    std::int32_t i16(std::size_t at) const { return static_cast<std::int16_t>(u16(at)); }
    std::uint32_t u32(std::size_t at) const { return u16(at) << 16 | u16(at + 2); }
};

// The first call, with no buffer, only asks for the length; a missing table or a failed read gives
// an empty vector, which Bytes then reads as zeros.
std::vector<std::uint8_t> load_table(FT_Face face, FT_ULong tag) {
    FT_ULong length = 0;
    if (FT_Load_Sfnt_Table(face, tag, 0, nullptr, &length) != 0 || length == 0) return {};
    std::vector<std::uint8_t> table(length);
    if (FT_Load_Sfnt_Table(face, tag, 0, table.data(), &length) != 0) return {};
    return table;
}

// Only the formats map_in decodes are kept, so a subtable it could not read never stands before a
// later one it can.
bool known_cmap_format(std::uint32_t format) {
    return format == 0 || format == 4 || format == 6 || format == 10 || format == 12 ||
           format == 13;
}

// Subtables of the Unicode platform, and Windows' Unicode BMP and full-repertoire ones.
std::vector<std::uint32_t> unicode_subtables(const std::vector<std::uint8_t>& cmap) {
    const Bytes t{cmap};
    std::vector<std::uint32_t> offsets;
    // The cmap header has its record count at byte 2, then 8-byte records from byte 4: platform,
    // encoding and offset.
    const std::uint32_t count = t.u16(2);
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::size_t record = 4 + 8 * std::size_t{i};
        const std::uint32_t platform = t.u16(record);
        const std::uint32_t encoding = t.u16(record + 2);
        const std::uint32_t offset = t.u32(record + 4);
        const bool unicode = platform == 0 || (platform == 3 && (encoding == 1 || encoding == 10));
        // Offsets are kept in the table's order, which is the order glyph_index tries them.
        if (unicode && offset < cmap.size() && known_cmap_format(t.u16(offset))) {
            offsets.push_back(offset);
        }
    }
    return offsets;
}

// 0 means the character is not in this subtable, which makes glyph_index go on to the next.
std::uint16_t map_in(const Bytes& t, std::size_t at, char32_t c) {
    switch (t.u16(at)) {
        case 0:
            // Format 0 is 256 one-byte glyph ids after a 6-byte header.
            return c < 256 ? static_cast<std::uint16_t>(t.u8(at + 6 + c)) : 0;
        case 4: {
            if (c > 0xFFFF) return 0;
            const std::uint32_t seg_x2 = t.u16(at + 6);
            // seg_x2 is the byte size of each per-segment array, and the extra 2 skips the pad
            // word after the end codes; e.g. seg_x2 8 puts ends at +14, starts at +24, deltas at
            // +32 and ranges at +40.
            const std::size_t ends = at + 14, starts = ends + seg_x2 + 2;
            const std::size_t deltas = starts + seg_x2, ranges = deltas + seg_x2;
            std::uint32_t lo = 0, hi = seg_x2 / 2;
            while (lo < hi) {  // the first segment whose end is at or after c
                const std::uint32_t mid = (lo + hi) / 2;
                if (t.u16(ends + 2 * mid) < c)
                    lo = mid + 1;
                else
                    hi = mid;
            }
            // c lies after every segment's end.
            if (lo >= seg_x2 / 2) return 0;
            const std::uint32_t start = t.u16(starts + 2 * lo);
            if (c < start) return 0;
            const std::uint32_t delta = t.u16(deltas + 2 * lo);
            const std::uint32_t range = t.u16(ranges + 2 * lo);
            // The cast wraps the sum modulo 65536: c 0x41 with delta 0xFFE3 gives 0x10024, which
            // becomes 0x24.
            if (range == 0) return static_cast<std::uint16_t>(c + delta);
            // A range offset counts from its own slot, so the glyph id lies range bytes past that
            // slot plus 2 per code after start.
            const std::uint32_t glyph = t.u16(ranges + 2 * lo + range + 2 * (c - start));
            return glyph == 0 ? 0 : static_cast<std::uint16_t>(glyph + delta);
        }
        case 6: {
            // Format 6 is one run: first code, count, then one glyph id per code.
            const std::uint32_t first = t.u16(at + 6), count = t.u16(at + 8);
            if (c < first || c - first >= count) return 0;
            return static_cast<std::uint16_t>(t.u16(at + 10 + 2 * (c - first)));
        }
        case 10: {
            // Format 10 is the same run with 32-bit first code and count after a longer header.
            const std::uint32_t first = t.u32(at + 12), count = t.u32(at + 16);
            if (c < first || c - first >= count) return 0;
            return static_cast<std::uint16_t>(t.u16(at + 20 + 2 * std::size_t{c - first}));
        }
        case 12:
        case 13: {
            const bool ranged = t.u16(at) == 12;
            // Binary search over 12-byte groups of start, end and glyph: format 12 adds the code's
            // distance from start, format 13 maps the whole group to one glyph; ids are cut to 16
            // bits.
            std::uint32_t lo = 0, hi = t.u32(at + 12);
            while (lo < hi) {
                const std::uint32_t mid = lo + (hi - lo) / 2;
                const std::size_t group = at + 16 + 12 * std::size_t{mid};
                if (t.u32(group + 4) < c) {
                    lo = mid + 1;
                } else if (t.u32(group) > c) {
                    hi = mid;
                } else {
                    const std::uint32_t glyph = t.u32(group + 8);
                    return static_cast<std::uint16_t>(ranged ? glyph + (c - t.u32(group)) : glyph);
                }
            }
            return 0;
        }
        default:
            return 0;
    }
}

// Kern subtable header, as read from the two versions of the table.
struct KernHeader {
    std::size_t length;  // of the whole subtable
    std::uint32_t format;
    bool horizontal;
    bool variable;
};

// Offsets of the horizontal subtables without variation data, in formats 0 and 2.
std::vector<std::uint32_t> kern_subtables(const std::vector<std::uint8_t>& kern) {
    const Bytes t{kern};
    std::vector<std::uint32_t> offsets;
    if (kern.size() < 4) return offsets;
    // A first word of 1 marks the layout with a 32-bit version and count; otherwise the table has
    // 16-bit ones.
    const bool apple = t.u16(0) == 1;
    std::size_t at = apple ? 8 : 4;
    const std::uint32_t count = apple ? t.u32(4) : t.u16(2);
    for (std::uint32_t i = 0; i < count && at + 8 <= kern.size(); ++i) {
        KernHeader h{};
        if (apple) {
            const std::uint32_t coverage = t.u16(at + 4);
            // In this layout the low byte of coverage is the format, bit 0x8000 marks vertical
            // kerning and 0x2000 variation data.
            h = {t.u32(at), coverage & 0xFF, (coverage & 0x8000) == 0, (coverage & 0x2000) != 0};
        } else {
            const std::uint32_t coverage = t.u16(at + 4);
            // In this layout the high byte is the format and bit 0 marks horizontal kerning.
            h = {t.u16(at + 2), coverage >> 8, (coverage & 1) != 0, false};
        }
        // A length under 6 cannot step past a header, so the walk stops rather than rereading the
        // same bytes.
        if (h.length < 6) break;
        if (h.horizontal && !h.variable && (h.format == 0 || h.format == 2)) {
            offsets.push_back(static_cast<std::uint32_t>(at));
        }
        at += h.length;
    }
    return offsets;
}

// None means the pair is not in this subtable, so kerning tries the next one; a stored 0 is
// returned and ends the search.
std::optional<int> kern_in(const Bytes& t, bool apple, std::size_t at, std::uint16_t left,
                           std::uint16_t right) {
    const std::size_t body = at + (apple ? 8 : 6);
    const std::uint32_t format = apple ? t.u16(at + 4) & 0xFF : t.u16(at + 4) >> 8;
    if (format == 0) {
        // Format 0 pairs are sorted by this combined key; the count is at body, and the pairs
        // begin after an 8-byte header, 6 bytes each: left, right, value.
        const std::uint32_t key = std::uint32_t{left} << 16 | right;
        std::uint32_t lo = 0, hi = t.u16(body);
        while (lo < hi) {
            const std::uint32_t mid = (lo + hi) / 2;
            const std::size_t pair = body + 8 + 6 * std::size_t{mid};
            const std::uint32_t k = t.u32(pair);
            if (k < key)
                lo = mid + 1;
            else if (k > key)
                hi = mid;
            else
                return t.i16(pair + 4);
        }
        return std::nullopt;
    }
    // Format 2: class tables whose values are byte offsets into the subtable.
    const auto class_of = [&](std::size_t table, std::uint16_t glyph) -> std::optional<int> {
        // A class table is a first glyph and a count, then one value per glyph; a glyph outside it
        // has no class.
        const std::uint32_t first = t.u16(at + table), count = t.u16(at + table + 2);
        if (glyph < first || glyph - first >= count) return std::nullopt;
        return static_cast<int>(t.u16(at + table + 4 + 2 * std::size_t{glyph - first}));
    };
    const std::uint32_t array = t.u16(body + 6);
    const auto l = class_of(t.u16(body + 2), left);
    const auto r = class_of(t.u16(body + 4), right);
    // The value lies at the subtable start plus both class values; e.g. left 40 and right 4 read
    // at +44. A left value before the array offset is taken as no kerning.
    if (!l || !r || static_cast<std::uint32_t>(*l) < array) return std::nullopt;
    return t.i16(at + *l + *r);
}

// The outline callbacks record each step in font units; returning 0 lets FreeType continue.
int outline_move(const FT_Vector* to, void* user) {
    auto* o = static_cast<GlyphOutline*>(user);
    o->steps.push_back({GlyphOutline::Verb::Move, {float(to->x)}, {float(to->y)}});
    return 0;
}
int outline_line(const FT_Vector* to, void* user) {
    auto* o = static_cast<GlyphOutline*>(user);
    o->steps.push_back({GlyphOutline::Verb::Line, {float(to->x)}, {float(to->y)}});
    return 0;
}
int outline_conic(const FT_Vector* c, const FT_Vector* to, void* user) {
    auto* o = static_cast<GlyphOutline*>(user);
    o->steps.push_back(
        {GlyphOutline::Verb::Quad, {float(c->x), float(to->x)}, {float(c->y), float(to->y)}});
    return 0;
}
int outline_cubic(const FT_Vector* c1, const FT_Vector* c2, const FT_Vector* to, void* user) {
    auto* o = static_cast<GlyphOutline*>(user);
    o->steps.push_back({GlyphOutline::Verb::Cubic,
                        {float(c1->x), float(c2->x), float(to->x)},
                        {float(c1->y), float(c2->y), float(to->y)}});
    return 0;
}

}  // namespace

// The face is released before the library it was created in.
Font::Impl::~Impl() {
    if (face) FT_Done_Face(static_cast<FT_Face>(face));
    if (library) FT_Done_FreeType(static_cast<FT_Library>(library));
}

// The face's glyph slot is shared mutable state, so loading and decomposing happen under the lock;
// every other lookup in Font reads tables copied at load and takes no lock.
std::optional<GlyphOutline> Font::Impl::outline(std::uint16_t glyph) const {
    GlyphOutline out{};
    {
        std::lock_guard lock(face_lock);
        auto* f = static_cast<FT_Face>(face);
        if (FT_Load_Glyph(f, glyph,
                          FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP |
                              FT_LOAD_IGNORE_TRANSFORM) != 0) {
            return std::nullopt;
        }
        FT_GlyphSlot slot = f->glyph;
        // Bitmap glyphs and glyphs without contours, such as a space, have no outline.
        if (slot->format != FT_GLYPH_FORMAT_OUTLINE || slot->outline.n_contours <= 0) {
            return std::nullopt;
        }
        const FT_Outline_Funcs funcs{
            outline_move, outline_line, outline_conic, outline_cubic, 0, 0};
        if (FT_Outline_Decompose(&slot->outline, &funcs, &out) != 0) return std::nullopt;
        FT_BBox box;
        // The control box bounds the control points too, so it may be slightly larger than the
        // drawn shape.
        FT_Outline_Get_CBox(&slot->outline, &box);
        out.x_min = float(box.xMin), out.y_min = float(box.yMin);
        out.x_max = float(box.xMax), out.y_max = float(box.yMax);
    }
    // A decomposition with no steps is treated like no outline.
    if (out.steps.empty()) return std::nullopt;
    return out;
}

Font::Font(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Font::~Font() = default;
Font::Font(Font&&) noexcept = default;
Font& Font::operator=(Font&&) noexcept = default;

int Font::ascender() const { return impl_->ascender; }
int Font::descender() const { return impl_->descender; }

std::uint16_t Font::glyph_index(char32_t c) const {
    const Bytes t{impl_->cmap};
    // The first subtable that maps c wins.
    for (std::uint32_t at : impl_->unicode_maps) {
        if (const std::uint16_t glyph = map_in(t, at, c)) return glyph;
    }
    return 0;
}

int Font::advance(std::uint16_t glyph) const {
    return glyph < impl_->advances.size() ? impl_->advances[glyph] : 0;
}

int Font::kerning(std::uint16_t left, std::uint16_t right) const {
    const Bytes t{impl_->kern};
    // The same version test as kern_subtables, since the header size and format field depend on
    // it.
    const bool apple = t.u16(0) == 1;
    for (std::uint32_t at : impl_->kern_subtables) {
        if (const auto value = kern_in(t, apple, at, left, right)) return *value;
    }
    return 0;
}

std::optional<Font> font_from_bytes(std::vector<std::uint8_t> bytes) {
    auto impl = std::make_unique<Font::Impl>();
    // The bytes move into impl before the face is made because FreeType reads the face from that
    // buffer for as long as it lives; on each early return impl's destructor frees whatever was
    // created.
    impl->bytes = std::move(bytes);
    FT_Library library = nullptr;
    if (FT_Init_FreeType(&library) != 0) return std::nullopt;
    impl->library = library;
    FT_Face face = nullptr;
    if (impl->bytes.empty() ||
        FT_New_Memory_Face(library, impl->bytes.data(), static_cast<FT_Long>(impl->bytes.size()), 0,
                           &face) != 0) {
        return std::nullopt;
    }
    impl->face = face;
    // Bitmap-only faces and faces whose ascender and descender span no height are rejected, since
    // a size could not be mapped onto them.
    if (!FT_IS_SCALABLE(face) || face->ascender - face->descender <= 0) return std::nullopt;
    impl->ascender = face->ascender;
    impl->descender = face->descender;

    impl->cmap = load_table(face, TTAG_cmap);
    impl->unicode_maps = unicode_subtables(impl->cmap);
    impl->kern = load_table(face, TTAG_kern);
    impl->kern_subtables = kern_subtables(impl->kern);

    // hmtx holds one advance per glyph up to hhea's count; later glyphs repeat the last one.
    const std::vector<std::uint8_t> hhea = load_table(face, TTAG_hhea);
    const std::vector<std::uint8_t> hmtx = load_table(face, TTAG_hmtx);
    // hhea's count of long metrics is at byte 34; each long metric in hmtx takes 4 bytes, the
    // advance first.
    const std::uint32_t metrics = Bytes{hhea}.u16(34);
    const std::uint32_t metrics_present =
        std::min<std::uint32_t>(metrics, static_cast<std::uint32_t>(hmtx.size() / 4));
    // Without metrics advances stays empty, so advance returns 0 for every glyph.
    if (metrics_present > 0) {
        const Bytes h{hmtx};
        // E.g. 3 metrics and 5 glyphs: glyphs 3 and 4 reuse the advance at byte 8.
        const auto glyphs = std::max<std::size_t>(metrics_present, face->num_glyphs);
        impl->advances.resize(glyphs);
        for (std::size_t g = 0; g < glyphs; ++g) {
            impl->advances[g] = static_cast<std::uint16_t>(
                h.u16(4 * std::min<std::size_t>(g, metrics_present - 1)));
        }
    }
    return Font(std::move(impl));
}

}  // namespace tamrik
