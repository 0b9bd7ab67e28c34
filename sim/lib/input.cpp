// Key and touch injection: whole frames of input events written to the device FIFOs.
// Touches speak multi-touch protocol B, in screen pixels scaled to the device's axes.
#include <fcntl.h>
#include <linux/input.h>
#include <sys/time.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <sstream>
#include <thread>

#include "vhs.h"

namespace vhs {
namespace {

struct KeyName {
    const char *name;
    int code;
};
// Names are in capitals and without "KEY_", the form key_code brings its input to before
// comparing. A lower-case entry would never match.
constexpr KeyName KEY_NAMES[] = {
    {"POWER", KEY_POWER},
    {"VOLUMEUP", KEY_VOLUMEUP},
    {"VOLUMEDOWN", KEY_VOLUMEDOWN},
    {"BACK", KEY_BACK},
    {"HOME", KEY_HOME},
    {"MENU", KEY_MENU},
    {"CAMERA", KEY_CAMERA},
    {"UP", KEY_UP},
    {"DOWN", KEY_DOWN},
    {"LEFT", KEY_LEFT},
    {"RIGHT", KEY_RIGHT},
    {"ENTER", KEY_ENTER},
    {"SEARCH", KEY_SEARCH},
    {"MUTE", KEY_MUTE},
    {"PLAYPAUSE", KEY_PLAYPAUSE},
    {"MEDIA", KEY_MEDIA},
    {"HEADSETHOOK", KEY_MEDIA},
};

// Finds the node for a role in the list written by init. The first matching pair wins, and the
// fallback node serves when no pair has the role.
fs::path device_from_list(const fs::path &dir, const std::string &role, const char *fallback) {
    std::istringstream in(read_file(dir / "sim/input/devices"));
    std::string r, ev;
    while (in >> r >> ev)
        if (r == role)
            return dir / "dev/input" / ev;
    return dir / "dev/input" / fallback;
}

// One axis of the absinfo description: "code value minimum maximum fuzz flat resolution".
bool axis_range(const fs::path &device, int code, int &min, int &max) {
    // Three steps up turn dir/dev/input/event1 back into dir, so the device path alone is enough
    // to find its description.
    const fs::path root = device.parent_path().parent_path().parent_path();
    const fs::path info = root / "sys/class/input" / device.filename() / "device/absinfo";
    std::istringstream in(read_file(info));
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream l(line);
        int c, value, lo, hi;
        // Lines that do not start with four numbers are passed over. min and max are written only
        // on a match, so the caller's values survive a false return.
        if (l >> c >> value >> lo >> hi && c == code) {
            min = lo;
            max = hi;
            return true;
        }
    }
    return false;
}

// The program scales a raw value v to v * W / (max - min); the raw value chosen is the
// smallest whose scaled value is the pixel, so the reading lands exactly on it.
int to_raw(int pixel, int screen, int min, int max) {
    // 64-bit arithmetic keeps the product of pixel and range from overflowing an int.
    const long long range = (long long)max - min;
    if (screen <= 0 || range <= 0)
        return pixel;
    // Adding screen - 1 rounds the division up. Pixel 100 on a 720 wide screen with range 1439
    // gives 144619 / 720 = 200; scaled back, 200 * 720 / 1439 is 100, while 199 would give 99.
    long long raw = ((long long)pixel * range + screen - 1) / screen;
    return (int)raw;
}

// Per device and slot: tracking id in use (-1 free) and the next one to hand out, kept in
// sim/input/eventN.touch so that separate vhandset calls continue one finger.
struct TouchState {
    int next_id = 1;
    int ids[10] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
};

fs::path state_file(const fs::path &dir, const fs::path &device) {
    return dir / "sim/input" / (device.filename().string() + ".touch");
}

// Once one number fails to parse, the stream stays failed and the remaining slots become free.
// Empty text therefore yields a fresh state: next id 1 and no finger down.
TouchState load(const fs::path &file) {
    TouchState s;
    std::istringstream in(read_file(file));
    in >> s.next_id;
    for (int &id : s.ids)
        if (!(in >> id))
            id = -1;
    if (s.next_id < 1 || s.next_id > 60000)
        s.next_id = 1;
    return s;
}

// The order is the one load expects: the next id, then the ten slots. After a first touch in slot
// 0 the line starts "2 1 -1".
void save(const fs::path &file, const TouchState &s) {
    std::string text = std::to_string(s.next_id);
    for (int id : s.ids)
        text += " " + std::to_string(id);
    write_file_atomic(file, text + "\n");
}

int screen_size(const fs::path &dir, int &w, int &h) {
    std::string vs = read_file(dir / "sys/class/graphics/fb0/virtual_size");
    if (sscanf(vs.c_str(), "%d,%d", &w, &h) != 2 || w <= 0 || h <= 0)
        return -1;
    // The virtual height covers two pages, so "720,2560" means a screen 1280 high.
    h /= 2;
    return 0;
}

struct Touch {
    fs::path device;
    int w = 0, h = 0;
    int xmin = 0, xmax = 0, ymin = 0, ymax = 0;
};

int open_touch(const fs::path &dir, Touch &t, std::string *error) {
    t.device = touch_device(dir);
    if (screen_size(dir, t.w, t.h) != 0) {
        if (error)
            *error = "cannot read the screen size from sys/class/graphics/fb0/virtual_size";
        return -1;
    }
    if (!axis_range(t.device, ABS_MT_POSITION_X, t.xmin, t.xmax) ||
        !axis_range(t.device, ABS_MT_POSITION_Y, t.ymin, t.ymax)) {
        // If either axis is missing, both fall back to the screen size. The range then equals the
        // screen, and to_raw returns the pixel unchanged.
        t.xmin = t.ymin = 0;
        t.xmax = t.w;
        t.ymax = t.h;
    }
    return 0;
}

// Guards the index into TouchState::ids, so it has to run before a slot is used.
bool slot_ok(int slot, std::string *error) {
    if (slot >= 0 && slot < 10)
        return true;
    if (error)
        *error = "touch slot must be 0..9";
    return false;
}

int active_fingers(const TouchState &s) {
    int n = 0;
    for (int id : s.ids)
        n += id >= 0;
    return n;
}

}  // namespace

