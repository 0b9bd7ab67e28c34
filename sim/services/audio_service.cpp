// The audio service behind the control pipe dev/pipe/mmi.audio.ctrl: logs every command,
// exactly as received, one per line, to sim/audio/commands.log. While sim/audio/off exists
// the pipe has no reader, as on a phone whose audio service is not running.
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "vhs.h"

namespace vhs {
namespace {

int make_audio(const fs::path &dir, const Profile &) {
    std::error_code ec;
    fs::create_directories(dir / "dev/pipe", ec);
    fs::create_directories(dir / "sim/audio", ec);
    const fs::path fifo = dir / "dev/pipe/mmi.audio.ctrl";
    struct stat st {};
    if (lstat(fifo.c_str(), &st) == 0 && !S_ISFIFO(st.st_mode))
        fs::remove(fifo, ec);
    if (!fs::exists(fifo) && mkfifo(fifo.c_str(), 0666) != 0)
        return -1;
    return 0;
}

void run_audio(ServiceContext &ctx) {
    const fs::path fifo = ctx.dir / "dev/pipe/mmi.audio.ctrl";
    const fs::path off = ctx.dir / "sim/audio/off";
    std::error_code ec;
    fs::create_directories(ctx.dir / "sim/audio", ec);
    const int log = open((ctx.dir / "sim/audio/commands.log").c_str(),
                         O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    int fd = -1;
    while (!ctx.stop->load()) {
        const bool wanted = !fs::exists(off, ec);
        if (wanted && fd < 0) {
            // Read-write: the service never sees end of file between the program's writers.
            fd = open(fifo.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
        } else if (!wanted && fd >= 0) {
            close(fd);
            fd = -1;
        }
        pollfd p = {fd, POLLIN, 0};
        poll(&p, fd >= 0 ? 1 : 0, 20);
        if (fd < 0 || !(p.revents & POLLIN))
            continue;
        // A command is one write of at most a pipe buffer; a read returns one at a time
        // unless the program writes faster than this loop reads.
        char buf[4096];
        ssize_t n = read(fd, buf, sizeof buf);
        if (n > 0 && log >= 0) {
            std::string line(buf, (size_t)n);
            line += '\n';
            if (write(log, line.data(), line.size()) < 0) {
            }
        }
    }
    if (fd >= 0)
        close(fd);
    if (log >= 0)
        close(log);
}

const bool registered =
    register_init_step({"audio", 50, &make_audio}) && register_service({"audio", &run_audio});

}  // namespace
}  // namespace vhs
