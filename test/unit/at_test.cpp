// The AT exchange against a modem played by the test. A SOCK_SEQPACKET socketpair hands
// the reader exactly one scripted piece per read(), so lines split across reads, the
// prompt and the 2048-byte overflow are reproduced without timing; a raw-mode pty and a
// responder thread show the exchange on a real terminal.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <string.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "modem/at.h"
#include "modem/modem.h"

namespace {

struct Channel {
    int program = -1;  // the end the exchange uses
    int modem = -1;    // the end the test plays the modem on
    Channel() {
        int sv[2];
        if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, sv) == 0) {
            program = sv[0];
            modem = sv[1];
        }
    }
    ~Channel() {
        if (program >= 0)
            close(program);
        if (modem >= 0)
            close(modem);
    }
    // Queues pieces; each reaches the program in a read of its own.
    void send(const std::vector<std::string> &pieces) const {
        for (const auto &p : pieces)
            ASSERT_EQ(write(modem, p.data(), p.size()), (ssize_t)p.size());
    }
    // Everything the program wrote so far.
    std::string received() const {
        std::string all;
        char buf[4096];
        ssize_t n;
        while ((n = recv(modem, buf, sizeof buf, MSG_DONTWAIT)) > 0)
            all.append(buf, (size_t)n);
        return all;
    }
};

class AtTest : public ::testing::Test {
  protected:
    void SetUp() override {
        at_reset();
        modem_fd[0] = 0;
        modem_fd[1] = 0;
    }
};

struct ExchangeCase {
    const char *name;
    std::vector<std::string> pieces;  // what the modem sends, one read each
    unsigned int capacity;
    bool with_answer;
    int result;
    const char *stored;  // bytes expected at the start of the answer buffer
};

const std::string kLong(AT_RECV_BUF_SIZE, 'x');

const ExchangeCase kCases[] = {
    {"one line then OK", {"\r\n12345678\r\n\r\nOK\r\n"}, 1024, true, 8, "12345678"},
    {"lines joined without separator", {"\r\nab\r\ncd\r\nOK\r\n"}, 1024, true, 4, "abcd"},
    {"line split across reads", {"\r\n12", "34\r", "\n", "O", "K\r\n"}, 1024, true, 4, "1234"},
    {"LF-only line ends", {"\nab\ncd\nOK\n"}, 1024, true, 4, "abcd"},
    {"plain ERROR", {"\r\nERROR\r\n"}, 1024, true, -1, ""},
    {"extended error with code", {"\r\nab\r\n+CME ERROR: 10\r\n"}, 1024, true, -1, "ab"},
    {"OK tested before ERROR", {"\r\nab\r\nERROR, OK\r\n"}, 1024, true, 2, "ab"},
    {"total equal to capacity", {"\r\nab\r\ncd\r\nOK\r\n"}, 4, true, 4, "abcd"},
    {"total over capacity", {"\r\nab\r\ncde\r\nOK\r\n"}, 4, true, -1, "ab"},
    {"capacity 0 drops lines", {"\r\nab\r\ncd\r\nOK\r\n"}, 0, true, 0, ""},
    {"no answer buffer drops lines", {"\r\nab\r\ncd\r\nOK\r\n"}, 1024, false, 0, ""},
    {"prompt alone is a line", {"\r\n> ", "OK\r\n"}, 1024, true, 2, "> "},
    {"prompt with text behind is not", {"\r\n> ab\r\nOK\r\n"}, 1024, true, 4, "> ab"},
    {"line longer than the buffer dropped", {kLong, "\r\nOK\r\n"}, 1024, true, 0, ""},
    {"partial line then overflow dropped",
     {"\r\nab", kLong.substr(2), "\r\nOK\r\n"},
     1024,
     true,
     0,
     ""},
    {"NUL byte does not hide the final line",
     {std::string("\r\nab\0\r\nOK\r\n", 10)},
     1024,
     true,
     2,
     "ab"},
};

