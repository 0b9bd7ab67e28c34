// Input events and the key queue: events written into real descriptors, read by the input
// thread's own steps, and the keys a screen then takes from the queue. The virtual
// handset's input devices (FIFOs fanned out to one pipe per open) are checked the way an
// injector and several readers in the program meet them.
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <linux/input.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/input.h"
#include "platform/paths.h"
#include "ui/input.h"
#include "support/keys.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

using unitsupport::queued_keys;

// An input event without its time stamp, so that a table row can spell one as {type, code, value};
// records() turns it into the form a descriptor carries.
struct Ev {
    uint16_t type;
    uint16_t code;
    int32_t value;
};

std::vector<input_event> records(const std::vector<Ev> &evs) {
    std::vector<input_event> out;
    for (const Ev &e : evs) {
        // Zeroed first, so the time stamp, which Ev does not have, is 0 rather than stack garbage.
        input_event ev = {};
        ev.type = e.type;
        ev.code = e.code;
        ev.value = e.value;
        out.push_back(ev);
    }
    return out;
}

// Sends the whole batch in one write, before any reader runs, so it has to fit in the pipe: the
// largest here, 257 records of 24 bytes, is 6168 bytes. The function returns void because
// ASSERT_EQ needs that, and a failure leaves this helper but does not stop the test that called
// it.
void write_all(int fd, const std::vector<Ev> &evs) {
    std::vector<input_event> r = records(evs);
    ASSERT_EQ(write(fd, r.data(), r.size() * sizeof r[0]), (ssize_t)(r.size() * sizeof r[0]));
}

// The keys device of these tests: one pipe for the whole process, registered anew by every
// test, so descriptor numbers never change under the touch translator's records.
struct Keypad {
    // Both ends stay -1 when the pipe cannot be made, which SetUp() turns into a failure before a
    // test body runs.
    int rd = -1;
    int wr = -1;
};
Keypad &keypad() {
    // The initialiser of a local static runs once, at the first call, so later tests get the same
    // two descriptors. They are left open until the process ends.
    static Keypad k = [] {
        Keypad p;
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) == 0) {
            p.rd = fds[0];
            p.wr = fds[1];
        }
        return p;
    }();
    return k;
}

// What the input thread does, until no device has an event left.
void pump() {
    // Runs on the caller's thread, so once it returns the keys of the events already written are
    // in the queue and a test can check them without waiting. The descriptor goes along with the
    // event because the handler takes both.
    input_event ev;
    int fd;
    while ((fd = input_get_event(&ev, 1)) != -1)
        input_handle_event(fd, &ev);
}

// An absolute wall-clock deadline, the form ui_wait_key() takes. The sum is kept in 64 bits, since
// 30 s is already 30,000,000,000 ns, and the whole seconds are then carried: 300 ms added to a
// tv_nsec of 900,000,000 gives 1,200,000,000, which becomes one more second and 200,000,000 ns.
timespec from_now(std::chrono::milliseconds d) {
    timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    long long ns = (long long)ts.tv_nsec + (long long)d.count() * 1000000LL;
    ts.tv_sec += (time_t)(ns / 1000000000LL);
    ts.tv_nsec = (long)(ns % 1000000000LL);
    return ts;
}

class KeyQueueTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_GE(keypad().rd, 0);
        // Devices registered by an earlier test are dropped first, so the pipe is the one source
        // of events, and the queue starts empty.
        input_forget_devices();
        ASSERT_EQ(input_add_device(keypad().rd), 0);
        ui_clear_key_queue();
    }
    void TearDown() override {
        // The pipe outlives the test, so events left unread would turn up in the next one.
        // Draining comes before clearing because pump() may itself put keys into the queue.
        pump();
        ui_clear_key_queue();
    }
};

// One row of the table: the events written, and the keys expected in the queue afterwards, oldest
// first.
struct EventCase {
    const char *name;
    std::vector<Ev> events;
    std::vector<int> keys;
};

// Ends a report. It does not clear the motion sum: +2, SYN, +2 still makes a KEY_DOWN.
constexpr Ev SYN{EV_SYN, SYN_REPORT, 0};
constexpr Ev RESET{EV_MSC, MSC_SCAN, 0};  // any other event type clears the motion sum
// The value is 1 for a press, 2 for a repeat and 0 for a release; presses and repeats queue the
// code, releases queue nothing.
Ev key(int code, int value) {
    return {EV_KEY, (uint16_t)code, value};
}
Ev rel_y(int v) {
    return {EV_REL, REL_Y, v};
}

