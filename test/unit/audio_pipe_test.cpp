// Commands to the audio service's control pipe: no reader, a reader, a pipe that is full
// for a moment, and one that never drains.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "platform/log.h"
#include "platform/paths.h"
#include "support/temp_dir.h"
#include "tests/receiver.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// Sends command strings through SendAudioTestCmd into a real FIFO under a temporary root and
// checks the return value, the bytes that arrive and the log text. The fixture plays the service's
// side: open_reader gives the pipe a reader, fill stuffs it, drain empties it. The order matters,
// because a non-blocking open for writing fails on a FIFO without a reader, so open_reader has to
// come before fill. Both descriptors stay in the fixture until TearDown, which keeps the pipe and
// its queued bytes alive while the sender works.
const std::string kStart =
    "out_devices_test=1;test_stream_route=1;samplerate=44100;channels=2;"
    "filepath=/system/media/engtest_sample.pcm;";

// Passes the length without the string's terminating NUL, so the byte comparisons below would show
// one if it were sent.
int send(const std::string &cmd) {
    return SendAudioTestCmd((const uint8_t *)cmd.data(), (int)cmd.size());
}

// A handset root with the control pipe and the log buffer, for this test only.
class AudioPipe : public ::testing::Test {
  protected:
    void SetUp() override {
        old_cwd_ = fs::current_path();
        root_ = unitsupport::make_temp_dir("audio_pipe_test.");
        ASSERT_FALSE(root_.empty());
        fs::create_directories(root_ / "dev/pipe");
        fifo_ = root_ / "dev/pipe/mmi.audio.ctrl";
        ASSERT_EQ(mkfifo(fifo_.c_str(), 0666), 0);
        fs::current_path(root_);
        // The platform takes its root from the working directory, so this follows the change into
        // root_, and the log is opened only once the paths point there.
        plat_paths_init();
        plat_log_init();
    }
    void TearDown() override {
        // -1 marks an end that the test did not open.
        if (reader_ >= 0)
            close(reader_);
        if (filler_ >= 0)
            close(filler_);
        // Leave the temporary root before resolving the paths again and deleting it; otherwise the
        // platform would keep pointing into a removed directory.
        fs::current_path(old_cwd_);
        plat_paths_init();
        // Give the log back to a handset root that had one (a screen fixture's).
        if (fs::exists(old_cwd_ / "dev/log/main"))
            plat_log_init();
        fs::remove_all(root_);
    }
    void open_reader() {
        // O_NONBLOCK lets the open return although no writer exists yet, and makes later reads on
        // an empty pipe return at once.
        reader_ = open(fifo_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        ASSERT_GE(reader_, 0);
    }
    // Fills the pipe until a non-blocking write would fail; returns the bytes queued.
    size_t fill() {
        filler_ = open(fifo_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        EXPECT_GE(filler_, 0);
        // A smaller pipe fills sooner: with a capacity of 4096 bytes, eight chunks of 512 fit and
        // the ninth write fails.
        fcntl(filler_, F_SETPIPE_SZ, 4096);
        size_t queued = 0;
        const std::string chunk(512, 'x');
        for (;;) {
            ssize_t n = write(filler_, chunk.data(), chunk.size());
            if (n <= 0)
                break;
            queued += (size_t)n;
        }
        return queued;
    }
    std::string drain(size_t want) {
        std::string got;
        char buf[4096];
        // The deadline turns lost bytes into a short result and a failed comparison instead of a
        // hang. An empty pipe (-1) and one without a writer (0) are both just waited on.
        const auto end = std::chrono::steady_clock::now() + 10s;
        while (got.size() < want && std::chrono::steady_clock::now() < end) {
            ssize_t n = read(reader_, buf, sizeof buf);
            if (n > 0)
                got.append(buf, (size_t)n);
            else
                std::this_thread::sleep_for(1ms);
        }
        return got;
    }
    bool logged(const std::string &text) {
        // The file is read afresh on each call, so polling sees new lines; a log that cannot be
        // opened counts as not containing the text.
        std::ifstream in(root_ / "dev/log/main");
        std::stringstream s;
        s << in.rdbuf();
        return s.str().find(text) != std::string::npos;
    }
    fs::path old_cwd_, root_, fifo_;
    int reader_ = -1, filler_ = -1;
};

TEST_F(AudioPipe, NoReaderOrNoDataIsRefused) {
    EXPECT_EQ(send(kStart), -1) << "no audio service: the open fails, nothing blocks";
    open_reader();
    EXPECT_EQ(SendAudioTestCmd(nullptr, 10), -1);
    char c;
    // Either 0 (no writer holds the pipe) or -1 (nothing to read) is fine; 1 would mean that a
    // byte got through.
    EXPECT_LE(read(reader_, &c, 1), 0) << "nothing reached the pipe";
}

TEST_F(AudioPipe, CommandArrivesWholeWithoutTerminator) {
    open_reader();
    EXPECT_EQ(send(kStart), (int)kStart.size());
    EXPECT_EQ(send("out_devices_test=0"), 18);
    EXPECT_EQ(drain(kStart.size() + 18), kStart + "out_devices_test=0");
}

TEST_F(AudioPipe, FullPipeIsWaitedOutUntilItDrains) {
    open_reader();
    const size_t queued = fill();
    ASSERT_GT(queued, 0u);
    // -100 is neither a byte count nor the -1 of a failure, so an unset result cannot pass for a
    // real one.
    std::atomic<int> result{-100};
    std::thread sender([&] { result = send(kStart); });
    // The sender has met the full pipe before the service reads.
    ASSERT_TRUE([&] {
        const auto end = std::chrono::steady_clock::now() + 10s;
        while (!logged("pipe_write_warning") && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(2ms);
        return logged("pipe_write_warning");
    }());
    // Drain before joining: the sender can finish only after reads have made room.
    const std::string got = drain(queued + kStart.size());
    sender.join();
    EXPECT_EQ(result, (int)kStart.size());
    EXPECT_EQ(got, std::string(queued, 'x') + kStart);
}

TEST_F(AudioPipe, PipeThatNeverDrainsIsGivenUp) {
    open_reader();
    fill();
    EXPECT_EQ(send(kStart), -1) << "nothing written: the last write's result";
    EXPECT_TRUE(logged("pipe write error"));
}

}  // namespace
