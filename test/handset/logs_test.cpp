// The system log of this run and the previous one under data/local/factorytest_log.
#include <gtest/gtest.h>

#include <stdio.h>

#include <filesystem>
#include <regex>
#include <set>
#include <string>

#include "handset.h"
#include "screens.h"

namespace {

using handset::Handset;
using handset::wait_menu_of_boot;

constexpr const char *LOG = "data/local/factorytest_log/factorytest.log";
constexpr const char *LAST = "data/local/factorytest_log/last_factorytest.log";

// Program pid of boot n, from the supervisor's log.
int boot_pid(Handset &h, int boot) {
    const std::string needle = "boot " + std::to_string(boot) + " pid ";
    auto log = h.wait_file_contains("sim/supervisor.log", needle);
    if (!log)
        return -1;
    std::smatch m;
    std::regex re(needle + "([0-9]+)");
    return std::regex_search(*log, m, re) ? std::stoi(m[1]) : -1;
}

// The start line of a run in logcat's threadtime layout: "pid tid D FACTORY : main: ...".
std::string start_line(int pid) {
    char buf[128];
    snprintf(buf, sizeof buf, "%5d %5d D FACTORY : main: ==== factory test start ====", pid, pid);
    return buf;
}

std::set<std::string> log_dir(const Handset &h) {
    std::set<std::string> names;
    for (const auto &e :
         std::filesystem::directory_iterator(h.dir() / "data/local/factorytest_log"))
        names.insert(e.path().filename().string());
    return names;
}

TEST(LogCapture, RotatesAcrossThreeBoots) {
    Handset h;
    ASSERT_TRUE(h.start());
    const int pid1 = boot_pid(h, 1);
    ASSERT_GT(pid1, 0);
    ASSERT_TRUE(h.wait_file_contains(LOG, start_line(pid1)));
    EXPECT_FALSE(h.file_exists(LAST));
    EXPECT_EQ(log_dir(h), (std::set<std::string>{"factorytest.log"}));

    int pids[4] = {0, pid1, 0, 0};
    for (int boot = 2; boot <= 3; boot++) {
        ASSERT_TRUE(wait_menu_of_boot(h, boot - 1));
        ASSERT_TRUE(h.wait_text(handset::ROOT_TITLE));
        ASSERT_TRUE(h.touch(handset::MENU_X, handset::menu_row_y(4)));  // "< 重启"
        pids[boot] = boot_pid(h, boot);
        ASSERT_GT(pids[boot], 0);
        // This run's log is the new file; the previous run's log is the last one, and
        // nothing of this run reaches it.
        ASSERT_TRUE(h.wait_file_contains(LOG, start_line(pids[boot])));
        const std::string last = h.read_file(LAST);
        EXPECT_NE(last.find(start_line(pids[boot - 1])), std::string::npos) << "boot " << boot;
        EXPECT_EQ(last.find(start_line(pids[boot])), std::string::npos) << "boot " << boot;
        EXPECT_EQ(log_dir(h), (std::set<std::string>{"factorytest.log", "last_factorytest.log"}));
    }
    // The first run's own log is gone: last_factorytest.log is the second run's.
    const std::string last = h.read_file(LAST);
    EXPECT_NE(last.find(start_line(pids[2])), std::string::npos);
}

}  // namespace
