// vhandset COMMAND ARGS...: every command is registered from its own file (here, in
// sim/modem and sim/services), so a new simulator brings its commands with it.
#include <cstdio>
#include <string>
#include <vector>

#include "vhs.h"

int main(int argc, char **argv) {
    if (argc < 2) {
        const vhs::Command *help = vhs::find_command("help");
        return help ? help->run({}) : 2;
    }
    const vhs::Command *cmd = vhs::find_command(argv[1]);
    if (cmd == nullptr) {
        fprintf(stderr, "vhandset: unknown command '%s' (vhandset help lists them)\n", argv[1]);
        return 2;
    }
    std::vector<std::string> args(argv + 2, argv + argc);
    return cmd->run(args);
}
