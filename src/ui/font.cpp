#include "ui/font.h"

#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <mutex>

#include "platform/log.h"

// The stored font, linked in by font_data.S.
extern "C" const uint8_t font_stored[];
extern "C" const uint8_t font_stored_end[];

// The code point table is used in place, as the little-endian u32 array it is stored as.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "stored font is little-endian");

// UTF-8 sequence forms: lead mask, lead value, shift, value mask, minimum value. The shift
// is kept with its row but the decoder shifts by 6 for every continuation byte.
struct utf8_form {
    uint32_t lead_mask;
    uint32_t lead_value;
    int shift;
    uint32_t value_mask;
    uint32_t minimum;
};

static const struct utf8_form utf8_forms[] = {
    {0x80, 0x00, 0, 0x7F, 0},
    {0xE0, 0xC0, 6, 0x7FF, 0x80},
    {0xF0, 0xE0, 12, 0xFFFF, 0x800},
    {0xF8, 0xF0, 18, 0x1FFFFF, 0x10000},
    {0xFC, 0xF8, 24, 0x3FFFFFF, 0x200000},
    {0xFE, 0xFC, 30, 0x7FFFFFFF, 0x4000000},
    {0, 0, 0, 0, 0},
};

int utf8_decode(uint32_t *out, const char *text, int length) {
    if (length <= 0)
        return 0;
    const uint32_t c0 = (unsigned char)text[0];
    // Unsigned, so the shifts of a six-byte form wrap instead of overflowing; the bits
    // that wrap away are outside every value mask.
    uint32_t v = c0;
    int n = 0;
    for (const struct utf8_form *f = utf8_forms; f->lead_mask != 0; f++) {
        n++;
        if ((c0 & f->lead_mask) == f->lead_value) {
            v &= f->value_mask;
            if (v < f->minimum)
                return -n;  // over-long form
            *out = v;
            return n;
        }
        if (length <= n)
            return 0;
        const uint32_t c = (unsigned char)text[n] ^ 0x80u;
        if ((c & 0xC0) != 0)
            return -n;  // not a continuation byte
        v = (v << 6) | c;
    }
    return -n;
}