TEST_F(KeyQueueTest, EventsBecomeQueuedKeys) {
    // The key range ends at 767, so 768 and 0xffff are dropped. REL_Y values add up until the sum
    // reaches 4 either way: +2 +2 makes KEY_DOWN, -4 makes KEY_UP, +3 makes nothing. Making a key
    // sets the sum back to 0: after +4, the moves -2 -2 reach -4 and give KEY_UP, whereas a sum
    // kept at 4 would only come back to 0. A key or absolute event in between clears the sum,
    // REL_X does not.
    const std::vector<EventCase> cases = {
        {"press, two repeats, release",
         {key(KEY_VOLUMEUP, 1), SYN, key(KEY_VOLUMEUP, 2), SYN, key(KEY_VOLUMEUP, 2), SYN,
          key(KEY_VOLUMEUP, 0), SYN},
         {KEY_VOLUMEUP, KEY_VOLUMEUP, KEY_VOLUMEUP}},
        {"release alone", {key(KEY_POWER, 0), SYN}, {}},
        {"last code of the key range", {key(767, 1), SYN}, {767}},
        {"code past the key range", {key(768, 1), {EV_KEY, 0xffff, 1}, SYN}, {}},
        {"two keys in order",
         {key(KEY_POWER, 1), key(KEY_VOLUMEDOWN, 1), SYN},
         {KEY_POWER, KEY_VOLUMEDOWN}},
        {"REL_Y +2 +2", {rel_y(2), SYN, rel_y(2), SYN}, {KEY_DOWN}},
        {"REL_Y +3", {rel_y(3), SYN}, {}},
        {"REL_Y -4", {rel_y(-4), SYN}, {KEY_UP}},
        {"REL_Y +2, a key event, +2", {rel_y(2), key(KEY_POWER, 0), rel_y(2)}, {}},
        {"REL_Y sum resets after a key is made",
         {rel_y(4), rel_y(-2), rel_y(-2)},
         {KEY_DOWN, KEY_UP}},
        {"REL_X leaves the sum alone", {rel_y(2), {EV_REL, REL_X, 9}, rel_y(2)}, {KEY_DOWN}},
        {"absolute event clears the sum", {rel_y(3), {EV_ABS, ABS_X, 1}, rel_y(3)}, {}},
    };
    for (const EventCase &c : cases) {
        SCOPED_TRACE(c.name);
        // The motion sum carries over from case to case. Without the reset, the +3 of one row
        // would meet the -4 of the next, leaving -1 and no KEY_UP.
        std::vector<Ev> evs = {RESET};
        evs.insert(evs.end(), c.events.begin(), c.events.end());
        write_all(keypad().wr, evs);
        pump();
        // This must also leave the queue empty, or the keys of one case would be counted in the
        // next.
        EXPECT_EQ(queued_keys(), c.keys);
    }
}

TEST_F(KeyQueueTest, FullQueueDropsLaterPressesAndKeepsOrder) {
    // Codes from 300 on: 110 would read as the time-out of ui_wait_key.
    std::vector<Ev> evs;
    // The queue holds 256 keys and this sends 257, codes 300 to 556. The last one finds it full,
    // so the expected list ends at 555.
    for (int code = 300; code < 300 + 257; code++)
        evs.push_back(key(code, 1));
    write_all(keypad().wr, evs);
    pump();
    std::vector<int> want;
    for (int code = 300; code < 300 + 256; code++)
        want.push_back(code);
    EXPECT_EQ(queued_keys(), want);

    // Once a key is taken there is room again.
    for (int i = 0; i < 256; i++)
        ui_push_key(1);
    ui_push_key(2);  // dropped: full
    // A deadline long past makes the call take what is queued without blocking.
    const timespec past = {0, 0};
    EXPECT_EQ(ui_wait_key(&past), KEY_VOLUMEDOWN);
    ui_push_key(2);
    // One of the 256 keys was taken and one added: places 0 to 254 hold KEY_VOLUMEDOWN and place
    // 255 the new KEY_POWER. Had the push into the full queue been kept, the size would be off.
    std::vector<int> rest = queued_keys();
    ASSERT_EQ(rest.size(), 256u);
    EXPECT_EQ(rest.back(), KEY_POWER);
    EXPECT_EQ(rest[254], KEY_VOLUMEDOWN);
}

