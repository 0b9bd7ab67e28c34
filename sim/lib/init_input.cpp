// Input devices: a FIFO per device and the description files the program reads instead
// of asking the kernel (name, absolute axes).
#include <linux/input.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "vhs.h"

namespace vhs {
namespace {

// An existing FIFO is kept, so processes that hold it open stay connected to the same pipe. lstat
// does not follow links, so a symbolic link is replaced even when it points to a FIFO.
int make_fifo(const fs::path &path) {
    struct stat st;
    if (lstat(path.c_str(), &st) == 0) {
        if (S_ISFIFO(st.st_mode))
            return 0;
        if (unlink(path.c_str()) != 0)
            return -1;
    }
    return mkfifo(path.c_str(), 0666);
}

// For code 53 and a maximum of 1439 the line is "53 0 0 1439 0 0 0"; axis_range reads the first
// four numbers back.
std::string axis(int code, int min, int max) {
    return std::to_string(code) + " 0 " + std::to_string(min) + " " + std::to_string(max) +
           " 0 0 0\n";
}

int make_device(const fs::path &dir, int n, const std::string &name, const std::string &absinfo) {
    const std::string ev = "event" + std::to_string(n);
    if (make_fifo(dir / "dev/input" / ev) != 0)
        return -1;
    const fs::path sys = dir / "sys/class/input" / ev / "device";
    if (write_file_atomic(sys / "name", name + "\n") != 0)
        return -1;
    return write_file_atomic(sys / "absinfo", absinfo);
}

int make_input(const fs::path &dir, const Profile &p) {
    if (make_device(dir, 0, KEYS_DEVICE_NAME, "") != 0)
        return -1;
    // Axis ranges differ from the screen so that scaling mistakes show.
    const int xmax = option_int(p, "touch.xmax", 2 * p.width - 1);
    const int ymax = option_int(p, "touch.ymax", 2 * p.height - 1);
    // Slots 0 to 9 match the ten ids in TouchState, and the tracking id range covers the 1 to
    // 60000 that touch_down hands out.
    const std::string abs = axis(ABS_MT_SLOT, 0, 9) + axis(ABS_MT_TOUCH_MAJOR, 0, 255) +
                            axis(ABS_MT_POSITION_X, 0, xmax) + axis(ABS_MT_POSITION_Y, 0, ymax) +
                            axis(ABS_MT_TRACKING_ID, 0, 65535);
    if (make_device(dir, 1, TOUCH_DEVICE_NAME, abs) != 0)
        return -1;
    // One role and node name per line, the pairs device_from_list searches.
    return write_file_atomic(dir / "sim/input/devices", "keys event0\ntouch event1\n");
}

// Must follow the "tree" step at order 0, because mkfifo does not create dev/input itself.
const bool registered = register_init_step({"input", 10, &make_input});

}  // namespace
}  // namespace vhs
