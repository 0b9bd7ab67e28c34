// What the test screens offer for a given board file, including missing and broken ones.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "handset.h"
#include "screens.h"

namespace {

using handset::Handset;
using handset::wait_title;

// Item rows of the menu on screen (between the title bar and the bottom squares).
std::vector<std::string> menu_items(const vhs::Screen &s) {
    std::vector<std::string> items;
    for (const vhs::TextLine &l : s.lines)
        if (l.y > 80 && l.y < s.height - s.height / 8)
            items.push_back(l.text);
    return items;
}

struct BoardRow {
    const char *name;
    const char *conf;  // nullptr: no board file at all
    std::vector<std::string> tests;
    std::vector<std::string> results;
    uint8_t enabled_tp;  // enabled byte of the touch-panel record in a new PCBAtest.txt
};

void PrintTo(const BoardRow &row, std::ostream *os) {
    *os << row.name;
}

class BoardFileMenus : public ::testing::TestWithParam<BoardRow> {};

TEST_P(BoardFileMenus, ListOnlyTheCasesRead) {
    const BoardRow &row = GetParam();
    vhs::Profile p;
    p.options["pcba.conf"] = "none";
    Handset h(p);
    if (row.conf)
        h.write_file("productinfo/PCBA.conf", row.conf);
    ASSERT_TRUE(h.start());
    ASSERT_TRUE(h.wait_text(handset::ROOT_TITLE));

    ASSERT_TRUE(h.key("VOLUMEUP"));
    ASSERT_TRUE(wait_title(h, " 手机测试项"));
    EXPECT_EQ(menu_items(h.screen()), row.tests);
    ASSERT_TRUE(h.key("POWER"));
    ASSERT_TRUE(wait_title(h, handset::ROOT_TITLE));
    ASSERT_TRUE(h.touch(handset::MENU_X, handset::menu_row_y(3)));
    ASSERT_TRUE(wait_title(h, "- PCBA测试结果"));
    EXPECT_EQ(menu_items(h.screen()), row.results);

    const std::string block = h.read_file("productinfo/PCBAtest.txt");
    ASSERT_EQ(block.size(), 256u);
    const std::string head{1, 0, 0, 0, 1, 1, (char)row.enabled_tp, 0};
    EXPECT_EQ(block.substr(0, 8), head);
}

INSTANTIATE_TEST_SUITE_P(
    Boards, BoardFileMenus,
    ::testing::Values(
        BoardRow{"NoBoardFile", nullptr, {}, {}, 0},
        // The malformed third case line stops the parse: cases 2 and 3 stay off.
        BoardRow{"StopsAtAMalformedLine",
                 "0\t1\tlcd\n1\t1\ttp\n2\t1\n3\t1\tkeys\nkey\tPower\t116\n",
                 {"- 触摸屏"},
                 {"触摸屏:未测"},
                 1},
        BoardRow{"GarbledFile", "\x01\x02\xff\xfe garbage\n\t\t\t\nsensor\n", {}, {}, 0},
        // Case lines fill entries by position, whatever id they name; flag 2 is offered.
        BoardRow{"ByPosition",
                 "9\t0\tx\n9\t2\tx\n9\t0\tx\n9\t1\tx\n",
                 {"- 触摸屏", "- 按键"},
                 {"触摸屏:未测", "按键:未测"},
                 2}),
    [](const auto &info) { return std::string(info.param.name); });

}  // namespace