TEST_F(KeyQueueTest, WaitWithPastDeadline) {
    const timespec past = from_now(-5s);
    // Elapsed time is taken from the steady clock, which a change of the wall clock does not move.
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(ui_wait_key(&past), KEY_WAIT_TIMEOUT);
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 2s);  // at once, not after some wait

    write_all(keypad().wr, {key(KEY_POWER, 1), SYN});
    pump();
    // A queued key wins over a passed deadline; the time-out is reported only once the queue is
    // empty, as the second call shows.
    EXPECT_EQ(ui_wait_key(&past), KEY_POWER);
    EXPECT_EQ(ui_wait_key(&past), KEY_WAIT_TIMEOUT);
}

TEST_F(KeyQueueTest, WaitEndsAtTheWallClockDeadline) {
    const timespec deadline = from_now(300ms);
    EXPECT_EQ(ui_wait_key(&deadline), KEY_WAIT_TIMEOUT);
    timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    // Checks that the wait did not end early; seconds are compared first and nanoseconds only when
    // they are equal.
    EXPECT_TRUE(now.tv_sec > deadline.tv_sec ||
                (now.tv_sec == deadline.tv_sec && now.tv_nsec >= deadline.tv_nsec));
}

// 0, 1 and 2 stand for back, volume down and power; the other numbers tried, one of them negative,
// queue nothing.
TEST_F(KeyQueueTest, InjectedKeys) {
    const struct {
        int which;
        std::vector<int> keys;
    } cases[] = {
        {0, {KEY_BACK}}, {1, {KEY_VOLUMEDOWN}}, {2, {KEY_POWER}}, {3, {}}, {-1, {}}, {7, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.which);
        ui_push_key(c.which);
        EXPECT_EQ(queued_keys(), c.keys);
    }
}

TEST_F(KeyQueueTest, UnknownInjectedKeyWakesTheWaiterWhichWaitsOn) {
    auto waiter = std::async(std::launch::async, [] {
        // The limit is finite because the future from std::async joins its thread when destroyed:
        // a wait that missed its key would otherwise hang the test run instead of failing it.
        const timespec deadline = from_now(30s);
        return ui_wait_key(&deadline);
    });
    // Wake it several times while it waits; each wake-up finds the queue empty.
    for (int i = 0; i < 5; i++) {
        ui_push_key(7);
        // The five checks take about 200 ms, far less than the 30 s deadline, so a waiter that is
        // ready here was ended by the unknown key and not by time.
        EXPECT_EQ(waiter.wait_for(40ms), std::future_status::timeout);
    }
    ui_push_key(2);
    ASSERT_EQ(waiter.wait_for(10s), std::future_status::ready);
    EXPECT_EQ(waiter.get(), KEY_POWER);
}

// The outcome does not depend on which thread is first: a key queued before the wait begins is
// taken at once, a later one wakes the waiter.
TEST_F(KeyQueueTest, KeyFromAnotherThreadEndsAWait) {
    auto waiter = std::async(std::launch::async, [] {
        const timespec deadline = from_now(30s);
        return ui_wait_key(&deadline);
    });
    write_all(keypad().wr, {key(KEY_VOLUMEUP, 1), SYN});
    pump();
    ASSERT_EQ(waiter.wait_for(10s), std::future_status::ready);
    EXPECT_EQ(waiter.get(), KEY_VOLUMEUP);
}

// Menus and the prompt wait with the time of their entry, which passes at once: the
// wait must then sleep until a key comes instead of spinning on the passed deadline.
TEST_F(KeyQueueTest, WaitForNextKeySleepsPastItsEntryDeadline) {
    auto waiter = std::async(std::launch::async, [] {
        // A full second back, so the deadline has passed before the call however the clock's
        // fraction stands.
        const timespec entry = {time(nullptr) - 1, 0};
        timespec cpu0, cpu1;
        // This clock counts the CPU time of the calling thread alone, so both readings must be
        // taken inside the lambda, on the thread that waits. Sleeping costs almost nothing, while
        // spinning through the 500 ms below would cost about 0.5 s, well over the limit of 0.2.
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &cpu0);
        const int key = ui_wait_next_key(&entry);
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &cpu1);
        const double cpu_s =
            (double)(cpu1.tv_sec - cpu0.tv_sec) + (cpu1.tv_nsec - cpu0.tv_nsec) / 1e9;
        return std::make_pair(key, cpu_s);
    });
    EXPECT_EQ(waiter.wait_for(500ms), std::future_status::timeout);
    ui_push_key(1);
    ASSERT_EQ(waiter.wait_for(10s), std::future_status::ready);
    const auto [key, cpu_s] = waiter.get();
    EXPECT_EQ(key, KEY_VOLUMEDOWN);
    EXPECT_LT(cpu_s, 0.2) << "the waiting thread burnt CPU for half a second of waiting";
}

