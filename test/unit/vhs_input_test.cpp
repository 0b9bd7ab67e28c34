// Key and touch injection as the program receives it: the records that arrive on the
// device FIFOs of a handset made by vhs::init.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/input.h>
#include <poll.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/temp_dir.h"
#include "vhs.h"

namespace {

namespace fs = std::filesystem;

// An input_event without its time stamp, which differs from run to run. The defaulted == compares
// all three fields, so a whole vector of records can be checked against a literal list.
struct Rec {
    int type, code, value;
    bool operator==(const Rec &) const = default;
};
// GoogleTest finds this through Rec's namespace and prints readable triples when two record lists
// differ.
std::ostream &operator<<(std::ostream &os, const Rec &r) {
    return os << "{" << r.type << "," << r.code << "," << r.value << "}";
}

class VhsInjection : public ::testing::Test {
  protected:
    void make(const vhs::Profile &p = {}) {
        dir_ = unitsupport::make_temp_dir("vhs-input-");
        ASSERT_FALSE(dir_.empty());
        std::string error;
        ASSERT_EQ(vhs::init(dir_, p, &error), 0) << error;
    }
    void TearDown() override {
        for (int fd : fds_)
            close(fd);
        std::error_code ec;
        if (!dir_.empty())
            fs::remove_all(dir_, ec);
    }
    // Plays the program: holds the FIFO open for reading.
    int listen(const std::string &dev) {
        // Without O_NONBLOCK, opening a FIFO for reading would wait until a writer appears. Call
        // this after make and before injecting, because injection fails when the FIFO has no
        // reader.
        int fd = open((dir_ / "dev/input" / dev).c_str(), O_RDONLY | O_NONBLOCK);
        // EXPECT rather than ASSERT, because ASSERT_* returns void and cannot be used in a
        // function with a result.
        EXPECT_GE(fd, 0);
        fds_.push_back(fd);
        return fd;
    }
    // Collects what is already in the FIFO and does not wait for more, so call it after the
    // injecting call has returned. The poll timeout is 0: the loop ends when nothing is queued, or
    // when only a hang-up without POLLIN is reported.
    static std::vector<Rec> drain(int fd) {
        std::vector<Rec> out;
        // The buffer holds whole records, so a full read ends on a record boundary as long as the
        // writer sends whole records.
        input_event ev[64];
        pollfd p{fd, POLLIN, 0};
        while (poll(&p, 1, 0) > 0 && (p.revents & POLLIN)) {
            ssize_t n = read(fd, ev, sizeof ev);
            if (n <= 0)
                break;
            EXPECT_EQ(n % (ssize_t)sizeof(input_event), 0) << "a record was cut";
            for (ssize_t i = 0; i < n / (ssize_t)sizeof(input_event); i++)
                out.push_back({ev[i].type, ev[i].code, ev[i].value});
        }
        return out;
    }

