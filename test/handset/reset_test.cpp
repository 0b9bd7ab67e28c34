// Reboot and factory reset from the root menu, as the supervisor and recovery see them.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "handset.h"

namespace {

using handset::Handset;

constexpr int MENU_X = 360;
int menu_row_y(int k) {
    return 80 * k + 40;
}

constexpr const char *ROOT_TITLE = " Velmora工厂测试模式";

// The framebuffer keeps the last boot's picture, so a new boot is known to be up when
// its part of the log buffer shows a menu.
bool wait_menu_of_boot(Handset &h, int boot) {
    return h
        .wait_file("dev/log/main",
                   [boot](const std::string &log) {
                       size_t at = 0;
                       for (int i = 0; i < boot; i++) {
                           at = log.find("==== factory test start ====", at);
                           if (at == std::string::npos)
                               return false;
                           at++;
                       }
                       return log.find("mmitest uishow", at) != std::string::npos;
                   })
        .has_value();
}

TEST(FactoryReset, WritesTheRecoveryCommandAndComesBackWiped) {
    Handset h;
    std::filesystem::create_directories(h.dir() / "cache/recovery");  // already there
    ASSERT_TRUE(h.start());
    ASSERT_TRUE(h.wait_text(ROOT_TITLE));
    h.write_file("data/marker", "user data");
    ASSERT_TRUE(h.file_exists("data/marker"));

    ASSERT_TRUE(h.touch(MENU_X, menu_row_y(5)));  // "< 恢复出厂设置"
    auto command = h.wait_file("cache/recovery/command");
    ASSERT_TRUE(command);
    EXPECT_EQ(*command, "--wipe_data\n--locale=zh_CN\n--reason=wipe_data_via_recovery\n");

    ASSERT_TRUE(h.wait_file_contains("sim/supervisor.log", "reboot recovery"));
    ASSERT_TRUE(h.wait_file_contains("sim/supervisor.log", "boot 2 pid"));
    ASSERT_TRUE(wait_menu_of_boot(h, 2));
    ASSERT_TRUE(h.wait_text(ROOT_TITLE));
    EXPECT_FALSE(h.file_exists("data/marker"));
    EXPECT_EQ(h.read_file("dev/log/main").find("mkdir /cache/recovery/ failed"), std::string::npos);
}

TEST(FactoryReset, UnwritableCommandFileKeepsTheRootMenu) {
    Handset h;
    h.write_file("cache/recovery", "not a directory");
    ASSERT_TRUE(h.start());
    ASSERT_TRUE(h.wait_text(ROOT_TITLE));

    ASSERT_TRUE(h.touch(MENU_X, menu_row_y(5)));
    ASSERT_TRUE(h.wait_file_contains("dev/log/main", "open /cache/recovery/command failed"));
    ASSERT_TRUE(h.wait_file_contains("dev/log/main", "mmitest chosen_item = 4,text_tp_rows="));
    // The root menu again, with the reset entry still highlighted.
    EXPECT_TRUE(h.wait_text(ROOT_TITLE));
    EXPECT_TRUE(h.wait_highlight(5));
    EXPECT_EQ(h.read_file("sim/supervisor.log").find("reboot"), std::string::npos);
}

TEST(Reboot, NormalRebootKeepsData) {
    Handset h;
    ASSERT_TRUE(h.start());
    ASSERT_TRUE(h.wait_text(ROOT_TITLE));
    h.write_file("data/marker", "user data");

    ASSERT_TRUE(h.touch(MENU_X, menu_row_y(4)));  // "< 重启"
    ASSERT_TRUE(h.wait_file_contains("sim/supervisor.log", "reboot normal"));
    ASSERT_TRUE(h.wait_file_contains("sim/supervisor.log", "boot 2 pid"));
    ASSERT_TRUE(wait_menu_of_boot(h, 2));
    ASSERT_TRUE(h.wait_text(ROOT_TITLE));
    EXPECT_EQ(h.read_file("data/marker"), "user data");
    EXPECT_FALSE(h.file_exists("cache/recovery/command"));
}

}  // namespace
