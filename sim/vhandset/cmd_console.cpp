// console: the handset in a browser (sim/console, docs/console.md).
#include <cstdio>

#include "console/console.h"
#include "vhs.h"

namespace {

constexpr const char *USAGE =
    "usage: vhandset console DIR [--port N] [--listen ADDR] [--web DIR]\n"
    "  --port N       port to serve on (default 8080, or the next free one; 0: any)\n"
    "  --listen ADDR  address to bind (default 127.0.0.1; any other exposes the handset)\n"
    "  --web DIR      serve the page from DIR instead of the source tree\n";

int console(const std::vector<std::string> &args) {
    vhs::console::Options o;
    bool have_dir = false;
    for (size_t i = 0; i < args.size(); i++) {
        const std::string &a = args[i];
        // An option in last place has no value, fails its own test and, as it starts with '-',
        // ends in the usage branch.
        const bool has_value = i + 1 < args.size();
        if (a == "--port" && has_value) {
            // The index moves on before the check, so the message below shows the value and not
            // "--port". Port 0 is accepted and means any free port.
            if (!vhs::parse_int(args[++i], o.port) || o.port < 0 || o.port > 65535) {
                fprintf(stderr, "vhandset console: bad port '%s'\n", args[i].c_str());
                return 2;
            }
            // Lets serve tell an explicit --port 8080 from the default 8080.
            o.port_given = true;
        } else if (a == "--listen" && has_value) {
            o.listen = args[++i];
        } else if (a == "--web" && has_value) {
            o.web_dir = args[++i];
        } else if (!have_dir && !a.empty() && a[0] != '-') {
            // Only the first plain word is the directory; a second one gets the usage text and
            // status 2.
            o.dir = a;
            have_dir = true;
        } else {
            fputs(USAGE, stderr);
            return 2;
        }
    }
    if (!have_dir) {
        fputs(USAGE, stderr);
        return 2;
    }
    return vhs::console::serve(o);
}

// Registration happens while this constant is initialised, so no other code has to call it.
const bool registered = vhs::register_command(
    {"console", "console DIR [--port N] [--listen ADDR]  the handset in a browser (127.0.0.1:8080)",
     &console});

}  // namespace