// A number is taken as the key code itself if it lies below KEY_CNT. Otherwise case and a leading
// "KEY_" are ignored, so "Power" and "key_power" give the same code; -1 means unknown.
int key_code(std::string_view name) {
    int code = 0;
    if (parse_int(name, code))
        return code >= 0 && code < KEY_CNT ? code : -1;
    std::string upper;
    // toupper is undefined for negative values other than EOF, which a plain char can hold, hence
    // the cast.
    for (char c : name)
        upper += (char)toupper((unsigned char)c);
    if (upper.rfind("KEY_", 0) == 0)
        upper = upper.substr(4);
    for (const auto &k : KEY_NAMES)
        if (upper == k.name)
            return k.code;
    return -1;
}

fs::path keys_device(const fs::path &dir) {
    return device_from_list(dir, "keys", "event0");
}
fs::path touch_device(const fs::path &dir) {
    return device_from_list(dir, "touch", "event1");
}

// Opening a FIFO for writing without blocking fails while no process has it open for reading, so a
// successful open shows that a reader is there. Nothing is written.
bool device_ready(const fs::path &fifo) {
    int fd = open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    close(fd);
    return true;
}

int write_frame(const fs::path &fifo, const std::vector<Event> &events, std::string *error) {
    std::vector<input_event> records(events.size());
    timeval now;
    gettimeofday(&now, nullptr);
    for (size_t i = 0; i < events.size(); i++) {
        records[i] = {};
        // All events of a frame carry the same time.
        records[i].time = now;
        records[i].type = events[i].type;
        records[i].code = events[i].code;
        records[i].value = events[i].value;
    }
    // Without O_NONBLOCK this open would hang until a reader appears; with it, a missing reader is
    // reported as ENXIO.
    int fd = open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        if (error) {
            if (errno == ENXIO)
                *error = "nobody reads " + fifo.string() + " (is factorytest running?)";
            else
                *error = "cannot open " + fifo.string() + ": " + strerror(errno);
        }
        return -1;
    }
    const size_t bytes = records.size() * sizeof(input_event);
    // A frame is far below PIPE_BUF, so the write is whole or not at all; a full pipe
    // (the program not reading) is waited out briefly.
    ssize_t w = -1;
    // 200 tries with 10 ms pauses give a reader about two seconds to make room.
    for (int tries = 0; tries < 200; tries++) {
        w = write(fd, records.data(), bytes);
        if (w >= 0 || (errno != EAGAIN && errno != EINTR))
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // close may change errno, and the message below needs the value left by write.
    const int saved = errno;
    close(fd);
    if (w != (ssize_t)bytes) {
        if (error)
            *error = "cannot write to " + fifo.string() + ": " +
                     (w < 0 ? strerror(saved) : "short write");
        return -1;
    }
    return 0;
}

// Press and release go out as two frames, each closed by its own SYN_REPORT. If the second write
// fails, the press has already been delivered.
int key(const fs::path &dir, std::string_view name_or_code, std::string *error) {
    const int code = key_code(name_or_code);
    if (code < 0) {
        if (error)
            *error = "unknown key '" + std::string(name_or_code) + "'";
        return -1;
    }
    const fs::path dev = keys_device(dir);
    const uint16_t c = (uint16_t)code;
    if (write_frame(dev, {{EV_KEY, c, 1}, {EV_SYN, SYN_REPORT, 0}}, error) != 0)
        return -1;
    return write_frame(dev, {{EV_KEY, c, 0}, {EV_SYN, SYN_REPORT, 0}}, error);
}

