// start, stop, supervise: running the program on a handset.
#include <cstdio>

#include "vhs.h"

namespace {

// Prints the usage itself when the count is wrong; callers only have to return 2.
bool one_dir(const std::vector<std::string> &args, const char *usage) {
    if (args.size() == 1)
        return true;
    fprintf(stderr, "usage: vhandset %s\n", usage);
    return false;
}

int start(const std::vector<std::string> &args) {
    if (!one_dir(args, "start DIR"))
        return 2;
    std::string error;
    if (vhs::start(args[0], &error) != 0) {
        fprintf(stderr, "vhandset start: %s\n", error.c_str());
        return 1;
    }
    return 0;
}

int stop(const std::vector<std::string> &args) {
    if (!one_dir(args, "stop DIR"))
        return 2;
    std::string error;
    int rc = vhs::stop(args[0], &error);
    // The text is printed whatever the result is, so a stop that returns 0 can still leave a
    // message.
    if (!error.empty())
        fprintf(stderr, "vhandset stop: %s\n", error.c_str());
    return rc == 0 ? 0 : 1;
}

// supervise DIR [OWNER-PID]
int supervise(const std::vector<std::string> &args) {
    int owner = 0;
    // With two arguments the second must be a positive number. Otherwise control reaches one_dir,
    // which refuses two arguments and prints the usage, so "DIR 0" gives status 2. A lone DIR runs
    // without an owner.
    if (args.size() == 2 && vhs::parse_int(args[1], owner) && owner > 0)
        return vhs::supervise(args[0], owner);
    if (!one_dir(args, "supervise DIR [OWNER-PID]"))
        return 2;
    return vhs::supervise(args[0]);
}

int status(const std::vector<std::string> &args) {
    if (!one_dir(args, "status DIR"))
        return 2;
    const bool up = vhs::running(args[0]);
    printf("%s\n", up ? "running" : "stopped");
    // Scripts can test the status alone: 0 is running, 1 is stopped, and 2 above is a wrong call.
    return up ? 0 : 1;
}

// The empty usage text of supervise keeps it out of the list that help prints, while it stays
// registered under its name.
const bool registered =
    vhs::register_command(
        {"start", "start DIR           boot the program, wait for its first frame", &start}) &&
    vhs::register_command(
        {"stop", "stop DIR            end program, services and supervisor", &stop}) &&
    vhs::register_command(
        {"status", "status DIR          running or stopped (exit status 0 or 1)", &status}) &&
    // Run by start in the background; not for people.
    vhs::register_command({"supervise", "", &supervise});

}  // namespace
