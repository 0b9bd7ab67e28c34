// Menus as the operator works them on the handset: side keys, touches on rows and on the
// bottom squares, paging a list longer than the screen, and coming back out of a submenu
// with the highlight where it was.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "handset.h"
#include "screens.h"

namespace {

using handset::Handset;
using handset::ROOT_TITLE;
using handset::WHITE;
using namespace std::chrono_literals;

constexpr vhs::Rgb HIGHLIGHT_TEXT{17, 9, 14};

// Text baseline of menu row k.
int row_y(int k) {
    return 80 * k + 57;
}

// Whether text is on menu row k in colour rgb.
bool row_shows(Handset &h, int k, const std::string &text, vhs::Rgb rgb) {
    return h.wait_screen(
        [&](const vhs::Screen &s) {
            const vhs::TextLine *l = s.find(text);
            return l && l->y == row_y(k) && l->rgb == rgb;
        },
        handset::DEFAULT_TIMEOUT, "'" + text + "' on row " + std::to_string(k));
}

// Keys a menu has taken so far: it asks for the text-visible flag once per key, and the
// program logs each answer.
int keys_taken(const Handset &h) {
    return handset::log_count(h, "ui_text_visible: ui_text_visible 1");
}

// Does what a key or touch that changes nothing on screen should do, and waits until the
// menu has taken it: a finished touch empties the key queue, so a key sent before its end
// is processed could be lost. A touch reaches the menu as BTN_TOUCH when the finger goes
// down and the virtual key of its area when it lifts; the first is dropped when the touch
// ends before the menu took it. So after a touch's first key the second is awaited too,
// for a short while, since it may never come.
constexpr int KEY_PRESS = 1, TOUCH = 2;
bool taken(Handset &h, const std::function<bool()> &send, int keys = KEY_PRESS) {
    const int before = keys_taken(h);
    if (!send())
        return false;
    const bool ok = handset::wait_until([&] { return keys_taken(h) > before; });
    if (ok && keys == TOUCH)
        handset::wait_until([&] { return keys_taken(h) > before + 1; }, 1s);
    EXPECT_TRUE(ok) << "the menu did not take the key or touch";
    return ok;
}

TEST(Menu, RootMenuBySideKeysAndTouch) {
    Handset h;
    ASSERT_TRUE(h.start());
    ASSERT_TRUE(h.wait_text(ROOT_TITLE));
    ASSERT_TRUE(h.wait_highlight(1));
    EXPECT_TRUE(row_shows(h, 1, "- PCBA单项测试", HIGHLIGHT_TEXT));
    EXPECT_TRUE(row_shows(h, 2, "- 手机信息", WHITE));
    EXPECT_TRUE(row_shows(h, 5, "< 恢复出厂设置", WHITE));

    ASSERT_TRUE(h.key("VOLUMEDOWN"));
    ASSERT_TRUE(h.wait_highlight(2));
    EXPECT_TRUE(row_shows(h, 2, "- 手机信息", HIGHLIGHT_TEXT));
    EXPECT_TRUE(row_shows(h, 1, "- PCBA单项测试", WHITE));

    // Five items fit one page: past the last the highlight comes back to the first.
    for (int i = 0; i < 4; i++)
        ASSERT_TRUE(h.key("VOLUMEDOWN"));
    ASSERT_TRUE(h.wait_highlight(1));

    // The root menu cannot be left, by power or by the right square.
    ASSERT_TRUE(taken(h, [&] { return h.key("POWER"); }));
    ASSERT_TRUE(taken(
        h, [&] { return h.touch(720 - 80, 1280 - 80); }, TOUCH));
    ASSERT_TRUE(h.key("VOLUMEDOWN"));
    ASSERT_TRUE(h.wait_highlight(2));
    EXPECT_TRUE(h.wait_text(ROOT_TITLE));

    // A touch on row 3 opens the result list; back from it, row 3 stays highlighted.
    ASSERT_TRUE(h.touch(360, 80 * 3 + 40));
    ASSERT_TRUE(h.wait_text("按键:"));
    ASSERT_TRUE(h.key("POWER"));
    ASSERT_TRUE(h.wait_text(ROOT_TITLE));
    ASSERT_TRUE(h.wait_highlight(3));
    EXPECT_TRUE(row_shows(h, 3, "- PCBA测试结果", HIGHLIGHT_TEXT));
}

TEST(Menu, PhoneInformationSubmenuKeepsTheRootHighlight) {
    Handset h;
    ASSERT_TRUE(h.start());
    ASSERT_TRUE(h.wait_text(ROOT_TITLE));
    ASSERT_TRUE(h.key("VOLUMEDOWN"));
    ASSERT_TRUE(h.wait_highlight(2));
    ASSERT_TRUE(h.key("VOLUMEUP"));
    ASSERT_TRUE(h.wait_text("- RF CALI测试"));
    EXPECT_TRUE(row_shows(h, 1, "- RF CALI测试", HIGHLIGHT_TEXT));
    EXPECT_TRUE(row_shows(h, 3, "- 手机信息测试", WHITE));
    EXPECT_TRUE(h.wait_no_text(ROOT_TITLE));

    ASSERT_TRUE(h.key("VOLUMEDOWN"));
    ASSERT_TRUE(h.key("VOLUMEDOWN"));
    ASSERT_TRUE(h.wait_highlight(3));

    // The right square "返回" leaves the submenu; the root shows its item still chosen.
    ASSERT_TRUE(h.touch(720 - 80, 1280 - 80));
    ASSERT_TRUE(h.wait_text(ROOT_TITLE));
    ASSERT_TRUE(h.wait_highlight(2));
    EXPECT_TRUE(row_shows(h, 2, "- 手机信息", HIGHLIGHT_TEXT));
    EXPECT_TRUE(h.wait_no_text("- RF CALI测试"));

    // In again by touching its row, out by power: the same.
    ASSERT_TRUE(h.touch(360, 80 * 2 + 40));
    ASSERT_TRUE(h.wait_text("- RF CALI测试"));
    ASSERT_TRUE(h.wait_highlight(1));
    ASSERT_TRUE(h.key("POWER"));
    ASSERT_TRUE(h.wait_text(ROOT_TITLE));
    ASSERT_TRUE(h.wait_highlight(2));
}

// 480 x 854: eight rows a page, so the 22 listed tests take pages of 8, 8 and 6.
TEST(Menu, SingleTestMenuPagesOnASmallScreen) {
    Handset h(handset::profile(480, 854));
    // Menu lines hold at most 25 bytes here: the root title loses its last character.
    ASSERT_TRUE(h.start());
    ASSERT_TRUE(h.wait_text(" Velmora工厂测试"));
    ASSERT_TRUE(h.key("VOLUMEUP"));
    ASSERT_TRUE(h.wait_text(" 手机测试项"));
    EXPECT_TRUE(row_shows(h, 1, "- 触摸屏", HIGHLIGHT_TEXT));
    EXPECT_TRUE(row_shows(h, 8, "- 回环主路测试", WHITE));
    EXPECT_TRUE(h.wait_no_text("- 回环辅路测试"));

    // Volume down from the last row of a page goes on to the next page.
    for (int i = 0; i < 8; i++)
        ASSERT_TRUE(h.key("VOLUMEDOWN"));
    EXPECT_TRUE(row_shows(h, 1, "- 回环辅路测试", HIGHLIGHT_TEXT));
    EXPECT_TRUE(row_shows(h, 8, "- 耳机", WHITE));
    EXPECT_TRUE(h.wait_no_text("- 触摸屏"));

    // The middle square "下一页" (x 187 .. 292, y 748 .. 853) shows the last page.
    const int mx = 240, my = 854 - 53;
    ASSERT_TRUE(h.touch(mx, my));
    EXPECT_TRUE(row_shows(h, 1, "- 收音机", HIGHLIGHT_TEXT));
    EXPECT_TRUE(row_shows(h, 6, "- GPS定位", WHITE));
    EXPECT_TRUE(h.wait_no_text("- 耳机"));

    // Row 8 of the last page holds no item: touching it does nothing; volume down then
    // moves the highlight to row 2 of the same page.
    ASSERT_TRUE(taken(
        h, [&] { return h.touch(240, 80 * 8 + 40); }, TOUCH));
    ASSERT_TRUE(h.key("VOLUMEDOWN"));
    ASSERT_TRUE(h.wait_highlight(2));
    EXPECT_TRUE(row_shows(h, 2, "- 加速度传感器", HIGHLIGHT_TEXT));
    EXPECT_TRUE(h.wait_text(" 手机测试项"));

    // Past the last page the list starts again at its first item.
    ASSERT_TRUE(h.touch(mx, my));
    EXPECT_TRUE(row_shows(h, 1, "- 触摸屏", HIGHLIGHT_TEXT));
    EXPECT_TRUE(h.wait_no_text("- 收音机"));

    ASSERT_TRUE(h.key("POWER"));
    ASSERT_TRUE(h.wait_text(" Velmora工厂测试"));
    ASSERT_TRUE(h.wait_highlight(1));
}

}  // namespace
