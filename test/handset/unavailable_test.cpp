// The screen shown for a catalogue entry whose test is not in this build.
#include <gtest/gtest.h>

#include <string>

#include "handset.h"
#include "screens.h"

namespace {

using handset::Handset;

// A catalogue entry without its test in this build names the test, waits for a key and
// stores nothing; the block is still written.
TEST(UnavailableTest, NamesTheTestAndStoresNothing) {
    Handset h(handset::only_cases({18}));  // FM radio
    ASSERT_TRUE(h.start());
    ASSERT_TRUE(h.wait_text(handset::ROOT_TITLE));
    const std::string before = h.read_file("productinfo/PCBAtest.txt");
    ASSERT_EQ(before.size(), 256u);

    ASSERT_TRUE(h.key("VOLUMEUP"));
    ASSERT_TRUE(h.wait_text(" 手机测试项"));
    ASSERT_TRUE(h.key("VOLUMEUP"));
    auto text = h.wait_text_color("此版本暂不支持该测试", handset::RED);
    ASSERT_TRUE(text);
    const vhs::Screen screen = h.screen();
    const vhs::TextLine *title = screen.find("- 收音机");
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->y, 57);

    ASSERT_TRUE(h.touch(640, 1200));  // the back square
    ASSERT_TRUE(h.wait_text(" 手机测试项"));
    const std::string after = h.read_file("productinfo/PCBAtest.txt");
    EXPECT_EQ(after.substr(0, 255), before.substr(0, 255));
    EXPECT_EQ(after[18 * 4 + 3], 0);
    EXPECT_EQ(after[255], 0);  // the only counted case is untested
}

}  // namespace
