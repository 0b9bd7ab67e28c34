// Audio tests on a handset: what the audio service's control pipe received for the
// receiver test, and the loop commands the modem received for the loopback tests, before
// and after the operator's verdict.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "handset.h"
#include "screens.h"

namespace {

using handset::Handset;
using handset::prompts;
using handset::text_row_y;
using handset::WHITE;
using namespace std::chrono_literals;

// From the root menu through the single-test menu up to the verdict prompt of entry.
bool run_to_prompt(Handset &h, const char *entry, const char *text) {
    if (!h.start() || !h.wait_text(handset::ROOT_TITLE) || !h.key("VOLUMEUP"))
        return false;
    if (!h.wait_text(" 手机测试项 ") || !h.wait_text(entry))
        return false;
    const int before = prompts(h);
    if (!h.key("VOLUMEUP"))
        return false;
    auto line = h.wait_text_color(text, WHITE);
    if (!line)
        return false;
    EXPECT_EQ(line->y, text_row_y(2));
    return handset::wait_until([&] { return prompts(h) > before; });
}

// Verdict byte of case id in the result file, read once the test has returned to the
// menu (which writes the block before it shows itself again).
int stored_verdict(Handset &h, int id, int expected) {
    EXPECT_TRUE(h.wait_text(" 手机测试项 "));
    auto block = h.wait_file("productinfo/PCBAtest.txt", [&](const std::string &b) {
        return b.size() == 256 && b[4 * id + 3] == expected;
    });
    return block ? (*block)[4 * id + 3] : -1;
}

// ---- receiver ------------------------------------------------------------------------

const std::string kStart =
    "out_devices_test=1;test_stream_route=1;samplerate=44100;channels=2;"
    "filepath=/system/media/engtest_sample.pcm;";
const std::string kStop = "out_devices_test=0";

TEST(ReceiverTest, PlaysUntilTheVerdictThenStops) {
    Handset h(handset::only_cases({12}));
    ASSERT_TRUE(run_to_prompt(h, "听筒", "听筒中正在播放..."));
    EXPECT_TRUE(h.wait_file("sim/audio/commands.log", [&](const std::string &s) {
        return s == kStart + "\n";
    })) << "exactly the start command, and no stop before the verdict";
    ASSERT_TRUE(h.key("VOLUMEDOWN"));
    EXPECT_TRUE(h.wait_file("sim/audio/commands.log", [&](const std::string &s) {
        return s == kStart + "\n" + kStop + "\n";
    }));
    EXPECT_EQ(stored_verdict(h, 12, 1), 1);
}

TEST(ReceiverTest, WithoutAudioServiceTheVerdictIsStillAsked) {
    Handset h(handset::only_cases({12}));
    h.write_file("sim/audio/off", "");
    ASSERT_TRUE(run_to_prompt(h, "听筒", "听筒中正在播放..."));
    ASSERT_TRUE(h.key("POWER"));
    EXPECT_EQ(stored_verdict(h, 12, 2), 2);
    EXPECT_EQ(h.read_file("sim/audio/commands.log"), "");
    EXPECT_TRUE(h.wait_file_contains("dev/log/main", "SendAudioTestCmd: open"));
}

// ---- microphone loopbacks ------------------------------------------------------------

// The loop commands channel 0 (stty_w1) received, in order.
std::vector<std::string> loop_commands(const Handset &h) {
    std::istringstream log(h.read_file("sim/modem/commands.log"));
    std::vector<std::string> out;
    for (std::string line; std::getline(log, line);)
        if (line.rfind("stty_w1\tAT+SPVLOOP", 0) == 0)
            out.push_back(line.substr(8));
    return out;
}

struct LoopCase {
    const char *name;
    int id;
    const char *entry;
    const char *text;
    const char *key;
    std::vector<std::string> before;  // sent before the verdict
    std::string after;                // sent after it
    int stored;
};

void PrintTo(const LoopCase &c, std::ostream *os) {
    *os << c.name;
}

class LoopbackTest : public ::testing::TestWithParam<LoopCase> {};

TEST_P(LoopbackTest, SwitchesTheLoopOnAndOffAroundTheVerdict) {
    const LoopCase &c = GetParam();
    Handset h(handset::only_cases({c.id}));
    ASSERT_TRUE(run_to_prompt(h, c.entry, c.text));
    EXPECT_EQ(loop_commands(h), c.before);
    ASSERT_TRUE(h.key(c.key));
    std::vector<std::string> all = c.before;
    all.push_back(c.after);
    EXPECT_TRUE(handset::wait_until([&] { return loop_commands(h) == all; }))
        << ::testing::PrintToString(loop_commands(h));
    EXPECT_EQ(stored_verdict(h, c.id, c.stored), c.stored);
}

INSTANTIATE_TEST_SUITE_P(
    Paths, LoopbackTest,
    ::testing::Values(
        LoopCase{"MainPass",
                 9,
                 "回环主路测试",
                 "麦克风与扬声器回路测试中...",
                 "VOLUMEDOWN",
                 {"AT+SPVLOOP=0,0,0,0,0,0", "AT+SPVLOOP=1,1,8,2,3,0", "AT+SPVLOOP=4,,,,,,2,1"},
                 "AT+SPVLOOP=0,1,8,2,3,0",
                 1},
        // The back key still switches the loop off; the verdict stays untested.
        LoopCase{"MainBack",
                 9,
                 "回环主路测试",
                 "麦克风与扬声器回路测试中...",
                 "BACK",
                 {"AT+SPVLOOP=0,0,0,0,0,0", "AT+SPVLOOP=1,1,8,2,3,0", "AT+SPVLOOP=4,,,,,,2,1"},
                 "AT+SPVLOOP=0,1,8,2,3,0",
                 0},
        LoopCase{"AuxFail",
                 10,
                 "回环辅路测试",
                 "麦克风与SPK回路测试中...",
                 "POWER",
                 {"AT+SPVLOOP=0,0,0,0,0,0", "AT+SPVLOOP=1,3,8,2,3,0", "AT+SPVLOOP=4,,,,,,2,2"},
                 "AT+SPVLOOP=0,3,8,2,3,0",
                 2}),
    [](const auto &info) { return std::string(info.param.name); });

}  // namespace
