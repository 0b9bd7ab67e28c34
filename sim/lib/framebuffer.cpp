// Reading the page on show: the framebuffer file at the pan of sys/class/graphics/fb0.
#include <fcntl.h>
#include <png.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "vhs.h"

namespace vhs {
namespace {

// A missing file reads as "" and so gives false, as does a lone number; a may then already be
// overwritten.
bool read_pair(const fs::path &file, int &a, int &b) {
    return sscanf(read_file(file).c_str(), "%d,%d", &a, &b) == 2;
}

// The top bits are repeated in the low ones so that full scale stays full: red 31 gives 248 | 7 =
// 255, where a plain shift would stop at 248.
Rgb widen_565(uint16_t v) {
    const unsigned r = (v >> 11) & 31, g = (v >> 5) & 63, b = v & 31;
    return {(uint8_t)(r << 3 | r >> 2), (uint8_t)(g << 2 | g >> 4), (uint8_t)(b << 3 | b >> 2)};
}

}  // namespace

std::string to_string(Rgb c) {
    return "(" + std::to_string(c.r) + "," + std::to_string(c.g) + "," + std::to_string(c.b) + ")";
}

// At 16 bits only the bits that 565 keeps are compared, so reds 248 and 255 are equal, both being
// 31.
bool same_color(Rgb a, Rgb b, int bpp) {
    if (bpp != 16)
        return a == b;
    return (a.r >> 3) == (b.r >> 3) && (a.g >> 2) == (b.g >> 2) && (a.b >> 3) == (b.b >> 3);
}

// The page is filled in only after the pixels have been read, so a failure leaves it untouched.
int read_page(const fs::path &dir, Page &page, std::string *error) {
    const fs::path sys = dir / "sys/class/graphics/fb0";
    int w = 0, vh = 0, xoff = 0, yoff = 0, bpp = 0;
    if (!read_pair(sys / "virtual_size", w, vh) || w <= 0 || vh <= 0) {
        if (error)
            *error = "no framebuffer description in " + sys.string();
        return -1;
    }
    sscanf(read_file(sys / "bits_per_pixel").c_str(), "%d", &bpp);
    // The virtual screen holds two pages one above the other: a height of 1920 means pages of 960.
    const int h = vh / 2;
    // Any depth but 16, an unreadable one included, is taken as four bytes per pixel.
    const int bytes = bpp == 16 ? 2 : 4;
    // No pan file yet: the program has not presented; the viewer shows page 0.
    if (!read_pair(sys / "pan", xoff, yoff))
        yoff = 0;
    // With h = 960, an offset of 960 gives page 1; the mask keeps the index at 0 or 1.
    const int index = (yoff / h) & 1;
    const size_t size = (size_t)w * h * bytes;
    std::vector<uint8_t> raw(size);
    int fd = open((dir / "dev/graphics/fb0").c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (error)
            *error = "cannot open dev/graphics/fb0: " + std::string(strerror(errno));
        return -1;
    }
    ssize_t got = pread(fd, raw.data(), size, (off_t)(index * size));
    close(fd);
    if (got != (ssize_t)size) {
        if (error)
            *error = "dev/graphics/fb0 is shorter than two pages of " + std::to_string(w) + "x" +
                     std::to_string(h) + "x" + std::to_string(bytes);
        return -1;
    }
    page.width = w;
    page.height = h;
    page.bpp = bytes * 8;
    page.index = index;
    page.pixels.resize((size_t)w * h);
    if (bytes == 4) {
        // The fourth byte of each pixel is ignored.
        for (size_t i = 0; i < page.pixels.size(); i++)
            page.pixels[i] = {raw[4 * i], raw[4 * i + 1], raw[4 * i + 2]};
    } else {
        // The low byte comes first in the file.
        for (size_t i = 0; i < page.pixels.size(); i++)
            page.pixels[i] = widen_565((uint16_t)(raw[2 * i] | raw[2 * i + 1] << 8));
    }
    return 0;
}

int write_png(const Page &page, const fs::path &png, std::string *error) {
    FILE *f = fopen(png.c_str(), "wb");
    if (f == nullptr) {
        if (error)
            *error = "cannot create " + png.string() + ": " + strerror(errno);
        return -1;
    }
    png_structp p = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = p ? png_create_info_struct(p) : nullptr;
    // libpng reports an error by jumping back to this setjmp, so a failure in the calls below also
    // ends up in this cleanup.
    if (p == nullptr || info == nullptr || setjmp(png_jmpbuf(p))) {
        png_destroy_write_struct(&p, &info);
        fclose(f);
        if (error)
            *error = "cannot encode " + png.string();
        return -1;
    }
    png_init_io(p, f);
    png_set_IHDR(p, info, (png_uint_32)page.width, (png_uint_32)page.height, 8, PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(p, info);
    // Rows are handed to libpng straight from the pixel array, which works only while Rgb has no
    // padding.
    static_assert(sizeof(Rgb) == 3);
    for (int y = 0; y < page.height; y++)
        png_write_row(p, (png_const_bytep)&page.pixels[(size_t)y * page.width]);
    png_write_end(p, nullptr);
    png_destroy_write_struct(&p, &info);
    // Buffered data is written out at the close, so a full disk may show only here.
    if (fclose(f) != 0) {
        if (error)
            *error = "cannot write " + png.string();
        return -1;
    }
    return 0;
}

int screenshot(const fs::path &dir, const fs::path &png, std::string *error) {
    Page page;
    if (read_page(dir, page, error) != 0)
        return -1;
    return write_png(page, png, error);
}

}  // namespace vhs
