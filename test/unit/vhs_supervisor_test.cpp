// The supervisor with stand-in programs: small shell scripts put where the handset's
// system/bin/factorytest link stands, each behaving like the program in one way (crashing,
// asking for a reboot, leaving children behind). What counts is sim/supervisor.log, the
// data/ directory and which processes are left.
#include <gtest/gtest.h>
#include <signal.h>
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

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The supervisor's reboots and clean-ups take longer than the default allows.
bool eventually(const std::function<bool()> &pred) {
    return unitsupport::wait_until(pred, 15s);
}

// Alive and not a zombie.
bool alive(pid_t pid) {
    if (pid <= 0 || kill(pid, 0) != 0)
        return false;
    const std::string stat = vhs::read_file("/proc/" + std::to_string(pid) + "/stat");
    const size_t paren = stat.rfind(')');
    return paren == std::string::npos || paren + 2 >= stat.size() || stat[paren + 2] != 'Z';
}

pid_t pid_in(const fs::path &file) {
    int pid = 0;
    std::string t = vhs::read_file(file);
    while (!t.empty() && t.back() == '\n')
        t.pop_back();
    return vhs::parse_int(t, pid) ? pid : 0;
}

class VhsSupervisor : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(fs::exists(vhs::vhandset_binary()))
            << vhs::vhandset_binary() << " is missing: build the vhandset target first";
        dir_ = unitsupport::make_temp_dir("vhs-sup-");
        ASSERT_FALSE(dir_.empty());
        std::string error;
        ASSERT_EQ(vhs::init(dir_, {}, &error), 0) << error;
        // Quick crash policy so that a crash loop ends within a test.
        vhs::write_file_atomic(dir_ / "sim/supervisor.conf",
                               "crash_backoff_ms=20\nmax_crashes=3\n");
    }
    void TearDown() override {
        vhs::stop(dir_);
        std::error_code ec;
        if (!HasFailure())
            fs::remove_all(dir_, ec);
    }
    // Puts a script in place of the program. It runs with the handset root as cwd.
    void program(const std::string &body) {
        const fs::path bin = dir_ / "system/bin/factorytest";
        fs::remove(bin);
        std::ofstream(bin) << "#!/bin/sh\n" << body;
        fs::permissions(bin, fs::perms::owner_all);
    }
    // The log of the latest start only.
    std::string log() const {
        const std::string all = vhs::read_file(dir_ / "sim/supervisor.log");
        const size_t at = all.rfind(" start pid ");
        return at == std::string::npos ? all : all.substr(at);
    }
    bool log_has(const std::string &text) const { return log().find(text) != std::string::npos; }

    fs::path dir_;
};

constexpr const char *FIRST_FRAME = "echo 0,0 > sys/class/graphics/fb0/pan\n";

TEST_F(VhsSupervisor, CrashesAreLoggedBootedAgainAndGivenUpOn) {
    program(std::string(FIRST_FRAME) + "kill -SEGV $$\n");
    std::string error;
    ASSERT_EQ(vhs::start(dir_, &error), 0) << error;
    ASSERT_TRUE(eventually([&] { return log_has("stopped: too many crashes"); })) << log();
    const std::string l = log();
    EXPECT_NE(l.find(" exit 1 pid "), std::string::npos) << l;
    EXPECT_NE(l.find("signal 11 (SIGSEGV)"), std::string::npos) << l;
    EXPECT_NE(l.find("crash 1 in a row: boot again in 20 ms"), std::string::npos) << l;
    EXPECT_NE(l.find("crash 2 in a row: boot again in 40 ms"), std::string::npos) << l;
    EXPECT_NE(l.find("boot 3 pid"), std::string::npos) << l;
    EXPECT_NE(l.find("crash 3 in a row: giving up"), std::string::npos) << l;
    EXPECT_EQ(l.find("boot 4 pid"), std::string::npos) << l;
    EXPECT_TRUE(eventually([&] { return !vhs::running(dir_); }));
}

