// mkfont: renders the program's bitmap font from an outline font and packs it into the
// stored form the program unpacks at start (see src/ui/font.h).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// One cell of the bitmap font: width x height pixels, 1 = ink, row-major.
struct Glyph {
    uint32_t code_point = 0;
    int width = 0;
    int height = 0;
    std::vector<uint8_t> ink;
};

// Where an outline lands in its cell: pen origin column, baseline row, and the pixel size
// the outline is rendered at.
struct CellLayout {
    int width;
    int height;
    int pixel_size;
    int origin_x;
    int baseline;
    int expected_advance;  // the advance the cell is laid out for
    bool centre_others;    // glyphs with another advance are centred instead of reported
};

// What went wrong while rendering, for the report on stderr.
struct RenderIssues {
    std::vector<uint32_t> missing;      // no glyph in the face: cell left blank
    std::vector<std::string> clipped;   // ink lost at the cell edges
    std::vector<std::string> adjusted;  // moved vertically to fit the cell
    std::vector<std::string> notes;     // advance differs from the expected one
    int centred = 0;                    // proportional glyphs centred in their cell
};

// The 7445 characters of GB2312 in code order (row 0xA1 column 0xA1 first), as Unicode.
// Empty on failure (message on stderr).
std::vector<uint32_t> gb2312_code_points();

// Opens face `face_index` of the font file; checks the family and style names.
// Returns nullptr on failure (message on stderr).
struct Renderer;
Renderer *renderer_open(const std::string &path, int face_index, const std::string &family,
                        const std::string &style);
void renderer_close(Renderer *r);
std::string renderer_copyright(Renderer *r);
Glyph render_glyph(Renderer *r, uint32_t code_point, const CellLayout &layout,
                   RenderIssues &issues);

// Stored form: header, code point table, runs, end byte.
struct PackedFont {
    std::vector<uint8_t> bytes;
    size_t run_bytes = 0;
};
PackedFont pack_font(const std::vector<Glyph> &glyphs, int narrow_count);

// Writes a grayscale PNG with the given lines of UTF-8 text laid out as the program lays
// them out (printable ASCII narrow, everything else wide, unknown characters blank).
bool write_preview(const std::string &path, const std::vector<Glyph> &glyphs,
                   const std::vector<std::string> &lines, int scale);
