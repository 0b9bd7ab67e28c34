// The drawing surface: two framebuffer pages mapped from the device, one off-screen buffer
// of the same size that every primitive draws into, and the presents that copy it over.
#include "ui/surface.h"

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <mutex>

#include "platform/fbdev.h"
#include "platform/log.h"
#include "ui/font.h"
#include "ui/raster.h"

struct fb_state {
    int fd;                       // -1 until opened and after a failed start
    struct fb_var_screeninfo vi;  // as read at start; only yoffset is written back
    uint8_t *map;                 // the device memory, two pages
    size_t map_len;
    size_t page_bytes;  // xres * yres * bytes per pixel
    struct fb_surface page[2];
    struct fb_surface draw;  // the off-screen drawing surface
    int active;              // page most recently presented
};

static struct fb_state g_fb = {.fd = -1};
static struct raster_context g_raster;
static std::mutex g_surface_lock;
// Read without the lock: text layout asks for the size while fb_text holds it.
static std::atomic<int> g_width{0}, g_height{0};

#define LOG_ERRNO(what) \
    LOGE("%s: mmitest " what " [%d][%s][%d]\n", __func__, errno, strerror(errno), __LINE__)

static void release_framebuffer(void) {
    raster_set_target(&g_raster, nullptr);
    if (g_fb.map != nullptr)
        munmap(g_fb.map, g_fb.map_len);
    if (g_fb.fd >= 0)
        close(g_fb.fd);
    free(g_fb.draw.data);
    memset(&g_fb, 0, sizeof g_fb);
    g_fb.fd = -1;
    g_width = 0;
    g_height = 0;
}

// Shows page p: yoffset = p * yres. The page index stays even when the driver refuses.
static void pan_to_page(int p) {
    g_fb.vi.yoffset = (uint32_t)p * g_fb.vi.yres;
    if (fbdev_put_var(g_fb.fd, &g_fb.vi) < 0) {
        perror("active fb swap failed");
        LOG_ERRNO("active fb swap failed");
    }
}

static struct fb_surface make_surface(uint8_t *data, uint8_t format) {
    struct fb_surface s;
    s.version = 32;
    s.width = g_fb.vi.xres;
    s.height = g_fb.vi.yres;
    s.stride = (int32_t)g_fb.vi.xres;
    s.data = data;
    s.format = format;
    return s;
}

// Steps 3..9 of the start; on any failure the device is closed again and -1 returned.
static int open_framebuffer(void) {
    g_fb.fd = fbdev_open("/dev/graphics/fb0");
    if (g_fb.fd < 0) {
        perror("cannot open fb0");
        LOG_ERRNO("cannot open fb0");
        return -1;
    }
    perror("can open fb0");

    struct fb_fix_screeninfo fi;
    if (fbdev_get_fix(g_fb.fd, &fi) < 0 || fbdev_get_var(g_fb.fd, &g_fb.vi) < 0 ||
        g_fb.vi.xres == 0 || g_fb.vi.yres == 0) {
        fprintf(stderr, "failed to get fb0 info\n");
        LOG_ERRNO("failed to get fb0 info");
        return -1;
    }

    const bool rgb565 = g_fb.vi.bits_per_pixel == 16;
    const size_t bpp = rgb565 ? 2 : 4;
    g_fb.page_bytes = (size_t)g_fb.vi.xres * g_fb.vi.yres * bpp;
    // Page 1 sits right after page 0, so the device memory must hold both.
    if ((size_t)fi.smem_len < 2 * g_fb.page_bytes) {
        fprintf(stderr, "framebuffer holds %u bytes, two pages need %zu\n", fi.smem_len,
                2 * g_fb.page_bytes);
        LOGE("%s: mmitest fb0 too small: %u bytes for two pages of %zu\n", __func__, fi.smem_len,
             g_fb.page_bytes);
        return -1;
    }

    void *map = fbdev_map(g_fb.fd, fi.smem_len);
    if (map == nullptr) {
        fprintf(stderr, "failed to mmap framebuffer\n");
        LOG_ERRNO("failed to mmap framebuffer");
        return -1;
    }
    g_fb.map = (uint8_t *)map;
    g_fb.map_len = fi.smem_len;

    const uint8_t format = rgb565 ? FB_FORMAT_RGB_565 : FB_FORMAT_RGBA_8888;
    g_fb.page[0] = make_surface(g_fb.map, format);
    g_fb.page[1] = make_surface(g_fb.map + g_fb.page_bytes, format);

    uint8_t *draw = (uint8_t *)calloc(1, g_fb.page_bytes);
    if (draw == nullptr) {
        LOG_ERRNO("cannot allocate the drawing surface");
        return -1;
    }
    g_fb.draw = make_surface(draw, format);

    fprintf(stderr, "framebuffer: fd %d (%d x %d)\n", g_fb.fd, (int)g_fb.vi.xres,
            (int)g_fb.vi.yres);

    g_fb.active = 0;
    pan_to_page(0);
    raster_set_target(&g_raster, &g_fb.draw);
    g_width = (int)g_fb.vi.xres;
    g_height = (int)g_fb.vi.yres;
    return 0;
}

