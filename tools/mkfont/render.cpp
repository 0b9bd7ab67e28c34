// Monochrome rendering of one character into its cell with FreeType's hinter, so stems
// land on whole pixels and the bitmap stays crisp without grey levels.
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_SFNT_NAMES_H
#include FT_TRUETYPE_IDS_H

#include <cstdio>

#include "mkfont.h"

// Holds a FreeType library and face, and turns characters into one-bit cells. A handle comes from
// renderer_open, is passed to the other calls and ends with renderer_close. render_glyph loads a
// mono bitmap, picks the horizontal origin from the advance, shifts the ink vertically where that
// makes it fit, then copies it pixel by pixel. Problems are collected in RenderIssues and do not
// stop the run. pixel_size remembers the size last requested, so it is set again only when the
// layout changes it.
struct Renderer {
    FT_Library lib = nullptr;
    FT_Face face = nullptr;
    int pixel_size = 0;
};

static std::string hex_cp(uint32_t cp) {
    char buf[16];
    snprintf(buf, sizeof buf, "U+%04X", cp);
    return buf;
}

Renderer *renderer_open(const std::string &path, int face_index, const std::string &family,
                        const std::string &style) {
    auto *r = new Renderer;
    if (FT_Init_FreeType(&r->lib) != 0) {
        fprintf(stderr, "mkfont: FreeType does not start\n");
        delete r;
        return nullptr;
    }
    if (FT_New_Face(r->lib, path.c_str(), face_index, &r->face) != 0) {
        fprintf(stderr, "mkfont: cannot open face %d of %s\n", face_index, path.c_str());
        renderer_close(r);
        return nullptr;
    }
    const std::string got_family = r->face->family_name ? r->face->family_name : "";
    const std::string got_style = r->face->style_name ? r->face->style_name : "";
    // A font file can hold several faces, so the exact name comparison catches an index that
    // selects a different one.
    if (got_family != family || got_style != style) {
        fprintf(stderr, "mkfont: face %d of %s is \"%s\" %s, expected \"%s\" %s\n", face_index,
                path.c_str(), got_family.c_str(), got_style.c_str(), family.c_str(), style.c_str());
        renderer_close(r);
        return nullptr;
    }
    return r;
}

// Also cleans up after a failed renderer_open, when face may still be null. The face is released
// before the library it belongs to.
void renderer_close(Renderer *r) {
    if (r == nullptr)
        return;
    if (r->face)
        FT_Done_Face(r->face);
    if (r->lib)
        FT_Done_FreeType(r->lib);
    delete r;
}

// The face's copyright string (name id 0), from the Windows Unicode record.
std::string renderer_copyright(Renderer *r) {
    const FT_UInt n = FT_Get_Sfnt_Name_Count(r->face);
    for (FT_UInt i = 0; i < n; i++) {
        FT_SfntName name;
        if (FT_Get_Sfnt_Name(r->face, i, &name) != 0)
            continue;
        if (name.name_id != TT_NAME_ID_COPYRIGHT || name.platform_id != TT_PLATFORM_MICROSOFT)
            continue;
        std::string out;
        // The record is big-endian UTF-16, read in byte pairs and re-encoded as UTF-8; an odd last
        // byte is ignored. U+00A9 becomes 0xC2 0xA9.
        for (FT_UInt k = 0; k + 1 < name.string_len; k += 2) {
            const unsigned u = (unsigned)name.string[k] << 8 | name.string[k + 1];
            if (u < 0x80) {
                out += (char)u;
            } else if (u < 0x800) {
                out += (char)(0xC0 | u >> 6);
                out += (char)(0x80 | (u & 0x3F));
            } else {
                out += (char)(0xE0 | u >> 12);
                out += (char)(0x80 | (u >> 6 & 0x3F));
                out += (char)(0x80 | (u & 0x3F));
            }
        }
        return out;
    }
    return "";
}

