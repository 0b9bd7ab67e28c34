// Starting helper programs in the virtual handset: resolved under the root, run in it,
// ended with the program.
#include "platform/process.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "platform/paths.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class Spawn : public ::testing::Test {
  protected:
    void SetUp() override {
        old_ = fs::current_path();
        root_ = fs::temp_directory_path() / ("process_test." + std::to_string(getpid()));
        fs::remove_all(root_);
        fs::create_directories(root_ / "system/bin");
        fs::create_symlink("/bin/sh", root_ / "system/bin/sh");
        fs::current_path(root_);
        plat_paths_init();
        fs::current_path("/");  // the child must get the root, not inherit the cwd
    }
    void TearDown() override {
        fs::current_path(old_);
        plat_paths_init();
        fs::remove_all(root_);
    }
    std::string wait_file(const fs::path &p) const {
        const auto until = std::chrono::steady_clock::now() + 10s;
        while (std::chrono::steady_clock::now() < until) {
            std::ifstream in(p);
            std::string s;
            if (in && std::getline(in, s) && !s.empty())
                return s;
            std::this_thread::sleep_for(5ms);
        }
        return "";
    }
    fs::path old_, root_;
};

TEST_F(Spawn, RunsTheHandsetProgramInTheRoot) {
    const char *const argv[] = {"sh", "-c", "pwd -P > started.tmp && mv started.tmp started",
                                nullptr};
    ASSERT_EQ(plat_spawn("/system/bin/sh", argv), 0);
    EXPECT_EQ(wait_file(root_ / "started"), fs::canonical(root_).string());
}

TEST_F(Spawn, MissingProgramIsReported) {
    const char *const argv[] = {"logcat", nullptr};
    errno = 0;
    EXPECT_EQ(plat_spawn("/system/bin/logcat", argv), -1);
    EXPECT_EQ(errno, ENOENT);
}

bool gone(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    if (!stat)
        return true;
    std::string line;
    std::getline(stat, line);
    auto close = line.rfind(')');
    return close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'Z';
}

// The "program" of HelperEndsWithTheProgram: a fresh process of this binary (it must start
// threads, which a forked copy of the threaded test process may not). It starts the
// helper, waits until the helper has written its pid, and ends like a rebooting program.
const bool run_as_program = [] {
    const char *root = getenv("FT_PROCESS_TEST_ROOT");
    if (root == nullptr)
        return false;
    if (chdir(root) != 0)
        _exit(2);
    plat_paths_init();
    const char *const argv[] = {
        "sh", "-c", "echo $$ > helper.tmp && mv helper.tmp helper && exec sleep 60", nullptr};
    if (plat_spawn("/system/bin/sh", argv) != 0)
        _exit(1);
    for (int i = 0; i < 2000 && access("helper", F_OK) != 0; i++)
        usleep(5000);
    _exit(0);
}();

TEST_F(Spawn, HelperEndsWithTheProgram) {
    const std::string env = "FT_PROCESS_TEST_ROOT=" + root_.string();
    char *const child_env[] = {const_cast<char *>(env.c_str()), nullptr};
    char *const child_argv[] = {const_cast<char *>("unit_tests"), nullptr};
    pid_t program = -1;
    ASSERT_EQ(posix_spawn(&program, "/proc/self/exe", nullptr, nullptr, child_argv, child_env), 0);
    int status = 0;
    ASSERT_EQ(waitpid(program, &status, 0), program);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0);
    const std::string text = wait_file(root_ / "helper");
    ASSERT_FALSE(text.empty());
    const pid_t helper = std::stoi(text);
    const auto until = std::chrono::steady_clock::now() + 10s;
    while (!gone(helper) && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(5ms);
    EXPECT_TRUE(gone(helper));
    if (!gone(helper))
        kill(helper, SIGKILL);
}

}  // namespace
