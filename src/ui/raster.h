// The software rasteriser behind the drawing surface: a current colour, rectangle fills and
// alpha-mask (glyph) drawing into one colour buffer, always blended source-over:
// result = source x alpha + destination x (1 - alpha).
#pragma once

#include <stdint.h>

#include "ui/surface.h"

struct raster_context {
    struct fb_surface target;  // the colour buffer; nothing is drawn while data is null
    uint32_t color[4];         // r, g, b, a in 16.16 fixed point (65536 = full intensity)
};

// Starts with no colour buffer and the colour (0, 0, 0, 0).
void raster_init(struct raster_context *rc);
// Later drawing lands in s (RGBA 8888 or RGB 565); any other format, or no pixels, disables it.
void raster_set_target(struct raster_context *rc, const struct fb_surface *s);
// Components 0..255 (clamped), kept as c * 257 + 1 so that 0 is 1 and 255 is 65536.
void raster_set_color(struct raster_context *rc, int r, int g, int b, int a);
// Fills x1 <= x < x2, y1 <= y < y2, clipped to the colour buffer.
void raster_fill(const struct raster_context *rc, int x1, int y1, int x2, int y2);
// Draws an 8-bit alpha image (format FB_FORMAT_A_8) with its pixel (0, 0) at (x, y): each
// pixel takes the current colour with the image's alpha as its own, so ink (255) replaces
// the destination and blank (0) leaves it unchanged. Clipped to the colour buffer.
void raster_mask(const struct raster_context *rc, int x, int y, const struct fb_surface *mask);
