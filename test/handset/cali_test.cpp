// The RF calibration report on a handset: items cut from the modem's calibration answers,
// coloured by their marks, paged, section after section.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "handset.h"
#include "screens.h"
#include "modem/scenario.h"

namespace {

using handset::FAIL_X;
using handset::GREEN;
using handset::Handset;
using handset::menu_row_y;
using handset::MENU_X;
using handset::MIDDLE_X;
using handset::prompts;
using handset::RED;
using handset::SQUARE_Y;
using namespace std::chrono_literals;

struct RowText {
    int row;
    std::string text;
    vhs::Rgb rgb;
};

// The report's lines: everything between the title bar and the bottom squares.
std::vector<RowText> report_lines(const vhs::Screen &s) {
    std::vector<RowText> out;
    for (const auto &l : s.lines)
        if (l.y > 80 && l.y < 1120)
            out.push_back({(l.y - 79) / 35 + 1, l.text, l.rgb});
    return out;
}

bool operator==(const RowText &a, const RowText &b) {
    return a.row == b.row && a.text == b.text && a.rgb == b.rgb;
}
std::ostream &operator<<(std::ostream &os, const RowText &r) {
    return os << "{" << r.row << ", " << r.text << ", " << vhs::to_string(r.rgb) << "}";
}

class CaliReport {
  public:
    explicit CaliReport(Handset &h) : h_(h) {}
    // From the root menu into the report.
    bool open() {
        if (!h_.wait_text(handset::ROOT_TITLE))
            return false;
        // The report reads what bring-up read: let it finish first.
        if (!h_.wait_file_contains("dev/log/main", "mmitest modem ready"))
            return false;
        if (!h_.touch(MENU_X, menu_row_y(2)))
            return false;
        if (!wait_title("- 手机信息"))
            return false;
        return press("VOLUMEUP");
    }
    // Waits for the page's lines (and the prompt waiting on it); false and a failure when
    // the page does not show exactly those lines.
    bool page(const std::vector<RowText> &want) {
        std::vector<RowText> seen;
        bool ok = h_.wait_screen(
            [&](const vhs::Screen &s) {
                seen = report_lines(s);
                return s.find("- RF CALI测试") && seen == want;
            },
            handset::DEFAULT_TIMEOUT, "report page");
        EXPECT_TRUE(ok) << ::testing::PrintToString(seen);
        return ok && handset::wait_until([&] { return prompts(h_) > armed_; });
    }
    bool next_by_key() { return press("VOLUMEDOWN"); }
    bool next_by_touch() {
        return act([&] { return h_.touch(MIDDLE_X, SQUARE_Y); });
    }
    bool press(const char *key) {
        return act([&] { return h_.key(key); });
    }
    bool back_by_touch() {
        return act([&] { return h_.touch(FAIL_X, SQUARE_Y); });
    }
    bool wait_title(const char *title) { return handset::wait_title(h_, title); }