TEST_F(KeyQueueTest, ShortReadsArePassedOver) {
    int garbled[2];
    ASSERT_EQ(pipe2(garbled, O_CLOEXEC), 0);
    // The pipe with the broken record is registered ahead of the keypad, which has to be added
    // again because forgetting drops it too.
    input_forget_devices();
    ASSERT_EQ(input_add_device(garbled[0]), 0);
    ASSERT_EQ(input_add_device(keypad().rd), 0);

    // Ten bytes are less than one input_event, so the read from this device comes back short. The
    // call must go on to the keypad's event instead of returning the fragment or giving up.
    ASSERT_EQ(write(garbled[1], "0123456789", 10), 10);
    write_all(keypad().wr, {key(KEY_HOME, 1)});
    input_event ev;
    EXPECT_EQ(input_get_event(&ev, 1), keypad().rd);
    EXPECT_EQ(ev.type, EV_KEY);
    EXPECT_EQ(ev.code, KEY_HOME);
    EXPECT_EQ(input_get_event(&ev, 1), -1);
    close(garbled[0]);
    close(garbled[1]);
}

// ---- a handset directory for the device tests -------------------------------------------

// Makes a fresh handset root the process resolves absolute paths under, and restores the
// previous root afterwards.
class HandsetRoot {
  public:
    HandsetRoot() {
        old_ = fs::current_path();
        // A writable array, because mkdtemp() replaces the X characters in place.
        char tmpl[] = "/tmp/input-unit-XXXXXX";
        if (mkdtemp(tmpl) != nullptr)
            dir_ = tmpl;
        fs::create_directories(dir_ / "dev/input");
        // The working directory has to change before plat_paths_init(), which takes the root from
        // it; the destructor keeps the same order when going back.
        fs::current_path(dir_);
        plat_paths_init();
    }
    ~HandsetRoot() {
        fs::current_path(old_);
        plat_paths_init();
        std::error_code ec;
        // The form with an error code does not throw on a failed removal; an exception leaving a
        // destructor would end the process.
        fs::remove_all(dir_, ec);
    }
    const fs::path &dir() const { return dir_; }

    // Uses EXPECT_EQ because ASSERT_EQ cannot stand in a function that returns a value.
    fs::path fifo(const std::string &entry) const {
        fs::path p = dir_ / "dev/input" / entry;
        EXPECT_EQ(mkfifo(p.c_str(), 0666), 0);
        return p;
    }
    // Writes the two files that the name and axis queries are answered from. A line of absinfo
    // reads: axis code, value, minimum, maximum, fuzz, flat, resolution.
    void describe(const std::string &entry, const std::string &name,
                  const std::string &absinfo) const {
        fs::path d = dir_ / "sys/class/input" / entry / "device";
        fs::create_directories(d);
        std::ofstream(d / "name") << name << "\n";
        std::ofstream(d / "absinfo") << absinfo;
    }

  private:
    fs::path old_;
    fs::path dir_;
};

// An injector as the handset's tools are: a non-blocking writer that fails without a reader.
int injector(const fs::path &fifo) {
    // With O_NONBLOCK the open fails with ENXIO when nobody has the FIFO open for reading, instead
    // of blocking, so it doubles as a probe for whether the program holds a device. It also makes
    // a write to a full FIFO fail with EAGAIN.
    return open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
}

