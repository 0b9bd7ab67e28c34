// Cutting the modem's calibration answers into report items, and the rewrites.
#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

#include "tests/cali_info.h"

namespace {

struct ReplaceCase {
    const char *src, *find, *repl;
    size_t cap;
    const char *out;
    int count;
};

TEST(Cali, ReplaceAll) {
    const ReplaceCase cases[] = {
        {"GSM850 calibrated Pass", "calibrated", "cali", 64, "GSM850 cali Pass", 1},
        {"calibrated calibrated", "calibrated", "cali", 64, "cali cali", 2},
        {"no marks", "BAND", "WCDMA BAND", 64, "no marks", 0},
        // The replacement holds the pattern: the search goes on behind it.
        {"BAND1 BAND8", "BAND", "WCDMA BAND", 64, "WCDMA BAND1 WCDMA BAND8", 2},
        {"aaa", "aa", "b", 64, "ba", 1},  // left to right, no overlap
        {"", "BAND", "x", 64, "", 0},
        {"BANDBAND", "BAND", "", 64, "", 2},
        // Cut to the destination, always terminated.
        {"BAND 1 Pass", "BAND", "WCDMA BAND", 8, "WCDMA B", 1},
    };
    for (const auto &c : cases) {
        char dst[64];
        memset(dst, 'z', sizeof dst);
        EXPECT_EQ(str_replace_all(dst, c.cap, c.src, c.find, c.repl), c.count) << c.src;
        EXPECT_STREQ(dst, c.out) << c.src;
    }
}

std::vector<std::string> split(const char *text, const char *find, const char *repl,
                               int max = CALI_MAX_ITEMS) {
    static char items[CALI_MAX_ITEMS + 1][CALI_ITEM_LEN];
    memset(items, 0, sizeof items);
    int n = cali_split_items(text, find, repl, items, max);
    return std::vector<std::string>(items, items + n);
}

using Items = std::vector<std::string>;

TEST(Cali, SplitGsmAnswerIntoItems) {
    // Bring-up joins the answer lines without separators and appends "BIT".
    const char *gsm =
        "BIT0:GSM850 calibrated PassBIT1:GSM900 calibrated Not PassBIT2:DCS1800 calibrated PassBIT";
    EXPECT_EQ(split(gsm, "calibrated", "cali"),
              (Items{"GSM850 cali Pass", "GSM900 cali Not Pass", "DCS1800 cali Pass"}));
}

TEST(Cali, SplitWcdmaBandsAndOddShapes) {
    EXPECT_EQ(split("BIT0:BAND1 PassBIT1:BAND8 NotBIT", "BAND", "WCDMA BAND"),
              (Items{"WCDMA BAND1 Pass", "WCDMA BAND8 Not"}));
    EXPECT_EQ(split("BIT", "BAND", "WCDMA BAND"), Items{});  // bring-up got nothing
    EXPECT_EQ(split("", "BAND", "WCDMA BAND"), Items{});
    EXPECT_EQ(split("no colon at allBIT", nullptr, nullptr), Items{});
    // Text before the first ':' is skipped; a ':' inside a description stays.
    EXPECT_EQ(split("+SGMR: x BIT0:a:b BIT", nullptr, nullptr), (Items{" x ", "a:b "}));
    // Without a closing "BIT" the last item is the rest of the text.
    EXPECT_EQ(split("BIT0:one BIT1:two", nullptr, nullptr), (Items{"one ", "two"}));
    EXPECT_EQ(split("BIT0:BIT1:xBIT", nullptr, nullptr), (Items{"", "x"}));
}

TEST(Cali, SplitKeepsWithinListLimits) {
    std::string longer =
        "BIT0:" + std::string(100, 'L') + "BIT1:BAND" + std::string(58, 'b') + "BIT";
    Items items = split(longer.c_str(), "BAND", "WCDMA BAND");
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0], std::string(63, 'L'));
    EXPECT_EQ(items[1], "WCDMA BAND" + std::string(53, 'b'));  // the rewrite is cut too

    std::string many;
    for (int i = 0; i < 70; i++)
        many += "BIT" + std::to_string(i) + ":item" + std::to_string(i);
    many += "BIT";
    items = split(many.c_str(), nullptr, nullptr, CALI_MAX_ITEMS);
    ASSERT_EQ(items.size(), (size_t)CALI_MAX_ITEMS);
    EXPECT_EQ(items.back(), "item63");
}

}  // namespace
