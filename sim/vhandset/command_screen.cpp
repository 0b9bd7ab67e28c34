// screen, screenshot: what the handset shows.
#include <cstdio>

#include "vhs.h"

namespace {

// Returns the exit status for main: 2 for a wrong argument count, 1 when the screen can't be read,
// 0 after printing. Errors go to stderr, which leaves stdout to the formatted text.
int screen(const std::vector<std::string> &args) {
    if (args.size() != 1) {
        fprintf(stderr, "usage: vhandset screen DIR\n");
        return 2;
    }
    vhs::Screen s;
    std::string error;
    if (vhs::read_screen(args[0], s, &error) != 0) {
        fprintf(stderr, "vhandset screen: %s\n", error.c_str());
        return 1;
    }
    fputs(vhs::format_screen(s).c_str(), stdout);
    return 0;
}

int screenshot(const std::vector<std::string> &args) {
    if (args.size() != 2) {
        fprintf(stderr, "usage: vhandset screenshot DIR FILE.png\n");
        return 2;
    }
    std::string error;
    if (vhs::screenshot(args[0], args[1], &error) != 0) {
        fprintf(stderr, "vhandset screenshot: %s\n", error.c_str());
        return 1;
    }
    return 0;
}

// The constant exists for its side effect: initialising it registers both commands before main
// looks one up. The && skips the second registration when the first returns false.
const bool registered =
    vhs::register_command(
        {"screen", "screen DIR          text lines (y, x, colour, text) and highlighted row",
         &screen}) &&
    vhs::register_command(
        {"screenshot", "screenshot DIR FILE.png  the page on show as PNG", &screenshot});

}  // namespace
