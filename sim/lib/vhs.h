// The virtual handset as a library: making a handset directory, running the program on
// it, reading its screen and driving its keys, touch screen and nodes. The vhandset tool,
// the handset tests, the benchmarks and the console all go through this API; everything
// it does is a change in the handset directory (see docs/handset.md).
//
// Functions returning int give 0 on success and -1 on failure; when `error` is given it
// receives a sentence saying what went wrong.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "registry.h"

namespace vhs {

namespace fs = std::filesystem;

// ---- the default board ----------------------------------------------------------------

// Input device names of the default profile; the sensor names are written to
// productinfo/PCBA.conf, whoever simulates those devices must use them.
inline constexpr const char *KEYS_DEVICE_NAME = "velmora-keypad";
inline constexpr const char *TOUCH_DEVICE_NAME = "velmora-touchscreen";
inline constexpr const char *ACC_DEVICE_NAME = "velmora-accelerometer";
inline constexpr const char *PXY_DEVICE_NAME = "velmora-proximity";
inline constexpr const char *LUX_DEVICE_NAME = "velmora-light";

// Profile settings understood by the built-in init steps (Profile::options, --set):
//   case.N=F        enabled flag F (0, 1, 2 ...) of case line N in PCBA.conf (default 1)
//   keys=LIST       key lines of PCBA.conf, "Name:code,Name:code" (default
//                   "Power:116,VolumeDown:114,VolumeUp:115"); "" writes none
//   pcba.conf=none  write no PCBA.conf at all
//   sensor.Ts=NAME  (also Acc, Pxy, Lux) device name on a sensor line; "" leaves it out
//   touch.xmax=N, touch.ymax=N   touch axis maxima (default 2W-1 and 2H-1, minimum 0)
//   any key holding a '.' and starting with "ro." or "persist."  a system property
//                   written to system/build.prop (overrides the default value)
// Option text for key, or fallback when the profile does not set it.
std::string option(const Profile &profile, const std::string &key, const std::string &fallback);
// Decimal option; fallback (and a warning on stderr) when set but not a number.
int option_int(const Profile &profile, const std::string &key, int fallback);
// Whole decimal text (optional sign) in range; false otherwise.
bool parse_int(std::string_view text, int &out);

// ---- making and running a handset ------------------------------------------------------

// Lays the handset down in dir (created when missing) by running every registered init
// step in order. Running it again over an existing handset refreshes its files.
int init(const fs::path &dir, const Profile &profile, std::string *error = nullptr);

// Starts the supervisor (services, then the program) for dir in the background and
// returns once the program has presented its first frame. Fails after timeout_s seconds
// or when the program dies first, with the tail of sim/factorytest.out in error, and then
// stops what it started. With an owner pid the handset stops by itself once that process
// is gone (a test binary that crashed or was killed leaves nothing running).
int start(const fs::path &dir, std::string *error = nullptr, double timeout_s = 30,
          pid_t owner = 0);
// Ends the program, its children, the services and the supervisor. 0 also when nothing ran.
int stop(const fs::path &dir, std::string *error = nullptr);
bool running(const fs::path &dir);
// Runs the supervisor in the calling process until stop (the body of `vhandset supervise`).
int supervise(const fs::path &dir, pid_t owner = 0);

// Program and tool binaries of this build.
fs::path factorytest_binary();
fs::path vhandset_binary();
fs::path logcat_binary();

// ---- files and nodes -------------------------------------------------------------------

// Whole file, or "" (and *ok = false) when it cannot be read.
std::string read_file(const fs::path &path, bool *ok = nullptr);
// Replaces path atomically (temporary file in the same directory, then rename), creating
// its parent directories.
int write_file_atomic(const fs::path &path, std::string_view content, std::string *error = nullptr);
// A node of the handset, rel relative to dir ("sys/class/leds/red/brightness").
int read_node(const fs::path &dir, const std::string &rel, std::string &value,
              std::string *error = nullptr);
int write_node(const fs::path &dir, const std::string &rel, std::string_view value,
               std::string *error = nullptr);

// Sets key=value in system/build.prop (replacing an earlier line of the same key).
int set_property(const fs::path &dir, const std::string &key, const std::string &value,
                 std::string *error = nullptr);

// ---- the screen ------------------------------------------------------------------------

struct Rgb {
    uint8_t r = 0, g = 0, b = 0;
    bool operator==(const Rgb &) const = default;
};
std::string to_string(Rgb c);  // "(235,214,228)"

// Whether two colours look the same on a framebuffer of depth bpp: at 16 bpp the program
// keeps only the top 5/6/5 bits, so (235,214,228) reads back as (239,215,231).
bool same_color(Rgb a, Rgb b, int bpp);

// The page at the current pan, as 8-bit RGB whatever the framebuffer format (RGB 565 is
// widened by repeating the top bits).
struct Page {
    int width = 0;
    int height = 0;
    int bpp = 32;
    int index = 0;            // page shown: yoffset / height
    std::vector<Rgb> pixels;  // row-major
    Rgb at(int x, int y) const { return pixels[(size_t)y * (size_t)width + (size_t)x]; }
};
int read_page(const fs::path &dir, Page &page, std::string *error = nullptr);

// One line of text as fb_text drew it: y is the y given to fb_text (glyph tops at y - 33),
// x the left edge of the first glyph, rgb its ink colour.
struct TextLine {
    int x = 0;
    int y = 0;
    Rgb rgb;
    std::string text;  // UTF-8, spaces between words included
};
struct Screen {
    int width = 0;
    int height = 0;
    int bpp = 32;
    std::vector<TextLine> lines;  // top to bottom, then left to right
    // k of the highlighted 80-pixel menu band 80k .. 80k+79, or -1 when there is none.
    int highlight_row = -1;

