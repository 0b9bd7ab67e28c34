// Touches as keys: the key areas a touch device gets (the program's own and a board's key
// map file), where a finished touch lands, and the key a screen then takes from the queue.
#include <fcntl.h>
#include <linux/input.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/config.h"
#include "platform/input.h"
#include "platform/paths.h"
#include "support/keys.h"
#include "support/temp_dir.h"
#include "ui/input.h"
#include "ui/ui.h"
#include "ui/vkeys.h"
#include "ui_screen.h"

namespace fs = std::filesystem;

namespace {

using unitsupport::queued_keys;

struct Key {
    int code, cx, cy, w, h;
    bool operator==(const Key &) const = default;
};
std::ostream &operator<<(std::ostream &os, const Key &k) {
    return os << "{" << k.code << " (" << k.cx << "," << k.cy << ") " << k.w << "x" << k.h << "}";
}

std::vector<Key> keys_of(const touch_record &r) {
    std::vector<Key> v;
    for (int i = 0; i < r.key_count; i++) {
        const virtual_key &k = r.keys[i];
        v.push_back({k.code, k.centerx, k.centery, k.width, k.height});
    }
    return v;
}

// The program's own areas on a w x h screen with `rows` menu rows.
std::vector<Key> generated(int w, int h, int rows) {
    const int b = h / 8, m = h / 16;
    std::vector<Key> v = {
        {105, m, h - m, b, b}, {106, w - m, h - m, b, b}, {107, w / 2, h - m, b, b}};
    for (int k = 1; k <= rows; k++)
        v.push_back({k, w / 2, 120 + 80 * (k - 1), w, 80});
    return v;
}

// Keeps the geometry and board key globals of a test from leaking into the next one.
struct GlobalsGuard {
    int rows = text_tp_rows;
    int count = key_count;
    key_entry saved[KEY_INFO_MAX];
    GlobalsGuard() { memcpy(saved, key_info, sizeof saved); }
    ~GlobalsGuard() {
        text_tp_rows = rows;
        key_count = count;
        memcpy(key_info, saved, sizeof saved);
    }
};

void configure_keys(const std::vector<std::string> &names) {
    key_count = 0;
    for (const std::string &n : names) {
        key_entry &e = key_info[key_count++];
        memset(&e, 0, sizeof e);
        snprintf(e.name, sizeof e.name, "%s", n.c_str());
    }
}

// A touch screen whose axes match the screen pixels one to one, unless given.
touch_record screen_record(int w, int h, int xmax = -1, int ymax = -1) {
    touch_record r = {};
    r.fd = -1;
    r.usable = 1;
    r.last_tracking_id = -1;
    r.xmax = xmax < 0 ? w : xmax;
    r.ymax = ymax < 0 ? h : ymax;
    r.screen_w = w;
    r.screen_h = h;
    return r;
}

input_event event(uint16_t type, uint16_t code, int32_t value) {
    input_event ev = {};
    ev.type = type;
    ev.code = code;
    ev.value = value;
    return ev;
}

// What the record makes of one frame; returns the frame's last event as rewritten.
input_event frame(touch_record &r, std::vector<input_event> evs) {
    for (input_event &ev : evs)
        touch_record_event(&r, &ev);
    return evs.back();
}

const input_event SYN = event(EV_SYN, SYN_REPORT, 0);
const input_event MT_REPORT = event(EV_SYN, SYN_MT_REPORT, 0);
input_event X(int v) {
    return event(EV_ABS, ABS_MT_POSITION_X, v);
}
input_event Y(int v) {
    return event(EV_ABS, ABS_MT_POSITION_Y, v);
}
input_event ID(int v) {
    return event(EV_ABS, ABS_MT_TRACKING_ID, v);
}

// A protocol B tap at raw (x, y): down, then the finger lifts. Returns the lift frame's end.
input_event tap_b(touch_record &r, int x, int y) {
    static int id = 100;
    input_event down = frame(r, {ID(id++), X(x), Y(y), SYN});
    EXPECT_EQ(down.type, EV_SYN) << "a touch still down delivers no key";
    return frame(r, {ID(-1), SYN});
}

// The key a finished touch delivers, or -1 when its end is left alone.
int delivered(const input_event &ev) {
    if (ev.type == EV_SYN && ev.code == SYN_REPORT)
        return -1;
    EXPECT_EQ(ev.type, EV_KEY);
    EXPECT_EQ(ev.value, 2);
    return ev.type == EV_KEY ? ev.code : -2;
}

TEST(VirtualKeys, GeneratedAreasFollowTheScreen) {
    GlobalsGuard g;
    configure_keys({"Power", "VolumeDown"});
    const struct { int w, h, rows; } screens[] = {{720, 1280, 13}, {480, 854, 8}};
    for (const auto &s : screens) {
        SCOPED_TRACE(std::to_string(s.w) + "x" + std::to_string(s.h));
        text_tp_rows = s.rows;
        touch_record r = screen_record(s.w, s.h);
        EXPECT_EQ(setup_virtual_keys(&r), 0);
        EXPECT_EQ(keys_of(r), generated(s.w, s.h, s.rows));
    }
    // The 720 x 1280 list spelled out.
    std::vector<Key> big = generated(720, 1280, 13);
    EXPECT_EQ(big[0], (Key{105, 80, 1200, 160, 160}));
    EXPECT_EQ(big[1], (Key{106, 640, 1200, 160, 160}));
    EXPECT_EQ(big[2], (Key{107, 360, 1200, 160, 160}));
    EXPECT_EQ(big.back(), (Key{13, 360, 1080, 720, 80}));
}

TEST(VirtualKeys, WhereATouchEnds) {
    GlobalsGuard g;
    configure_keys({});
    text_tp_rows = 13;
    touch_record r = screen_record(720, 1280);
    ASSERT_EQ(setup_virtual_keys(&r), 0);
    const struct {
        int x, y, key;
    } cases[] = {
        {360, 170, 2},     // row 2 covers y 161 .. 239
        {360, 160, -1},    // exactly 40 from both row centres
        {360, 120, 1},     // row 1, just under the title bar
        {5, 1275, 105},    // left square
        {700, 1130, 106},  // right square
        {360, 1200, 107},  // middle square
        {10, 1100, 13},    // last row, at its left end
        {200, 1200, -1},   // between the squares
        {160, 1200, -1},   // exactly half a square right of the left one's centre
        {360, 40, -1},     // title bar
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y));
        EXPECT_EQ(delivered(tap_b(r, c.x, c.y)), c.key);
    }
}

