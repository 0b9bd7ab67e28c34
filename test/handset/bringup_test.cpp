// Modem bring-up and the modem readiness at start, seen from the modem: the exact command
// sequence each configuration sends, and the wait for "Modem Alive" that a boot with the
// modem held off imposes before anything talks to the modem.
#include <gtest/gtest.h>

#include <future>
#include <string>
#include <vector>

#include "handset.h"
#include "modem/scenario.h"

namespace {

using handset::Handset;
using namespace std::chrono_literals;

const char *const LOG = "dev/log/main";
const char *const COMMANDS = "sim/modem/commands.log";

std::string lines(const std::vector<std::string> &v) {
    std::string s;
    for (const auto &l : v)
        s += l + "\n";
    return s;
}

struct BringupCase {
    const char *name;
    bool lte;
    const char *count;
    const char *failing;  // command answered with ERROR ("" for none)
    std::vector<std::string> sequence;
    const char *last_log;  // bring-up's last log line
};

void PrintTo(const BringupCase &c, std::ostream *os) {
    *os << c.name;
}

class BringupTest : public ::testing::TestWithParam<BringupCase> {};

TEST_P(BringupTest, SendsTheExactSequence) {
    const BringupCase &c = GetParam();
    vhs::Profile p;
    p.options["modem.count"] = c.count;
    if (c.lte)
        p.options["lte"] = "1";
    Handset h(p);
    std::string error;
    if (*c.failing) {
        ASSERT_EQ(vhs::modem::set_reply(h.dir(), -1, c.failing, "ERROR", &error), 0) << error;
    }
    ASSERT_TRUE(h.start());
    ASSERT_TRUE(h.wait_file_contains(LOG, c.last_log));
    // Bring-up is over once it logged its end; nothing else talks to the modem here.
    EXPECT_EQ(h.read_file(COMMANDS), lines(c.sequence));
}

const std::vector<std::string> W_TWO = {"stty_w1\tAT",
                                        "stty_w1\tAT+SMMSWAP=0",
                                        "stty_w1\tAT+CGMR",
                                        "stty_w1\tAT+SGMR=1,0,3,0",
                                        "stty_w1\tAT+SGMR=1,0,3,1",
                                        "stty_w1\tAT+CGSN",
                                        "stty_w4\tAT+CGSN",
                                        "stty_w1\tAT+SFUN=2",
                                        "stty_w4\tAT+SFUN=2"};

INSTANTIATE_TEST_SUITE_P(
    Configurations, BringupTest,
    ::testing::Values(
        BringupCase{"TwoChannels", false, "2", "", W_TWO, "mmitest modem ready"},
        BringupCase{"OneChannel",
                    false,
                    "1",
                    "",
                    {"stty_w1\tAT", "stty_w1\tAT+CGMR", "stty_w1\tAT+SGMR=1,0,3,0",
                     "stty_w1\tAT+SGMR=1,0,3,1", "stty_w1\tAT+CGSN", "stty_w1\tAT+SFUN=2"},
                    "mmitest modem ready"},
        BringupCase{"LteTwoChannels",
                    true,
                    "2",
                    "",
                    {"stty_lte1\tAT", "stty_lte1\tAT+SMMSWAP=0", "stty_lte1\tAT+CGMR",
                     "stty_lte1\tAT+SGMR=1,0,3,0", "stty_lte1\tAT+SGMR=1,0,3,1",
                     "stty_lte1\tAT+SGMR=1,0,3,3", "stty_lte1\tAT+CGSN", "stty_lte4\tAT+CGSN"},
                    "mmitest modem ready"},
        BringupCase{
            "LteOneChannel",
            true,
            "1",
            "",
            {"stty_lte1\tAT", "stty_lte1\tAT+CGMR", "stty_lte1\tAT+SGMR=1,0,3,0",
             "stty_lte1\tAT+SGMR=1,0,3,1", "stty_lte1\tAT+SGMR=1,0,3,3", "stty_lte1\tAT+CGSN"},
            "mmitest modem ready"},
        // A failed query ends bring-up: no IMEI query, no SIM power-up.
        BringupCase{"StopsAtFirstError",
                    false,
                    "2",
                    "AT+SGMR=1,0,3,1",
                    {"stty_w1\tAT", "stty_w1\tAT+SMMSWAP=0", "stty_w1\tAT+CGMR",
                     "stty_w1\tAT+SGMR=1,0,3,0", "stty_w1\tAT+SGMR=1,0,3,1"},
                    "mmitest modem bring-up stopped"},
        // Only one and two channels are served.
        BringupCase{"ThreeChannelsUnserved", false, "3", "", {}, "ro.modem.w.count = 3"},
        BringupCase{"CountUnset", false, "unset", "", {}, "ro.modem.w.count = 0"}),
    [](const auto &info) { return std::string(info.param.name); });

// The node of channel 0 appears two seconds after start: bring-up waits for it.
TEST(BringupLateChannel, WaitsForTheNodeThenProceeds) {
    Handset h;
    std::string error;
    ASSERT_EQ(vhs::modem::set_setting(h.dir(), "late 1", "late 1 2000", &error), 0) << error;
    ASSERT_TRUE(h.start());
    ASSERT_TRUE(h.wait_file_contains(LOG, "open /dev/stty_w1 = -1"));
    ASSERT_TRUE(h.wait_file_contains(LOG, "mmitest modem ready"));
    EXPECT_EQ(h.read_file(COMMANDS), lines(W_TWO));
}

// The boot command line decides whether start-up waits for the modem control service. With
// "alive off" the service never says "Modem Alive" by itself, so a handset that waits shows
// no first frame.
struct CmdlineCase {
    const char *name;
    const char *cmdline;
};

void PrintTo(const CmdlineCase &c, std::ostream *os) {
    *os << c.cmdline;
}

class NoWaitTest : public ::testing::TestWithParam<CmdlineCase> {};

TEST_P(NoWaitTest, StartsWithoutAskingTheControlService) {
    vhs::Profile p;
    p.options["cmdline"] = GetParam().cmdline;
    Handset h(p);
    ASSERT_EQ(vhs::modem::set_setting(h.dir(), "alive", "alive off"), 0);
    ASSERT_TRUE(h.start());
    ASSERT_TRUE(h.wait_file_contains(LOG, "mmitest modem ready"));
    EXPECT_EQ(h.read_file("sim/modem/control.log").find("accept"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    Cmdlines, NoWaitTest,
    ::testing::Values(CmdlineCase{"OtherValue", "console=ttyS1 modem=shutdownx quiet"},
                      CmdlineCase{"Normal", "console=ttyS1 modem=normal"},
                      CmdlineCase{"NoModemParameter", "console=ttyS1 androidboot.mode=factory"}),
    [](const auto &info) { return std::string(info.param.name); });

class WaitTest : public ::testing::TestWithParam<CmdlineCase> {};

// The service first says something else and drops the connection; the program connects
// again and goes on only after "Modem Alive" on the second connection.
TEST_P(WaitTest, WaitsForModemAliveAcrossAReconnect) {
    vhs::Profile p;
    p.options["cmdline"] = GetParam().cmdline;
    Handset h(p);
    ASSERT_EQ(vhs::modem::set_setting(h.dir(), "alive", "alive off"), 0);
    // start() returns at the first frame, which comes only after the wait.
    auto started = std::async(std::launch::async, [&] { return h.start(); });
    struct StopAnyway {
        const Handset &h;
        ~StopAnyway() { vhs::stop(h.dir()); }
    } stop_anyway{h};

    ASSERT_TRUE(h.wait_file_contains("sim/modem/control.log", "accept 1"));
    ASSERT_TRUE(h.wait_file_contains(LOG, "Monioring modem state on socket control_modem"));
    std::string error;
    ASSERT_EQ(vhs::modem::request(h.dir(), "control send Modem Booting", &error), 0) << error;
    ASSERT_TRUE(h.wait_file_contains(LOG, "buf=Modem Booting"));
    ASSERT_EQ(vhs::modem::request(h.dir(), "control close", &error), 0) << error;
    ASSERT_TRUE(h.wait_file_contains("sim/modem/control.log", "accept 2"));

    // Still waiting: the modem has heard nothing and no frame is shown.
    EXPECT_EQ(h.read_file(COMMANDS), "");
    EXPECT_FALSE(h.file_exists("sys/class/graphics/fb0/pan"));

    ASSERT_EQ(vhs::modem::request(h.dir(), "control send Modem Alive", &error), 0) << error;
    EXPECT_TRUE(started.get());
    ASSERT_TRUE(h.wait_file_contains(LOG, "mmitest modem ready"));
    EXPECT_EQ(h.read_file(COMMANDS), lines(W_TWO));
    // The simulator logs the close when it sees it, which can be after the program is ready.
    const auto control = h.wait_file("sim/modem/control.log", [](const std::string &c) {
        return c.find("send Modem Alive\nclient closed") != std::string::npos;
    });
    EXPECT_TRUE(control) << h.read_file("sim/modem/control.log");
}

INSTANTIATE_TEST_SUITE_P(
    Cmdlines, WaitTest,
    ::testing::Values(CmdlineCase{"ShutdownBeforeNextParameter",
                                  "console=ttyS1 modem=shutdown androidboot.mode=factory"},
                      CmdlineCase{"ShutdownLast", "console=ttyS1 modem=shutdown"}),
    [](const auto &info) { return std::string(info.param.name); });

}  // namespace
