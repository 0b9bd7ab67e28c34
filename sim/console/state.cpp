// What the page polls: the change token of the screen and the indicators (status LED,
// backlights, vibrator) as their nodes hold them.
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <optional>

#include "console/console.h"

namespace vhs::console {
namespace {

constexpr const char *PAN = "sys/class/graphics/fb0/pan";
constexpr const char *FB = "dev/graphics/fb0";
constexpr const char *LED_DIR = "sys/class/leds/";
constexpr const char *BACKLIGHT = "sys/class/backlight/vlmr_backlight/";
constexpr const char *KEY_BACKLIGHT = "sys/class/leds/keyboard-backlight/";
constexpr const char *VIBRATOR = "sys/class/timed_output/vibrator/enable";
constexpr int DEFAULT_MAX_BRIGHTNESS = 255;

// Identity of a file's current contents: a replaced file (the pan file is renamed into
// place at every pan) gets a new inode and change time.
std::string stamp(const fs::path &path) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0)
        return "-";
    return std::to_string(st.st_ino) + "." + std::to_string(st.st_size) + "." +
           std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec) + "." +
           std::to_string(st.st_ctim.tv_nsec);
}

// A node's decimal value as the kernel would parse it (leading number), or nothing when
// the node is missing or holds no number.
std::optional<long> node_value(const fs::path &path) {
    // Only a plain file: a FIFO put in a node's place would hold the state poll for ever.
    struct stat st;
    if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return std::nullopt;
    bool ok = false;
    const std::string text = read_file(path, &ok);
    if (!ok)
        return std::nullopt;
    char *end = nullptr;
    const long v = strtol(text.c_str(), &end, 10);
    if (end == text.c_str())
        return std::nullopt;
    return v;
}

// Level and maximum of a brightness node pair; null when the level node is missing.
json brightness_json(const fs::path &dir, const std::string &base) {
    const std::optional<long> level = node_value(dir / (base + "brightness"));
    if (!level && !fs::exists(dir / (base + "brightness")))
        return nullptr;
    const std::optional<long> max = node_value(dir / (base + "max_brightness"));
    const long m = max && *max > 0 ? *max : DEFAULT_MAX_BRIGHTNESS;
    json j;
    j["level"] = level ? json(*level) : json(nullptr);
    j["max"] = max ? json(*max) : json(nullptr);
    j["fraction"] = level ? std::clamp((double)*level / (double)m, 0.0, 1.0) : 0.0;
    return j;
}

std::string hex2(long v) {
    static const char digits[] = "0123456789abcdef";
    const int b = (int)std::clamp(v, 0L, 255L);
    return {digits[b >> 4], digits[b & 15]};
}

// The three LED parts; the colour shown is each level scaled to its maximum.
json led_json(const fs::path &dir) {
    json j;
    std::string colour = "#";
    bool any = false;
    for (const char *part : {"red", "green", "blue"}) {
        const std::string base = std::string(LED_DIR) + part + "/";
        const std::optional<long> level = node_value(dir / (base + "brightness"));
        const std::optional<long> max = node_value(dir / (base + "max_brightness"));
        const long m = max && *max > 0 ? *max : DEFAULT_MAX_BRIGHTNESS;
        any = any || fs::exists(dir / (base + "brightness"));
        j[part] = level ? json(*level) : json(nullptr);
        colour += hex2(level ? (std::clamp(*level, 0L, m) * 255 + m / 2) / m : 0);
    }
    if (!any)
        return nullptr;
    j["color"] = colour;
    j["lit"] = colour != "#000000";
    return j;
}

// timed_output: writing N runs the vibrator for N ms from the moment of the write.
json vibrator_json(const fs::path &dir) {
    const fs::path node = dir / VIBRATOR;
    struct stat st;
    if (stat(node.c_str(), &st) != 0)
        return nullptr;
    const std::optional<long> ms = node_value(node);
    const auto written = std::chrono::system_clock::time_point(
        std::chrono::duration_cast<std::chrono::system_clock::duration>(
            std::chrono::seconds(st.st_mtim.tv_sec) +
            std::chrono::nanoseconds(st.st_mtim.tv_nsec)));
    long remaining = 0;
    if (ms && *ms > 0) {
        const auto end = written + std::chrono::milliseconds(*ms);
        remaining = (long)std::chrono::duration_cast<std::chrono::milliseconds>(
                        end - std::chrono::system_clock::now())
                        .count();
        remaining = std::clamp(remaining, 0L, *ms);
    }
    json j;
    j["enable"] = ms ? json(*ms) : json(nullptr);
    j["running"] = remaining > 0;
    // Rounded so that the token changes only a few times while it runs.
    j["remaining_ms"] = (remaining + 99) / 100 * 100;
    return j;
}

std::string hex(size_t v) {
    char buf[20];
    snprintf(buf, sizeof buf, "%016zx", v);
    return buf;
}

}  // namespace

json indicators_json(const fs::path &dir) {
    json j;
    j["led"] = led_json(dir);
    j["backlight"] = brightness_json(dir, BACKLIGHT);
    j["key_backlight"] = brightness_json(dir, KEY_BACKLIGHT);
    j["vibrator"] = vibrator_json(dir);
    return j;
}

State read_state(const fs::path &dir) {
    State s;
    std::string pan = read_file(dir / PAN);
    while (!pan.empty() && (pan.back() == '\n' || pan.back() == '\r'))
        pan.pop_back();
    s.pan = pan;
    s.running = running(dir);
    s.indicators = indicators_json(dir);
    // The screen changes with every pan; the framebuffer's own times catch a program that
    // draws on the page on show without panning.
    s.screen_token =
        hex(std::hash<std::string>{}(pan + "|" + stamp(dir / PAN) + "|" + stamp(dir / FB)));
    s.token = hex(std::hash<std::string>{}(s.screen_token + "|" + (s.running ? "1" : "0") + "|" +
                                           s.indicators.dump()));
    return s;
}

json state_json(const State &s) {
    json j;
    j["token"] = s.token;
    j["screen_token"] = s.screen_token;
    j["pan"] = s.pan;
    j["running"] = s.running;
    j["indicators"] = s.indicators;
    return j;
}

}  // namespace vhs::console