// Reads events from fd until want have come or the deadline passes.
std::vector<input_event> read_events(int fd, size_t want, std::chrono::milliseconds timeout) {
    std::vector<input_event> got;
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (got.size() < want) {
        // The time left is worked out anew on each pass, so the timeout covers the whole call and
        // not each event. On a time-out, an error, an end of file or a short read the caller gets
        // the events collected so far.
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            end - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            break;
        pollfd p = {fd, POLLIN, 0};
        if (poll(&p, 1, (int)left.count()) <= 0)
            break;
        // One record per read, so events beyond the wanted number stay in the pipe for the next
        // call.
        input_event ev;
        if (read(fd, &ev, sizeof ev) != (ssize_t)sizeof ev)
            break;
        got.push_back(ev);
    }
    return got;
}

// SYN has the value 0, so it appears as a 0 between the values of a test.
std::vector<int> values(const std::vector<input_event> &evs) {
    std::vector<int> v;
    for (const input_event &e : evs)
        v.push_back(e.value);
    return v;
}

// True only when poll() runs out its time. A hang-up also makes poll() return 1, without being
// asked for, so a descriptor at end of file does not count as silent.
bool silent(int fd, std::chrono::milliseconds d) {
    pollfd p = {fd, POLLIN, 0};
    return poll(&p, 1, (int)d.count()) == 0;
}

// The count includes the descriptor the directory iteration itself uses, which cancels out as
// counts are only compared with each other.
int open_fd_count() {
    int n = 0;
    for ([[maybe_unused]] const auto &e : fs::directory_iterator("/proc/self/fd"))
        n++;
    return n;
}

TEST(InputDevices, OpensOnlyEventEntriesAndAtMostSixteen) {
    HandsetRoot root;
    std::vector<fs::path> events;
    // Seventeen event FIFOs, one more than is opened. The test checks how many were taken and not
    // which one was left out.
    for (int i = 0; i <= 16; i++)
        events.push_back(root.fifo("event" + std::to_string(i)));
    const fs::path mice = root.fifo("mice");

    input_forget_devices();
    EXPECT_EQ(input_open_devices(), 0);

    // A device the program holds open takes an injector; the others refuse it.
    int opened = 0;
    std::vector<int> writers;
    for (const fs::path &p : events) {
        int fd = injector(p);
        if (fd >= 0) {
            opened++;
            writers.push_back(fd);
        } else {
            EXPECT_EQ(errno, ENXIO) << p;
        }
    }
    EXPECT_EQ(opened, 16);
    EXPECT_LT(injector(mice), 0);

    // Writer i sends code i + 1, so the sixteen codes 1 to 16 tell the injectors apart. Sixteen
    // codes from sixteen descriptors show that no two devices were merged.
    for (size_t i = 0; i < writers.size(); i++)
        write_all(writers[i], {key((int)i + 1, 1)});
    std::set<int> codes, devices;
    input_event ev;
    const auto end = std::chrono::steady_clock::now() + 10s;
    while (codes.size() < writers.size() && std::chrono::steady_clock::now() < end) {
        int fd = input_get_event(&ev, 1);
        if (fd == -1) {
            std::this_thread::sleep_for(1ms);  // the copies arrive through the fan-out threads
            continue;
        }
        codes.insert(ev.code);
        devices.insert(fd);
    }
    EXPECT_EQ(codes.size(), 16u);
    EXPECT_EQ(devices.size(), 16u);
    for (int fd : writers)
        close(fd);
    input_forget_devices();
}

TEST(InputDevices, NoDeviceDirectoryRegistersNothing) {
    HandsetRoot root;
    // Works because the directory is still empty. Its absence is not an error for
    // input_open_devices(), which still returns 0.
    fs::remove(root.dir() / "dev/input");
    input_forget_devices();
    EXPECT_EQ(input_open_devices(), 0);
    input_event ev;
    EXPECT_EQ(input_get_event(&ev, 1), -1);
}

// The root is a member, so the handset directory is in place before SetUp() and goes away after
// the test body, when its descriptors have been closed.
class VirtualDevice : public ::testing::Test {
  protected:
    HandsetRoot root;
    fs::path fifo;
    void SetUp() override {
        fifo = root.fifo("event1");
        // The line that is no axis description stands before that of axis 54, so finding that axis
        // shows that the bad line is skipped and does not end the reading.
        root.describe("event1", "velmora-touchscreen",
                      "47 0 0 9 0 0 0\n"
                      "53 17 0 1439 0 0 0\n"
                      "not an axis line\n"
                      "54 -3 -5 2559 1 2 3\n");
    }
    int open_device(int flags = 0) { return evdev_open("/dev/input", "event1", flags); }
};

