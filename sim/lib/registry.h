// Extension points of the virtual handset. Each simulated piece of hardware registers
// what `vhandset init` must lay down for it, the service the supervisor runs for it,
// and the commands the tool offers for it, from its own file:
//
//   static const bool registered = vhs::register_init_step({"modem", 50, &modem_init});
//
// The vhs library is an object library, so every registering file is linked in.
#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace vhs {

// The board a handset directory is made for.
struct Profile {
    int width = 720;
    int height = 1280;
    int bpp = 32;
    // Further settings by name (for example "lte" = "1"), given to init as --set KEY=VALUE.
    std::map<std::string, std::string> options;
};

// Lays down files of one piece of hardware under dir. Steps run in ascending order.
struct InitStep {
    const char *name;
    int order;
    std::function<int(const std::filesystem::path &dir, const Profile &profile)> run;
};

// Runs in the supervisor on a thread of its own from `vhandset start` until `stop`
// becomes true; it must return soon after that.
struct ServiceContext {
    std::filesystem::path dir;
    const std::atomic<bool> *stop;
    // Incremented by the supervisor every time it boots the program.
    const std::atomic<int> *boots;
};
struct Service {
    const char *name;
    std::function<void(ServiceContext &ctx)> run;
};

// `vhandset NAME ARGS...`; args excludes the command name. Returns the exit status.
struct Command {
    const char *name;
    const char *usage;
    std::function<int(const std::vector<std::string> &args)> run;
};

bool register_init_step(InitStep step);
bool register_service(Service service);
bool register_command(Command command);

const std::vector<InitStep> &init_steps();  // sorted by order
const std::vector<Service> &services();
const std::vector<Command> &commands();              // sorted by name
const Command *find_command(std::string_view name);  // nullptr when unknown

}  // namespace vhs
