// What vhs::init lays down, read the way the program reads it: the board file through the
// program's own parser, properties through its property_get, the framebuffer files by
// their sizes and texts.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "core/config.h"
#include "platform/paths.h"
#include "platform/props.h"
#include "support/temp_dir.h"
#include "vhs.h"

namespace {

namespace fs = std::filesystem;

// Builds a handset directory with vhs::init and checks its files, both directly and through the
// program's own parser and property reader. A test calls make with a profile, which fills a fresh
// temporary directory kept in dir_, and then uses parse_board, prop or file to look at the result.
// parse_board fills the program's global tables, and prop changes the working directory of the
// process, so both touch state that outlives a single call. TearDown passes the saved working
// directory and the last dir_ to the cleanup helper.
class VhsInit : public ::testing::Test {
  protected:
    // Every call makes a new directory and overwrites dir_, so a test that calls it in a loop has
    // to remove the old one itself. A failed mkdtemp also gives -1, but leaves error untouched.
    int make(const vhs::Profile &p, std::string *error = nullptr) {
        // mkdtemp writes the final name over the X characters, so this has to be a writable array
        // and not a pointer to a literal.
        char tmpl[] = "/tmp/vhs-init-XXXXXX";
        if (mkdtemp(tmpl) == nullptr)
            return -1;
        dir_ = tmpl;
        return vhs::init(dir_, p, error);
    }
    void TearDown() override { unitsupport::leave_and_remove(old_cwd_, dir_); }
    // The program's parser on the board file, tables reset first.
    int parse_board() {
        // The tables are globals of the program and keep their content between calls. Without the
        // reset, a key or device name from an earlier board file could satisfy a check on this
        // one.
        memset(case_enable_table, 0, sizeof case_enable_table);
        memset(key_info, 0, sizeof key_info);
        key_count = 0;
        TS_DEV_NAME[0] = ACC_DEV_NAME[0] = PXY_DEV_NAME[0] = LUX_DEV_NAME[0] = '\0';
        FILE *f = fopen((dir_ / "productinfo/PCBA.conf").c_str(), "r");
        // Sets a missing board file apart from a parse result of 0, which is what the tests ask
        // for.
        if (f == nullptr)
            return -2;
        int rc = parse_config_stream(f, "PCBA.conf");
        fclose(f);
        return rc;
    }
    std::string prop(const char *key) {
        // Saved on the first call only: by the second, the current directory is already the
        // handset, and the way back would be lost.
        if (old_cwd_.empty())
            old_cwd_ = fs::current_path();
        fs::current_path(dir_);
        plat_paths_init();
        char value[PROPERTY_VALUE_MAX];
        // The fallback text lets a missing property show up as such in a failed comparison, rather
        // than as an empty value.
        property_get(key, value, "<unset>");
        return value;
    }
    std::string file(const char *rel) { return vhs::read_file(dir_ / rel); }

