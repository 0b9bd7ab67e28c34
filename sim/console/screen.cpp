// The screen for the page: the page at the pan as PNG in memory, and its text reading.
#include <png.h>
#include <zlib.h>

#include <csetjmp>

#include "console/console.h"

namespace vhs::console {
namespace {

void append(png_structp p, png_bytep data, png_size_t n) {
    static_cast<std::string *>(png_get_io_ptr(p))->append((const char *)data, n);
}
void flush(png_structp) {}

std::string hex_color(Rgb c) {
    char buf[8];
    snprintf(buf, sizeof buf, "#%02x%02x%02x", c.r, c.g, c.b);
    return buf;
}

}  // namespace

bool encode_png(const Page &page, std::string &png, std::string &error) {
    png.clear();
    png.reserve(64 * 1024);
    png_structp p = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = p ? png_create_info_struct(p) : nullptr;
    if (p == nullptr || info == nullptr || setjmp(png_jmpbuf(p))) {
        png_destroy_write_struct(&p, &info);
        error = "cannot encode the screen as PNG";
        return false;
    }
    png_set_write_fn(p, &png, &append, &flush);
    // Menu screens are large flat areas: sub filtering turns them into runs of zeros, which
    // run-length matching at the fastest level packs in a few milliseconds (720 x 1280: about
    // 6 ms and 25 KB).
    png_set_compression_level(p, Z_BEST_SPEED);
    png_set_compression_strategy(p, Z_RLE);
    png_set_filter(p, PNG_FILTER_TYPE_BASE, PNG_FILTER_SUB);
    png_set_IHDR(p, info, (png_uint_32)page.width, (png_uint_32)page.height, 8, PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(p, info);
    static_assert(sizeof(Rgb) == 3);
    for (int y = 0; y < page.height; y++)
        png_write_row(p, (png_const_bytep)&page.pixels[(size_t)y * (size_t)page.width]);
    png_write_end(p, nullptr);
    png_destroy_write_struct(&p, &info);
    return true;
}

json screen_json(const Screen &screen) {
    json j;
    j["width"] = screen.width;
    j["height"] = screen.height;
    j["bpp"] = screen.bpp;
    j["highlight_row"] = screen.highlight_row;
    json lines = json::array();
    for (const TextLine &l : screen.lines)
        lines.push_back({{"x", l.x},
                         {"y", l.y},
                         {"rgb", {l.rgb.r, l.rgb.g, l.rgb.b}},
                         {"color", hex_color(l.rgb)},
                         {"text", l.text}});
    j["lines"] = lines;
    j["text"] = format_screen(screen);
    return j;
}

std::string dump(const json &j) {
    return j.dump(-1, ' ', false, json::error_handler_t::replace);
}

}  // namespace vhs::console
