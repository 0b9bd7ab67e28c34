// A PNG proof of the packed glyphs, laid out as the program lays out text, so the
// bitmaps can be judged by eye before they go into the program.
#include <png.h>

#include <cstdio>
#include <unordered_map>

#include "mkfont.h"

// Turns UTF-8 lines into rows of glyph pointers, measures the widest row, paints ink as black
// squares on a white 8-bit canvas and writes it with libpng. The pointers refer into the caller's
// vector, which must outlive the layout. The first glyph doubles as the blank and sets the line
// height, so the vector must not be empty.
static std::vector<uint32_t> decode(const std::string &s) {
    std::vector<uint32_t> out;
    for (size_t i = 0; i < s.size();) {
        const unsigned char c = (unsigned char)s[i];
        const int n = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
        // The mask keeps the payload bits of the lead byte: for 0xE4, n is 3 and 0x3F >> 2 is
        // 0x0F, leaving 4.
        uint32_t cp = n == 1 ? c : c & (0x3F >> (n - 1));
        for (int k = 1; k < n && i + k < s.size(); k++)
            cp = cp << 6 | (s[i + k] & 0x3F);
        out.push_back(cp);
        i += (size_t)n;
    }
    return out;
}

bool write_preview(const std::string &path, const std::vector<Glyph> &glyphs,
                   const std::vector<std::string> &lines, int scale) {
    std::unordered_map<uint32_t, const Glyph *> by_cp;
    // emplace keeps the first glyph if a code point occurs twice.
    for (const Glyph &g : glyphs)
        by_cp.emplace(g.code_point, &g);
    const Glyph &blank = glyphs.front();

    std::vector<std::vector<const Glyph *>> laid;
    int width = 0;
    for (const std::string &line : lines) {
        std::vector<const Glyph *> row;
        int w = 0;
        for (uint32_t cp : decode(line)) {
            auto it = by_cp.find(cp);
            row.push_back(it == by_cp.end() ? &blank : it->second);
            w += row.back()->width;
        }
        width = std::max(width, w);
        laid.push_back(std::move(row));
    }
    const int cell_h = blank.height;
    // No lines, or only empty ones, give a zero dimension and end here before a file is created.
    const int W = width * scale, H = (int)laid.size() * cell_h * scale;
    if (W == 0 || H == 0)
        return false;
    std::vector<uint8_t> img((size_t)W * H, 255);
    for (size_t r = 0; r < laid.size(); r++) {
        int x = 0;
        for (const Glyph *g : laid[r]) {
            for (int y = 0; y < g->height; y++)
                for (int i = 0; i < g->width; i++) {
                    if (!g->ink[(size_t)y * g->width + i])
                        continue;
                    // Each pixel becomes a scale x scale block. With scale 2 and 16-pixel cells, y
                    // = 3 on text row 1 fills image rows 38 and 39.
                    for (int sy = 0; sy < scale; sy++)
                        for (int sx = 0; sx < scale; sx++)
                            img[((size_t)(r * cell_h + y) * scale + sy) * W + (x + i) * scale +
                                sx] = 0;
                }
            x += g->width;
        }
    }

    FILE *f = fopen(path.c_str(), "wb");
    if (f == nullptr) {
        perror(("mkfont: " + path).c_str());
        return false;
    }
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // libpng reports errors by jumping back here, so this branch does the clean-up for the calls
    // below.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        fclose(f);
        return false;
    }
    png_init_io(png, f);
    png_set_IHDR(png, info, (png_uint_32)W, (png_uint_32)H, 8, PNG_COLOR_TYPE_GRAY,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < H; y++)
        png_write_row(png, &img[(size_t)y * W]);
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    // Closing flushes buffered data, so a full disk may show up only now.
    return fclose(f) == 0;
}
