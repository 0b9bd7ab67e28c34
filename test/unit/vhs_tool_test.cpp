// The vhandset tool as a line engineer uses it from a shell: exit statuses, one-line
// errors, and what the commands print and change on a handset that is not running.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "support/temp_dir.h"
#include "vhs.h"

namespace {

namespace fs = std::filesystem;

// Status is the exit status, or -1 when the command could not be started or did not exit normally.
struct Result {
    int status;
    std::string out;  // stdout and stderr
};

// The command line goes through the shell, which splits args at blanks. Stderr is merged into the
// pipe so that error messages can be checked in out as well.
Result vhandset(const std::string &args) {
    const std::string cmd = vhs::vhandset_binary().string() + " " + args + " 2>&1";
    Result r{-1, {}};
    FILE *p = popen(cmd.c_str(), "r");
    if (p == nullptr)
        return r;
    char buf[4096];
    size_t n;
    // Reads to end of file before pclose, so the tool can't block on a full pipe while it is being
    // waited for.
    while ((n = fread(buf, 1, sizeof buf, p)) > 0)
        r.out.append(buf, n);
    const int st = pclose(p);
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return r;
}

class VhsTool : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(fs::exists(vhs::vhandset_binary()))
            << vhs::vhandset_binary() << " is not built";
        dir_ = unitsupport::make_temp_dir("vhs-tool-");
        ASSERT_FALSE(dir_.empty());
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    fs::path dir_;
};

TEST_F(VhsTool, CommandsAnswerWithStatusAndOneLineErrors) {
    const std::string d = dir_.string();
    // The cases below share this handset, so a failure here ends the test. The size returns in the
    // screen case and case.3=0 in the PCBA.conf check.
    ASSERT_EQ(vhandset("init " + d + " --size 480x854 --bpp 16 --set case.3=0").status, 0);
    // Status 2 marks a malformed command line, and 1 a well-formed command that fails or, for
    // status, a stopped handset. The rows run in order on one directory: the rejected init rows
    // come before the screen row, which still expects 480x854.
    const struct {
        std::string args;
        int status;
        const char *says;
    } cases[] = {
        {"help", 0, "swipe DIR X1 Y1 X2 Y2 [MS]"},
        {"frobnicate", 2, "unknown command 'frobnicate'"},
        {"init " + d + " --size 480", 2, "--size wants WxH"},
        {"init " + d + " --bpp 24", 2, "bpp"},
        {"init " + d + " --set novalue", 2, "--set wants KEY=VALUE"},
        {"key " + d + " POWER", 1, "nobody reads"},
        {"key " + d + " NOSUCH", 1, "unknown key 'NOSUCH'"},
        {"touch " + d + " 10 ten", 2, "'ten' is not a number"},
        {"swipe " + d + " 1 2 3", 2, "usage: vhandset swipe"},
        {"node " + d + " sys/class/leds/red/brightness", 0, "0\n"},
        {"node " + d + " ../outside 1", 1, "stay inside"},
        {"log " + d, 1, "no log buffer"},
        {"status " + d, 1, "stopped"},
        {"stop " + d, 0, ""},
        {"screen " + d, 0, "screen 480x854 highlight: none\n"},
        {"screenshot " + d + " " + d + "/shot.png", 0, ""},
    };
    for (const auto &c : cases) {
        const Result r = vhandset(c.args);
        EXPECT_EQ(r.status, c.status) << c.args << "\n" << r.out;
        EXPECT_NE(r.out.find(c.says), std::string::npos) << c.args << "\n" << r.out;
    }
    EXPECT_NE(vhs::read_file(dir_ / "productinfo/PCBA.conf").find("3\t0\tkeys\n"),
              std::string::npos);
    const std::string png = vhs::read_file(dir_ / "shot.png");
    // A PNG file starts with an eight-byte signature whose letters stand at offsets 1 to 3, after
    // a non-ASCII byte. The size check also keeps substr from throwing on an empty file.
    ASSERT_GT(png.size(), 8u);
    EXPECT_EQ(png.substr(1, 3), "PNG");
    // A leading slash still means a path below the handset root, as the read of the file under
    // dir_ shows. The value is stored as given, with no newline added.
    ASSERT_EQ(vhandset("node " + d + " /sys/class/leds/red/brightness 255").status, 0);
    EXPECT_EQ(vhs::read_file(dir_ / "sys/class/leds/red/brightness"), "255");
}

}  // namespace