TEST_F(VirtualDevice, EveryOpenGetsItsOwnCopyOfLaterEvents) {
    int a = open_device();
    ASSERT_GE(a, 0);
    int w = injector(fifo);
    ASSERT_GE(w, 0);
    // Written before the second open, so this pair may reach the first descriptor only.
    write_all(w, {{EV_ABS, ABS_MT_POSITION_X, 1}, SYN});
    int b = open_device();
    ASSERT_GE(b, 0);
    write_all(w, {{EV_ABS, ABS_MT_POSITION_X, 2}, SYN});

    EXPECT_EQ(values(read_events(a, 4, 5s)), (std::vector<int>{1, 0, 2, 0}));
    EXPECT_EQ(values(read_events(b, 2, 5s)), (std::vector<int>{2, 0}));
    EXPECT_TRUE(silent(b, 100ms));
    close(a);
    close(b);
    close(w);
}

TEST_F(VirtualDevice, ClosedOrFullReaderDoesNotHoldUpTheOthers) {
    int a = open_device();
    int closed = open_device();
    int idle = open_device();  // open, never read: its pipe fills up
    ASSERT_GE(a, 0);
    ASSERT_GE(closed, 0);
    ASSERT_GE(idle, 0);
    // Closed before the first event, so its pipe has no read end when there is something to copy.
    close(closed);

    // 6000 records of 24 bytes are 144,000 bytes, against the 65,536 a Linux pipe holds by
    // default, or about 2730 records.
    constexpr int N = 6000;  // more than a pipe holds
    std::atomic<int> received{0};
    auto reader = std::async(std::launch::async, [a, &received] {
        std::vector<input_event> got;
        while (got.size() < (size_t)N) {
            // Gives up after 30 s without an event, so reader.get() returns even if events are
            // lost, and the size check then fails.
            std::vector<input_event> one = read_events(a, 1, 30s);
            if (one.empty())
                break;
            got.push_back(one[0]);
            received++;
        }
        return got;
    });
    int w = injector(fifo);
    ASSERT_GE(w, 0);
    const auto end = std::chrono::steady_clock::now() + 30s;
    for (int i = 0; i < N && std::chrono::steady_clock::now() < end;) {
        // Stay well within what the live reader's pipe holds: only the idle one overflows.
        if (i - received > 1000) {
            std::this_thread::sleep_for(1ms);
            continue;
        }
        input_event ev = {};
        ev.type = EV_ABS;
        ev.code = ABS_MT_POSITION_Y;
        ev.value = i;
        // A pipe takes a write this small whole or not at all, so after EAGAIN the same i can be
        // sent again without leaving half a record or a duplicate.
        ssize_t n = write(w, &ev, sizeof ev);
        if (n == (ssize_t)sizeof ev) {
            i++;
        } else {
            ASSERT_EQ(errno, EAGAIN);  // the FIFO is full for a moment: the fan-out catches up
            std::this_thread::sleep_for(1ms);
        }
    }
    std::vector<input_event> got = reader.get();
    // Size and values together prove that the live reader lost, repeated and reordered nothing.
    ASSERT_EQ(got.size(), (size_t)N);
    for (int i = 0; i < N; i++)
        ASSERT_EQ(got[(size_t)i].value, i);
    close(a);
    close(idle);
    close(w);
}