TEST_F(AtTest, ExchangeTable) {
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        at_reset();
        Channel ch;
        ch.send(c.pieces);
        char answer[1100];
        memset(answer, '#', sizeof answer);
        int r =
            modem_send_at(ch.program, "AT+CGMR", c.with_answer ? answer : nullptr, c.capacity, 0);
        EXPECT_EQ(r, c.result);
        const size_t n = strlen(c.stored);
        EXPECT_EQ(std::string(answer, n), c.stored);
        EXPECT_EQ(answer[n], '#') << "the exchange must not terminate or overrun the answer";
        EXPECT_EQ(ch.received(), "AT+CGMR\r");
    }
}

TEST_F(AtTest, TelSendAtBehavesTheSame) {
    Channel ch;
    ch.send({"\r\n+CREG: 1\r\nOK\r\n"});
    char answer[64] = {};
    EXPECT_EQ(tel_send_at(ch.program, "AT+SFUN=4", answer, 63, 100), 8);
    EXPECT_STREQ(answer, "+CREG: 1");
    EXPECT_EQ(ch.received(), "AT+SFUN=4\r");
    EXPECT_EQ(tel_send_at(ch.program, nullptr, answer, 63, 0), -1);
    EXPECT_EQ(modem_send_at(ch.program, nullptr, answer, 63, 0), -1);
    EXPECT_EQ(ch.received(), "");
}

TEST_F(AtTest, TextAfterFinalLineGoesToNextExchangeOnAnyChannel) {
    Channel first, second;
    first.send({"\r\nOK\r\n\r\n+SIND: 4\r\n"});
    second.send({"\r\nOK\r\n"});
    EXPECT_EQ(modem_send_at(first.program, "AT", nullptr, 0, 0), 0);

    char answer[64] = {};
    int r = tel_send_at(second.program, "AT+CGSN", answer, 63, 0);
    EXPECT_EQ(r, 8);
    answer[r > 0 ? r : 0] = '\0';
    EXPECT_STREQ(answer, "+SIND: 4");
    EXPECT_EQ(second.received(), "AT+CGSN\r");
}

TEST_F(AtTest, LeftoverFinalLineAnswersNextExchange) {
    // A stray final line left in the buffer ends the next exchange once new data arrives;
    // the answer that belonged to it then ends the exchange after.
    Channel ch;
    ch.send({"\r\nOK\r\n\r\nERROR\r\n"});
    EXPECT_EQ(modem_send_at(ch.program, "AT", nullptr, 0, 0), 0);
    ch.send({"\r\nOK\r\n"});
    EXPECT_EQ(modem_send_at(ch.program, "AT", nullptr, 0, 0), -1);
    char answer[16];
    EXPECT_EQ(modem_send_at(ch.program, "AT", answer, 15, 0), 0);
    EXPECT_EQ(ch.received(), "AT\rAT\rAT\r");
}

TEST_F(AtTest, UnopenedChannelIsNeverWritten) {
    // Put a socket in place of descriptor 0 to see whether anything is written to it.
    Channel ch;
    const int saved_stdin = dup(0);
    ASSERT_GE(saved_stdin, 0);
    ASSERT_EQ(dup2(ch.program, 0), 0);
    EXPECT_EQ(modem_send_at(0, "AT", nullptr, 0, 1), -1);
    EXPECT_EQ(modem_send_at(-1, "AT", nullptr, 0, 1), -1);  // modem_fd[0] is 0: not opened
    EXPECT_EQ(tel_send_at(0, "AT", nullptr, 0, 1), -1);
    dup2(saved_stdin, 0);
    close(saved_stdin);
    EXPECT_EQ(ch.received(), "");
}

TEST_F(AtTest, NegativeChannelSelectsChannelZero) {
    Channel ch;
    modem_fd[0] = ch.program;
    ch.send({"\r\nOK\r\n"});
    EXPECT_EQ(modem_send_at(-1, "AT+SPVLOOP=0,0,0,0,0,0", nullptr, 0, 0), 0);
    EXPECT_EQ(ch.received(), "AT+SPVLOOP=0,0,0,0,0,0\r");
    modem_fd[0] = 0;
}

