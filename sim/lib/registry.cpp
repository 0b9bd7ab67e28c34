#include "registry.h"

#include <algorithm>

namespace vhs {

// Function-local statics: registrations run during static initialisation of other files,
// in an order nobody controls, so the tables must exist before the first of them.
static std::vector<InitStep> &step_table() {
    static std::vector<InitStep> table;
    return table;
}

static std::vector<Service> &service_table() {
    static std::vector<Service> table;
    return table;
}

static std::vector<Command> &command_table() {
    static std::vector<Command> table;
    return table;
}

bool register_init_step(InitStep step) {
    auto &t = step_table();
    // Stable by order, then by name, so two steps of the same order run the same way
    // whatever the link order was.
    auto at = std::upper_bound(t.begin(), t.end(), step, [](const InitStep &a, const InitStep &b) {
        if (a.order != b.order)
            return a.order < b.order;
        return std::string_view(a.name) < std::string_view(b.name);
    });
    t.insert(at, std::move(step));
    return true;
}

bool register_service(Service service) {
    service_table().push_back(std::move(service));
    return true;
}

bool register_command(Command command) {
    auto &t = command_table();
    auto at = std::upper_bound(t.begin(), t.end(), command, [](const Command &a, const Command &b) {
        return std::string_view(a.name) < std::string_view(b.name);
    });
    t.insert(at, std::move(command));
    return true;
}

const std::vector<InitStep> &init_steps() {
    return step_table();
}
const std::vector<Service> &services() {
    return service_table();
}
const std::vector<Command> &commands() {
    return command_table();
}

const Command *find_command(std::string_view name) {
    for (const auto &c : command_table())
        if (name == c.name)
            return &c;
    return nullptr;
}

}  // namespace vhs