Glyph render_glyph(Renderer *r, uint32_t code_point, const CellLayout &layout,
                   RenderIssues &issues) {
    Glyph g;
    g.code_point = code_point;
    g.width = layout.width;
    g.height = layout.height;
    // The cell gets its full size before anything can fail, so a missing glyph still contributes
    // width x height blank pixels to the packed sequence.
    g.ink.assign((size_t)g.width * g.height, 0);

    if (r->pixel_size != layout.pixel_size) {
        FT_Set_Pixel_Sizes(r->face, 0, (FT_UInt)layout.pixel_size);
        r->pixel_size = layout.pixel_size;
    }
    const FT_UInt index = FT_Get_Char_Index(r->face, code_point);
    if (index == 0) {
        issues.missing.push_back(code_point);
        return g;
    }
    // A failed load or another pixel format also counts as missing, because bit() below reads one
    // bit per pixel.
    if (FT_Load_Glyph(r->face, index, FT_LOAD_RENDER | FT_LOAD_TARGET_MONO) != 0 ||
        r->face->glyph->bitmap.pixel_mode != FT_PIXEL_MODE_MONO) {
        issues.missing.push_back(code_point);
        return g;
    }
    const FT_GlyphSlot slot = r->face->glyph;
    const FT_Bitmap &bm = slot->bitmap;
    // FreeType gives the advance in 1/64 pixel: 768 means 12.
    const int advance = (int)(slot->advance.x >> 6);
    int origin_x = layout.origin_x;
    if (advance != layout.expected_advance) {
        // The face draws Greek, Cyrillic, pinyin and a few symbols proportionally; in a
        // full-width cell they read best centred on their own advance.
        if (layout.centre_others) {
            // An advance of 9 in a 16-pixel cell puts the origin at column 3.
            origin_x = (layout.width - advance) / 2;
            issues.centred++;
        } else {
            issues.notes.push_back(hex_cp(code_point) + " advance " + std::to_string(advance));
        }
    }

    // Pixels are packed with the leftmost in the highest bit: column 10 is bit 5 of byte 1. Rows
    // are pitch bytes apart, which can be more than the width needs.
    auto bit = [&](int col, int row) {
        const unsigned char *line = bm.buffer + (ptrdiff_t)row * bm.pitch;
        return (line[col >> 3] >> (7 - (col & 7))) & 1;
    };

    // Ink rows in cell coordinates; a glyph that would stick out above or below but is
    // short enough for the cell is moved to fit instead of losing its end.
    int first = -1, last = -1;
    for (int row = 0; row < (int)bm.rows; row++)
        for (int col = 0; col < (int)bm.width; col++)
            if (bit(col, row)) {
                if (first < 0)
                    first = row;
                last = row;
                break;
            }
    // bitmap_top counts upwards from the baseline while cell rows count downwards: baseline 13 and
    // bitmap_top 11 start the bitmap at row 2.
    int top = layout.baseline - slot->bitmap_top;
    // A glyph without ink leaves first at -1 and is not moved. The height test also means that at
    // most one of the two shifts below applies. In a 16-row cell, ink reaching row 16 gives 15 -
    // 16 = -1, one pixel up.
    if (first >= 0 && last - first + 1 <= layout.height) {
        int shift = 0;
        if (top + first < 0)
            shift = -(top + first);
        if (top + last >= layout.height)
            shift = layout.height - 1 - (top + last);
        if (shift != 0) {
            top += shift;
            issues.adjusted.push_back(hex_cp(code_point) + (shift < 0 ? " up " : " down ") +
                                      std::to_string(shift < 0 ? -shift : shift) + " px");
        }
    }

    const int left = origin_x + slot->bitmap_left;
    int lost = 0;
    for (int row = 0; row < (int)bm.rows; row++) {
        for (int col = 0; col < (int)bm.width; col++) {
            if (!bit(col, row))
                continue;
            const int x = left + col, y = top + row;
            // Sideways overflow is never shifted, and ink taller than the cell stays where it was,
            // so both lose pixels here. Counting them lets the report name the glyph.
            if (x < 0 || x >= g.width || y < 0 || y >= g.height) {
                lost++;
                continue;
            }
            g.ink[(size_t)y * g.width + x] = 1;
        }
    }
    if (lost > 0)
        issues.clipped.push_back(hex_cp(code_point) + " loses " + std::to_string(lost) + " ink px");
    return g;
}