  private:
    template <typename F>
    bool act(F f) {
        armed_ = prompts(h_);
        return f();
    }
    Handset &h_;
    int armed_ = 0;
};

std::vector<RowText> wcdma_default() {
    return {{2, "WCDMA BAND1 cali Pass", GREEN},
            {3, "WCDMA BAND2 cali Pass", GREEN},
            {4, "WCDMA BAND5 cali Pass", GREEN},
            {5, "WCDMA BAND8 cali Pass", GREEN}};
}

TEST(CaliReport, MarksColoursRewritesAndSectionCycle) {
    Handset h;
    std::string error;
    ASSERT_EQ(vhs::modem::set_reply(h.dir(), -1, "AT+SGMR=1,0,3,0",
                                    "BIT0:GSM850 calibrated Pass|BIT1:EGSM900 calibrated Not Pass|"
                                    "BIT2:DCS1800 uncalibrated|BIT3:MMI Test Pass|OK",
                                    &error),
              0)
        << error;
    ASSERT_TRUE(h.start());
    CaliReport r(h);
    ASSERT_TRUE(r.open());

    // An item without a mark keeps the colour of the one before; "MMI Test" is never shown.
    const std::vector<RowText> gsm = {{2, "GSM850 cali Pass", GREEN},
                                      {3, "EGSM900 cali Not Pass", RED},
                                      {4, "DCS1800 uncali", RED}};
    ASSERT_TRUE(r.page(gsm));
    ASSERT_TRUE(r.next_by_key());
    ASSERT_TRUE(r.page(wcdma_default()));
    // Without LTE the third section is an empty page.
    ASSERT_TRUE(r.next_by_touch());
    ASSERT_TRUE(r.page({}));
    ASSERT_TRUE(r.next_by_key());
    ASSERT_TRUE(r.page(gsm));
    // Volume up ends the report like "返回" does.
    ASSERT_TRUE(r.press("VOLUMEUP"));
    EXPECT_TRUE(r.wait_title("- 手机信息"));
}

TEST(CaliReport, LongSectionPagesThenNextSection) {
    Handset h;
    std::string answer;
    for (int i = 0; i < 31; i++)
        answer += "BIT" + std::to_string(i) + ":GSM item " + std::to_string(i) + " Pass|";
    answer += "BIT31:MMI Test|OK";
    std::string error;
    ASSERT_EQ(vhs::modem::set_reply(h.dir(), -1, "AT+SGMR=1,0,3,0", answer, &error), 0) << error;
    ASSERT_TRUE(h.start());
    CaliReport r(h);
    ASSERT_TRUE(r.open());

    // 720 x 1280: text rows 2 to 30 fit above the squares.
    std::vector<RowText> first, second;
    for (int i = 0; i < 29; i++)
        first.push_back({2 + i, "GSM item " + std::to_string(i) + " Pass", GREEN});
    second = {{2, "GSM item 29 Pass", GREEN}, {3, "GSM item 30 Pass", GREEN}};
    ASSERT_TRUE(r.page(first));
    ASSERT_TRUE(r.next_by_touch());
    ASSERT_TRUE(r.page(second));
    ASSERT_TRUE(r.next_by_key());
    ASSERT_TRUE(r.page(wcdma_default()));
    ASSERT_TRUE(r.back_by_touch());
    EXPECT_TRUE(r.wait_title("- 手机信息"));
}

TEST(CaliReport, LteSectionFollowsWcdma) {
    vhs::Profile p;
    p.options["lte"] = "1";
    Handset h(p);
    ASSERT_TRUE(h.start());
    CaliReport r(h);
    ASSERT_TRUE(r.open());
    ASSERT_TRUE(r.page({{2, "GSM850 cali Pass", GREEN},
                        {3, "EGSM900 cali Pass", GREEN},
                        {4, "DCS1800 cali Pass", GREEN},
                        {5, "PCS1900 cali Pass", GREEN}}));
    ASSERT_TRUE(r.next_by_key());
    ASSERT_TRUE(r.page(wcdma_default()));
    ASSERT_TRUE(r.next_by_key());
    ASSERT_TRUE(r.page({{2, "WCDMA BAND3 cali Pass", GREEN},
                        {3, "WCDMA BAND7 cali Pass", GREEN},
                        {4, "WCDMA BAND20 cali Pass", GREEN}}));
    ASSERT_TRUE(r.press("POWER"));
    EXPECT_TRUE(r.wait_title("- 手机信息"));
}

// Sections holding nothing but "MMI Test" items are passed over; when every section is
// like that the report shows its empty page instead of passing over them for ever.
TEST(CaliReport, OnlyMmiItemsEverywhereStillShowsAPage) {
    vhs::Profile p;
    p.options["lte"] = "1";
    Handset h(p);
    for (const char *cmd : {"AT+SGMR=1,0,3,0", "AT+SGMR=1,0,3,1", "AT+SGMR=1,0,3,3"}) {
        std::string error;
        ASSERT_EQ(vhs::modem::set_reply(h.dir(), -1, cmd, "BIT0:MMI Test|OK", &error), 0) << error;
    }
    ASSERT_TRUE(h.start());
    CaliReport r(h);
    ASSERT_TRUE(r.open());
    ASSERT_TRUE(r.page({}));
    ASSERT_TRUE(r.next_by_key());
    ASSERT_TRUE(r.page({}));
    ASSERT_TRUE(r.back_by_touch());
    EXPECT_TRUE(r.wait_title("- 手机信息"));
}

}  // namespace