    fs::path dir_;
    std::vector<int> fds_;
};

TEST(VhsKeyCode, NamesAndNumbers) {
    // Names are accepted in either case and with or without the KEY_ prefix, and a decimal number
    // stands for itself. Unknown names, negative numbers and numbers that are too large give -1.
    const struct {
        const char *name;
        int code;
    } cases[] = {
        {"POWER", 116}, {"volumedown", 114}, {"KEY_VOLUMEUP", 115}, {"BACK", 158},    {"158", 158},
        {"Menu", 139},  {"HOME", 102},       {"CAMERA", 212},       {"nonsense", -1}, {"-3", -1},
        {"", -1},       {"99999", -1},
    };
    for (const auto &c : cases)
        EXPECT_EQ(vhs::key_code(c.name), c.code) << c.name;
}

TEST_F(VhsInjection, KeyIsAPressAndAReleaseFrame) {
    make();
    int fd = listen("event0");
    std::string error;
    ASSERT_EQ(vhs::key(dir_, "VOLUMEUP", &error), 0) << error;
    // Value 1 is the press and 0 the release. Each has its own SYN_REPORT, so the reader sees two
    // separate frames.
    const std::vector<Rec> want = {
        {EV_KEY, 115, 1}, {EV_SYN, SYN_REPORT, 0}, {EV_KEY, 115, 0}, {EV_SYN, SYN_REPORT, 0}};
    EXPECT_EQ(drain(fd), want);
}

TEST_F(VhsInjection, NobodyReadingIsAClearError) {
    make();
    std::string error;
    // No listen call comes first, so the FIFO exists but has no reader.
    EXPECT_EQ(vhs::key(dir_, "POWER", &error), -1);
    EXPECT_NE(error.find("nobody reads"), std::string::npos) << error;
    EXPECT_NE(error.find("event0"), std::string::npos) << error;
    EXPECT_EQ(vhs::tap(dir_, 10, 10, &error), -1);
    EXPECT_NE(error.find("event1"), std::string::npos) << error;
    // There is still no reader here, yet the bad name is what gets reported: the key is looked up
    // before the device matters.
    EXPECT_EQ(vhs::key(dir_, "NOSUCHKEY", &error), -1);
    EXPECT_NE(error.find("unknown key"), std::string::npos) << error;
}

// Two fingers in protocol B: slots select the finger, BTN_TOUCH follows the first finger
// down and the last finger up, each lift ends its tracking id.
TEST_F(VhsInjection, TwoFingersSpeakProtocolB) {
    make();  // 720 x 1280, axes 0..1439 and 0..2559: raw = 2 x pixel
    int fd = listen("event1");
    ASSERT_EQ(vhs::touch_down(dir_, 0, 100, 200), 0);
    ASSERT_EQ(vhs::touch_down(dir_, 1, 600, 1000), 0);
    // The finger in slot 1 is already down, so the move sends only slot, position and SYN_REPORT,
    // with no new tracking id.
    ASSERT_EQ(vhs::touch_move(dir_, 1, 500, 900), 0);
    // Finger 1 is still down, so this lift ends tracking id 1 without a BTN_TOUCH release. The
    // release comes with the next lift, when no finger remains.
    ASSERT_EQ(vhs::touch_up(dir_, 0), 0);
    ASSERT_EQ(vhs::touch_up(dir_, 1), 0);
    const std::vector<Rec> want = {
        {EV_ABS, ABS_MT_SLOT, 0},
        {EV_ABS, ABS_MT_TRACKING_ID, 1},
        {EV_ABS, ABS_MT_POSITION_X, 200},
        {EV_ABS, ABS_MT_POSITION_Y, 400},
        {EV_KEY, BTN_TOUCH, 1},
        {EV_SYN, SYN_REPORT, 0},
        {EV_ABS, ABS_MT_SLOT, 1},
        {EV_ABS, ABS_MT_TRACKING_ID, 2},
        {EV_ABS, ABS_MT_POSITION_X, 1200},
        {EV_ABS, ABS_MT_POSITION_Y, 2000},
        {EV_SYN, SYN_REPORT, 0},
        {EV_ABS, ABS_MT_SLOT, 1},
        {EV_ABS, ABS_MT_POSITION_X, 1000},
        {EV_ABS, ABS_MT_POSITION_Y, 1800},
        {EV_SYN, SYN_REPORT, 0},
        {EV_ABS, ABS_MT_SLOT, 0},
        {EV_ABS, ABS_MT_TRACKING_ID, -1},
        {EV_SYN, SYN_REPORT, 0},
        {EV_ABS, ABS_MT_SLOT, 1},
        {EV_ABS, ABS_MT_TRACKING_ID, -1},
        {EV_KEY, BTN_TOUCH, 0},
        {EV_SYN, SYN_REPORT, 0},
    };
    EXPECT_EQ(drain(fd), want);
}

// The program turns a raw position v into v * W / (max - min); every pixel of the screen
// must come back as itself, whatever the axis range (when it is at least the screen's).
TEST_F(VhsInjection, TouchPositionsScaleBackToTheSamePixel) {
    // A null xmax leaves the axis options unset, so the default range applies, which is twice the
    // screen size minus one: 720 gives 1439.
    const struct {
        const char *what;
        int w, h;
        const char *xmax, *ymax;
    } cases[] = {
        {"default axes", 720, 1280, nullptr, nullptr},
        {"12-bit axes", 720, 1280, "4095", "4095"},
        {"axes equal to the screen", 480, 854, "480", "854"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        vhs::Profile p;
        p.width = c.w;
        p.height = c.h;
        if (c.xmax)
            p.options = {{"touch.xmax", c.xmax}, {"touch.ymax", c.ymax}};
        make(p);
        const int xmax = c.xmax ? atoi(c.xmax) : 2 * c.w - 1;
        const int ymax = c.ymax ? atoi(c.ymax) : 2 * c.h - 1;
        // 53 is ABS_MT_POSITION_X; the numbers after it are value, minimum, maximum, fuzz, flat
        // and resolution. This ties the xmax used below to the range the program would read.
        const std::string absinfo = vhs::read_file(dir_ / "sys/class/input/event1/device/absinfo");
        EXPECT_NE(absinfo.find("53 0 0 " + std::to_string(xmax) + " 0 0 0\n"), std::string::npos)
            << absinfo;
        int fd = listen("event1");
        for (int x = 0; x < c.w; x += 7) {
            // Steps through y differently from x, so swapped axes show up: x = 105 gives 1365 %
            // 1280 = 85.
            const int y = (x * 13) % c.h;
            ASSERT_EQ(vhs::touch_move(dir_, 0, x, y), 0);
            std::vector<Rec> got = drain(fd);
            // Slot, X, Y and SYN_REPORT. The size must be checked before got[1] and got[2] are
            // used.
            ASSERT_EQ(got.size(), 4u);
            // The division truncates, so the raw value must not be rounded down. With xmax 4095
            // and width 720, pixel 7 lies at raw 39.8: raw 40 reads back as 7, but 39 as 6.
            const long sx = (long)got[1].value * c.w / xmax, sy = (long)got[2].value * c.h / ymax;
            if (sx != x || sy != y) {
                ADD_FAILURE() << "pixel (" << x << "," << y << ") reads as (" << sx << "," << sy
                              << ")";
                // One wrong pixel is enough for a report; leaving only the inner loop keeps the
                // clean-up below and the remaining cases running.
                break;
            }
        }
        close(fd);
        // TearDown closes whatever is still in fds_, so the closed descriptor must go. The
        // directory is removed here too, since the next make overwrites dir_.
        fds_.clear();
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
}

}  // namespace
