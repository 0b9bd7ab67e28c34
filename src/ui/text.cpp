// Text drawing: lays glyphs of the built-in font side by side, each drawn as one
// alpha-mask rectangle through the drawing surface.
#include <limits.h>
#include <string.h>

#include "ui/font.h"
#include "ui/surface.h"

int fb_text(int x, int y, const char *text) {
    const struct font_unpacked *font = font_get();
    if (font == nullptr || text == nullptr)
        return x;
    const int top = y - font->ascent;
    size_t left = strlen(text);

    // One lock for the whole string, so a string is never half drawn under a present.
    fb_lock();
    struct fb_surface glyph = font->texture;
    const char *p = text;
    while (left > 0) {
        const unsigned char b = (unsigned char)*p;
        if (b <= 31) {  // control characters draw nothing and do not move x
            p++;
            left--;
            continue;
        }
        uint32_t cp = 0;
        const int n = utf8_decode(&cp, p, left > INT_MAX ? INT_MAX : (int)left);
        if (n == 0)
            break;  // the text ends inside a sequence
        // A malformed sequence draws the blank glyph and is skipped as a whole: its n
        // bytes are a lead and continuation bytes, none of them the terminating NUL.
        const int g = n > 0 ? font_find(font, cp) : 0;
        glyph.width = font->widths[g];
        glyph.height = font->heights[g];
        glyph.stride = font->widths[g];
        // fb_glyph only reads the image; the record's pointer is not const.
        glyph.data = const_cast<uint8_t *>(font->images[g]);
        fb_glyph(x, top, &glyph);
        x += font->widths[g];
        const size_t step = (size_t)(n > 0 ? n : -n);
        p += step;
        left -= step;
    }
    fb_unlock();
    return x;
}
