// Reboot and factory reset from the root menu, as the supervisor and recovery see them.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "handset.h"
#include "screens.h"

namespace {

using handset::Handset;
using handset::menu_row_y;
using handset::MENU_X;
using handset::ROOT_TITLE;
using handset::wait_menu_of_boot;

TEST(FactoryReset, WritesTheRecoveryCommandAndComesBackWiped) {
    Handset h;
    // Made before start, so the reset meets an existing directory; the last check then confirms
    // that this logged no mkdir failure.
    std::filesystem::create_directories(h.dir() / "cache/recovery");  // already there
    ASSERT_TRUE(h.start());
    ASSERT_TRUE(h.wait_text(ROOT_TITLE));
    // The marker stands for user data: it must exist before the reset so that its absence after
    // boot 2 shows the wipe.
    h.write_file("data/marker", "user data");
    ASSERT_TRUE(h.file_exists("data/marker"));

    ASSERT_TRUE(h.touch(MENU_X, menu_row_y(5)));  // "< 恢复出厂设置"
    auto command = h.wait_file("cache/recovery/command");
    ASSERT_TRUE(command);
    EXPECT_EQ(*command, "--wipe_data\n--locale=zh_CN\n--reason=wipe_data_via_recovery\n");

    ASSERT_TRUE(h.wait_file_contains("sim/supervisor.log", "reboot recovery"));
    // Boot 2 is awaited before the title is looked for, since the first boot's root menu carries
    // the same title and could satisfy the wait too early.
    ASSERT_TRUE(h.wait_file_contains("sim/supervisor.log", "boot 2 pid"));
    ASSERT_TRUE(wait_menu_of_boot(h, 2));
    ASSERT_TRUE(h.wait_text(ROOT_TITLE));
    EXPECT_FALSE(h.file_exists("data/marker"));
    EXPECT_EQ(h.read_file("dev/log/main").find("mkdir /cache/recovery/ failed"), std::string::npos);
}

TEST(FactoryReset, UnwritableCommandFileKeepsTheRootMenu) {
    Handset h;
    // A plain file takes the place of the directory, so no command file can be opened beneath it.
    h.write_file("cache/recovery", "not a directory");
    ASSERT_TRUE(h.start());
    ASSERT_TRUE(h.wait_text(ROOT_TITLE));

    ASSERT_TRUE(h.touch(MENU_X, menu_row_y(5)));
    ASSERT_TRUE(h.wait_file_contains("dev/log/main", "open /cache/recovery/command failed"));
    // The logged item counts from 0, so touched row 5 appears as 4. Waiting for this line first
    // keeps the screen checks below from being met by the menu as it stood before the touch.
    ASSERT_TRUE(h.wait_file_contains("dev/log/main", "mmitest chosen_item = 4,text_tp_rows="));
    // The root menu again, with the reset entry still highlighted.
    EXPECT_TRUE(h.wait_text(ROOT_TITLE));
    EXPECT_TRUE(h.wait_highlight(5));
    // Checked last, once the failed reset has been logged and the menu is back.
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
    // A normal reboot must leave no recovery command behind, or it could be taken for a reset.
    EXPECT_FALSE(h.file_exists("cache/recovery/command"));
}

}  // namespace
