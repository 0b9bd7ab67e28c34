// Voice AT commands against a modem played by the test on a pty. The call test: the AT
// sequence the modem receives, what the screen shows and the verdict stored (it is not
// listed by any menu, so it is driven here rather than on a handset). The loop commands:
// their volume limit and a modem channel that was never opened.
#include <fcntl.h>
#include <linux/input.h>
#include <poll.h>
#include <pty.h>
#include <string.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core/catalogue.h"
#include "core/results.h"
#include "modem/at.h"
#include "modem/modem.h"
#include "tests/loopback.h"
#include "tests/tests.h"
#include "ui_screen.h"

namespace {

namespace fs = std::filesystem;
using namespace uitest;

// A modem on a pty: records every command and answers each with OK, or with ERROR for
// the commands in refuse.
class PtyModem {
  public:
    // When openpty fails, path_ stays empty and no thread is started, so ok() reports false and
    // the destructor has nothing to join.
    explicit PtyModem(std::vector<std::string> refuse = {}) : refuse_(std::move(refuse)) {
        if (openpty(&master_, &slave_, nullptr, nullptr, nullptr) != 0)
            return;
        struct termios t;
        tcgetattr(slave_, &t);
        // Raw mode stops the line discipline from echoing the modem's answers back to the master,
        // where serve() would read them as commands, and from translating the CR and LF bytes on
        // the way.
        cfmakeraw(&t);
        tcsetattr(slave_, TCSANOW, &t);
        path_ = ttyname(slave_);
        // Started last, in the constructor's body: by then every member is initialised, including
        // stop_, lock_ and commands_, which are declared after thread_.
        thread_ = std::thread([this] { serve(); });
    }
    ~PtyModem() {
        // The thread must be finished before the descriptors close, since it polls and reads
        // master_. It notices stop_ within about one 20 ms poll.
        stop_ = true;
        if (thread_.joinable())
            thread_.join();
        if (master_ >= 0)
            close(master_);
        if (slave_ >= 0)
            close(slave_);
    }
    bool ok() const { return master_ >= 0 && !path_.empty(); }
    const std::string &path() const { return path_; }
    // Returns a copy taken under the lock, because the serving thread may append while the test
    // compares.
    std::vector<std::string> commands() {
        std::lock_guard<std::mutex> g(lock_);
        return commands_;
    }
    bool saw(const std::string &cmd) {
        std::lock_guard<std::mutex> g(lock_);
        for (const auto &c : commands_)
            if (c == cmd)
                return true;
        return false;
    }

