// A fresh handset boots into the root menu: the title is read back from the framebuffer in
// the title text colour, standing on the title bar.
#include <gtest/gtest.h>

#include "handset.h"

namespace {

constexpr vhs::Rgb TITLE_TEXT{235, 214, 228};
constexpr vhs::Rgb TITLE_BAR{62, 30, 51};

struct Board {
    const char *name;
    int width, height, bpp;
    // Menu titles are cut to text_cols - 1 bytes: 25 on a 480-pixel screen, which drops
    // the last character (the 26th byte is inside it).
    const char *title;
};

void PrintTo(const Board &c, std::ostream *os) {
    *os << c.name;
}

class StartupTest : public ::testing::TestWithParam<Board> {};

TEST_P(StartupTest, RootMenuTitleOnTheTitleBar) {
    const Board b = GetParam();
    handset::Handset h(handset::profile(b.width, b.height, b.bpp));
    ASSERT_TRUE(h.start());

    auto title = h.wait_text_color(b.title, TITLE_TEXT);
    ASSERT_TRUE(title);
    EXPECT_EQ(title->text, b.title);
    EXPECT_EQ(title->x, 0);
    EXPECT_EQ(title->y, 57);

    // The bar spans the top 80 rows; sample its corners and the space around the text.
    vhs::Page page;
    ASSERT_EQ(vhs::read_page(h.dir(), page), 0);
    ASSERT_EQ(page.width, b.width);
    ASSERT_EQ(page.height, b.height);
    for (auto [x, y] : {std::pair{0, 0}, {b.width - 1, 0}, {b.width - 1, 79}, {5, 40}, {0, 79}})
        EXPECT_TRUE(vhs::same_color(page.at(x, y), TITLE_BAR, b.bpp))
            << "pixel (" << x << "," << y << ") is " << vhs::to_string(page.at(x, y));
    EXPECT_FALSE(vhs::same_color(page.at(b.width / 2, 80), TITLE_BAR, b.bpp));
}

INSTANTIATE_TEST_SUITE_P(
    Boards, StartupTest,
    ::testing::Values(Board{"Default720x1280x32", 720, 1280, 32, " Velmora工厂测试模式"},
                      Board{"Small480x854x16", 480, 854, 16, " Velmora工厂测试模"}),
    [](const auto &info) { return std::string(info.param.name); });

}  // namespace
