// The directory tree of a handset, its LED nodes and the links to this build's binaries.
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "vhs.h"

namespace vhs {
namespace {

int make_tree(const fs::path &dir, const Profile &) {
    static const char *const dirs[] = {
        "dev/input", "dev/graphics", "dev/log",     "dev/pipe",  "dev/socket",
        "sys/class", "proc",         "productinfo", "data",      "cache",
        "storage",   "system/bin",   "sim",         "sim/input", "sim/logs",
    };
    for (const char *d : dirs) {
        std::error_code ec;
        fs::create_directories(dir / d, ec);
        if (ec) {
            errno = ec.value();
            return -1;
        }
    }
    return 0;
}

int make_leds(const fs::path &dir, const Profile &) {
    for (const char *led : {"red", "green", "blue"})
        if (write_file_atomic(dir / "sys/class/leds" / led / "brightness", "0") != 0)
            return -1;
    return 0;
}

// A link is replaced whatever stood there, so a handset made by another build directory
// follows the build that initialises it last.
int link_to(const fs::path &target, const fs::path &link) {
    std::error_code ec;
    fs::remove(link, ec);
    if (symlink(target.c_str(), link.c_str()) != 0)
        return -1;
    return 0;
}

int make_links(const fs::path &dir, const Profile &) {
    if (link_to(factorytest_binary(), dir / "system/bin/factorytest") != 0)
        return -1;
    return link_to(logcat_binary(), dir / "system/bin/logcat");
}

const bool registered = register_init_step({"tree", 0, &make_tree}) &&
                        register_init_step({"leds", 20, &make_leds}) &&
                        register_init_step({"links", 30, &make_links});

}  // namespace

fs::path factorytest_binary() {
    return fs::path(FT_BUILD_DIR) / "factorytest";
}
fs::path vhandset_binary() {
    return fs::path(FT_BUILD_DIR) / "sim/vhandset";
}
fs::path logcat_binary() {
    return fs::path(FT_BUILD_DIR) / "sim/logcat";
}

}  // namespace vhs
