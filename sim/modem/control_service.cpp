// The modem control service: listens on dev/socket/control_modem and tells each client
// "Modem Alive" when the scenario's "alive" setting says (never with "alive off").
// Live requests ("control send TEXT", "control close") act on the connected client; what
// happens is logged to sim/modem/control.log.
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <optional>

#include "scenario.h"
#include "vhs.h"

namespace vhs::modem {
namespace {

using Clock = std::chrono::steady_clock;

// Binds through /proc/self/fd so that a deep handset directory does not overflow sun_path.
int listen_at(const fs::path &dir_of_socket, const std::string &name, std::string &why) {
    int dfd = open(dir_of_socket.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd < 0) {
        why = "cannot open " + dir_of_socket.string();
        return -1;
    }
    unlinkat(dfd, name.c_str(), 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    snprintf(addr.sun_path, sizeof addr.sun_path, "/proc/self/fd/%d/%s", dfd, name.c_str());
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0 || bind(fd, (sockaddr *)&addr, sizeof addr) != 0 || listen(fd, 4) != 0) {
        why = "cannot listen on " + (dir_of_socket / name).string() + ": " + strerror(errno);
        if (fd >= 0)
            close(fd);
        fd = -1;
    }
    close(dfd);
    return fd;
}

void run_control(ServiceContext &ctx) {
    const fs::path sim = ctx.dir / "sim/modem";
    std::error_code ec;
    fs::create_directories(sim / "requests", ec);
    fs::create_directories(ctx.dir / "dev/socket", ec);
    std::ofstream log(sim / "control.log", std::ios::app);
    auto note = [&](const std::string &s) { log << s << std::endl; };

    std::string why;
    const int lfd = listen_at(ctx.dir / "dev/socket", "control_modem", why);
    if (lfd < 0) {
        note(why);
        return;
    }
    note("listening");
    int client = -1;
    int connections = 0;
    bool alive_pending = false;  // "Modem Alive" is due at alive_at
    Clock::time_point alive_at{};

    auto drop_client = [&](const std::string &how) {
        if (client < 0)
            return;
        close(client);
        client = -1;
        alive_pending = false;
        note(how);
    };
    auto send_text = [&](const std::string &text) {
        if (client < 0) {
            note("no client for: " + text);
            return;
        }
        ssize_t w = send(client, text.data(), text.size(), MSG_NOSIGNAL);
        note(w == (ssize_t)text.size() ? "send " + text : "send failed: " + text);
    };

    while (!ctx.stop->load()) {
        pollfd fds[2] = {{lfd, POLLIN, 0}, {client, POLLIN, 0}};
        poll(fds, client >= 0 ? 2 : 1, 20);
        if (fds[0].revents & POLLIN) {
            int c = accept4(lfd, nullptr, nullptr, SOCK_CLOEXEC);
            if (c >= 0) {
                // One client at a time, as the program uses it: a new one replaces the old.
                drop_client("replaced by a new connection");
                client = c;
                note("accept " + std::to_string(++connections));
                // No scenario file means the defaults: alive at once.
                const std::optional<int> ms = parse(read_file(scenario_path(ctx.dir))).alive_ms;
                alive_pending = ms.has_value();
                if (ms)
                    alive_at = Clock::now() + std::chrono::milliseconds(*ms);
            }
        }
        if (client >= 0 && (fds[1].revents & (POLLIN | POLLHUP | POLLERR))) {
            char buf[256];
            ssize_t n = recv(client, buf, sizeof buf, MSG_DONTWAIT);
            if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR))
                drop_client("client closed");
        }
        if (client >= 0 && alive_pending && Clock::now() >= alive_at) {
            alive_pending = false;
            send_text("Modem Alive");
        }
        for (const auto &e : fs::directory_iterator(sim / "requests", ec)) {
            if (e.path().extension() != ".req")
                continue;
            std::string text = read_file(e.path());
            if (text.rfind("control ", 0) != 0)
                continue;
            if (!text.empty() && text.back() == '\n')
                text.pop_back();
            const std::string what = text.substr(8);
            if (what == "close") {
                drop_client("close");
            } else if (what.rfind("send ", 0) == 0) {
                send_text(what.substr(5));
            }
            fs::remove(e.path(), ec);
        }
    }
    drop_client("stop");
    close(lfd);
    unlink((ctx.dir / "dev/socket/control_modem").c_str());
}

const bool registered = register_service({"modem control", &run_control});

}  // namespace
}  // namespace vhs::modem
