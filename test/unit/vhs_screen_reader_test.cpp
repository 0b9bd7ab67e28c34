// The screen reader against pages the program itself draws: a handset directory made by
// vhs::init, the program's framebuffer on it, text drawn with its own fb_text, presented
// with fb_flip, and read back from the framebuffer file at the current pan.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <tuple>
#include <vector>

#include "platform/paths.h"
#include "support/temp_dir.h"
#include "ui/font.h"
#include "ui/surface.h"
#include "vhs.h"

namespace {

namespace fs = std::filesystem;

constexpr vhs::Rgb WHITE{255, 255, 255}, GREEN{0, 255, 0}, RED{255, 0, 0}, BLUE{0, 0, 255},
    YELLOW{255, 255, 0}, BACKGROUND{33, 16, 28}, TITLE_BAR{62, 30, 51}, TITLE_TEXT{235, 214, 228},
    HIGHLIGHT{201, 143, 182}, HIGHLIGHT_TEXT{17, 9, 14};

using Line = std::tuple<int, int, std::string, std::string>;  // y, x, colour, text

class VhsScreenReader : public ::testing::Test {
  protected:
    void boot(int w, int h, int bpp) {
        dir_ = unitsupport::make_temp_dir("vhs-reader-");
        ASSERT_FALSE(dir_.empty());
        vhs::Profile p;
        p.width = w;
        p.height = h;
        p.bpp = bpp;
        std::string error;
        ASSERT_EQ(vhs::init(dir_, p, &error), 0) << error;
        old_cwd_ = fs::current_path();
        fs::current_path(dir_);
        plat_paths_init();
        ASSERT_EQ(fb_init(), 0);
        W = w;
        H = h;
    }
    void TearDown() override { unitsupport::leave_and_remove(old_cwd_, dir_); }

    static void color(vhs::Rgb c) { fb_set_color(c.r, c.g, c.b, 255); }
    static void fill(vhs::Rgb c, int x1, int y1, int x2, int y2) {
        color(c);
        fb_fill(x1, y1, x2, y2);
    }
    static void text(vhs::Rgb c, int x, int y, const char *t) {
        color(c);
        fb_text(x, y, t);
    }

    vhs::Screen read() {
        vhs::Screen s;
        std::string error;
        EXPECT_EQ(vhs::read_screen(dir_, s, &error), 0) << error;
        return s;
    }
    static std::vector<Line> lines(const vhs::Screen &s) {
        std::vector<Line> out;
        for (const auto &l : s.lines)
            out.emplace_back(l.y, l.x, vhs::to_string(l.rgb), l.text);
        return out;
    }

