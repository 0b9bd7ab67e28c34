// The drawing surface: an off-screen buffer the size of the display, a few raster
// operations on it, and the present that copies it to the framebuffer page shown next.
#pragma once

#include <stdint.h>

// Pixel formats of a surface record.
enum {
    FB_FORMAT_RGBA_8888 = 1,  // 4 bytes per pixel, memory order R, G, B, A
    FB_FORMAT_RGB_565 = 4,    // 2 bytes per pixel, red in the top 5 bits
    FB_FORMAT_A_8 = 8,        // 8-bit alpha only (glyph images)
};

// Describes a framebuffer page, the drawing surface or a glyph image.
struct fb_surface {
    uint32_t version;  // always 32
    uint32_t width;
    uint32_t height;
    int32_t stride;  // pixels per row
    uint8_t *data;
    uint8_t format;
};

// Builds the font, opens and maps "/dev/graphics/fb0" and shows page 0; 0, or -1 with no
// display (drawing and presenting are then harmless no-ops and the size is 0 x 0). The
// program calls it once; a later call (the test suite sets up one screen after another)
// first releases what the earlier one set up.
int fb_init(void);
int fb_width(void);
int fb_height(void);
void fb_set_color(int r, int g, int b, int a);
void fb_fill(int x1, int y1, int x2, int y2);
void fb_flip(void);
void fb_flip_buttons(int with_middle);

// Every primitive and every present holds the surface lock, so a test and its worker
// never tear the surface. fb_text holds it for the whole string and draws each glyph
// with fb_glyph, which expects the lock held.
void fb_lock(void);
void fb_unlock(void);
// Draws an 8-bit alpha image with its top-left pixel at (x, y) in the current colour:
// ink (alpha 255) takes the colour, blank (alpha 0) leaves the surface as it was.
void fb_glyph(int x, int y, const struct fb_surface *glyph);
