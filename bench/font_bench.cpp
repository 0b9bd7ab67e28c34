// Font unpacking and text drawing, each next to its floor measured in the same run:
// unpacking against one pass over the run bytes plus a memset of all glyph images (both
// in a fresh allocation of the same size), and fb_text of a full menu screen against
// filling the same glyph rectangles with a solid colour.
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "platform/platform.h"
#include "ui/font.h"
#include "ui/surface.h"

extern "C" const uint8_t font_stored[];
extern "C" const uint8_t font_stored_end[];

namespace {

size_t stored_len() {
    return (size_t)(font_stored_end - font_stored);
}

void BM_FontUnpack(benchmark::State &state) {
    for (auto _ : state) {
        font_unpacked f{};
        if (font_unpack(font_stored, stored_len(), &f) != 0) {
            state.SkipWithError("font does not unpack");
            return;
        }
        benchmark::DoNotOptimize(f.images);
        font_release(&f);
    }
}
BENCHMARK(BM_FontUnpack)->Unit(benchmark::kMillisecond);

// What any unpacker must at least do: read every run byte once and write every pixel once.
void BM_FontUnpackFloor(benchmark::State &state) {
    const uint32_t count = *(const uint32_t *)font_stored;
    const uint8_t *runs = font_stored + FONT_HEADER_BYTES + 4 * (size_t)count;
    const uint8_t *end = font_stored_end;
    const size_t pixels = 95 * 18 * 35 + (size_t)(count - 95) * 29 * 35;
    for (auto _ : state) {
        uint8_t *block = (uint8_t *)malloc(pixels + 16);
        size_t total = 0;
        for (const uint8_t *p = runs; p < end && *p != 0; p++)
            total += *p & 0x7F;
        benchmark::DoNotOptimize(total);
        memset(block, 0, pixels);
        benchmark::DoNotOptimize(block);
        benchmark::ClobberMemory();
        free(block);
    }
}
BENCHMARK(BM_FontUnpackFloor)->Unit(benchmark::kMillisecond);

constexpr int W = 720, H = 1280;

// A handset root with a 720 x 1280 32-bit framebuffer file set, made the program's root.
bool start_screen() {
    static int ok = -1;
    if (ok >= 0)
        return ok == 1;
    namespace fs = std::filesystem;
    char tmpl[] = "/tmp/font-bench-XXXXXX";
    if (mkdtemp(tmpl) == nullptr)
        return (ok = 0);
    const fs::path root = tmpl;
    // The screen stays mapped for the whole run; its directory goes when the process ends.
    static const struct Cleanup {
        fs::path dir;
        ~Cleanup() {
            std::error_code ec;
            fs::remove_all(dir, ec);
        }
    } cleanup{root};
    fs::create_directories(root / "dev/graphics");
    fs::create_directories(root / "sys/class/graphics/fb0");
    std::ofstream(root / "dev/graphics/fb0", std::ios::binary)
        << std::string((size_t)W * H * 4 * 2, '\0');
    std::ofstream(root / "sys/class/graphics/fb0/virtual_size") << W << "," << 2 * H << "\n";
    std::ofstream(root / "sys/class/graphics/fb0/bits_per_pixel") << "32\n";
    const fs::path here = fs::current_path();
    fs::current_path(root);
    plat_init();
    ok = fb_init() == 0 ? 1 : 0;
    fs::current_path(here);
    return ok == 1;
}

// A menu screen's worth of mixed text: 36 rows of 35 px, Chinese captions with Latin and
// digits, as the result list and phone information screens show them.
std::vector<std::string> menu_rows() {
    const char *lines[] = {
        " Velmora工厂测试模式",
        "- PCBA单项测试",
        "- 整机测试 (Whole phone) 12/24",
        "- 按键 测试成功! OK",
        "IMEI1: 860123456789012",
        "WIFI MAC: 00:0A:F5:12:34:56",
        "- 触摸屏 摄像头 闪光灯 FM 收音机",
        "RF: GSM 校准成功 LTE 综测 PASS",
    };
    std::vector<std::string> rows;
    for (int r = 0; r < H / 35; r++)
        rows.push_back(lines[r % 8]);
    return rows;
}

void BM_TextMenuScreen(benchmark::State &state) {
    if (!start_screen()) {
        state.SkipWithError("no framebuffer");
        return;
    }
    const std::vector<std::string> rows = menu_rows();
    fb_set_color(235, 214, 228, 255);
    for (auto _ : state) {
        for (size_t r = 0; r < rows.size(); r++)
            fb_text(0, 33 + 35 * (int)r, rows[r].c_str());
    }
    size_t chars = 0;
    for (const std::string &s : rows)
        chars += s.size();
    state.SetBytesProcessed((int64_t)(state.iterations() * chars));
}
BENCHMARK(BM_TextMenuScreen)->Unit(benchmark::kMicrosecond);

// The same glyph rectangles as BM_TextMenuScreen, filled solid.
void BM_TextMenuScreenFloor(benchmark::State &state) {
    if (!start_screen()) {
        state.SkipWithError("no framebuffer");
        return;
    }
    const font_unpacked *f = font_get();
    struct Rect {
        int x1, y1, x2, y2;
    };
    std::vector<Rect> rects;
    const std::vector<std::string> rows = menu_rows();
    for (size_t r = 0; r < rows.size(); r++) {
        const char *p = rows[r].c_str();
        int x = 0;
        const int top = 35 * (int)r;
        while (*p) {
            uint32_t cp;
            const int n = utf8_decode(&cp, p, (int)strlen(p));
            const int g = font_glyph_index(p);
            rects.push_back({x, top, x + f->widths[g], top + f->heights[g]});
            x += f->widths[g];
            p += n > 0 ? n : 1;
        }
    }
    fb_set_color(235, 214, 228, 255);
    for (auto _ : state) {
        for (const Rect &r : rects)
            fb_fill(r.x1, r.y1, r.x2, r.y2);
    }
}
BENCHMARK(BM_TextMenuScreenFloor)->Unit(benchmark::kMicrosecond);

}  // namespace
