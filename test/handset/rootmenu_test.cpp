// The root menu's bookkeeping of the time spent in its actions.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "handset.h"
#include "screens.h"

namespace {

using handset::GREEN;
using handset::Handset;

// Returns the first capture group of every match as an int, in log order, so index 0 is the
// earliest action. The pattern needs a group of digits; without a match the result is empty.
std::vector<int> numbers(const std::string &log, const std::string &pattern) {
    std::vector<int> out;
    std::regex re(pattern);
    for (auto it = std::sregex_iterator(log.begin(), log.end(), re); it != std::sregex_iterator();
         ++it)
        out.push_back(std::stoi((*it)[1]));
    return out;
}

TEST(RootMenu, TotalTimeAddsUpEveryAction) {
    Handset h(handset::only_cases({3}));
    ASSERT_TRUE(h.start());
    ASSERT_TRUE(h.wait_text(handset::ROOT_TITLE));

    // The single-test menu with one key test in it: at least the test's closing second.
    ASSERT_TRUE(h.key("VOLUMEUP"));
    ASSERT_TRUE(h.wait_text(" 手机测试项"));
    ASSERT_TRUE(h.key("VOLUMEUP"));
    // The key test must be on screen before the keys go out, or the menu could take them instead.
    ASSERT_TRUE(h.wait_text_color("电源键", handset::RED));
    for (const char *k : {"POWER", "VOLUMEDOWN", "VOLUMEUP"})
        ASSERT_TRUE(h.key(k));
    ASSERT_TRUE(h.wait_text_color("测试成功!", GREEN));
    ASSERT_TRUE(h.wait_text(" 手机测试项"));
    ASSERT_TRUE(h.key("POWER"));
    ASSERT_TRUE(h.wait_file_contains("dev/log/main", "total time consume = "));

    // Then the result list, left at once.
    ASSERT_TRUE(h.wait_text(handset::ROOT_TITLE));
    ASSERT_TRUE(h.touch(handset::MENU_X, handset::menu_row_y(3)));
    ASSERT_TRUE(h.wait_text("按键:成功"));
    ASSERT_TRUE(h.key("POWER"));
    // The first action has already logged a total, so the wait names the result list; the returned
    // text then holds both totals.
    auto log = h.wait_file("dev/log/main", [](const std::string &s) {
        return s.find("<- PCBA测试结果> total time consume = ") != std::string::npos;
    });
    ASSERT_TRUE(log);

    // "consume time" directly after the bracket keeps the "total time consume" lines out of these
    // matches.
    const std::vector<int> tests = numbers(
        *log, "show_root_menu: mmitest select menu = <- PCBA单项测试> consume time = (\\d+)");
    const std::vector<int> results = numbers(
        *log, "show_root_menu: mmitest select menu = <- PCBA测试结果> consume time = (\\d+)");
    // Any menu name is accepted here, which collects the running totals of both actions in order.
    const std::vector<int> totals =
        numbers(*log, "show_root_menu: mmitest select menu = <[^>]*> total time consume = (\\d+)");
    // The sizes are asserted first because the checks below index into the vectors.
    ASSERT_EQ(tests.size(), 1u);
    ASSERT_EQ(results.size(), 1u);
    ASSERT_EQ(totals.size(), 2u);
    EXPECT_GE(tests[0], 1);
    EXPECT_EQ(totals[0], tests[0]);
    // The total carries over between actions: with 4 for the tests and 1 for the results, the
    // totals read 4, then 5.
    EXPECT_EQ(totals[1], tests[0] + results[0]);
}

}  // namespace
