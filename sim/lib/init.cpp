/*
 * Builds a handset directory from a profile by running the init steps in order, looks up the
 * profile's options with a fallback, and sets single keys in the handset's build.prop. The size
 * and depth of the screen are checked before anything is created. A step that fails ends the run,
 * and what earlier steps made is left in place.
 */
#include <charconv>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sstream>

#include "vhs.h"

namespace vhs {

std::string option(const Profile &profile, const std::string &key, const std::string &fallback) {
    auto it = profile.options.find(key);
    return it == profile.options.end() ? fallback : it->second;
}

// The whole text must be a number: "12a", " 12" and "" are refused and leave out alone. A leading
// plus is removed because from_chars does not accept one.
bool parse_int(std::string_view text, int &out) {
    if (!text.empty() && text.front() == '+')
        text.remove_prefix(1);
    int v = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size())
        return false;
    out = v;
    return true;
}

int option_int(const Profile &profile, const std::string &key, int fallback) {
    auto it = profile.options.find(key);
    if (it == profile.options.end())
        return fallback;
    int v = 0;
    if (parse_int(it->second, v))
        return v;
    fprintf(stderr, "vhandset: option %s=%s is not a number, using %d\n", key.c_str(),
            it->second.c_str(), fallback);
    return fallback;
}

int init(const fs::path &dir, const Profile &profile, std::string *error) {
    if (profile.width <= 0 || profile.height <= 0 || profile.width > 8192 ||
        profile.height > 8192) {
        if (error)
            *error = "screen size must be between 1x1 and 8192x8192";
        return -1;
    }
    if (profile.bpp != 16 && profile.bpp != 32) {
        if (error)
            *error = "bits per pixel must be 16 or 32";
        return -1;
    }
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec) {
        if (error)
            *error = "cannot create " + dir.string() + ": " + ec.message();
        return -1;
    }
    const fs::path root = fs::absolute(dir);
    for (const auto &step : init_steps()) {
        // Cleared before each step so that the message below cannot quote an error left over from
        // earlier work.
        errno = 0;
        if (step.run(root, profile) != 0) {
            if (error) {
                *error = std::string("init step '") + step.name + "' failed";
                if (errno)
                    *error += std::string(": ") + strerror(errno);
            }
            return -1;
        }
    }
    return 0;
}

int set_property(const fs::path &dir, const std::string &key, const std::string &value,
                 std::string *error) {
    const fs::path file = dir / "system/build.prop";
    std::istringstream in(read_file(file));
    std::string out, line;
    bool done = false;
    while (std::getline(in, line)) {
        auto eq = line.find('=');
        // The text before "=" must equal the key entirely, so "ro.a" does not touch "ro.ab=1". The
        // first match is rewritten in place and later duplicates are dropped.
        if (eq != std::string::npos && line.compare(0, eq, key) == 0 && eq == key.size()) {
            if (done)
                continue;
            line = key + "=" + value;
            done = true;
        }
        out += line + "\n";
    }
    // A new key goes to the end; a missing file reads as empty and is created with this one line.
    if (!done)
        out += key + "=" + value + "\n";
    return write_file_atomic(file, out, error);
}

}  // namespace vhs