TEST(VirtualKeys, PositionsAreScaledFromTheAxisRange) {
    GlobalsGuard g;
    configure_keys({});
    text_tp_rows = 13;
    const struct {
        int xmin, xmax, ymin, ymax, x, y, key;
    } cases[] = {
        {0, 1439, 0, 2559, 720, 340, 2},    // 360, 170
        {0, 1439, 0, 2559, 10, 2550, 105},  // 5, 1275
        {0, 1439, 0, 2559, 720, 320, -1},   // 360, 160: on the edge of rows 1 and 2
        {100, 1540, 0, 2560, 720, 340, 2},  // the raw value is not offset by the minimum
        {0, 359, 0, 639, 180, 85, 2},       // axes smaller than the screen
        {0, 2147483647, 0, 2147483647, 1073741823, 2147483646, 107},  // (359, 1279), no overflow
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.xmax) + " " + std::to_string(c.x) + "," +
                     std::to_string(c.y));
        touch_record r = screen_record(720, 1280, c.xmax, c.ymax);
        r.xmin = c.xmin;
        r.ymin = c.ymin;
        ASSERT_EQ(setup_virtual_keys(&r), 0);
        EXPECT_EQ(delivered(tap_b(r, c.x, c.y)), c.key);
    }
}

TEST(VirtualKeys, ProtocolAEndsWithAFrameWithoutPositions) {
    GlobalsGuard g;
    configure_keys({});
    text_tp_rows = 13;
    touch_record r = screen_record(720, 1280);
    ASSERT_EQ(setup_virtual_keys(&r), 0);
    EXPECT_EQ(delivered(frame(r, {X(360), Y(500), MT_REPORT, SYN})), -1);
    EXPECT_EQ(delivered(frame(r, {X(360), Y(250), MT_REPORT, SYN})), -1);  // moves to row 3
    EXPECT_EQ(delivered(frame(r, {MT_REPORT, SYN})), 3);
    // A bare SYN_REPORT is no end in protocol A.
    EXPECT_EQ(delivered(frame(r, {X(640), Y(1200), MT_REPORT, SYN})), -1);
    EXPECT_EQ(delivered(frame(r, {SYN})), -1);
    EXPECT_EQ(delivered(frame(r, {MT_REPORT, SYN})), 106);
}