int fb_init(void) {
    std::lock_guard<std::mutex> hold(g_surface_lock);
    // The program starts once; the test suite sets up one screen after another, so a later
    // call first lets go of what the earlier one holds.
    release_framebuffer();
    raster_init(&g_raster);
    font_load();
    if (open_framebuffer() < 0) {
        release_framebuffer();
        return -1;
    }
    return 0;
}

int fb_width(void) {
    return g_width;
}

int fb_height(void) {
    return g_height;
}

void fb_set_color(int r, int g, int b, int a) {
    std::lock_guard<std::mutex> hold(g_surface_lock);
    raster_set_color(&g_raster, r, g, b, a);
}

void fb_fill(int x1, int y1, int x2, int y2) {
    std::lock_guard<std::mutex> hold(g_surface_lock);
    raster_fill(&g_raster, x1, y1, x2, y2);
}

void fb_lock(void) {
    g_surface_lock.lock();
}

void fb_unlock(void) {
    g_surface_lock.unlock();
}

void fb_glyph(int x, int y, const struct fb_surface *glyph) {
    raster_mask(&g_raster, x, y, glyph);
}

void fb_flip(void) {
    std::lock_guard<std::mutex> hold(g_surface_lock);
    if (g_fb.map == nullptr)
        return;
    g_fb.active = (g_fb.active + 1) & 1;
    memcpy(g_fb.page[g_fb.active].data, g_fb.draw.data, g_fb.page_bytes);
    pan_to_page(g_fb.active);
}

// Copies rows [y0, y1) of columns [x, x + n) from the drawing surface into page p, clipped.
static void copy_block(int p, int x, int n, int y0, int y1) {
    const int w = (int)g_fb.draw.width;
    if (x < 0) {
        n += x;
        x = 0;
    }
    if (n > w - x)
        n = w - x;
    if (n <= 0)
        return;
    const size_t bpp = g_fb.draw.format == FB_FORMAT_RGB_565 ? 2 : 4;
    for (int y = y0; y < y1; y++) {
        const size_t off = ((size_t)y * (size_t)w + (size_t)x) * bpp;
        memcpy(g_fb.page[p].data + off, g_fb.draw.data + off, (size_t)n * bpp);
    }
}

void fb_flip_buttons(int with_middle) {
    std::lock_guard<std::mutex> hold(g_surface_lock);
    if (g_fb.map == nullptr)
        return;
    const int W = (int)g_fb.vi.xres, H = (int)g_fb.vi.yres;
    const int B = H / 8, M = H / 16;
    // Alternates like a present but never pans: the camera preview owns the display, and
    // calls come in a steady stream, so both pages get the squares.
    g_fb.active = (g_fb.active + 1) & 1;
    copy_block(g_fb.active, 0, B, H - B, H);
    copy_block(g_fb.active, W - B, B, H - B, H);
    if (with_middle == 1)
        copy_block(g_fb.active, W / 2 - M, B, H - B, H);
}
