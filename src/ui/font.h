// The built-in bitmap font and text drawing. The font is part of the program's data
// (run-length coded one-bit glyphs); it is unpacked once into 8-bit alpha images and then
// each glyph is drawn as one alpha-mask rectangle.
//
// Stored form, little-endian, no gaps: u32 glyph count N, narrow width, narrow height,
// wide width, wide height; N u32 code points; run bytes ended by a 0 byte. Each run byte is
// ink bit (bit 7) + length (bits 0..6); the runs cover all glyph images concatenated in
// table order, row-major, and may cross row and glyph boundaries. Glyphs 0..94 are narrow,
// the rest wide.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "ui/surface.h"

enum {
    FONT_NARROW_GLYPHS = 95,  // glyphs below this index are narrow (printable ASCII)
    FONT_HEADER_BYTES = 20,   // five u32 before the code point table
};

// One entry of the code point index: the first glyph that carries code_point.
struct font_index_entry {
    uint32_t code_point;
    uint32_t glyph;
};

// An unpacked font. Everything it points to lives in one allocation (block) except the
// code point table, which is the stored table itself.
struct font_unpacked {
    struct fb_surface texture;     // glyph record template: version 32, format 8 (alpha)
    const uint8_t *const *images;  // count images, width x height bytes of 0 or 255 each
    int count;
    const uint32_t *code_points;  // code point of glyph i, as stored
    const uint8_t *widths;
    const uint8_t *heights;
    int ascent;  // wide height - 2: fb_text places glyph tops at y - ascent
    int narrow_width, narrow_height, wide_width, wide_height;
    // Sorted by code point, one entry per distinct code point (its first glyph), so a
    // lookup answers exactly what a first-match scan of code_points would.
    const struct font_index_entry *index;
    int index_count;
    void *block;
};

// Decodes one UTF-8 sequence from at most length bytes of text. Returns n > 0 for a valid
// n-byte sequence (code point stored in *out), 0 when the text ends inside the sequence,
// -n when it is malformed after examining n bytes (nothing stored). Never reads text[length]
// or beyond.
int utf8_decode(uint32_t *out, const char *text, int length);

// Unpacks a stored font of len bytes into *out. Returns 0, or -1 (logged, *out untouched)
// when the bytes are not a whole font: short header or table, sizes out of range, runs
// that overrun the glyph images or stop short of them, no end byte. Never reads past len.
// stored must be 4-byte aligned, since out->code_points refers to it.
int font_unpack(const uint8_t *stored, size_t len, struct font_unpacked *out);
// Frees what font_unpack allocated (the program's own font is never freed).
void font_release(struct font_unpacked *font);
// Index of the first glyph whose code point is code_point; 0 (the space) when none is.
int font_find(const struct font_unpacked *font, uint32_t code_point);

// Unpacks the built-in font once; later calls return the first call's result. 0 or -1.
int font_load(void);
// The built-in font, unpacked on first use; nullptr if it could not be unpacked.
const struct font_unpacked *font_get(void);

// Glyph index for the first character of text (0 when it has no glyph or does not decode).
int font_glyph_index(const char *text);
// Draws text with glyph tops at y - ascent in the current colour; returns x after the last
// glyph. Control bytes 1..31 are skipped without advancing; a malformed sequence draws
// glyph 0 and is skipped as a whole; text ending inside a sequence stops the drawing.
int fb_text(int x, int y, const char *text);
// Wide width (29), wide height (35), narrow width (18), narrow height (35).
void fb_font_size(int *wide_w, int *wide_h, int *narrow_w, int *narrow_h);