TEST(VirtualKeys, ProtocolBTakesTheLastPositionOfSlotZero) {
    GlobalsGuard g;
    configure_keys({});
    text_tp_rows = 13;
    touch_record r = screen_record(720, 1280);
    ASSERT_EQ(setup_virtual_keys(&r), 0);
    EXPECT_EQ(delivered(frame(r, {event(EV_ABS, ABS_MT_SLOT, 0), ID(7), X(360), Y(900), SYN})), -1);
    EXPECT_EQ(delivered(frame(r, {Y(370), SYN})), -1);  // moves to row 4
    EXPECT_EQ(delivered(frame(r, {event(EV_ABS, ABS_MT_SLOT, 1), Y(1000), SYN})),
              -1);  // other slot
    EXPECT_EQ(delivered(frame(r, {event(EV_ABS, ABS_MT_SLOT, 0), ID(-1), SYN})), 4);
}

TEST(VirtualKeys, EveryFinishedTouchEmptiesTheQueue) {
    GlobalsGuard g;
    configure_keys({});
    text_tp_rows = 13;
    touch_record r = screen_record(720, 1280);
    ASSERT_EQ(setup_virtual_keys(&r), 0);

    // Down on row 2, moved to between the squares, lifted there: no key, queue emptied.
    ui_clear_key_queue();
    ui_push_key(1);
    EXPECT_EQ(delivered(frame(r, {ID(1), X(360), Y(200), SYN})), -1);
    EXPECT_EQ(delivered(frame(r, {X(200), Y(1200), SYN})), -1);
    EXPECT_EQ(queued_keys(), std::vector<int>{KEY_VOLUMEDOWN}) << "not emptied while down";
    ui_push_key(1);
    EXPECT_EQ(delivered(frame(r, {ID(-1), SYN})), -1);
    EXPECT_EQ(queued_keys(), std::vector<int>{});

    // A touch that hits a key empties the queue too; its own key is queued afterwards.
    ui_push_key(2);
    EXPECT_EQ(delivered(tap_b(r, 360, 300)), 3);
    EXPECT_EQ(queued_keys(), std::vector<int>{});
}

TEST(VirtualKeys, UnusableRecordLeavesEventsAlone) {
    touch_record r = screen_record(720, 1280);
    r.usable = 0;
    r.key_count = 1;
    r.keys[0] = {2, 360, 200, 720, 80};
    EXPECT_EQ(delivered(tap_b(r, 360, 200)), -1);
}

// ---- board key map files -----------------------------------------------------------------

// A handset root holding one touch device (dev/input/event3) named `name`.
class BoardFile : public ::testing::Test {
  protected:
    fs::path old;
    fs::path dir;
    GlobalsGuard guard;
    int fd = -1;

