// The key test: every configured key within 20 seconds passes, a missing one fails.
#include <gtest/gtest.h>

#include <string>

#include "handset.h"
#include "screens.h"

namespace {

using handset::GREEN;
using handset::Handset;
using handset::RED;
using handset::text_row_y;
using namespace std::chrono_literals;

constexpr int KEY_VERDICT = 3 * 4 + 3;  // verdict byte of the key record
constexpr int OVERALL = 255;

// Only the key case offered; keys as in the profile option ("Name:code,...").
vhs::Profile key_board(const char *keys = nullptr) {
    vhs::Profile p = handset::only_cases({3});
    if (keys)
        p.options["keys"] = keys;
    return p;
}

// From the root menu to the key test screen (the only entry of the single-test menu).
void open_key_test(Handset &h) {
    ASSERT_TRUE(handset::open_test_menu(h));
    ASSERT_TRUE(h.key("VOLUMEUP"));
    ASSERT_TRUE(h.wait_text_color("请分别点击如下按键：", GREEN));
}

bool has_line(const vhs::Screen &s, std::string_view text, vhs::Rgb rgb, int y) {
    for (const vhs::TextLine &l : s.lines)
        if (l.text.find(text) != std::string::npos && l.rgb == rgb && l.y == y)
            return true;
    return false;
}

char stored(const Handset &h, int offset) {
    const std::string block = h.read_file("productinfo/PCBAtest.txt");
    return block.size() == 256 ? block[(size_t)offset] : (char)-1;
}

TEST(KeyTest, EveryConfiguredKeyPasses) {
    Handset h(key_board());
    ASSERT_TRUE(h.start());
    ASSERT_NO_FATAL_FAILURE(open_key_test(h));
    struct Label {
        const char *text;
        int row;
    } labels[] = {{"电源键", 4}, {"音量下键", 5}, {"音量上键", 6}};
    for (const Label &l : labels) {
        auto line = h.wait_text_color(l.text, RED);
        ASSERT_TRUE(line) << l.text;
        EXPECT_EQ(line->y, text_row_y(l.row));
    }

    ASSERT_TRUE(h.key("POWER"));
    EXPECT_TRUE(h.wait_text_color("电源键", GREEN));
    EXPECT_TRUE(h.wait_text_color("音量上键", RED));
    ASSERT_TRUE(h.key("VOLUMEDOWN"));
    ASSERT_TRUE(h.key("VOLUMEUP"));

    // All three green and the verdict two rows below the last label, on one screen (it
    // stays up for one second).
    EXPECT_TRUE(h.wait_screen(
        [&](const vhs::Screen &s) {
            for (const Label &l : labels)
                if (!has_line(s, l.text, GREEN, text_row_y(l.row)))
                    return false;
            return has_line(s, "测试成功!", GREEN, text_row_y(9));
        },
        handset::DEFAULT_TIMEOUT, "three green labels and 测试成功!"));

    // Stored one second later, then the menu comes back and the block is written.
    ASSERT_TRUE(h.wait_text(" 手机测试项"));
    EXPECT_EQ(stored(h, KEY_VERDICT), 1);
    EXPECT_EQ(stored(h, OVERALL), 1);
}

// The real-time case: the deadline is 20 seconds from the start of the test.
TEST(KeyTest, MissingKeyFailsAtTheDeadline) {
    Handset h(key_board());
    ASSERT_TRUE(h.start());
    ASSERT_NO_FATAL_FAILURE(open_key_test(h));
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(h.key("POWER"));
    EXPECT_TRUE(h.wait_text_color("电源键", GREEN));
    ASSERT_TRUE(h.key("POWER"));  // a second press counts once
    ASSERT_TRUE(h.key("VOLUMEDOWN"));
    EXPECT_TRUE(h.wait_text_color("音量下键", GREEN));

    EXPECT_TRUE(h.wait_screen(
        [&](const vhs::Screen &s) {
            return has_line(s, "测试失败!", RED, text_row_y(9)) &&
                   has_line(s, "电源键", GREEN, text_row_y(4)) &&
                   has_line(s, "音量下键", GREEN, text_row_y(5)) &&
                   has_line(s, "音量上键", RED, text_row_y(6));
        },
        40s, "测试失败! with the volume-up label still red"));
    EXPECT_GE(std::chrono::steady_clock::now() - start, 18s);

    ASSERT_TRUE(h.wait_text(" 手机测试项"));
    EXPECT_EQ(stored(h, KEY_VERDICT), 2);
    EXPECT_EQ(stored(h, OVERALL), 2);
}

TEST(KeyTest, NoConfiguredKeyPassesAtOnce) {
    Handset h(key_board(""));
    ASSERT_TRUE(h.start());
    ASSERT_TRUE(handset::open_test_menu(h));
    ASSERT_TRUE(h.key("VOLUMEUP"));
    // The whole test is this one screen, up for one second.
    EXPECT_TRUE(h.wait_screen(
        [](const vhs::Screen &s) {
            return has_line(s, "请分别点击如下按键：", GREEN, text_row_y(2)) &&
                   has_line(s, "测试成功!", GREEN, text_row_y(6));
        },
        handset::DEFAULT_TIMEOUT, "测试成功! at row 6"));
    ASSERT_TRUE(h.wait_file("productinfo/PCBAtest.txt", [](const std::string &b) {
        return b.size() == 256 && b[KEY_VERDICT] == 1;
    }));
}

}  // namespace