  private:
    void serve() {
        // Holds the bytes after the last CR until the next read, so a command split over two reads
        // is still recorded whole, and two commands in one read are recorded separately.
        std::string pending;
        while (!stop_) {
            struct pollfd p = {master_, POLLIN, 0};
            if (poll(&p, 1, 20) <= 0)
                continue;
            char buf[256];
            ssize_t n = read(master_, buf, sizeof buf);
            if (n <= 0)
                continue;
            pending.append(buf, (size_t)n);
            size_t cr;
            while ((cr = pending.find('\r')) != std::string::npos) {
                std::string cmd = pending.substr(0, cr);
                pending.erase(0, cr + 1);
                bool refused = false;
                for (const auto &r : refuse_)
                    refused |= r == cmd;
                {
                    // Recorded before the answer is written: a caller that has received its OK or
                    // ERROR will find the command in commands().
                    std::lock_guard<std::mutex> g(lock_);
                    commands_.push_back(cmd);
                }
                const char *answer = refused ? "\r\nERROR\r\n" : "\r\nOK\r\n";
                if (write(master_, answer, strlen(answer)) < 0)
                    break;
            }
        }
    }
    std::vector<std::string> refuse_;
    int master_ = -1, slave_ = -1;
    std::string path_;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::mutex lock_;
    std::vector<std::string> commands_;
};

// Pixels of colour c on text row r.
int on_row(const Page &page, Rgb c, int row) {
    // A text row is 35 pixels high and starts 11 down, so row 4 spans y 151 to 186 over the full
    // width.
    return page.count(c, 0, 35 * row + 11, W, 35 * row + 46);
}

// Descriptors of this process open on path (the modem keeps one on its own pty).
int fds_open_on(const std::string &path) {
    int n = 0;
    for (const auto &e : fs::directory_iterator("/proc/self/fd")) {
        std::error_code ec;
        // A link that cannot be read gives an empty path, which does not match. The modem's own
        // slave_ counts as one, so a result of 1 means the program holds no descriptor of its own.
        n += fs::read_symlink(e.path(), ec) == path;
    }
    return n;
}

class TelCall : public ::testing::Test {
  protected:
    void SetUp() override {
        start_ui();
        root_ = fixture().root;
        fs::create_directories(root_ / "dev");
        fs::create_directories(root_ / "system");
        // The fixture's root outlives a single test. A channel link left behind would make
        // create_symlink throw, and a leftover build.prop would carry the LTE setting into the
        // next case.
        fs::remove(root_ / "dev/stty_w2");
        fs::remove(root_ / "dev/stty_lte2");
        fs::remove(root_ / "system/build.prop");
        at_reset();
        pcba_phone = 1;
        pcba_results[CASE_TEL].result = RESULT_UNTESTED;
    }
    void TearDown() override {
        fs::remove(root_ / "dev/stty_w2");
        fs::remove(root_ / "dev/stty_lte2");
        fs::remove(root_ / "system/build.prop");
    }
    // Runs the call test on a thread of its own; key answers the verdict prompt.
    int run_call(PtyModem &modem, int key, Page *in_call) {
        // Counted before the thread starts, so that a prompt logged by an earlier call is not
        // taken for this one's.
        const int prompts = log_count("mmitest waite key");
        std::atomic<int> result{-100};
        std::thread call([&] { result = test_tel_start(); });
        // A non-fatal check, so the function goes on to press the key and join; leaving with the
        // thread still joinable would terminate the process.
        EXPECT_TRUE(wait_until([&] { return log_count("mmitest waite key") > prompts; }))
            << "the call never reached its verdict prompt";
        // The page has to be captured before the key is pressed, while the prompt is still on
        // screen.
        if (in_call)
            *in_call = shown();
        EXPECT_TRUE(modem.saw("AT+SSAM=1"));
        press(key);
        call.join();
        return result;
    }
    fs::path root_;
};

// Compared as a whole, so a missing, extra or reordered command fails the test. The operator's key
// does not change it: pass, fail and back all expect these six.
const std::vector<std::string> kCallSequence = {"AT+SFUN=2", "AT+SFUN=4", "ATD112@1,#;",
                                                "AT+SSAM=1", "ATH",       "AT"};

// result is what test_tel_start returns and stored is what it leaves in pcba_results. They part on
// back, which returns 0 and leaves RESULT_UNTESTED.
struct VerdictCase {
    const char *name;
    bool lte;
    int key;
    int result;
    int stored;
};

TEST_F(TelCall, DialsHangsUpAndStoresTheOperatorsVerdict) {
    const VerdictCase cases[] = {
        {"pass", false, KEY_VOLUMEDOWN, RESULT_PASS, RESULT_PASS},
        {"fail", false, KEY_POWER, RESULT_FAIL, RESULT_FAIL},
        {"back still hangs up, stores nothing", false, KEY_BACK, 0, RESULT_UNTESTED},
        {"LTE channel", true, KEY_VOLUMEDOWN, RESULT_PASS, RESULT_PASS},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case needs a clean root and an untested result, so the fixture's steps are repeated
        // inside the loop, on top of the runs the framework makes around the test.
        SetUp();
        PtyModem modem;
        ASSERT_TRUE(modem.ok());
        if (c.lte)
            std::ofstream(root_ / "system/build.prop") << "persist.modem.l.enable=1\n";
        // Just one of the two channel links exists in each case, so a call that opened the other
        // channel would not reach this modem.
        fs::create_symlink(modem.path(), root_ / (c.lte ? "dev/stty_lte2" : "dev/stty_w2"));

        Page in_call;
        EXPECT_EQ(run_call(modem, c.key, &in_call), c.result);
        EXPECT_EQ(modem.commands(), kCallSequence);
        EXPECT_EQ(pcba_results[CASE_TEL].result, c.stored);
        // "112拨打中....." and "请注意通话语音" on rows 2 and 3, "已经拨出...." on row 4,
        // all green, with the pass and fail squares below.
        for (int row : {2, 3, 4})
            EXPECT_GT(on_row(in_call, GREEN, row), 50) << "row " << row;
        EXPECT_EQ(on_row(in_call, RED, 4), 0);
        EXPECT_EQ(in_call.at(10, H - 10), GREEN);
        EXPECT_EQ(in_call.at(W - 10, H - 10), RED);
        EXPECT_EQ(fds_open_on(modem.path()), 1) << "the channel must be closed afterwards";
        TearDown();
    }
}

TEST_F(TelCall, ProtocolStackRefusedShowsRedTextStoresNothing) {
    PtyModem modem({"AT+SFUN=4"});
    ASSERT_TRUE(modem.ok());
    fs::create_symlink(modem.path(), root_ / "dev/stty_w2");
    pcba_results[CASE_TEL].result = RESULT_PASS;  // an earlier verdict stays

    // Called directly rather than through run_call, as a refused AT+SFUN=4 ends the test before
    // any prompt waits for a key.
    EXPECT_EQ(test_tel_start(), -1);
    EXPECT_EQ(modem.commands(), (std::vector<std::string>{"AT+SFUN=2", "AT+SFUN=4"}));
    EXPECT_EQ(pcba_results[CASE_TEL].result, RESULT_PASS);
    const Page page = shown();
    EXPECT_GT(on_row(page, RED, 4), 50) << "打开协议栈失败,请稍后测试 in red on row 4";
    EXPECT_NE(page.at(10, H - 10), GREEN) << "no verdict prompt";
    EXPECT_EQ(fds_open_on(modem.path()), 1) << "the channel must be closed afterwards";
}

// SetUp has removed both channel links. Unlike the refused stack, which returns -1 and keeps the
// earlier verdict, this stores a fail.
TEST_F(TelCall, MissingChannelFailsAtOnce) {
    EXPECT_EQ(test_tel_start(), RESULT_FAIL);
    EXPECT_EQ(pcba_results[CASE_TEL].result, RESULT_FAIL);
}

struct LoopVolumeCase {
    int vol;
    const char *sent;
};

TEST(LoopCommand, VolumeAboveNineIsSentAsNine) {
    PtyModem modem;
    ASSERT_TRUE(modem.ok());
    at_reset();
    const int fd = open(modem.path().c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GT(fd, 0);
    // Installs the channel directly, without the program's own opening step. The descriptor must
    // be above 0, because 0 in this slot stands for a channel that was not opened.
    modem_fd[0] = fd;
    const LoopVolumeCase cases[] = {
        {12, "AT+SPVLOOP=1,2,9,2,3,0"},
        {9, "AT+SPVLOOP=1,2,9,2,3,0"},
        {8, "AT+SPVLOOP=1,2,8,2,3,0"},
        {0, "AT+SPVLOOP=1,2,0,2,3,0"},
    };
    std::vector<std::string> want;
    for (const auto &c : cases) {
        EXPECT_EQ(at_cmd_audio_loop(1, 2, c.vol, 2, 3, 0), 0);
        want.push_back(c.sent);
    }
    // The five fields after the first, which the full loop command fills, are sent empty here, and
    // two more follow.
    EXPECT_EQ(at_cmd_change_outindevice(4, 1), 0);
    want.push_back("AT+SPVLOOP=4,,,,,,4,1");
    EXPECT_EQ(modem.commands(), want);
    // Cleared before the close, so later tests do not find a stale descriptor number in the slot.
    modem_fd[0] = 0;
    close(fd);
}

TEST(LoopCommand, ChannelNeverOpenedSendsNothing) {
    at_reset();
    modem_fd[0] = 0;
    PtyModem modem;
    ASSERT_TRUE(modem.ok());
    // Returns at once rather than waiting for an answer that cannot come.
    const auto start = std::chrono::steady_clock::now();
    // Both calls return 0 although nothing is sent, so the return value does not tell a sent
    // command from a skipped one.
    EXPECT_EQ(at_cmd_audio_loop(0, 0, 0, 0, 0, 0), 0);
    EXPECT_EQ(at_cmd_change_outindevice(2, 1), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(4));
    EXPECT_TRUE(modem.commands().empty());
}

}  // namespace