static uint32_t read_u32(const uint8_t *p) {
    return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

static bool size_ok(uint32_t v) {
    return v >= 1 && v <= 255;
}

// Sixteen pixels of one value; GCC and Clang map this to the target's vector registers.
typedef uint8_t pixels16 __attribute__((vector_size(16)));

// Expands the runs into pixels (total bytes, followed by at least RUN_SLACK bytes of
// slack). Every run stores its value RUN_SLACK bytes at a time: a store that runs past the
// end of its run is overwritten by the runs that follow, and the last one lands in the
// slack. Runs up to RUN_SLACK pixels, almost all of them, take no branch on their length.
// Returns 0, or -1 when the runs do not cover exactly total pixels or the end byte is
// missing.
enum { RUN_SLACK = 32 };

static int expand_runs(const uint8_t *runs, size_t avail, uint8_t *pixels, size_t total) {
    size_t p = 0;
    for (size_t i = 0; i < avail; i++) {
        const uint8_t b = runs[i];
        if (b == 0)
            return p == total ? 0 : -1;
        const size_t length = b & 0x7F;
        if (length > total - p)
            return -1;
        const pixels16 value = (pixels16){} - (uint8_t)(b >> 7);  // 0 or 255 in every lane
        uint8_t *d = pixels + p;
        memcpy(d, &value, 16);
        memcpy(d + 16, &value, 16);
        for (size_t k = RUN_SLACK; k < length; k += 16)
            memcpy(d + k, &value, 16);
        p += length;
    }
    return -1;
}

// Sorted code point index keeping, for each code point, its first glyph. The sort runs on
// code point and glyph packed in one key (keys: count scratch entries), which orders equal
// code points by glyph.
static int build_index(const uint32_t *code_points, int count, uint64_t *keys,
                       struct font_index_entry *index) {
    for (int i = 0; i < count; i++)
        keys[i] = (uint64_t)code_points[i] << 32 | (uint32_t)i;
    std::sort(keys, keys + count);
    int kept = 0;
    for (int i = 0; i < count; i++) {
        const uint32_t cp = (uint32_t)(keys[i] >> 32);
        if (kept > 0 && index[kept - 1].code_point == cp)
            continue;
        index[kept++] = {cp, (uint32_t)keys[i]};
    }
    return kept;
}

int font_unpack(const uint8_t *stored, size_t len, struct font_unpacked *out) {
    if (stored == nullptr || len < FONT_HEADER_BYTES) {
        LOGE("%s: mmitest font data too short (%zu bytes)\n", __func__, len);
        return -1;
    }
    if ((uintptr_t)stored % alignof(uint32_t) != 0) {
        LOGE("%s: mmitest font data not 4-byte aligned\n", __func__);
        return -1;
    }
    const uint32_t count = read_u32(stored);
    const uint32_t nw = read_u32(stored + 4), nh = read_u32(stored + 8);
    const uint32_t ww = read_u32(stored + 12), wh = read_u32(stored + 16);
    if (count == 0 || count > (len - FONT_HEADER_BYTES) / 4 || count > 0x7FFFFFFF) {
        LOGE("%s: mmitest font glyph count %u does not fit in %zu bytes\n", __func__, count, len);
        return -1;
    }
    if (!size_ok(nw) || !size_ok(nh) || !size_ok(ww) || !size_ok(wh)) {
        LOGE("%s: mmitest font glyph sizes %ux%u / %ux%u out of range\n", __func__, nw, nh, ww, wh);
        return -1;
    }
    const size_t narrow = count < (uint32_t)FONT_NARROW_GLYPHS ? count : (size_t)FONT_NARROW_GLYPHS;
    const size_t wide = count - narrow;
    const size_t narrow_px = (size_t)nw * nh, wide_px = (size_t)ww * wh;
    const size_t total = narrow * narrow_px + wide * wide_px;
    const size_t runs_at = FONT_HEADER_BYTES + (size_t)count * 4;
    const size_t run_bytes = len - runs_at;
    // Each run byte covers at most 127 pixels: a font that claims more pixels than its run
    // bytes can cover is refused before anything is allocated for it.
    if (total / 127 > run_bytes) {
        LOGE("%s: mmitest font runs (%zu bytes) cannot cover %zu pixels\n", __func__, run_bytes,
             total);
        return -1;
    }

    // The pixel area doubles as the index sort's scratch space before the runs fill it.
    const size_t scratch = (size_t)count * sizeof(uint64_t);
    const size_t pixels_bytes = ((total > scratch ? total : scratch) + RUN_SLACK + 7) & ~(size_t)7;
    const size_t bytes = pixels_bytes + count * (sizeof(uint8_t *) + sizeof(font_index_entry) + 2);
    uint8_t *block = (uint8_t *)malloc(bytes);
    if (block == nullptr) {
        LOGE("%s: mmitest no memory for the font (%zu bytes)\n", __func__, bytes);
        return -1;
    }
    const uint32_t *code_points = (const uint32_t *)(stored + FONT_HEADER_BYTES);
    const uint8_t **images = (const uint8_t **)(block + pixels_bytes);
    auto *index = (struct font_index_entry *)(images + count);
    const int index_count = build_index(code_points, (int)count, (uint64_t *)block, index);
    if (expand_runs(stored + runs_at, run_bytes, block, total) < 0) {
        LOGE("%s: mmitest font runs do not cover exactly %zu pixels\n", __func__, total);
        free(block);
        return -1;
    }

    uint8_t *widths = (uint8_t *)(index + count);
    uint8_t *heights = widths + count;
    for (size_t i = 0; i < count; i++) {
        const bool is_narrow = i < FONT_NARROW_GLYPHS;
        images[i] =
            block + (is_narrow ? i * narrow_px : narrow * narrow_px + (i - narrow) * wide_px);
        widths[i] = (uint8_t)(is_narrow ? nw : ww);
        heights[i] = (uint8_t)(is_narrow ? nh : wh);
    }

    *out = {};
    out->texture.version = 32;
    out->texture.format = FB_FORMAT_A_8;
    out->images = images;
    out->count = (int)count;
    out->code_points = code_points;
    out->widths = widths;
    out->heights = heights;
    out->ascent = (int)wh - 2;
    out->narrow_width = (int)nw;
    out->narrow_height = (int)nh;
    out->wide_width = (int)ww;
    out->wide_height = (int)wh;
    out->index = index;
    out->index_count = index_count;
    out->block = block;
    return 0;
}

void font_release(struct font_unpacked *font) {
    if (font == nullptr)
        return;
    free(font->block);
    *font = {};
}

int font_find(const struct font_unpacked *font, uint32_t code_point) {
    if (font == nullptr || font->index_count == 0)
        return 0;
    const font_index_entry *end = font->index + font->index_count;
    const font_index_entry *e =
        std::lower_bound(font->index, end, code_point,
                         [](const font_index_entry &a, uint32_t cp) { return a.code_point < cp; });
    return (e != end && e->code_point == code_point) ? (int)e->glyph : 0;
}

static struct font_unpacked g_font;
static int g_font_result = -1;
static std::once_flag g_font_once;

int font_load(void) {
    std::call_once(g_font_once, [] {
        g_font_result = font_unpack(font_stored, (size_t)(font_stored_end - font_stored), &g_font);
        if (g_font_result == 0)
            LOGD("%s: mmitest font %d glyphs unpacked\n", __func__, g_font.count);
        else
            LOGE("%s: mmitest built-in font unusable, text will not be drawn\n", __func__);
    });
    return g_font_result;
}

const struct font_unpacked *font_get(void) {
    return font_load() == 0 ? &g_font : nullptr;
}

int font_glyph_index(const char *text) {
    const struct font_unpacked *font = font_get();
    if (font == nullptr || text == nullptr)
        return 0;
    const size_t len = strlen(text);
    uint32_t cp = 0;
    if (utf8_decode(&cp, text, len > 0x7FFFFFFF ? 0x7FFFFFFF : (int)len) <= 0)
        cp = 0;
    return font_find(font, cp);
}

void fb_font_size(int *wide_w, int *wide_h, int *narrow_w, int *narrow_h) {
    const struct font_unpacked *font = font_get();
    *wide_w = font ? font->wide_width : 0;
    *wide_h = font ? font->wide_height : 0;
    *narrow_w = font ? font->narrow_width : 0;
    *narrow_h = font ? font->narrow_height : 0;
}
