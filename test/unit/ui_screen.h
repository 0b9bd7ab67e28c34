// A small screen for the text screen, menu and prompt tests: a 720 x 1280 framebuffer file
// set in a temporary handset root, the program's ui_init on it, a key device the tests
// write key presses into, and the presented page read back from the framebuffer file.
// ui_init runs once per process; every test shares that screen.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/input.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/platform.h"
#include "support/temp_dir.h"
#include "support/wait.h"
#include "ui/input.h"
#include "ui/surface.h"
#include "ui/ui.h"

namespace uitest {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

inline constexpr int W = 720;
inline constexpr int H = 1280;

struct Rgb {
    int r = 0, g = 0, b = 0;
    bool operator==(const Rgb &) const = default;
};
inline std::ostream &operator<<(std::ostream &os, const Rgb &c) {
    return os << "(" << c.r << "," << c.g << "," << c.b << ")";
}

inline constexpr Rgb WHITE{255, 255, 255};
inline constexpr Rgb BLACK{0, 0, 0};
inline constexpr Rgb RED{255, 0, 0};
inline constexpr Rgb BLUE{0, 0, 255};
inline constexpr Rgb GREEN{0, 255, 0};
inline constexpr Rgb YELLOW{255, 255, 0};
inline constexpr Rgb BACKGROUND{33, 16, 28};
inline constexpr Rgb TITLE_BAR{62, 30, 51};
inline constexpr Rgb TITLE_TEXT{235, 214, 228};
inline constexpr Rgb HIGHLIGHT{201, 143, 182};
inline constexpr Rgb HIGHLIGHT_TEXT{17, 9, 14};

struct Fixture {
    fs::path root;
    int key_write_fd = -1;
};

inline Fixture &fixture() {
    static Fixture f;
    return f;
}

// Lays out the framebuffer files, registers the key pipe and runs ui_init, once.
inline void start_ui() {
    static std::once_flag once;
    std::call_once(once, [] {
        Fixture &f = fixture();
        f.root = unitsupport::make_temp_dir("ui-unit-");
        ASSERT_FALSE(f.root.empty());
        // The program never shuts down; the directory goes when the test process ends.
        std::atexit([] {
            std::error_code ec;
            fs::remove_all(fixture().root, ec);
        });
        fs::create_directories(f.root / "dev/graphics");
        fs::create_directories(f.root / "sys/class/graphics/fb0");
        {
            std::ofstream fb(f.root / "dev/graphics/fb0", std::ios::binary);
            fb.seekp((std::streamoff)W * H * 4 * 2 - 1);
            fb.put('\0');
        }
        std::ofstream(f.root / "sys/class/graphics/fb0/virtual_size") << W << "," << 2 * H << "\n";
        std::ofstream(f.root / "sys/class/graphics/fb0/bits_per_pixel") << "32\n";
        std::ofstream(f.root / "sys/class/graphics/fb0/pan") << "0,0\n";
        ASSERT_EQ(chdir(f.root.c_str()), 0);
        plat_init();

        int fds[2];
        ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
        ASSERT_EQ(input_add_device(fds[0]), 0);
        f.key_write_fd = fds[1];
        ui_init();
        ASSERT_EQ(fb_width(), W);
        ASSERT_EQ(fb_height(), H);
    });
}

// Delivers a key press as the input thread would see it from a device.
inline void press(int code) {
    struct input_event ev[2] = {};
    ev[0].type = EV_KEY;
    ev[0].code = (uint16_t)code;
    ev[0].value = 1;
    ev[1].type = EV_SYN;
    ev[1].code = SYN_REPORT;
    ASSERT_EQ(write(fixture().key_write_fd, ev, sizeof ev), (ssize_t)sizeof ev);
}

inline void press_all(const std::vector<int> &codes) {
    for (int c : codes)
        press(c);
}

// The page at the current pan, read from the framebuffer file.
struct Page {
    std::vector<uint8_t> rgba;
    Rgb at(int x, int y) const {
        const size_t i = ((size_t)y * W + (size_t)x) * 4;
        return {rgba[i], rgba[i + 1], rgba[i + 2]};
    }
    // Pixels of colour c inside the rectangle x0 <= x < x1, y0 <= y < y1.
    int count(Rgb c, int x0, int y0, int x1, int y1) const {
        int n = 0;
        for (int y = y0; y < y1; y++)
            for (int x = x0; x < x1; x++)
                n += at(x, y) == c;
        return n;
    }
    bool operator==(const Page &) const = default;
};

inline int pan_page() {
    std::ifstream in(fixture().root / "sys/class/graphics/fb0/pan");
    int x = 0, y = 0;
    char comma = 0;
    in >> x >> comma >> y;
    return y / H;
}

inline Page shown() {
    Page p;
    p.rgba.resize((size_t)W * H * 4);
    const int page = pan_page();
    const int fd = open((fixture().root / "dev/graphics/fb0").c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return p;
    const ssize_t n = pread(fd, p.rgba.data(), p.rgba.size(), (off_t)page * W * H * 4);
    close(fd);
    if (n != (ssize_t)p.rgba.size())
        p.rgba.assign(p.rgba.size(), 0);
    return p;
}

// Draws with fn on a cleared screen, presents, and returns what is shown.
inline Page drawn(const std::function<void()> &fn) {
    ui_clear_screen();
    fn();
    fb_flip();
    return shown();
}

using unitsupport::wait_until;

// Lines of the program's log buffer that contain text.
inline int log_count(const std::string &text) {
    std::ifstream in(fixture().root / "dev/log/main");
    std::string line;
    int n = 0;
    while (std::getline(in, line))
        n += line.find(text) != std::string::npos;
    return n;
}

}  // namespace uitest