// A reboot request is honoured with its argument; "recovery" wipes data/ first, "normal"
// keeps it. Whatever the program left running dies with it, as on a phone.
TEST_F(VhsSupervisor, RebootRequestsBootAgain) {
    const struct {
        const char *arg;
        bool data_kept;
    } cases[] = {{"recovery", false}, {"normal", true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.arg);
        vhs::stop(dir_);
        fs::remove(dir_ / "sim/boots");
        fs::remove(dir_ / "sim/data_at_boot2");
        vhs::write_file_atomic(dir_ / "data/local/keep.txt", "x");
        program(std::string("n=$(cat sim/boots 2>/dev/null || echo 0); n=$((n+1)); "
                            "echo $n > sim/boots\n") +
                FIRST_FRAME +
                "if [ $n = 1 ]; then\n"
                "  sleep 1000 & echo $! > sim/leftover.pid\n"
                "  echo " +
                c.arg +
                " > sim/reboot_request; exit 0\n"
                "fi\n"
                "ls -R data > sim/data_at_boot2\n"
                "exec sleep 1000\n");
        std::string error;
        ASSERT_EQ(vhs::start(dir_, &error), 0) << error;
        ASSERT_TRUE(eventually([&] { return fs::exists(dir_ / "sim/data_at_boot2"); })) << log();
        // The second boot may run before the supervisor has logged it.
        EXPECT_TRUE(eventually([&] { return log().find("boot 2 pid") != std::string::npos; }));
        const std::string l = log();
        EXPECT_NE(l.find("exit 1 pid"), std::string::npos);
        EXPECT_NE(l.find(std::string("reboot ") + c.arg), std::string::npos) << l;
        EXPECT_EQ(l.find("recovery: data wiped") != std::string::npos, !c.data_kept) << l;
        EXPECT_NE(l.find("boot 2 pid"), std::string::npos) << l;
        EXPECT_EQ(fs::exists(dir_ / "data/local/keep.txt"), c.data_kept);
        EXPECT_FALSE(alive(pid_in(dir_ / "sim/leftover.pid")));
        EXPECT_TRUE(vhs::running(dir_));
    }
}

TEST_F(VhsSupervisor, StopEndsTheProgramItsChildrenAndTheSupervisor) {
    program(std::string("sleep 1000 & echo $! > sim/child.pid\n") + FIRST_FRAME +
            "exec sleep 1000\n");
    std::string error;
    ASSERT_EQ(vhs::start(dir_, &error), 0) << error;
    ASSERT_TRUE(eventually([&] {
        return pid_in(dir_ / "sim/child.pid") > 0 && pid_in(dir_ / "sim/factorytest.pid") > 0;
    }));
    const pid_t child = pid_in(dir_ / "sim/child.pid");
    const pid_t prog = pid_in(dir_ / "sim/factorytest.pid");
    const pid_t sup = pid_in(dir_ / "sim/supervisor.pid");
    ASSERT_TRUE(alive(child) && alive(prog) && alive(sup));
    EXPECT_NE(vhs::start(dir_, &error), 0) << "a second supervisor must be refused";
    EXPECT_NE(error.find("already runs"), std::string::npos) << error;

    ASSERT_EQ(vhs::stop(dir_), 0);
    EXPECT_TRUE(eventually([&] { return !alive(child) && !alive(prog) && !alive(sup); }));
    EXPECT_FALSE(vhs::running(dir_));
    EXPECT_TRUE(log_has("stopped: stop requested")) << log();
    EXPECT_EQ(vhs::stop(dir_), 0) << "stopping a stopped handset is fine";
}

// A test binary that dies (crash, ctest time-out) must not leave its handset running.
TEST_F(VhsSupervisor, EndsWhenItsOwnerIsGone) {
    program(std::string(FIRST_FRAME) + "exec sleep 1000\n");
    const pid_t owner = fork();
    if (owner == 0) {
        pause();
        _exit(0);
    }
    ASSERT_GT(owner, 0);
    std::string error;
    ASSERT_EQ(vhs::start(dir_, &error, 30, owner), 0) << error;
    ASSERT_TRUE(eventually([&] { return pid_in(dir_ / "sim/factorytest.pid") > 0; }));
    const pid_t prog = pid_in(dir_ / "sim/factorytest.pid");
    EXPECT_TRUE(vhs::running(dir_));
    kill(owner, SIGKILL);
    waitpid(owner, nullptr, 0);
    EXPECT_TRUE(eventually([&] { return !vhs::running(dir_) && !alive(prog); }));
    // The stop reason is the supervisor's last line, written as it ends.
    EXPECT_TRUE(eventually([&] {
        return log_has("stopped: owner " + std::to_string(owner) + " is gone");
    })) << log();
}

TEST_F(VhsSupervisor, AProgramThatNeverPresentsFailsTheStartClearly) {
    program("echo 'factorytest: cannot open fb0' >&2; exit 3\n");
    std::string error;
    EXPECT_EQ(vhs::start(dir_, &error, 10), -1);
    EXPECT_NE(error.find("no first frame"), std::string::npos) << error;
    EXPECT_NE(error.find("cannot open fb0"), std::string::npos) << error;
    EXPECT_FALSE(vhs::running(dir_)) << "a failed start leaves nothing running";
}

}  // namespace
