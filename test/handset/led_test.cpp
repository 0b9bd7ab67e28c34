// The LED test run from the single-test menu, and the result list it feeds.
#include <gtest/gtest.h>

#include <string>

#include "handset.h"
#include "screens.h"

namespace {

using handset::FAIL_X;
using handset::GREEN;
using handset::Handset;
using handset::menu_row_y;
using handset::MENU_X;
using handset::PASS_X;
using handset::RED;
using handset::SQUARE_Y;
using namespace std::chrono_literals;

constexpr vhs::Rgb TEXT{255, 255, 255};

constexpr int LED_VERDICT = 44 * 4 + 3;  // verdict byte of the LED record
constexpr int OVERALL = 255;

// Only the given cases offered; case 1 with flag 2 is listed but never counts, so that
// the first (highlighted) line of each menu is not the one under test.
vhs::Profile led_board() {
    return handset::only_cases({{1, "2"}, {44, "1"}});
}

std::string brightness(const Handset &h, const char *colour) {
    return h.read_file(std::string("sys/class/leds/") + colour + "/brightness");
}

struct LedRow {
    const char *name;
    bool by_touch;        // open the test and give the verdict by touch instead of keys
    const char *verdict;  // key name, or "pass"/"fail" for the squares
    int stored;           // verdict byte of the LED record afterwards
    const char *list_text;
    vhs::Rgb list_colour;
};

void PrintTo(const LedRow &row, std::ostream *os) {
    *os << row.name;
}

class LedTest : public ::testing::TestWithParam<LedRow> {};

TEST_P(LedTest, CyclesTheLedsAndStoresTheVerdict) {
    const LedRow &row = GetParam();
    Handset h(led_board());
    ASSERT_TRUE(h.start());
    ASSERT_TRUE(h.wait_text(handset::ROOT_TITLE));

    // Root menu: "- PCBA单项测试" is the first row and highlighted.
    if (row.by_touch)
        ASSERT_TRUE(h.touch(MENU_X, menu_row_y(1)));
    else
        ASSERT_TRUE(h.key("VOLUMEUP"));
    ASSERT_TRUE(h.wait_text(" 手机测试项"));
    ASSERT_TRUE(h.wait_text("LED指示灯"));
    if (row.by_touch) {
        ASSERT_TRUE(h.touch(MENU_X, menu_row_y(2)));
    } else {
        ASSERT_TRUE(h.key("VOLUMEDOWN"));
        ASSERT_TRUE(h.wait_highlight(2));
        ASSERT_TRUE(h.key("VOLUMEUP"));
    }

    ASSERT_TRUE(h.wait_text_color("请观察LED指示灯", GREEN));
    const vhs::Screen screen = h.screen();
    const vhs::TextLine *title = screen.find("- LED指示灯");
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->y, 57);
    // Red, green, blue in turn, each named in red at the centring column (14 at 720 wide).
    EXPECT_TRUE(h.wait_file("sys/class/leds/red/brightness",
                            [](const std::string &v) { return v == "200"; }));
    EXPECT_TRUE(h.wait_file("sys/class/leds/green/brightness",
                            [](const std::string &v) { return v == "200"; }));
    auto blue = h.wait_text_color("状态指示灯蓝色", RED);
    ASSERT_TRUE(blue);
    EXPECT_EQ(blue->x, 14 * 18);
    EXPECT_EQ(blue->y, 35 * 5 + 79);  // text row 6
    EXPECT_TRUE(h.wait_file("sys/class/leds/blue/brightness",
                            [](const std::string &v) { return v == "200"; }));

    if (std::string(row.verdict) == "pass")
        ASSERT_TRUE(h.touch(PASS_X, SQUARE_Y));
    else if (std::string(row.verdict) == "fail")
        ASSERT_TRUE(h.touch(FAIL_X, SQUARE_Y));
    else
        ASSERT_TRUE(h.key(row.verdict));

    // Back in the menu: the test has ended its cycle and the block has been written.
    ASSERT_TRUE(h.wait_text(" 手机测试项"));
    EXPECT_EQ(brightness(h, "red"), "0");
    EXPECT_EQ(brightness(h, "green"), "0");
    EXPECT_EQ(brightness(h, "blue"), "0");
    const std::string block = h.read_file("productinfo/PCBAtest.txt");
    ASSERT_EQ(block.size(), 256u);
    EXPECT_EQ(block.substr(176, 3), std::string("\x01\x2c\x01", 3));
    EXPECT_EQ((int)block[LED_VERDICT], row.stored);
    // Only the LED case counts: its verdict decides; without one the byte stays 0.
    EXPECT_EQ((int)block[OVERALL], row.stored);

