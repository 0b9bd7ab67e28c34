// node, log: the handset's files as the program sees them.
#include <cstdio>

#include "vhs.h"

namespace {

// The number of arguments chooses between writing and reading. A failure of either falls out of
// the if chain to the one error message at the end.
int node(const std::vector<std::string> &args) {
    if (args.size() != 2 && args.size() != 3) {
        fprintf(stderr, "usage: vhandset node DIR PATH [VALUE]\n");
        return 2;
    }
    std::string error, value;
    if (args.size() == 3) {
        if (vhs::write_node(args[0], args[1], args[2], &error) == 0)
            return 0;
    } else if (vhs::read_node(args[0], args[1], value, &error) == 0) {
        fputs(value.c_str(), stdout);
        // Adds a line end only for display, so the output can be one byte longer than the value.
        // An empty value prints nothing at all.
        if (!value.empty() && value.back() != '\n')
            fputc('\n', stdout);
        return 0;
    }
    fprintf(stderr, "vhandset node: %s\n", error.c_str());
    return 1;
}

int log(const std::vector<std::string> &args) {
    if (args.size() != 1) {
        fprintf(stderr, "usage: vhandset log DIR\n");
        return 2;
    }
    bool ok = false;
    const std::string text = vhs::read_file(vhs::fs::path(args[0]) / "dev/log/main", &ok);
    // Tests the read and not the text: an empty log is a success without output.
    if (!ok) {
        fprintf(stderr, "vhandset log: no log buffer %s/dev/log/main yet\n", args[0].c_str());
        return 1;
    }
    // Written by length, so a zero byte in the log does not cut the output short.
    fwrite(text.data(), 1, text.size(), stdout);
    return 0;
}

const bool registered =
    vhs::register_command(
        {"node", "node DIR PATH [VALUE]  read a node, or replace its value", &node}) &&
    vhs::register_command(
        {"log", "log DIR             the program's log buffer (dev/log/main)", &log});

}  // namespace
