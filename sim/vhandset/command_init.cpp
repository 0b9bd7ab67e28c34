/*
 * Turns the command line into a Profile and hands it to vhs::init. CLI11 handles the option syntax
 * and the allowed --bpp values, while the size and the KEY=VALUE pairs are split by hand
 * afterwards. vhs::init is reached only when all of these checks passed; wrong arguments give
 * status 2 and a failed init gives 1.
 */
#include <CLI/CLI.hpp>
#include <cstdio>

#include "vhs.h"

namespace {

int init(const std::vector<std::string> &args) {
    CLI::App app("make a handset directory", "vhandset init");
    std::string dir, size = "720x1280";
    int bpp = 32;
    std::vector<std::string> sets;
    app.add_option("DIR", dir, "handset directory")->required();
    app.add_option("--size", size, "screen size WxH");
    app.add_option("--bpp", bpp, "bits per pixel")->check(CLI::IsMember({16, 32}));
    app.add_option("--set", sets, "profile setting KEY=VALUE (repeatable)");
    try {
        // CLI11 takes arguments from the back of the vector, so they must be in reverse order.
        std::vector<std::string> rev(args.rbegin(), args.rend());
        app.parse(rev);
    } catch (const CLI::ParseError &e) {
        const int rc = app.exit(e);  // prints the message (or the help)
        return rc == 0 ? 0 : 2;
    }
    vhs::Profile p;
    p.bpp = bpp;
    auto x = size.find('x');
    if (x == std::string::npos || !vhs::parse_int(size.substr(0, x), p.width) ||
        !vhs::parse_int(size.substr(x + 1), p.height)) {
        fprintf(stderr, "vhandset init: --size wants WxH, for example 480x854\n");
        return 2;
    }
    for (const auto &s : sets) {
        // Splits at the first '=': "a=b=c" sets a to "b=c". An empty value is allowed, and a
        // repeated key keeps its last value.
        auto eq = s.find('=');
        if (eq == std::string::npos || eq == 0) {
            fprintf(stderr, "vhandset init: --set wants KEY=VALUE, got '%s'\n", s.c_str());
            return 2;
        }
        p.options[s.substr(0, eq)] = s.substr(eq + 1);
    }
    std::string error;
    if (vhs::init(dir, p, &error) != 0) {
        fprintf(stderr, "vhandset init: %s\n", error.c_str());
        return 1;
    }
    return 0;
}

const bool registered = vhs::register_command(
    {"init", "init DIR [--size WxH] [--bpp 16|32] [--set KEY=VALUE]...  make a handset", &init});

}  // namespace