    // First line whose text contains text, or nullptr. Trailing spaces of text are not
    // looked for: nothing on screen shows them.
    const TextLine *find(std::string_view text) const;
    // Same, drawn in colour rgb (compared as the framebuffer stores it).
    const TextLine *find(std::string_view text, Rgb rgb) const;
};
inline constexpr Rgb HIGHLIGHT_COLOR{201, 143, 182};

// Recognises the program's text on a page (pure: usable on any page).
Screen read_screen(const Page &page);
int read_screen(const fs::path &dir, Screen &screen, std::string *error = nullptr);
// "highlight: row K" and one line per text line: "Y X (R,G,B) TEXT".
std::string format_screen(const Screen &screen);
// PNG of the page at the current pan.
int screenshot(const fs::path &dir, const fs::path &png, std::string *error = nullptr);
int write_png(const Page &page, const fs::path &png, std::string *error = nullptr);

// ---- input -----------------------------------------------------------------------------

// Linux key code of a name (POWER, VOLUMEUP, VOLUMEDOWN, BACK, HOME, MENU, CAMERA, ...,
// case-insensitive, "KEY_" prefix optional) or of a decimal number; -1 when unknown.
int key_code(std::string_view name_or_code);

// Writes one frame (events up to and including the SYN_REPORT the caller put last) to an
// input FIFO in one write. Fails clearly when the program does not read the device.
struct Event {
    uint16_t type;
    uint16_t code;
    int32_t value;
};
int write_frame(const fs::path &fifo, const std::vector<Event> &events,
                std::string *error = nullptr);

// Whether the program has the input FIFO open (a write would reach it).
bool device_ready(const fs::path &fifo);

// Device nodes of the default keys and touch devices (from sim/input/devices).
fs::path keys_device(const fs::path &dir);
fs::path touch_device(const fs::path &dir);

// Press and release of one key on the keys device.
int key(const fs::path &dir, std::string_view name_or_code, std::string *error = nullptr);
// Touch in screen pixels, scaled to the touch device's axis ranges. Slots 0 and 1.
int touch_down(const fs::path &dir, int slot, int x, int y, std::string *error = nullptr);
int touch_move(const fs::path &dir, int slot, int x, int y, std::string *error = nullptr);
int touch_up(const fs::path &dir, int slot, std::string *error = nullptr);
int tap(const fs::path &dir, int x, int y, std::string *error = nullptr);
// Finger down at (x1, y1), moves to (x2, y2) over ms milliseconds, up.
int swipe(const fs::path &dir, int x1, int y1, int x2, int y2, int ms = 300,
          std::string *error = nullptr);

}  // namespace vhs
