// The host logcat as the program starts it: in the handset root, following the log buffer
// dev/log/main into a file, whether the buffer exists yet or is replaced while it runs.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

#include "support/temp_dir.h"
#include "support/wait.h"
#include "vhs.h"

extern char **environ;

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

using unitsupport::wait_until;

class VhsLogcat : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(fs::exists(vhs::logcat_binary())) << vhs::logcat_binary() << " is not built";
        dir_ = unitsupport::make_temp_dir("vhs-logcat-");
        ASSERT_FALSE(dir_.empty());
        fs::create_directories(dir_ / "dev/log");
    }
    void TearDown() override {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    // Starts logcat with the handset root as its cwd, as the program does.
    void run(std::vector<std::string> args) {
        const std::string exe = vhs::logcat_binary().string();
        std::vector<char *> argv{const_cast<char *>("logcat")};
        for (auto &a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_addchdir_np(&fa, dir_.c_str());
        ASSERT_EQ(posix_spawn(&pid_, exe.c_str(), &fa, nullptr, argv.data(), environ), 0);
        posix_spawn_file_actions_destroy(&fa);
    }
    void append(const std::string &line) {
        std::ofstream(dir_ / "dev/log/main", std::ios::app) << line;
    }
    std::string out() { return vhs::read_file(dir_ / "out.log"); }

    fs::path dir_;
    pid_t pid_ = -1;
};

TEST_F(VhsLogcat, FollowsABufferCreatedLaterAndReplaced) {
    run({"-v", "threadtime", "-f", (dir_ / "out.log").string()});
    // Running (its output file is open) before the buffer exists.
    ASSERT_TRUE(wait_until([&] { return fs::exists(dir_ / "out.log"); }));
    ASSERT_FALSE(fs::exists(dir_ / "dev/log/main"));
    const std::string a =
        "12-20 23:40:01.001  100  100 D FACTORY : main: ==== factory test start ====\n";
    const std::string b = "12-20 23:40:01.002  100  101 E FACTORY : ui_init: mmitest fb\n";
    append(a);
    ASSERT_TRUE(wait_until([&] { return out() == a; })) << out();
    append(b);
    ASSERT_TRUE(wait_until([&] { return out() == a + b; })) << out();
    // A new buffer (the next boot's) is followed from its start.
    const std::string c = "12-20 23:41:00.000  200  200 D FACTORY : main: second boot\n";
    vhs::write_file_atomic(dir_ / "dev/log/main", c);
    ASSERT_TRUE(wait_until([&] { return out() == a + b + c; })) << out();
}

TEST_F(VhsLogcat, DumpPrintsTheBufferAndEnds) {
    append("one\ntwo\n");
    fs::path out = dir_ / "dump.txt";
    run({"-d", "-f", out.string()});
    int status = 0;
    ASSERT_EQ(waitpid(pid_, &status, 0), pid_);
    pid_ = -1;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(vhs::read_file(out), "one\ntwo\n");
}

}  // namespace
