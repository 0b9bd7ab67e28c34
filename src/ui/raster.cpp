#include "ui/raster.h"

#include <endian.h>
#include <string.h>

#include <algorithm>

namespace {

constexpr uint32_t ONE = 65536;  // 1.0 in 16.16

// A colour resolved for one draw: 8-bit components and the alpha factor in 16.16.
struct ink {
    uint8_t c[4];
    uint32_t alpha;
};

uint8_t to_8bit(uint32_t fixed) {
    return (uint8_t)std::min<uint32_t>((fixed * 255u) >> 16, 255u);
}

ink resolve(const raster_context *rc) {
    ink k;
    for (int i = 0; i < 4; i++)
        k.c[i] = to_8bit(rc->color[i]);
    k.alpha = std::min(rc->color[3], ONE);
    return k;
}

// Source-over blend of one 8-bit component with alpha a (16.16, 0..65536), rounded.
inline uint32_t blend(uint32_t s, uint32_t d, uint32_t a) {
    return (s * a + d * (ONE - a) + 32768u) >> 16;
}

inline uint16_t pack_565(uint32_t r, uint32_t g, uint32_t b) {
    return (uint16_t)(((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3));
}

inline uint32_t pack_8888(const uint8_t c[4]) {
    uint32_t v;
    memcpy(&v, c, 4);  // memory order R, G, B, A whatever the host byte order
    return v;
}

inline void blend_8888(uint8_t *p, const uint8_t c[4], uint32_t a) {
    for (int i = 0; i < 4; i++)
        p[i] = (uint8_t)blend(c[i], p[i], a);
}

inline uint16_t blend_565(uint16_t d, const uint8_t c[4], uint32_t a) {
    uint32_t r5 = d >> 11, g6 = (d >> 5) & 0x3F, b5 = d & 0x1F;
    uint32_t r = (r5 << 3) | (r5 >> 2), g = (g6 << 2) | (g6 >> 4), b = (b5 << 3) | (b5 >> 2);
    return pack_565(blend(c[0], r, a), blend(c[1], g, a), blend(c[2], b, a));
}

int bytes_per_pixel(uint8_t format) {
    return format == FB_FORMAT_RGB_565 ? 2 : 4;
}

uint8_t *pixel_at(const fb_surface *s, int x, int y) {
    return s->data +
           ((size_t)y * (size_t)s->stride + (size_t)x) * (size_t)bytes_per_pixel(s->format);
}

// Half-open span [lo, hi) of a range of length n, clamped; false when empty.
bool clip(long long lo, long long hi, long long n, int *a, int *b) {
    lo = std::max(lo, 0LL);
    hi = std::min(hi, n);
    if (lo >= hi)
        return false;
    *a = (int)lo;
    *b = (int)hi;
    return true;
}

// Fills n pixels of size bytes each with the pixel at p[0..size), doubling the filled part
// with memcpy (a plain store loop is left scalar by the compiler at this optimisation level).
void replicate(uint8_t *p, size_t n, size_t size) {
    size_t done = 1;
    while (done < n) {
        const size_t k = std::min(done, n - done);
        memcpy(p + done * size, p, k * size);
        done += k;
    }
}

void fill_opaque(const fb_surface *s, int x0, int x1, int y0, int y1, const ink &k) {
    const size_t size = (size_t)bytes_per_pixel(s->format), n = (size_t)(x1 - x0);
    uint8_t *first = pixel_at(s, x0, y0);
    if (s->format == FB_FORMAT_RGBA_8888) {
        memcpy(first, k.c, 4);
    } else {
        const uint16_t v = pack_565(k.c[0], k.c[1], k.c[2]);
        memcpy(first, &v, 2);
    }
    replicate(first, n, size);
    for (int y = y0 + 1; y < y1; y++)
        memcpy(pixel_at(s, x0, y), first, n * size);
}

void fill_blended(const fb_surface *s, int x0, int x1, int y0, int y1, const ink &k) {
    const int n = x1 - x0;
    for (int y = y0; y < y1; y++) {
        uint8_t *row = pixel_at(s, x0, y);
        if (s->format == FB_FORMAT_RGBA_8888) {
            for (int i = 0; i < n; i++)
                blend_8888(row + 4 * i, k.c, k.alpha);
        } else {
            uint16_t *p = (uint16_t *)row;
            for (int i = 0; i < n; i++)
                p[i] = blend_565(p[i], k.c, k.alpha);
        }
    }
}

inline uint32_t blend_pixel(uint32_t d, const uint8_t c[4], uint32_t a) {
    blend_8888((uint8_t *)&d, c, a);
    return d;
}

inline uint16_t blend_pixel(uint16_t d, const uint8_t c[4], uint32_t a) {
    return blend_565(d, c, a);
}

// One pixel of an alpha mask, any alpha: blank keeps the destination, ink replaces it,
// anything between blends.
template <typename Pixel>
inline void mask_pixel(Pixel *p, uint8_t m, Pixel ink, const uint8_t c[4]) {
    if (m == 255)
        *p = ink;
    else if (m != 0)
        *p = blend_pixel(*p, c, m * 257u + 1u);
}

// True when each of the eight bytes is 0 or 255 (every bit of a byte equals the one below).
inline bool all_ink_or_blank(uint64_t w) {
    return ((w ^ (w << 1)) & 0xFEFEFEFEFEFEFEFEull) == 0;
}

// A mask row, eight mask bytes at a time. Glyph rows are mostly blank with some ink, so
// when eight bytes are only ink and blank just the ink pixels are written, found by their
// top bits; blank pixels are never touched and the destination is never read.
template <typename Pixel>
void mask_row(Pixel *p, const uint8_t *m, int n, Pixel ink, const uint8_t c[4]) {
    for (int i = 0; i < n; i += 8) {
        const int k = std::min(8, n - i);
        uint64_t w = 0;  // byte j, counted from the low end, is mask pixel i + j
        if (k == 8) {
            memcpy(&w, m + i, 8);
            w = le64toh(w);
        } else {
            for (int j = 0; j < k; j++)
                w |= (uint64_t)m[i + j] << (8 * j);
        }
        if (w == 0)
            continue;
        if (!all_ink_or_blank(w)) {
            for (int j = 0; j < k; j++)
                mask_pixel(p + i + j, m[i + j], ink, c);
            continue;
        }
        for (uint64_t top = w & 0x8080808080808080ull; top != 0; top &= top - 1)
            p[i + (__builtin_ctzll(top) >> 3)] = ink;
    }
}

}  // namespace

void raster_init(raster_context *rc) {
    memset(rc, 0, sizeof *rc);
}

void raster_set_target(raster_context *rc, const fb_surface *s) {
    memset(&rc->target, 0, sizeof rc->target);
    if (s == nullptr || s->data == nullptr || s->width == 0 || s->height == 0 ||
        s->stride < (int32_t)s->width ||
        (s->format != FB_FORMAT_RGBA_8888 && s->format != FB_FORMAT_RGB_565))
        return;
    rc->target = *s;
}

void raster_set_color(raster_context *rc, int r, int g, int b, int a) {
    const int v[4] = {r, g, b, a};
    for (int i = 0; i < 4; i++)
        rc->color[i] = (uint32_t)std::clamp(v[i], 0, 255) * 257u + 1u;
}

void raster_fill(const raster_context *rc, int x1, int y1, int x2, int y2) {
    const fb_surface *s = &rc->target;
    if (s->data == nullptr)
        return;
    int x0, xe, y0, ye;
    if (!clip(x1, x2, s->width, &x0, &xe) || !clip(y1, y2, s->height, &y0, &ye))
        return;
    const ink k = resolve(rc);
    if (k.alpha == ONE)
        fill_opaque(s, x0, xe, y0, ye, k);
    else
        fill_blended(s, x0, xe, y0, ye, k);
}

void raster_mask(const raster_context *rc, int x, int y, const fb_surface *mask) {
    const fb_surface *s = &rc->target;
    if (s->data == nullptr || mask == nullptr || mask->data == nullptr ||
        mask->format != FB_FORMAT_A_8 || mask->stride < (int32_t)mask->width)
        return;
    // Destination span of the image, clipped; i0/j0 are the first image column and row drawn.
    int x0, xe, y0, ye;
    if (!clip(x, (long long)x + mask->width, s->width, &x0, &xe) ||
        !clip(y, (long long)y + mask->height, s->height, &y0, &ye))
        return;
    const int i0 = x0 - x, n = xe - x0;
    const ink k = resolve(rc);
    uint8_t c[4] = {k.c[0], k.c[1], k.c[2], 255};
    for (int yy = y0; yy < ye; yy++) {
        const uint8_t *m = mask->data + (size_t)(yy - y) * (size_t)mask->stride + i0;
        uint8_t *row = pixel_at(s, x0, yy);
        if (s->format == FB_FORMAT_RGBA_8888)
            mask_row((uint32_t *)row, m, n, pack_8888(c), c);
        else
            mask_row((uint16_t *)row, m, n, pack_565(c[0], c[1], c[2]), c);
    }
}
