/*
 * Prints the usage text of the registered commands, leaving out entries whose text is empty, which
 * is how supervise stays hidden.
 */
#include <cstdio>

#include "vhs.h"

namespace {

int help(const std::vector<std::string> &) {
    printf("usage: vhandset COMMAND ARGS...\n\ncommands:\n");
    for (const auto &c : vhs::commands())
        if (c.usage[0] != '\0')
            printf("  %s\n", c.usage);
    printf("\nDIR is a handset directory; see docs/handset.md.\n");
    return 0;
}

const bool registered = vhs::register_command({"help", "help                 this list", &help});

}  // namespace
