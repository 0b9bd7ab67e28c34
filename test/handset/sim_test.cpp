// The SIM test on a handset: the lines the worker draws per SIM, the overall line, the
// verdict stored in the result file and the queries the modem received.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <string.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <functional>
#include <string>
#include <vector>

#include "handset.h"
#include "screens.h"
#include "modem/scenario.h"

namespace {

using handset::GREEN;
using handset::Handset;
using handset::RED;
using handset::text_row_y;
using handset::WHITE;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr int SIM_VERDICT = 15 * 4 + 3;  // verdict byte of the SIM record

struct RowText {
    int row;
    const char *text;
    vhs::Rgb rgb;
};

// Whether every expected line stands on its row, at column 0, in its colour.
bool shows(const vhs::Screen &s, const std::vector<RowText> &want) {
    for (const RowText &w : want) {
        bool found = false;
        for (const vhs::TextLine &l : s.lines)
            found |= l.y == text_row_y(w.row) && l.x == 0 && l.text == w.text && l.rgb == w.rgb;
        if (!found)
            return false;
    }
    return true;
}

// New text appended to a log file since the last look; cheap to poll.
class LogTail {
  public:
    explicit LogTail(fs::path path) : path_(std::move(path)) {}
    bool contains(const std::string &text) {
        std::ifstream in(path_, std::ios::binary);
        in.seekg((std::streamoff)offset_);
        std::string fresh((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        offset_ += fresh.size();
        // Keep a little of the old text, so a line split across two looks is still found.
        window_ = window_.substr(window_.size() > 256 ? window_.size() - 256 : 0) + fresh;
        found_ = found_ || window_.find(text) != std::string::npos;
        return found_;
    }

  private:
    fs::path path_;
    size_t offset_ = 0;
    std::string window_;
    bool found_ = false;
};

// Every distinct page presented until done() holds. The SIM result is up for about a
// second before the menu returns, and recognising text (or even converting pixels) is slow
// under a sanitizer on a loaded machine: the raw bytes of the page at the current pan are
// kept instead and read afterwards. 32 bits per pixel, the default board.
std::vector<vhs::Page> capture_pages(const Handset &h, const std::function<bool()> &done) {
    const int w = h.profile().width, ht = h.profile().height;
    const size_t size = (size_t)w * ht * 4;
    EXPECT_EQ(h.read_file("sys/class/graphics/fb0/bits_per_pixel").substr(0, 2), "32");
    std::vector<std::vector<uint8_t>> raws;
    std::vector<uint8_t> raw(size);
    const int fd = open((h.dir() / "dev/graphics/fb0").c_str(), O_RDONLY | O_CLOEXEC);
    EXPECT_GE(fd, 0);
    const auto end = std::chrono::steady_clock::now() + 60s;
    for (bool last = false; fd >= 0 && !last;) {
        last = done() || std::chrono::steady_clock::now() > end;
        int xoff = 0, yoff = 0;
        if (sscanf(h.read_file("sys/class/graphics/fb0/pan").c_str(), "%d,%d", &xoff, &yoff) != 2)
            yoff = 0;
        const off_t at = (off_t)((yoff / ht) & 1) * (off_t)size;
        if (pread(fd, raw.data(), size, at) != (ssize_t)size)
            continue;
        if (raws.empty() || memcmp(raws.back().data(), raw.data(), size) != 0)
            raws.push_back(raw);
    }
    if (fd >= 0)
        close(fd);
    std::vector<vhs::Page> pages;
    for (const auto &r : raws) {
        vhs::Page page;
        page.width = w;
        page.height = ht;
        page.pixels.resize((size_t)w * ht);
        for (size_t i = 0; i < page.pixels.size(); i++)
            page.pixels[i] = {r[4 * i], r[4 * i + 1], r[4 * i + 2]};
        pages.push_back(std::move(page));
    }
    return pages;
}

// Whether one of the pages showed want; otherwise a failure listing what they showed.
bool any_page_shows(const std::vector<vhs::Page> &pages, const std::vector<RowText> &want) {
    std::string seen;
    for (const auto &page : pages) {
        const vhs::Screen s = vhs::read_screen(page);
        if (shows(s, want))
            return true;
        seen += vhs::format_screen(s) + "\n";
    }
    ADD_FAILURE() << "no page showed the expected lines; pages seen:\n" << seen;
    return false;
}

// The menu logs the time the SIM test took once the test has returned.
const char *kSimReturned = "<- SIM卡> consume time";

struct SimCase {
    const char *name;
    const char *modem_count;     // "" keeps the default of two channels
    int refuse_channel;          // channel answering "AT+EUICC?" with ERROR, -1 for none
    std::vector<RowText> lines;  // besides "检测SIM卡中..." and "检测结果："
    int stored;
    std::vector<std::string> queried;  // channels asked "AT+EUICC?"
};

void PrintTo(const SimCase &c, std::ostream *os) {
    *os << c.name;
}

class SimTest : public ::testing::TestWithParam<SimCase> {};

TEST_P(SimTest, ShowsEachSimAndStoresTheOverallVerdict) {
    const SimCase &c = GetParam();
    vhs::Profile p = handset::only_cases({15});
    if (*c.modem_count)
        p.options["modem.count"] = c.modem_count;
    Handset h(p);
    if (c.refuse_channel >= 0) {
        std::string error;
        ASSERT_EQ(vhs::modem::set_reply(h.dir(), c.refuse_channel, "AT+EUICC?", "ERROR", &error), 0)
            << error;
    }
    ASSERT_TRUE(h.start());
    ASSERT_TRUE(handset::open_test_menu(h));
    ASSERT_TRUE(h.wait_text("SIM卡"));
    ASSERT_TRUE(h.key("VOLUMEUP"));

    std::vector<RowText> want = c.lines;
    want.push_back({2, "检测SIM卡中...", WHITE});
    want.push_back({4, "检测结果：", WHITE});
    LogTail tail(h.dir() / "dev/log/main");
    const auto pages = capture_pages(h, [&] { return tail.contains(kSimReturned); });
    EXPECT_TRUE(tail.contains(kSimReturned));
    EXPECT_TRUE(any_page_shows(pages, want));

    // The worker's key ended the test; the menu then wrote the block.
    auto block = h.wait_file("productinfo/PCBAtest.txt", [&](const std::string &b) {
        return b.size() == 256 && b[SIM_VERDICT] == c.stored;
    });
    EXPECT_TRUE(block);
    EXPECT_TRUE(h.wait_text(" 手机测试项"));

    const std::string log = h.read_file("sim/modem/commands.log");
    for (const char *ch : {"stty_w1", "stty_w4"}) {
        const bool asked = log.find(std::string(ch) + "\tAT+EUICC?\n") != std::string::npos;
        const bool expected = std::find(c.queried.begin(), c.queried.end(), ch) != c.queried.end();
        EXPECT_EQ(asked, expected) << ch << " in\n" << log;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Modems, SimTest,
    ::testing::Values(SimCase{"TwoSimsPass",
                              "",
                              -1,
                              {{6, "检测SIM卡1", WHITE},
                               {7, "成功", GREEN},
                               {9, "检测SIM卡2", WHITE},
                               {10, "成功", GREEN},
                               {12, "测试成功!", GREEN}},
                              1,
                              {"stty_w1", "stty_w4"}},
                      SimCase{"SecondSimAnswersError",
                              "",
                              4,
                              {{6, "检测SIM卡1", WHITE},
                               {7, "成功", GREEN},
                               {9, "检测SIM卡2", WHITE},
                               {10, "失败", RED},
                               {12, "测试失败!", RED}},
                              2,
                              {"stty_w1", "stty_w4"}},
                      SimCase{
                          "OneChannel",
                          "1",
                          -1,
                          {{6, "检测SIM卡1", WHITE}, {7, "成功", GREEN}, {9, "测试成功!", GREEN}},
                          1,
                          {"stty_w1"}},
                      // Nothing to check is no proof of a SIM: the test fails.
                      SimCase{"NoModemChannels", "0", -1, {{6, "测试失败!", RED}}, 2, {}}),
    [](const auto &info) { return std::string(info.param.name); });

// LTE modem whose bring-up never completes: the test is refused and stores nothing.
TEST(SimTestLte, RefusedWhileBringUpIsIncomplete) {
    vhs::Profile p = handset::only_cases({15});
    p.options["lte"] = "1";
    Handset h(p);
    std::string error;
    ASSERT_EQ(vhs::modem::set_reply(h.dir(), 1, "AT+CGMR", "ERROR", &error), 0) << error;
    ASSERT_TRUE(h.start());
    ASSERT_TRUE(h.wait_file_contains("sim/modem/commands.log", "stty_lte1\tAT+CGMR"));
    ASSERT_TRUE(handset::open_test_menu(h));
    ASSERT_TRUE(h.key("VOLUMEUP"));

    LogTail tail(h.dir() / "dev/log/main");
    const auto pages = capture_pages(h, [&] { return tail.contains(kSimReturned); });
    EXPECT_TRUE(tail.contains(kSimReturned));
    EXPECT_TRUE(any_page_shows(pages, {{2, "后台正在打开SIM卡,请稍候测试", WHITE}}));
    EXPECT_TRUE(h.wait_text(" 手机测试项"));
    auto block = h.wait_file("productinfo/PCBAtest.txt");
    ASSERT_TRUE(block);
    ASSERT_EQ(block->size(), 256u);
    EXPECT_EQ((*block)[SIM_VERDICT], 0);
    EXPECT_EQ(h.read_file("sim/modem/commands.log").find("AT+EUICC?"), std::string::npos);
}

// The operator leaves while SIM 1 is still being asked: nothing is stored and the worker
// stops before it asks SIM 2.
TEST(SimTestBack, LeavingDuringTheCheckStoresNothing) {
    vhs::Profile p = handset::only_cases({15});
    Handset h(p);
    std::string error;
    ASSERT_EQ(vhs::modem::set_reply(h.dir(), 1, "AT+EUICC?", "{delay 3000}|+EUICC: 0|OK", &error),
              0)
        << error;
    ASSERT_TRUE(h.start());
    ASSERT_TRUE(handset::open_test_menu(h));
    ASSERT_TRUE(h.key("VOLUMEUP"));
    LogTail tail(h.dir() / "dev/log/main");
    ASSERT_TRUE(handset::wait_until([&] { return tail.contains("mmitest waite key"); }, 30s));
    ASSERT_TRUE(h.wait_file_contains("sim/modem/commands.log", "stty_w1\tAT+EUICC?"));
    ASSERT_TRUE(h.key("BACK"));

    ASSERT_TRUE(handset::wait_until([&] { return tail.contains(kSimReturned); }, 30s));
    EXPECT_TRUE(h.wait_text(" 手机测试项"));
    const std::string block = h.read_file("productinfo/PCBAtest.txt");
    ASSERT_EQ(block.size(), 256u);
    EXPECT_EQ(block[SIM_VERDICT], 0);
    EXPECT_EQ(h.read_file("sim/modem/commands.log").find("stty_w4\tAT+EUICC?"), std::string::npos);
}

}  // namespace