TEST_F(AtTest, EndOfFileBeforeFinalLineFails) {
    Channel ch;
    ch.send({"\r\nab\r\ncd"});
    shutdown(ch.modem, SHUT_WR);
    char answer[64];
    EXPECT_EQ(modem_send_at(ch.program, "AT", answer, 63, 0), -1);
}

double seconds_for_silent_exchange(int timeout, const std::vector<std::string> &pieces) {
    Channel ch;
    ch.send(pieces);
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(modem_send_at(ch.program, "AT", nullptr, 0, timeout), -1);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

TEST_F(AtTest, SilentModemTimesOut) {
    // The lower bound is the behaviour; the upper one only catches a wait that never ends.
    double t = seconds_for_silent_exchange(1, {});
    EXPECT_GE(t, 0.99);
    EXPECT_LT(t, 4.0);
    t = seconds_for_silent_exchange(0, {});
    EXPECT_GE(t, 4.99) << "timeout 0 means 5 seconds";
    EXPECT_LT(t, 9.0);
}

TEST_F(AtTest, ModemStoppingInsideAnAnswerTimesOut) {
    const double t = seconds_for_silent_exchange(1, {"\r\n+CGMR: partial"});
    EXPECT_GE(t, 0.99);
    EXPECT_LT(t, 4.0);
}

// A modem on a raw-mode pty that answers every command with its own name.
struct PtyModem {
    int master = -1, slave = -1;
    std::string name;
    std::atomic<bool> stop{false};
    std::thread thread;
    std::string commands;  // written by the thread, read after join
    explicit PtyModem(std::string n) : name(std::move(n)) {
        if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0)
            return;
        struct termios t;
        tcgetattr(slave, &t);
        cfmakeraw(&t);
        tcsetattr(slave, TCSANOW, &t);
        thread = std::thread([this] { serve(); });
    }
    void serve() {
        std::string pending;
        while (!stop) {
            struct pollfd p = {master, POLLIN, 0};
            if (poll(&p, 1, 20) <= 0)
                continue;
            char buf[256];
            ssize_t n = read(master, buf, sizeof buf);
            if (n <= 0)
                return;
            pending.append(buf, (size_t)n);
            size_t cr;
            while ((cr = pending.find('\r')) != std::string::npos) {
                commands += pending.substr(0, cr) + "\n";
                pending.erase(0, cr + 1);
                const std::string reply = "\r\n" + name + "\r\n\r\nOK\r\n";
                if (write(master, reply.data(), reply.size()) < 0)
                    return;
            }
        }
    }
    ~PtyModem() {
        stop = true;
        if (thread.joinable())
            thread.join();
        close(master);
        close(slave);
    }
};

TEST_F(AtTest, ExchangesOnTwoChannelsNeverOverlap) {
    PtyModem a("stty_w1"), b("stty_w4");
    ASSERT_GE(a.slave, 0);
    ASSERT_GE(b.slave, 0);
    constexpr int kRounds = 40;
    std::atomic<int> wrong{0};
    auto client = [&](PtyModem &m, bool tel) {
        for (int i = 0; i < kRounds; i++) {
            char answer[64] = {};
            int r = tel ? tel_send_at(m.slave, "AT+CGSN", answer, 63, 0)
                        : modem_send_at(m.slave, "AT+CGSN", answer, 63, 0);
            if (r < 0 || std::string(answer, (size_t)r) != m.name)
                wrong++;
        }
    };
    std::thread ta(client, std::ref(a), false), tb(client, std::ref(b), true);
    ta.join();
    tb.join();
    EXPECT_EQ(wrong, 0);
    a.stop = b.stop = true;
    a.thread.join();
    b.thread.join();
    std::string expected;
    for (int i = 0; i < kRounds; i++)
        expected += "AT+CGSN\n";
    EXPECT_EQ(a.commands, expected);
    EXPECT_EQ(b.commands, expected);
}

}  // namespace
