// The text screen on a 720 x 1280 screen, read back from the framebuffer: wrapping of text
// rows, the bottom buttons and their captions, cleared bands, the palette and thin lines.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "ui/font.h"
#include "ui/surface.h"
#include "ui/ui.h"
#include "ui_screen.h"

namespace {

using namespace uitest;

// Draws text, title bars, buttons and lines through the ui functions and checks the presented page
// pixel by pixel. A test hands its drawing calls to drawn, which clears the screen, runs them,
// flips and reads the page back; the test then probes or counts colours in the returned Page.
// Wrapping and captions are compared with a second page drawn by plain fb_text calls, so no
// reference images are needed. One screen serves the whole process, and each drawn call starts
// from a cleared page, so tests do not depend on what was drawn before them.
class TextScreen : public ::testing::Test {
  protected:
    void SetUp() override {
        start_ui();
        // A failed assertion inside start_ui only leaves the lambda it stands in, so start_ui
        // still returns normally and the failure has to be picked up from the fatal flag.
        ASSERT_FALSE(HasFatalFailure());
    }
};

// The row and column positions expected further down follow from these numbers: 720 / 40 gives 18
// pixels a column, and 35 pixels a row puts the baseline of row 2 at 114 and that of row 3 at 149.
TEST_F(TextScreen, GeometryFollowsTheScreenSize) {
    EXPECT_EQ(text_tp_rows, 13);
    EXPECT_EQ(page_num, 13);
    EXPECT_EQ(text_cols, 40);
    EXPECT_EQ(char_width, 29);
    EXPECT_EQ(char_height, 35);
    // A count of 1 also shows that ui_init ran a single time, however many tests called start_ui
    // before this one.
    EXPECT_EQ(log_count("ui_init: mmitest fb_w=720, cols=40"), 1);
    EXPECT_EQ(log_count("ui_init: mmitest fb_h=1280, text_rows=16,text_tp_rows=13,page_num=13"), 1);
}

std::string repeat(const std::string &s, int n) {
    std::string out;
    for (int i = 0; i < n; i++)
        out += s;
    return out;
}

// 35 distinct Chinese characters, three bytes each.
const std::string k_chinese =
    "一二三四五六七八九十甲乙丙丁戊己庚辛壬癸子丑寅卯辰巳午未申酉戌亥东南西";
// Five characters more than the 40 columns, so a pure ASCII text wraps exactly once.
const std::string k_ascii45 = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrs";

// One expected fb_text call. y is the baseline, not the top: the glyphs reach up to 33 pixels
// above it.
struct Line {
    int x, y;
    std::string text;
};
// next_row is the value ui_show_text must return, the row after the last one used: a text from row
// 2 that takes two lines gives 4, and an empty text gives its own row back.
struct WrapCase {
    const char *name;
    int row, col;
    std::string text;
    int next_row;
    std::vector<Line> lines;
};

// GoogleTest finds this overload by argument type and prints the case name in failure messages
// instead of dumping the bytes of the struct.
void PrintTo(const WrapCase &c, std::ostream *os) {
    *os << c.name;
}

class ShowText : public TextScreen, public ::testing::WithParamInterface<WrapCase> {};

// ui_show_text must put exactly the lines a direct fb_text of each piece would.
TEST_P(ShowText, WrapsIntoRows) {
    const WrapCase &c = GetParam();
    // Starts at a value no case expects, so the check on the returned row cannot pass by accident.
    int next = -1;
    const Page got = drawn([&] {
        ui_set_color(COLOR_TEXT);
        next = ui_show_text(c.row, c.col, c.text.c_str());
    });
    const Page want = drawn([&] {
        ui_set_color(COLOR_TEXT);
        for (const Line &l : c.lines)
            fb_text(l.x, l.y, l.text.c_str());
    });
    EXPECT_EQ(next, c.next_row);
    for (const Line &l : c.lines) {
        // Two blank pages would compare equal, so each expected line must first be shown to have
        // left white pixels in its own band.
        EXPECT_GT(want.count(WHITE, 0, l.y - 33, W, l.y + 2), 0) << "line at y " << l.y;
    }
    EXPECT_TRUE(got == want) << "the drawn lines differ from the expected pieces";
}

// The cut depends on the content: pure ASCII breaks after 40 characters, while a text with Chinese
// in it breaks after 30. Substring lengths are in bytes, so 30 Chinese characters are 90 bytes. A
// start column moves every line, not just the first: column 10 puts both at x = 180, and the cut
// still falls after 40 characters.
INSTANTIATE_TEST_SUITE_P(
    Cases, ShowText,
    ::testing::Values(
        WrapCase{"Ascii45",
                 2,
                 0,
                 k_ascii45,
                 4,
                 {{0, 114, k_ascii45.substr(0, 40)}, {0, 149, k_ascii45.substr(40)}}},
        WrapCase{"Ascii40OneLine",
                 2,
                 0,
                 k_ascii45.substr(0, 40),
                 3,
                 {{0, 114, k_ascii45.substr(0, 40)}}},
        WrapCase{"Chinese35",
                 2,
                 0,
                 k_chinese,
                 4,
                 {{0, 114, k_chinese.substr(0, 90)}, {0, 149, k_chinese.substr(90)}}},
        WrapCase{"Chinese30OneLine",
                 3,
                 0,
                 k_chinese.substr(0, 90),
                 4,
                 {{0, 149, k_chinese.substr(0, 90)}}},
        // Every character counts one, whatever its width: 3 ASCII + 27 Chinese on the first line.
        WrapCase{"MixedCutAt30Characters",
                 2,
                 0,
                 "ABC" + k_chinese.substr(0, 96),
                 4,
                 {{0, 114, "ABC" + k_chinese.substr(0, 81)}, {0, 149, k_chinese.substr(81, 15)}}},
        WrapCase{"ColumnAndRow", 5, 3, "OK 测试", 6, {{54, 219, "OK 测试"}}},
        WrapCase{"AsciiColumnStillCutsAtScreenColumns",
                 2,
                 10,
                 k_ascii45,
                 4,
                 {{180, 114, k_ascii45.substr(0, 40)}, {180, 149, k_ascii45.substr(40)}}},
        WrapCase{"EmptyDrawsNothing", 7, 0, "", 7, {}}),
    [](const ::testing::TestParamInfo<WrapCase> &info) { return info.param.name; });

// Radio names and SSIDs reach the screen as they are: a lead byte may claim more bytes
// than remain. Each text sits in a heap block of exactly its size, so ASan catches any
// read past its end.
TEST_F(TextScreen, ShowTextNeverReadsPastTheText) {
    // The number is how many rows the text takes. A cut or stray sequence still counts as a
    // character, so 64 bytes claiming six each make ten full groups and one of four bytes, 11 in
    // all, which fit one row.
    const std::vector<std::pair<std::string, int>> cases = {
        {"\xF0", 1},                  // alone: one byte, one character
        {"ab\xE6", 1},                // ends inside a three-byte character
        {"\xE6\xB5\x8B\xE6\xB5", 1},  // 测 then a cut 测
        {"\x80\x80\x80", 1},          // stray continuation bytes count one each
        {repeat("\xFC", 64), 1},      // each claims six bytes: 11 characters
        {repeat("\xFF", 400), 2},     // each claims eight bytes: 50 characters, 30 + 20
        {"SSID \xF8\x88", 1},
    };
    for (const auto &[bytes, lines] : cases) {
        // A std::string may hold spare capacity behind its text, which would hide an overrun; this
        // block ends right after the terminating zero.
        std::unique_ptr<char[]> text(new char[bytes.size() + 1]);
        memcpy(text.get(), bytes.c_str(), bytes.size() + 1);
        ui_set_color(COLOR_TEXT);
        EXPECT_EQ(ui_show_text(2, 0, text.get()), 2 + lines)
            << "text of " << bytes.size() << " bytes";
    }
}

TEST_F(TextScreen, TitleBarAndTitleText) {
    const Page p = drawn([] { ui_show_title("测试 Title"); });
    // The right edge lies clear of the short title text, so these pixels show the bar alone: rows
    // 0 to 79 belong to it and row 80 is already background.
    EXPECT_EQ(p.at(W - 1, 0), TITLE_BAR);
    EXPECT_EQ(p.at(W - 1, 79), TITLE_BAR);
    EXPECT_EQ(p.at(W - 1, 80), BACKGROUND);
    // Glyph tops at 57 - 33 = 24, inside the bar.
    EXPECT_GT(p.count(TITLE_TEXT, 0, 24, W, 59), 0);
    EXPECT_EQ(p.count(TITLE_TEXT, 0, 0, W, 24), 0);
    EXPECT_EQ(p.count(TITLE_TEXT, 0, 80, W, H), 0);
}

TEST_F(TextScreen, FillScreenAndClearScreen) {
    Page p = drawn([] { ui_fill_screen(10, 200, 30); });
    EXPECT_EQ(p.count(Rgb{10, 200, 30}, 0, 0, W, H), W * H);
    // Draws nothing, so the page shows what the ui_clear_screen call inside drawn leaves.
    p = drawn([] {});
    EXPECT_EQ(p.count(BACKGROUND, 0, 0, W, H), W * H);
}

struct BandCase {
    int row, count;
    int y0, y1;  // cleared band, half-open
};

TEST_F(TextScreen, ClearRowsClearsTheirBand) {
    // A row's band starts at 80 + (row - 2) * 35: three rows from row 2 cover 80 to 185, and row 5
    // covers 185 to 220. A count of 0 must clear nothing.
    const BandCase cases[] = {{2, 3, 80, 185}, {5, 1, 185, 220}, {2, 0, 80, 80}};
    for (const BandCase &c : cases) {
        const Page p = drawn([&] {
            ui_fill_screen(255, 255, 0);
            ui_clear_rows(c.row, c.count);
        });
        SCOPED_TRACE("row " + std::to_string(c.row) + " count " + std::to_string(c.count));
        EXPECT_EQ(p.at(0, c.y0 - 1), YELLOW);
        // The same area is counted over the whole screen and then inside the band; only together
        // do they prove that the band is completely cleared and nothing outside it is.
        EXPECT_EQ(p.count(BACKGROUND, 0, 0, W, H), W * (c.y1 - c.y0));
        EXPECT_EQ(p.count(BACKGROUND, 0, c.y0, W, c.y1), W * (c.y1 - c.y0));
        EXPECT_EQ(p.at(W - 1, c.y1), YELLOW);
    }
}

TEST_F(TextScreen, PaletteAndBlackAboveIt) {
    // Indexes from 12 up give black, and the largest unsigned value guards against a range check
    // that treats the index as signed.
    const std::vector<std::pair<unsigned, Rgb>> cases = {
        {COLOR_WHITE, WHITE},
        {COLOR_BLACK, BLACK},
        {COLOR_RED, RED},
        {COLOR_BLUE, BLUE},
        {COLOR_GREEN, GREEN},
        {COLOR_YELLOW, YELLOW},
        {COLOR_BACKGROUND, BACKGROUND},
        {COLOR_TEXT, WHITE},
        {COLOR_TITLE_BAR, TITLE_BAR},
        {COLOR_TITLE_TEXT, TITLE_TEXT},
        {COLOR_HIGHLIGHT, HIGHLIGHT},
        {COLOR_HIGHLIGHT_TEXT, HIGHLIGHT_TEXT},
        {12, BLACK},
        {255, BLACK},
        {0xFFFFFFFFu, BLACK},
    };
    for (const auto &[index, rgb] : cases) {
        const Page p = drawn([&] {
            ui_set_color(index);
            fb_fill(0, 0, 1, 1);
        });
        EXPECT_EQ(p.at(0, 0), rgb) << "index " << index;
    }
}

// The bottom squares: B = H/8 = 160, M = H/16 = 80.
TEST_F(TextScreen, ButtonSquares) {
    const Page p = drawn([] { ui_draw_buttons("成功", "下一页", "失败"); });
    struct Probe {
        int x, y;
        Rgb rgb;
    };
    // The probes sit on the corners and edges of the squares, away from the captions, and one
    // pixel outside them. The middle square is centred on x = 360, so it runs from 280 to 439.
    const Probe probes[] = {
        {0, 1120, GREEN},        {159, 1279, GREEN},      {160, 1200, BACKGROUND},
        {0, 1119, BACKGROUND},   {560, 1120, RED},        {719, 1279, RED},
        {559, 1200, BACKGROUND}, {280, 1120, BLUE},       {439, 1279, BLUE},
        {279, 1200, BACKGROUND}, {440, 1200, BACKGROUND}, {360, 1119, BACKGROUND},
    };
    for (const Probe &pr : probes) {
        EXPECT_EQ(p.at(pr.x, pr.y), pr.rgb) << "at (" << pr.x << "," << pr.y << ")";
    }
    // A null caption leaves out its square as well as its text, and the other squares keep their
    // places.
    const Page none = drawn([] { ui_draw_buttons(nullptr, nullptr, nullptr); });
    EXPECT_EQ(none.count(BACKGROUND, 0, 0, W, H), W * H);
    const Page fail_only = drawn([] { ui_draw_buttons(nullptr, nullptr, "失败"); });
    EXPECT_EQ(fail_only.at(0, 1279), BACKGROUND);
    EXPECT_EQ(fail_only.at(360, 1279), BACKGROUND);
    EXPECT_EQ(fail_only.at(719, 1279), RED);
}

struct CaptionCase {
    const char *pass, *middle, *fail;
    const char *caption;  // the caption checked
    int x;                // where its glyphs start
};

// The white caption ink of each square is exactly that of fb_text at the expected x.
TEST_F(TextScreen, CaptionPositions) {
    // The offset is half the caption width in whole pixels: three characters give 87 / 2 = 43,
    // five give 145 / 2 = 72. The fail square starts at 560 and has its centre at 640, so a
    // two-character caption starts at 611.
    const CaptionCase cases[] = {
        {nullptr, "下一页", nullptr, "下一页", 360 - 43},  // 9 bytes: 3 x 29 / 2 left of centre
        {nullptr, "返回", nullptr, "返回", 360 - 29},      // 6 bytes: 29 left
        {nullptr, "下一页测试", nullptr, "下一页测试", 360 - 72},  // 15 bytes: 5 x 29 / 2
        {nullptr, "OK", nullptr, "OK", 360 - 29},
        {"成功", nullptr, nullptr, "成功", 80 - 29},
        {nullptr, nullptr, "失败", "失败", 720 - 160 + 80 - 29},
    };
    for (const CaptionCase &c : cases) {
        SCOPED_TRACE(c.caption);
        const Page got = drawn([&] { ui_draw_buttons(c.pass, c.middle, c.fail); });
        const Page want = drawn([&] {
            ui_set_color(COLOR_WHITE);
            fb_text(c.x, 1280 - 80 + 17, c.caption);
        });
        // The caption stands on a coloured square in one page and on bare background in the other,
        // so the pages cannot be compared whole. Each pixel is reduced to white or not white, and
        // ink proves that there was a caption to compare.
        int ink = 0, differ = 0;
        for (int y = 1120; y < H; y++) {
            for (int x = 0; x < W; x++) {
                const bool w = want.at(x, y) == WHITE;
                ink += w;
                differ += w != (got.at(x, y) == WHITE);
            }
        }
        EXPECT_GT(ink, 0);
        EXPECT_EQ(differ, 0);
    }
}

// points holds every pixel the line must set; a set makes the drawing order irrelevant.
struct LineCase {
    int x1, y1, x2, y2;
    std::set<std::pair<int, int>> points;
};

TEST_F(TextScreen, DrawLineLeavesTheFirstPointOfItsWalk) {
    // The walk goes along the longer axis in increasing order, and a line given the other way
    // round has its ends swapped. Forward lines therefore miss their start but reach their end,
    // while backward ones miss both. The other coordinate is cut to a whole number: in
    // (0,0)-(4,2), k = 3 gives 3 * 2 / 4 = 1.
    const LineCase cases[] = {
        {10, 10, 14, 10, {{11, 10}, {12, 10}, {13, 10}, {14, 10}}},
        {14, 10, 10, 10, {{11, 10}, {12, 10}, {13, 10}}},  // walks from (10,10), stops before 14
        {5, 5, 5, 5, {}},
        {5, 5, 5, 8, {{5, 6}, {5, 7}, {5, 8}}},
        {5, 8, 5, 5, {{5, 6}, {5, 7}}},
        {0, 0, 3, 3, {{1, 1}, {2, 2}, {3, 3}}},
        {0, 0, 4, 2, {{1, 0}, {2, 1}, {3, 1}, {4, 2}}},
        // Steep, drawn backwards: from (8,10) up to y 19, x = 8 + k * (-2) / (-10).
        {10,
         20,
         8,
         10,
         {{8, 11}, {8, 12}, {8, 13}, {8, 14}, {9, 15}, {9, 16}, {9, 17}, {9, 18}, {9, 19}}},
        // Shallow, drawn backwards: from (10,10), y = 10 + k * (-2) / (-4).
        {14, 12, 10, 10, {{11, 10}, {12, 11}, {13, 11}}},
    };
    for (const LineCase &c : cases) {
        const Page p = drawn([&] {
            fb_set_color(255, 255, 0, 255);
            ui_draw_line(c.x1, c.y1, c.x2, c.y2);
        });
        std::set<std::pair<int, int>> got;
        // No case goes beyond coordinate 20, so this corner holds the whole line and some margin
        // for stray pixels.
        for (int y = 0; y < 40; y++)
            for (int x = 0; x < 40; x++)
                if (p.at(x, y) == YELLOW)
                    got.insert({x, y});
        EXPECT_EQ(got, c.points) << "(" << c.x1 << "," << c.y1 << ")-(" << c.x2 << "," << c.y2
                                 << ")";
    }
}

}  // namespace