    // The result list shows the verdict in its colour.
    ASSERT_TRUE(h.key("POWER"));
    ASSERT_TRUE(h.wait_text(handset::ROOT_TITLE));
    ASSERT_TRUE(h.touch(MENU_X, menu_row_y(3)));
    ASSERT_TRUE(h.wait_text("- PCBA测试结果"));
    auto line = h.wait_text_color(row.list_text, row.list_colour);
    ASSERT_TRUE(line);
    EXPECT_EQ(line->y, 80 * 2 + 57);
}

INSTANTIATE_TEST_SUITE_P(
    Verdicts, LedTest,
    ::testing::Values(LedRow{"PassByKeys", false, "VOLUMEDOWN", 1, "LED指示灯:成功", GREEN},
                      LedRow{"PassByTouch", true, "pass", 1, "LED指示灯:成功", GREEN},
                      LedRow{"FailByPower", false, "POWER", 2, "LED指示灯:失败", RED},
                      LedRow{"BackStoresNothing", false, "BACK", 0, "LED指示灯:未测", TEXT}),
    [](const auto &info) { return std::string(info.param.name); });

// The colour names are centred for the screen width: column 7 on a 480-pixel-wide screen.
TEST(LedTestSmallScreen, NamesStartAtColumnSeven) {
    vhs::Profile p = handset::profile(480, 854);
    p.options = led_board().options;
    Handset h(p);
    ASSERT_TRUE(h.start());
    ASSERT_TRUE(h.wait_text(" Velmora"));  // menu titles are cut to 25 bytes here
    ASSERT_TRUE(h.key("VOLUMEUP"));
    ASSERT_TRUE(h.wait_text("LED指示灯"));
    ASSERT_TRUE(h.key("VOLUMEDOWN"));
    ASSERT_TRUE(h.wait_highlight(2));
    ASSERT_TRUE(h.key("VOLUMEUP"));
    auto red = h.wait_text_color("状态指示灯红色", RED);
    ASSERT_TRUE(red);
    EXPECT_EQ(red->x, 7 * 18);
    ASSERT_TRUE(h.key("VOLUMEDOWN"));
    ASSERT_TRUE(h.wait_text(" 手机测试项"));
    EXPECT_EQ((int)h.read_file("productinfo/PCBAtest.txt")[LED_VERDICT], 1);
}

// A result file written by another station: every code is shown with its text and colour.
TEST(ResultList, ShowsStoredCodesInTheirColours) {
    Handset h(handset::only_cases({1, 2, 4, 5, 44, 3}));
    std::string block(256, '\0');
    for (int i = 0; i < 64; i++) {
        block[4 * i] = 1;
        block[4 * i + 1] = (char)i;
    }
    block[2 * 4 + 3] = 3;   // multi-touch: unsupported
    block[4 * 4 + 3] = 2;   // vibrator: failed
    block[5 * 4 + 3] = 1;   // backlight: passed
    block[44 * 4 + 3] = 7;  // LED: not a code
    block[3 * 4 + 3] = 1;   // keys: passed
    h.write_file("productinfo/PCBAtest.txt", block);
    ASSERT_TRUE(h.start());
    ASSERT_TRUE(h.wait_text(handset::ROOT_TITLE));
    ASSERT_TRUE(h.touch(MENU_X, menu_row_y(3)));
    ASSERT_TRUE(h.wait_text("- PCBA测试结果"));

    struct Expect {
        const char *text;
        vhs::Rgb rgb;
        int row;
    } expect[] = {
        {"多点触摸:不支持", TEXT, 2}, {"震动:失败", RED, 3},   {"背光:成功", GREEN, 4},
        {"LED指示灯:未测", TEXT, 5},  {"按键:成功", GREEN, 6},
    };
    for (const Expect &e : expect) {
        auto line = h.wait_text_color(e.text, e.rgb);
        ASSERT_TRUE(line) << e.text;
        EXPECT_EQ(line->y, 80 * e.row + 57) << e.text;
    }
    // The first line is highlighted whatever its verdict.
    EXPECT_TRUE(h.wait_text_color("触摸屏:未测", vhs::Rgb{17, 9, 14}));
    EXPECT_TRUE(h.wait_highlight(1));
    // Showing the list rewrites nothing.
    EXPECT_EQ(h.read_file("productinfo/PCBAtest.txt"), block);
}

}  // namespace
