// Run-length packing: all glyph images concatenated in table order form one pixel
// sequence; each byte codes one run of up to 127 equal pixels (bit 7 = ink).
#include "mkfont.h"

// Serialises glyphs into little-endian 32-bit words (glyph count, two cell sizes, code points),
// followed by the runs and a zero byte. Cell sizes are read from the first and last glyph alone,
// so the vector must be non-empty, with narrow glyphs ahead of wide ones.
static void put_u32(std::vector<uint8_t> &out, uint32_t v) {
    for (int i = 0; i < 4; i++)
        out.push_back((uint8_t)(v >> (8 * i)));
}

PackedFont pack_font(const std::vector<Glyph> &glyphs, int narrow_count) {
    PackedFont pf;
    const Glyph &narrow = glyphs.front();
    const Glyph &wide = glyphs.back();
    put_u32(pf.bytes, (uint32_t)glyphs.size());
    put_u32(pf.bytes, (uint32_t)narrow.width);
    put_u32(pf.bytes, (uint32_t)narrow.height);
    put_u32(pf.bytes, (uint32_t)(glyphs.size() > (size_t)narrow_count ? wide.width : 0));
    put_u32(pf.bytes, (uint32_t)(glyphs.size() > (size_t)narrow_count ? wide.height : 0));
    for (const Glyph &g : glyphs)
        put_u32(pf.bytes, g.code_point);

    const size_t runs_start = pf.bytes.size();
    int value = -1, length = 0;
    auto flush = [&] {
        if (length > 0)
            pf.bytes.push_back((uint8_t)((value ? 0x80 : 0) | length));
        length = 0;
    };
    for (const Glyph &g : glyphs) {
        for (uint8_t px : g.ink) {
            // The starting value -1 matches no pixel, so the first one enters here with nothing to
            // flush. 130 ink pixels become 0xFF, then 0x83.
            if (px != value || length == 127) {
                flush();
                value = px;
            }
            length++;
        }
    }
    flush();
    pf.run_bytes = pf.bytes.size() - runs_start;
    // Runs hold at least one pixel, so zero is free to mark the end.
    pf.bytes.push_back(0);
    return pf;
}