    fs::path dir_, old_cwd_;
    int W = 0, H = 0;
};

// A root-menu-like screen: every kind of line the program draws, each on its own fill.
TEST_F(VhsScreenReader, ReadsAMenuScreenLineByLine) {
    boot(720, 1280, 32);
    fill(BACKGROUND, 0, 0, W, H);
    fill(TITLE_BAR, 0, 0, W, 80);
    text(TITLE_TEXT, 0, 57, " Velmora工厂测试模式");
    fill(HIGHLIGHT, 0, 160, W, 241);  // band 2, 81 rows as the menu draws it
    text(WHITE, 0, 137, "- PCBA单项测试");
    text(HIGHLIGHT_TEXT, 0, 217, "- 手机信息");
    text(GREEN, 0, 297, "触摸屏:成功");
    text(RED, 0, 377, "按键:失败");
    fill(BLUE, W / 2 - 80, H - 160, W / 2 + 80, H);
    text(WHITE, W / 2 - 43, H - 80 + 17, "下一页");
    fill(RED, W - 160, H - 160, W, H);
    text(WHITE, W - 160 + 80 - 29, H - 80 + 17, "返回");
    fb_flip();

    const vhs::Screen s = read();
    EXPECT_EQ(s.highlight_row, 2);
    const std::vector<Line> want = {
        {57, 0, "(235,214,228)", " Velmora工厂测试模式"},
        {137, 0, "(255,255,255)", "- PCBA单项测试"},
        {217, 0, "(17,9,14)", "- 手机信息"},
        {297, 0, "(0,255,0)", "触摸屏:成功"},
        {377, 0, "(255,0,0)", "按键:失败"},
        {1217, 317, "(255,255,255)", "下一页"},
        {1217, 611, "(255,255,255)", "返回"},
    };
    EXPECT_EQ(lines(s), want);
}

struct OneLine {
    const char *what;
    int x, y;
    const char *drawn;
    int want_x;
    std::vector<std::string> want;  // texts on that row, left to right
};

TEST_F(VhsScreenReader, OneLineCases) {
    boot(720, 1280, 32);
    const OneLine cases[] = {
        {"spaces between words",
         36,
         114,
         "bssid  freq  signal  ssid",
         36,
         {"bssid  freq  signal  ssid"}},
        {"anywhere on the page", 7, 503, "Ag=测试 x", 7, {"Ag=测试 x"}},
        {"leading space from x 0", 0, 149, " Velmora", 0, {" Velmora"}},
        {"control byte draws nothing", 0, 184, "A\nB", 0, {"AB"}},
        {"a character without a glyph reads as a space", 0, 219, "A\u0E01B", 0, {"A B"}},
        {"trailing spaces cannot be seen", 90, 254, "OK   ", 90, {"OK"}},
        {"far apart words are separate lines", 0, 289, "A          B", 0, {"A", "B"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        fill(BACKGROUND, 0, 0, W, H);
        text(YELLOW, c.x, c.y, c.drawn);
        fb_flip();
        const vhs::Screen s = read();
        std::vector<std::string> got;
        for (const auto &l : s.lines) {
            EXPECT_EQ(l.y, c.y) << l.text;
            EXPECT_EQ(l.rgb, YELLOW) << l.text;
            got.push_back(l.text);
        }
        EXPECT_EQ(got, c.want);
        if (!s.lines.empty()) {
            EXPECT_EQ(s.lines[0].x, c.want_x);
        }
        EXPECT_EQ(s.highlight_row, -1);
    }
}

// Colour and background change inside one row: each colour is a line of its own, and
// text on any plain fill reads the same.
TEST_F(VhsScreenReader, SplitsARowByColourOnAnyBackground) {
    boot(720, 1280, 32);
    fill(BACKGROUND, 0, 0, W, H);
    fill(GREEN, 400, 80, W, 160);
    text(WHITE, 0, 114, "SIM1:");
    text(GREEN, 90, 114, "成功");
    text(BLUE, 420, 114, "WIFI 5G");
    fb_flip();
    const std::vector<Line> want = {
        {114, 0, "(255,255,255)", "SIM1:"},
        {114, 90, "(0,255,0)", "成功"},
        {114, 420, "(0,0,255)", "WIFI 5G"},
    };
    EXPECT_EQ(lines(read()), want);
}

// Only what was presented counts: the page at the pan, not the drawing surface.
TEST_F(VhsScreenReader, ReadsThePageAtThePan) {
    boot(720, 1280, 32);
    fill(BACKGROUND, 0, 0, W, H);
    text(WHITE, 0, 114, "first page");
    fb_flip();  // page 1
    fill(BACKGROUND, 0, 0, W, H);
    text(WHITE, 0, 114, "second page");
    fb_flip();  // page 0
    text(RED, 0, 184, "drawn, not presented");
    ASSERT_EQ(vhs::read_file(dir_ / "sys/class/graphics/fb0/pan"), "0,0\n");
    const std::vector<Line> want = {{114, 0, "(255,255,255)", "second page"}};
    EXPECT_EQ(lines(read()), want);
}

TEST_F(VhsScreenReader, ReadsA16BitScreen) {
    boot(480, 854, 16);
    fill(BACKGROUND, 0, 0, W, H);
    fill(TITLE_BAR, 0, 0, W, 80);
    text(TITLE_TEXT, 0, 57, " Velmora工厂测试模");
    fill(HIGHLIGHT, 0, 80, W, 161);
    text(HIGHLIGHT_TEXT, 0, 137, "- PCBA单项测试");
    fb_flip();
    const vhs::Screen s = read();
    EXPECT_EQ(s.bpp, 16);
    EXPECT_EQ(s.highlight_row, 1);
    ASSERT_EQ(s.lines.size(), 2u);
    EXPECT_EQ(s.lines[0].text, " Velmora工厂测试模");
    // 565 keeps the top bits only: the colour is the drawn one as the display stores it.
    EXPECT_TRUE(vhs::same_color(s.lines[0].rgb, TITLE_TEXT, 16)) << vhs::to_string(s.lines[0].rgb);
    EXPECT_FALSE(vhs::same_color(s.lines[0].rgb, TITLE_BAR, 16));
    EXPECT_EQ(s.lines[1].text, "- PCBA单项测试");
    EXPECT_NE(s.find("PCBA", HIGHLIGHT_TEXT), nullptr);
    EXPECT_EQ(s.find("PCBA", WHITE), nullptr);
}

// What the touch and colour tests draw besides text (lines, boxes, a pattern) is not text.
TEST_F(VhsScreenReader, IgnoresDrawingsThatAreNotText) {
    boot(720, 1280, 32);
    fill(BACKGROUND, 0, 0, W, H);
    for (int x = 0; x < W; x += 40)
        fill(WHITE, x, 100, x + 1, 1100);  // grid
    for (int y = 100; y <= 1100; y += 40)
        fill(WHITE, 0, y, W, y + 1);
    for (int i = 0; i < 600; i++)
        fill(YELLOW, 60 + i, 200 + i, 61 + i, 201 + i);  // diagonals
    for (int i = 0; i < 600; i++)
        fill(GREEN, 660 - i, 200 + i / 2, 661 - i, 201 + i / 2);
    for (int k = 1; k < 8; k++)
        fill(RED, 100 * k, 900, 100 * k + 3 * k, 900 + 7 * k);  // boxes
    for (int y = 1000; y < 1080; y += 2)                        // a checkerboard of 1-pixel cells
        for (int x = 300; x < 500; x += 2)
            fill(BLUE, x + (y / 2) % 2, y, x + (y / 2) % 2 + 1, y + 1);
    fill(BACKGROUND, 0, 1150, W, 1200);
    text(WHITE, 0, 1184, "TP: 12 lines");
    fb_flip();
    const std::vector<Line> want = {{1184, 0, "(255,255,255)", "TP: 12 lines"}};
    EXPECT_EQ(lines(read()), want);
}

// A full screen of mixed text rows, every one of them read exactly.
TEST_F(VhsScreenReader, ReadsEveryRowOfAFullTextScreen) {
    boot(720, 1280, 32);
    fill(BACKGROUND, 0, 0, W, H);
    std::vector<Line> want;
    const char *rows[] = {"软件版本信息",
                          "Android 4.4.4",
                          "基带版本: W1.0 2026-12-01",
                          "IMEI1:864290030012340",
                          "蓝牙地址 00:0A:F5:12:34:56",
                          "(){}[]<>;'~`!?"};
    for (int r = 2; r < 32; r++) {
        const char *t = rows[r % 6];
        const vhs::Rgb c = r % 2 ? WHITE : GREEN;
        text(c, 0, 35 * (r - 1) + 79, t);
        want.emplace_back(35 * (r - 1) + 79, 0, vhs::to_string(c), t);
    }
    fb_flip();
    EXPECT_EQ(lines(read()), want);
}

}  // namespace
