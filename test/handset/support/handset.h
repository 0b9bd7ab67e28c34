// A fresh virtual handset for one test: its own directory, the program running on it, and
// every way a test drives and reads it. Everything waits by polling against a deadline.
//
//   Handset h;                          // 720 x 1280, 32 bpp, default board
//   h.start();                          // asserts the first frame
//   h.key("VOLUMEUP");
//   auto line = h.wait_text("- 按键");   // std::optional<vhs::TextLine>
//   ASSERT_TRUE(line);
//   EXPECT_EQ(line->rgb, (vhs::Rgb{255, 255, 255}));
//
// A failing test keeps its directory and prints where it is, with the tail of
// sim/factorytest.out and of the program's log buffer dev/log/main.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "vhs.h"

namespace handset {

using namespace std::chrono_literals;
using Duration = std::chrono::milliseconds;

// Default time a wait allows on a release build.
inline constexpr Duration DEFAULT_TIMEOUT = 10s;

// Every wait of the harness allows its timeout times this factor: FT_TIMEOUT_SCALE when
// set (a number), else 4 in a TSan build and 2 in an ASan build, where the program runs
// many times slower, else 1.
double timeout_scale();

// Polls pred every few milliseconds until it holds or timeout (scaled) passes; the last
// answer.
bool wait_until(const std::function<bool()> &pred, Duration timeout = DEFAULT_TIMEOUT);

class Handset {
  public:
    // Makes the directory (under $TMPDIR or /tmp, named after the running test) and runs
    // vhs::init with the profile. Fails the test when init fails.
    explicit Handset(const vhs::Profile &profile = {});
    ~Handset();  // stop(); removes the directory unless the test failed
    Handset(const Handset &) = delete;
    Handset &operator=(const Handset &) = delete;

    const std::filesystem::path &dir() const { return dir_; }
    const vhs::Profile &profile() const { return profile_; }

    // Starts supervisor, services and program; adds a test failure unless the first
    // frame appears. Returns whether it did (use ASSERT_TRUE(h.start())).
    bool start();
    void stop();
    bool running() const;

    // ---- screen ----
    vhs::Screen screen() const;  // empty Screen when the framebuffer cannot be read
    // The first line containing text, once it is on screen; std::nullopt on timeout
    // (and a test failure naming what was on screen).
    std::optional<vhs::TextLine> wait_text(std::string_view text,
                                           Duration timeout = DEFAULT_TIMEOUT);
    // Same, but only a line drawn in colour rgb counts.
    std::optional<vhs::TextLine> wait_text_color(std::string_view text, vhs::Rgb rgb,
                                                 Duration timeout = DEFAULT_TIMEOUT);
    // Waits until no line contains text; false (and a test failure) on timeout.
    bool wait_no_text(std::string_view text, Duration timeout = DEFAULT_TIMEOUT);
    // Waits until the highlight bar covers menu band k (80k .. 80k+79).
    bool wait_highlight(int row, Duration timeout = DEFAULT_TIMEOUT);
    // Waits until pred holds for a screen read.
    bool wait_screen(const std::function<bool(const vhs::Screen &)> &pred,
                     Duration timeout = DEFAULT_TIMEOUT, std::string_view what = "screen");
    bool screenshot(const std::filesystem::path &png) const;

    // ---- files ----  (rel is relative to the handset root: "productinfo/PCBAtest.txt")
    std::string read_file(const std::string &rel) const;  // "" when missing
    bool file_exists(const std::string &rel) const;
    void write_file(const std::string &rel, std::string_view content) const;  // atomic
    void set_node(const std::string &rel, std::string_view value) const;      // atomic
    // Waits until the file exists and pred holds for its content; returns the content
    // (std::nullopt and a test failure on timeout).
    std::optional<std::string> wait_file(
        const std::string &rel,
        const std::function<bool(const std::string &)> &pred =
            [](const std::string &) { return true; },
        Duration timeout = DEFAULT_TIMEOUT);
    // Waits until the file holds a line containing text (a log, commands.log, ...).
    std::optional<std::string> wait_file_contains(const std::string &rel, std::string_view text,
                                                  Duration timeout = DEFAULT_TIMEOUT);

    // ---- input ----  (each adds a test failure and returns false when injection fails)
    bool key(std::string_view name_or_code);  // "VOLUMEUP", "POWER", "114", ...
    bool key(int code);
    bool touch(int x, int y);  // tap
    bool swipe(int x1, int y1, int x2, int y2, int ms = 300);
    bool touch_down(int slot, int x, int y);
    bool touch_move(int slot, int x, int y);
    bool touch_up(int slot);

    // What the failure report prints: directory, tails of the program's output and log.
    std::string diagnostics() const;

  private:
    std::filesystem::path dir_;
    vhs::Profile profile_;
    bool started_ = false;
};

// Profile with the given screen size and depth.
vhs::Profile profile(int width, int height, int bpp = 32);

}  // namespace handset