int touch_down(const fs::path &dir, int slot, int x, int y, std::string *error) {
    if (!slot_ok(slot, error))
        return -1;
    Touch t;
    if (open_touch(dir, t, error) != 0)
        return -1;
    const fs::path sf = state_file(dir, t.device);
    TouchState s = load(sf);
    // Counted before the new finger is stored: BTN_TOUCH goes down only with the first finger, and
    // touch_up releases it with the last.
    const bool first = active_fingers(s) == 0;
    const int id = s.next_id;
    std::vector<Event> ev = {
        {EV_ABS, ABS_MT_SLOT, slot},
        {EV_ABS, ABS_MT_TRACKING_ID, id},
        {EV_ABS, ABS_MT_POSITION_X, to_raw(x, t.w, t.xmin, t.xmax)},
        {EV_ABS, ABS_MT_POSITION_Y, to_raw(y, t.h, t.ymin, t.ymax)},
    };
    if (first)
        ev.push_back({EV_KEY, BTN_TOUCH, 1});
    ev.push_back({EV_SYN, SYN_REPORT, 0});
    if (write_frame(t.device, ev, error) != 0)
        return -1;
    // The state is changed only after the frame was written, so a failed write uses up no id and
    // marks no slot as held.
    s.ids[slot] = id;
    s.next_id = id >= 60000 ? 1 : id + 1;
    save(sf, s);
    return 0;
}

// Sends no tracking id and leaves the state file alone, so the slot should already be down from
// touch_down; this is not checked here.
int touch_move(const fs::path &dir, int slot, int x, int y, std::string *error) {
    if (!slot_ok(slot, error))
        return -1;
    Touch t;
    if (open_touch(dir, t, error) != 0)
        return -1;
    return write_frame(t.device,
                       {{EV_ABS, ABS_MT_SLOT, slot},
                        {EV_ABS, ABS_MT_POSITION_X, to_raw(x, t.w, t.xmin, t.xmax)},
                        {EV_ABS, ABS_MT_POSITION_Y, to_raw(y, t.h, t.ymin, t.ymax)},
                        {EV_SYN, SYN_REPORT, 0}},
                       error);
}

int touch_up(const fs::path &dir, int slot, std::string *error) {
    if (!slot_ok(slot, error))
        return -1;
    const fs::path dev = touch_device(dir);
    const fs::path sf = state_file(dir, dev);
    TouchState s = load(sf);
    // Cleared before the count below, so lifting the only finger counts zero and adds the
    // BTN_TOUCH release.
    s.ids[slot] = -1;
    std::vector<Event> ev = {{EV_ABS, ABS_MT_SLOT, slot}, {EV_ABS, ABS_MT_TRACKING_ID, -1}};
    if (active_fingers(s) == 0)
        ev.push_back({EV_KEY, BTN_TOUCH, 0});
    ev.push_back({EV_SYN, SYN_REPORT, 0});
    if (write_frame(dev, ev, error) != 0)
        return -1;
    save(sf, s);
    return 0;
}

int tap(const fs::path &dir, int x, int y, std::string *error) {
    if (touch_down(dir, 0, x, y, error) != 0)
        return -1;
    return touch_up(dir, 0, error);
}

int swipe(const fs::path &dir, int x1, int y1, int x2, int y2, int ms, std::string *error) {
    if (touch_down(dir, 0, x1, y1, error) != 0)
        return -1;
    // About 60 frames a second, as a touch controller reports.
    const int steps = std::max(1, ms / 16);
    const auto start = std::chrono::steady_clock::now();
    for (int i = 1; i <= steps; i++) {
        // Each deadline is measured from the start, so time spent writing does not add up. With
        // 300 ms there are 18 steps, and step 9 is due at 150 ms.
        std::this_thread::sleep_until(start + std::chrono::milliseconds((long)ms * i / steps));
        // Computed from the end points each time, so rounding does not accumulate and the last
        // step lands exactly on x2, y2.
        const int x = x1 + (int)std::lround((double)(x2 - x1) * i / steps);
        const int y = y1 + (int)std::lround((double)(y2 - y1) * i / steps);
        if (touch_move(dir, 0, x, y, error) != 0) {
            // Lifts the finger so that slot 0 is not left held. No error pointer is passed, which
            // keeps the message of the failed move.
            touch_up(dir, 0);
            return -1;
        }
    }
    return touch_up(dir, 0, error);
}

}  // namespace vhs