TEST_F(VirtualDevice, ClosingADescriptorEndsItsCopy) {
    int keep = open_device();
    ASSERT_GE(keep, 0);
    // Counted after the first open, so whatever the device itself keeps open is already included
    // and only leftovers of the 300 opens below can raise the number.
    const int before = open_fd_count();
    for (int i = 0; i < 300; i++) {
        int fd = open_device();
        ASSERT_GE(fd, 0);
        close(fd);
    }
    // The other end of a copy is released some time after close() returns, so the count is polled
    // until it is back or 10 s have passed.
    const auto end = std::chrono::steady_clock::now() + 10s;
    while (open_fd_count() > before && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(5ms);
    EXPECT_EQ(open_fd_count(), before);

    int w = injector(fifo);
    write_all(w, {{EV_KEY, BTN_TOUCH, 1}});
    // The descriptor opened first must still be served after the others have come and gone.
    EXPECT_EQ(values(read_events(keep, 1, 5s)), std::vector<int>{1});
    close(w);
    close(keep);
}

TEST_F(VirtualDevice, DeviceWithoutInjectorIsSilentNotAtEnd) {
    int nb = open_device(O_NONBLOCK);
    ASSERT_GE(nb, 0);
    input_event ev;
    // End of file would make read() return 0; -1 with EAGAIN means that the device is open and has
    // nothing to say yet.
    EXPECT_EQ(read(nb, &ev, sizeof ev), -1);
    EXPECT_EQ(errno, EAGAIN);
    int blocking = open_device();
    ASSERT_GE(blocking, 0);
    // On a plain FIFO, the last writer closing gives the reader an end of file, which silent()
    // would see as a hang-up.
    int w = injector(fifo);
    close(w);  // an injector that came and went leaves no end of file either
    EXPECT_TRUE(silent(blocking, 150ms));
    close(nb);
    close(blocking);
}

TEST_F(VirtualDevice, NameAndAxesComeFromTheDescriptionFiles) {
    int fd = evdev_open_path("/dev/input/event1");
    ASSERT_GE(fd, 0);
    char name[256] = "unknown";
    // The returned length counts the closing zero: 19 characters and 1. The line feed at the end
    // of the file is not part of the name.
    EXPECT_EQ(evdev_get_name(fd, name, sizeof name), 20);
    EXPECT_STREQ(name, "velmora-touchscreen");
    char cut[6];
    // A short buffer gets a cut name that is still terminated: five characters and the zero fill
    // its 6 bytes.
    EXPECT_EQ(evdev_get_name(fd, cut, sizeof cut), 6);
    EXPECT_STREQ(cut, "velmo");

    input_absinfo x = {}, y = {}, none = {};
    ASSERT_EQ(evdev_get_abs(fd, ABS_MT_POSITION_X, &x), 0);
    EXPECT_EQ(x.value, 17);
    EXPECT_EQ(x.minimum, 0);
    EXPECT_EQ(x.maximum, 1439);
    ASSERT_EQ(evdev_get_abs(fd, ABS_MT_POSITION_Y, &y), 0);
    // Negative numbers and the last three fields are checked on this axis, whose values all
    // differ, so two swapped fields would show.
    EXPECT_EQ(y.value, -3);
    EXPECT_EQ(y.minimum, -5);
    EXPECT_EQ(y.maximum, 2559);
    EXPECT_EQ(y.fuzz, 1);
    EXPECT_EQ(y.flat, 2);
    EXPECT_EQ(y.resolution, 3);
    // The absinfo file has no line for this axis, which is reported as EINVAL and not as an axis
    // full of zeros.
    EXPECT_EQ(evdev_get_abs(fd, ABS_MT_PRESSURE, &none), -1);
    EXPECT_EQ(errno, EINVAL);

    // A descriptor that is no input device has neither.
    int p[2];
    ASSERT_EQ(pipe2(p, O_CLOEXEC), 0);
    EXPECT_EQ(evdev_get_name(p[0], name, sizeof name), -1);
    EXPECT_EQ(evdev_get_abs(p[0], ABS_MT_POSITION_X, &x), -1);
    close(p[0]);
    close(p[1]);
    close(fd);
}

TEST_F(VirtualDevice, OpensOnlyEntriesOfTheDirectory) {
    // The file does exist, so the refusal below comes from the entry name leading out of the
    // directory and not from a missing file.
    std::ofstream(root.dir() / "dev/secret") << "x";
    errno = 0;
    EXPECT_EQ(evdev_open("/dev/input", "../secret"), -1);
    EXPECT_EQ(evdev_open("/dev/input", "event9"), -1);
    EXPECT_EQ(errno, ENOENT);

    std::set<std::string> names;
    // The callback is a plain function pointer, so the lambda cannot capture and the set reaches
    // it through the context argument.
    EXPECT_EQ(evdev_list(
                  "/dev/input",
                  [](const char *n, void *ctx) {
                      static_cast<std::set<std::string> *>(ctx)->insert(n);
                      return 0;
                  },
                  &names),
              0);
    EXPECT_TRUE(names.count("event1"));
    // Listing a missing directory is an error here, unlike in input_open_devices(), which returns
    // 0 for one.
    EXPECT_EQ(evdev_list(
                  "/dev/nothing", [](const char *, void *) { return 0; }, nullptr),
              -1);
}

}  // namespace