    fs::path dir_, old_cwd_;
};

TEST_F(VhsInit, DefaultBoardFileEnablesEveryCaseWithItsKeysAndDevices) {
    ASSERT_EQ(make({}), 0);
    ASSERT_EQ(parse_board(), 0);
    // Every case id that carries a test is offered; the ids between them are not.
    const int tested[] = {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 12, 13, 14,
                          15, 16, 18, 21, 22, 23, 24, 25, 26, 35, 38, 44, 45};
    // Running over all ids up to 63 also catches cases switched on by mistake, such as 11 or 17,
    // which are not in the list.
    for (int id = 0; id < 64; id++) {
        const bool has_test =
            std::find(std::begin(tested), std::end(tested), id) != std::end(tested);
        EXPECT_EQ(case_enabled((unsigned)id), has_test ? 1 : 0) << "case " << id;
    }
    // Stops the test here if the count is wrong, before entries the parser did not fill are
    // compared.
    ASSERT_EQ(key_count, 3);
    EXPECT_STREQ(key_info[0].name, "Power");
    EXPECT_EQ(key_info[0].code, 116);
    EXPECT_STREQ(key_info[1].label, "音量下键");
    EXPECT_EQ(key_info[1].code, 114);
    EXPECT_EQ(key_info[2].code, 115);
    EXPECT_STREQ(TS_DEV_NAME, vhs::TOUCH_DEVICE_NAME);
    EXPECT_STREQ(ACC_DEV_NAME, vhs::ACC_DEVICE_NAME);
    EXPECT_STREQ(PXY_DEV_NAME, vhs::PXY_DEVICE_NAME);
    EXPECT_STREQ(LUX_DEV_NAME, vhs::LUX_DEVICE_NAME);
    // The touch screen named in the board file is the touch device of the handset.
    EXPECT_EQ(file("sys/class/input/event1/device/name"),
              std::string(vhs::TOUCH_DEVICE_NAME) + "\n");
}

TEST_F(VhsInit, ProfileSettingsReachTheBoardFile) {
    vhs::Profile p;
    // Each option replaces one default: a case value is passed on as given, including 2, and an
    // empty sensor value leaves that device name empty. The keys option replaces the whole list,
    // so two keys remain and not five. A key name can come without a label, as Mute does.
    p.options = {{"case.3", "0"},
                 {"case.44", "2"},
                 {"keys", "Back:158,Mute:113"},
                 {"sensor.Acc", ""},
                 {"sensor.Ts", "focaltech-ts"}};
    ASSERT_EQ(make(p), 0);
    ASSERT_EQ(parse_board(), 0);
    EXPECT_EQ(case_enabled(3), 0);
    EXPECT_EQ(case_enabled(44), 2);
    EXPECT_EQ(case_enabled(1), 1);
    ASSERT_EQ(key_count, 2);
    EXPECT_STREQ(key_info[0].label, "返回键");
    EXPECT_EQ(key_info[1].code, 113);
    EXPECT_STREQ(key_info[1].label, "");
    EXPECT_STREQ(ACC_DEV_NAME, "");
    EXPECT_STREQ(TS_DEV_NAME, "focaltech-ts");

    vhs::Profile none;
    none.options = {{"pcba.conf", "none"}, {"keys", ""}};
    // Runs init again on the same directory, where the first profile left a PCBA.conf, so the
    // check below shows that "none" also removes an existing file.
    ASSERT_EQ(vhs::init(dir_, none), 0);
    EXPECT_FALSE(fs::exists(dir_ / "productinfo/PCBA.conf"));
}

TEST_F(VhsInit, FramebufferFilesFollowTheProfile) {
    const struct {
        int w, h, bpp;
        const char *virtual_size;
    } cases[] = {{720, 1280, 32, "720,2560\n"}, {480, 854, 16, "480,1708\n"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.virtual_size);
        vhs::Profile p;
        p.width = c.w;
        p.height = c.h;
        p.bpp = c.bpp;
        ASSERT_EQ(make(p), 0);
        // The file holds two pages: 720 x 1280 at 32 bits takes 2 * 3686400 = 7372800 bytes, and
        // 480 x 854 at 16 bits takes 1639680. The virtual height is doubled for the same reason.
        EXPECT_EQ(fs::file_size(dir_ / "dev/graphics/fb0"), (uintmax_t)2 * c.w * c.h * c.bpp / 8);
        EXPECT_EQ(file("sys/class/graphics/fb0/virtual_size"), c.virtual_size);
        EXPECT_EQ(file("sys/class/graphics/fb0/bits_per_pixel"), std::to_string(c.bpp) + "\n");
        EXPECT_EQ(file("sys/class/graphics/fb0/pan"), "0,0\n");
        struct stat st;
        ASSERT_EQ(stat((dir_ / "dev/input/event0").c_str(), &st), 0);
        EXPECT_TRUE(S_ISFIFO(st.st_mode));
        for (const char *led : {"red", "green", "blue"})
            EXPECT_EQ(file(("sys/class/leds/" + std::string(led) + "/brightness").c_str()), "0");
        // read_symlink returns the stored target without following it, so this compares the link
        // itself and not the program behind it.
        EXPECT_EQ(fs::read_symlink(dir_ / "system/bin/logcat"), vhs::logcat_binary());
        EXPECT_EQ(fs::read_symlink(dir_ / "system/bin/factorytest"), vhs::factorytest_binary());
        for (const char *d : {"data", "cache", "storage", "proc", "productinfo", "sim"})
            EXPECT_TRUE(fs::is_directory(dir_ / d)) << d;
        std::error_code ec;
        // The next make overwrites dir_, and TearDown would then know only the last directory.
        fs::remove_all(dir_, ec);
    }
}

TEST_F(VhsInit, PropertiesHaveDefaultsAndProfileOverrides) {
    vhs::Profile p;
    // Covers an override of a default and a key that the defaults need not know; the platform and
    // release values read below are left to the defaults.
    p.options = {
        {"ro.product.model", "Velmora X2"}, {"persist.modem.l.enable", "1"}, {"ro.new.key", "v"}};
    ASSERT_EQ(make(p), 0);
    EXPECT_EQ(prop("ro.product.model"), "Velmora X2");
    EXPECT_EQ(prop("persist.modem.l.enable"), "1");
    EXPECT_EQ(prop("ro.new.key"), "v");
    EXPECT_EQ(prop("ro.board.platform"), "velmora");
    EXPECT_EQ(prop("ro.build.version.release"), "4.4.4");
    // An override replaces the default line rather than adding a second one.
    const std::string props = file("system/build.prop");
    // The first and the last occurrence are at the same place only if the key is not repeated.
    EXPECT_EQ(props.find("ro.product.model="), props.rfind("ro.product.model="));
}

TEST_F(VhsInit, RefusesBadProfiles) {
    const struct {
        int w, h, bpp;
        const char *error;
    } cases[] = {{0, 1280, 32, "screen size"},
                 {720, 1280, 24, "bits per pixel"},
                 {720, -5, 16, "screen size"}};
    for (const auto &c : cases) {
        vhs::Profile p;
        p.width = c.w;
        p.height = c.h;
        p.bpp = c.bpp;
        std::string error;
        // The return value alone would not tell a refused profile from a failed mkdtemp, so the
        // message must also name the setting at fault.
        EXPECT_EQ(make(p, &error), -1);
        EXPECT_NE(error.find(c.error), std::string::npos) << error;
        std::error_code ec;
        // The directory was created before init looked at the profile, so it has to be removed
        // even after a refusal.
        fs::remove_all(dir_, ec);
    }
}

TEST(VhsNodes, WritesReplaceTheWholeValueAndStayInsideTheHandset) {
    const fs::path dir = unitsupport::make_temp_dir("vhs-node-");
    ASSERT_FALSE(dir.empty());
    std::string value, error;
    ASSERT_EQ(vhs::write_node(dir, "sys/class/backlight/brightness", "127"), 0);
    // The second value is shorter on purpose: writing 63 over 127 without truncating would leave
    // 637. The leading slash must lead to the same node under the handset root, not to the real
    // /sys.
    ASSERT_EQ(vhs::write_node(dir, "/sys/class/backlight/brightness", "63"), 0);
    ASSERT_EQ(vhs::read_node(dir, "sys/class/backlight/brightness", value), 0);
    EXPECT_EQ(value, "63");
    EXPECT_EQ(vhs::write_node(dir, "../escape", "1", &error), -1);
    EXPECT_NE(error.find("inside"), std::string::npos) << error;
    // The refusal has to come before anything is written, so the file must not exist beside the
    // handset directory either.
    EXPECT_FALSE(fs::exists(dir.parent_path() / "escape"));
    EXPECT_EQ(vhs::read_node(dir, "sys/missing", value, &error), -1);
    EXPECT_NE(error.find("sys/missing"), std::string::npos) << error;
    fs::remove_all(dir);
}

}  // namespace