    void SetUp() override {
        old = fs::current_path();
        dir = unitsupport::make_temp_dir("vkeys-unit-");
        ASSERT_FALSE(dir.empty());
        fs::create_directories(dir / "dev/input");
        fs::create_directories(dir / "sys/board_properties");
        std::ofstream(dir / "dev/input/event3");
        fs::current_path(dir);
        plat_paths_init();
        text_tp_rows = 13;
        configure_keys({"Power", "Menu", "Back"});
        name("velmora-touchscreen");
        fd = evdev_open_path("/dev/input/event3");
        ASSERT_GE(fd, 0);
    }
    void TearDown() override {
        close(fd);
        fs::current_path(old);
        plat_paths_init();
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    void name(const std::string &n) {
        fs::create_directories(dir / "sys/class/input/event3/device");
        std::ofstream(dir / "sys/class/input/event3/device/name") << n << "\n";
    }
    void board(const std::string &text, const std::string &n = "velmora-touchscreen") {
        std::ofstream(dir / "sys/board_properties" / ("virtualkeys." + n)) << text;
    }
    touch_record record() {
        touch_record r = screen_record(720, 1280);
        r.fd = fd;
        return r;
    }
};

std::vector<Key> then_generated(std::vector<Key> board) {
    std::vector<Key> gen = generated(720, 1280, 13);
    board.insert(board.end(), gen.begin(), gen.end());
    return board;
}

TEST_F(BoardFile, BoardKeysComeFirst) {
    const Key back{158, 50, 1330, 100, 80}, search{139, 200, 1330, 100, 80};
    const struct {
        const char *name;
        std::string text;
        std::vector<Key> keys;
    } cases[] = {
        {"two groups on a line", "0x01:158:50:1330:100:80:0x01:139:200:1330:100:80\n",
         then_generated({back, search})},
        {"group with another marker skipped whole", "0x02:1:2:3:4:5:0x01:158:50:1330:100:80\n",
         then_generated({back})},
        {"comments, empty fields, no final line break", "# board keys\n0x01::158:50::1330:100:80",
         then_generated({back})},
        {"a group running over two lines", "0x01:158:50\n1330:100:80\n", then_generated({back})},
        {"text that is no number reads as 0", "0x01:abc:50:1330:100:80\n",
         then_generated({{0, 50, 1330, 100, 80}})},
        {"a marker with spaces is no marker", " 0x01:158:50:1330:100:80\n", then_generated({})},
        {"file ends inside a group: dropped, own keys intact",
         "0x01:139:200:1330:100:80\n0x01:158:50:1330\n", then_generated({search})},
        {"empty file", "", then_generated({})},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        board(c.text);
        touch_record r = record();
        EXPECT_EQ(setup_virtual_keys(&r), 0);
        EXPECT_EQ(keys_of(r), c.keys);
    }
}

TEST_F(BoardFile, LongBoardFilePushesOwnKeysOut) {
    std::string text;
    for (int i = 0; i < 40; i++)
        text += "0x01:" + std::to_string(200 + i) + ":50:1330:100:80\n";
    board(text);
    touch_record r = record();
    EXPECT_EQ(setup_virtual_keys(&r), 0);
    ASSERT_EQ(r.key_count, 32);
    EXPECT_EQ(r.keys[0].code, 200);
    EXPECT_EQ(r.keys[31].code, 231);
}

TEST_F(BoardFile, OnlyReadWhenAMenuKeyIsConfigured) {
    board("0x01:158:50:1330:100:80\n");
    configure_keys({"Power", "VolumeDown", "VolumeUp"});
    touch_record r = record();
    EXPECT_EQ(setup_virtual_keys(&r), 0);
    EXPECT_EQ(keys_of(r), generated(720, 1280, 13));
}

TEST_F(BoardFile, UnusableBoardFileGivesNoKeysAtAll) {
    // Missing file.
    touch_record r = record();
    EXPECT_EQ(setup_virtual_keys(&r), -1);
    EXPECT_EQ(r.key_count, 0);

    // Name not readable.
    board("0x01:158:50:1330:100:80\n");
    fs::remove(dir / "sys/class/input/event3/device/name");
    r = record();
    EXPECT_EQ(setup_virtual_keys(&r), -1);
    EXPECT_EQ(r.key_count, 0);

    // A name that would lead the open out of the board directory is refused.
    fs::create_directories(dir / "sys/board_properties/virtualkeys.x");
    fs::create_directories(dir / "productinfo");
    std::ofstream(dir / "productinfo/keys") << "0x01:158:50:1330:100:80\n";
    name("x/../../../productinfo/keys");
    r = record();
    EXPECT_EQ(setup_virtual_keys(&r), -1);
    EXPECT_EQ(r.key_count, 0);
}

TEST_F(BoardFile, OverlapsGoToTheLaterKey) {
    board("0x01:158:360:200:100:100:0x01:139:50:40:100:60\n");
    touch_record r = record();
    ASSERT_EQ(setup_virtual_keys(&r), 0);
    EXPECT_EQ(delivered(tap_b(r, 360, 200)), 2);  // the menu row beats the board key
    EXPECT_EQ(delivered(tap_b(r, 50, 40)), 139);  // where only the board key is
}

// ---- the whole way: device, input thread steps, queue -------------------------------------

// A device of the shared test screen's handset, described as the virtual handset does.
int describe_device(const std::string &entry, const std::string &name, const std::string &absinfo) {
    const fs::path root = uitest::fixture().root;
    fs::create_directories(root / "dev/input");
    std::ofstream(root / "dev/input" / entry);
    const fs::path d = root / "sys/class/input" / entry / "device";
    fs::create_directories(d);
    std::ofstream(d / "name") << name << "\n";
    std::ofstream(d / "absinfo") << absinfo;
    // Kept open for the process's life: the translator's records are keyed by descriptor.
    return evdev_open_path(("/dev/input/" + entry).c_str());
}

void deliver(int fd, std::vector<input_event> evs) {
    for (input_event &ev : evs)
        input_handle_event(fd, &ev);
}

TEST(TouchKeys, TouchOnAMenuRowReachesTheQueue) {
    uitest::start_ui();
    ASSERT_EQ(text_tp_rows, 13);
    const int touch = describe_device("event5", "velmora-touchscreen",
                                      "47 0 0 9 0 0 0\n53 0 0 1439 0 0 0\n54 0 0 2559 0 0 0\n");
    const int keys = describe_device("event6", "velmora-keypad", "");
    const int flat = describe_device("event7", "flat-panel", "53 0 0 0 0 0 0\n54 0 0 2559 0 0 0\n");
    ASSERT_GE(touch, 0);
    ASSERT_GE(keys, 0);
    ASSERT_GE(flat, 0);
    ui_clear_key_queue();

    // Raw (720, 340) on axes of 1440 x 2560 is screen (360, 170): menu row 2.
    deliver(touch, {ID(1), X(720), Y(340), SYN});
    deliver(keys, {event(EV_KEY, KEY_VOLUMEUP, 1), SYN});
    EXPECT_EQ(queued_keys(), std::vector<int>{KEY_VOLUMEUP}) << "a touch still down gives no key";
    deliver(keys, {event(EV_KEY, KEY_POWER, 1), SYN});
    deliver(touch, {ID(-1), SYN});
    EXPECT_EQ(queued_keys(), std::vector<int>{2}) << "the touch's key, earlier keys dropped";

    // The right square, then a device whose X axis has no range: it gives no keys at all.
    deliver(touch, {ID(2), X(1400), Y(2500), SYN});
    deliver(touch, {ID(-1), SYN});
    deliver(flat, {ID(1), X(0), Y(340), SYN});
    deliver(flat, {ID(-1), SYN});
    EXPECT_EQ(queued_keys(), std::vector<int>{VKEY_FAIL});
}

}  // namespace
