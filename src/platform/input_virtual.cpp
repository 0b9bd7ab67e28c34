#include "platform/input.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/log.h"
#include "platform/paths.h"

// A virtual input device is a FIFO that injectors write whole frames into. A FIFO has one
// queue for all its readers, while evdev gives each open its own: so the first open of a
// FIFO starts a fan-out thread that holds it open read-write (it never sees end of file,
// and injectors never find it without a reader) and copies every chunk it reads to one
// pipe per open. The program gets the read end of its pipe. A reader whose pipe is full
// misses that chunk, as an evdev client whose buffer overflows does; a reader that closed
// its end is noticed at once (poll reports an error on the write end) and let go.

namespace {

// Injectors write whole 24-byte records, so a read of a multiple of 24 bytes never splits
// one; and it stays below PIPE_BUF, so each copy into a pipe is written whole or not at all.
constexpr size_t CHUNK = sizeof(struct input_event) * (PIPE_BUF / sizeof(struct input_event));

struct fifo_fanout {
    dev_t dev;
    ino_t ino;
    int fifo_fd;  // read-write, non-blocking
    int wake_fd;  // eventfd: a new reader waits to be added
    std::mutex lock;
    std::condition_variable added;
    std::vector<int> readers;      // write ends of the readers' pipes
    std::vector<int> pending;      // opened, not yet receiving
    unsigned long generation = 0;  // counts passes that moved pending readers in
};

// Which device entry ("event1") a descriptor handed out belongs to, by the identity of the
// open file (a pipe has its own inode), so a reused descriptor number is never mistaken.
struct open_device {
    dev_t dev;
    ino_t ino;
    char entry[NAME_MAX + 1];
};

// Never destroyed: the fan-out threads run until the process is gone, exit included.
std::mutex &g_table_lock = *new std::mutex;
std::vector<fifo_fanout *> &g_fanouts = *new std::vector<fifo_fanout *>;
std::vector<open_device> &g_opens = *new std::vector<open_device>;

void forget_open(dev_t dev, ino_t ino) {
    std::lock_guard<std::mutex> hold(g_table_lock);
    for (size_t i = 0; i < g_opens.size(); i++) {
        if (g_opens[i].dev == dev && g_opens[i].ino == ino) {
            g_opens.erase(g_opens.begin() + (long)i);
            return;
        }
    }
}

void remember_open(int fd, const char *entry) {
    struct stat st;
    if (fstat(fd, &st) != 0)
        return;
    std::lock_guard<std::mutex> hold(g_table_lock);
    for (open_device &o : g_opens) {
        if (o.dev == st.st_dev && o.ino == st.st_ino) {
            snprintf(o.entry, sizeof o.entry, "%s", entry);
            return;
        }
    }
    open_device o{st.st_dev, st.st_ino, {}};
    snprintf(o.entry, sizeof o.entry, "%s", entry);
    g_opens.push_back(o);
}

int entry_of(int fd, char *entry, size_t len) {
    struct stat st;
    if (fstat(fd, &st) != 0)
        return -1;
    std::lock_guard<std::mutex> hold(g_table_lock);
    for (const open_device &o : g_opens) {
        if (o.dev == st.st_dev && o.ino == st.st_ino) {
            snprintf(entry, len, "%s", o.entry);
            return 0;
        }
    }
    errno = ENOTTY;  // not an input device of ours, as the ioctl would say
    return -1;
}

void close_reader(int wfd) {
    struct stat st;
    if (fstat(wfd, &st) == 0)
        forget_open(st.st_dev, st.st_ino);
    close(wfd);
}

void drop_reader(fifo_fanout *f, size_t i) {
    close_reader(f->readers[i]);
    f->readers.erase(f->readers.begin() + (long)i);
}

// Copies everything waiting in the FIFO to the current readers. Caller holds f->lock.
void drain_locked(fifo_fanout *f) {
    char buf[CHUNK];
    for (;;) {
        ssize_t n = read(f->fifo_fd, buf, sizeof buf);
        if (n <= 0)
            return;
        for (size_t i = 0; i < f->readers.size();) {
            ssize_t w = write(f->readers[i], buf, (size_t)n);
            if (w < 0 && errno == EPIPE) {
                drop_reader(f, i);
                continue;
            }
            i++;  // written, or full (EAGAIN): this reader misses the chunk
        }
    }
}

void fanout_loop(fifo_fanout *f) {
    // A reader that closes between our poll and our write raises SIGPIPE; keep it pending
    // on this thread instead of killing the program, and take EPIPE from write.
    sigset_t pipe_set;
    sigemptyset(&pipe_set);
    sigaddset(&pipe_set, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe_set, nullptr);

    std::vector<struct pollfd> fds;
    for (;;) {
        fds.clear();
        fds.push_back({f->fifo_fd, POLLIN, 0});
        fds.push_back({f->wake_fd, POLLIN, 0});
        {
            std::lock_guard<std::mutex> hold(f->lock);
            // Only this thread closes reader descriptors, so the copies stay valid.
            for (int wfd : f->readers)
                fds.push_back({wfd, 0, 0});
        }
        if (poll(fds.data(), fds.size(), -1) < 0) {
            if (errno != EINTR) {
                LOGE("%s: poll failed[%d][%s][%d]\n", __func__, errno, strerror(errno), __LINE__);
                usleep(100000);
            }
            continue;
        }
        if (fds[1].revents & POLLIN) {
            uint64_t count;
            ssize_t r = read(f->wake_fd, &count, sizeof count);
            (void)r;
        }
        std::lock_guard<std::mutex> hold(f->lock);
        for (size_t k = 2; k < fds.size(); k++) {
            if ((fds[k].revents & (POLLERR | POLLHUP | POLLNVAL)) == 0)
                continue;
            for (size_t i = 0; i < f->readers.size(); i++) {
                if (f->readers[i] == fds[k].fd) {
                    drop_reader(f, i);
                    break;
                }
            }
        }
        // What was in the FIFO before a new reader opened goes to the old readers only.
        drain_locked(f);
        if (!f->pending.empty()) {
            f->readers.insert(f->readers.end(), f->pending.begin(), f->pending.end());
            f->pending.clear();
            f->generation++;
            f->added.notify_all();
        }
    }
}

fifo_fanout *fanout_for(const char *path, const struct stat &st) {
    std::lock_guard<std::mutex> hold(g_table_lock);
    for (fifo_fanout *f : g_fanouts) {
        if (f->dev == st.st_dev && f->ino == st.st_ino)
            return f;
    }
    int fifo_fd = open(path, O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fifo_fd < 0)
        return nullptr;
    int wake_fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wake_fd < 0) {
        int saved = errno;
        close(fifo_fd);
        errno = saved;
        return nullptr;
    }
    fifo_fanout *f = new fifo_fanout;
    f->dev = st.st_dev;
    f->ino = st.st_ino;
    f->fifo_fd = fifo_fd;
    f->wake_fd = wake_fd;
    g_fanouts.push_back(f);
    std::thread(fanout_loop, f).detach();
    return f;
}

int open_fifo(const char *path, const struct stat &st, const char *entry, int flags) {
    fifo_fanout *f = fanout_for(path, st);
    if (f == nullptr)
        return -1;
    int p[2];
    if (pipe2(p, O_CLOEXEC) != 0)
        return -1;
    // The fan-out must never wait for a slow reader.
    fcntl(p[1], F_SETFL, fcntl(p[1], F_GETFL) | O_NONBLOCK);
    if (flags & O_NONBLOCK)
        fcntl(p[0], F_SETFL, fcntl(p[0], F_GETFL) | O_NONBLOCK);
    remember_open(p[0], entry);

    // The fan-out thread adds the reader after it has passed on what is already waiting,
    // so this open sees exactly the events written after it.
    std::unique_lock<std::mutex> hold(f->lock);
    f->pending.push_back(p[1]);
    const unsigned long gen = f->generation;
    uint64_t one = 1;
    ssize_t w = write(f->wake_fd, &one, sizeof one);
    (void)w;
    f->added.wait(hold, [&] { return f->generation != gen; });
    return p[0];
}

const char *base_name(const char *path) {
    const char *slash = strrchr(path, '/');
    return slash ? slash + 1 : path;
}

// Reads /sys/class/input/<entry>/device/<what> (at most len - 1 bytes) into buf.
int read_description(int fd, const char *what, char *buf, size_t len) {
    char entry[NAME_MAX + 1];
    if (entry_of(fd, entry, sizeof entry) != 0)
        return -1;
    char path[PATH_MAX];
    snprintf(path, sizeof path, "/sys/class/input/%s/device/%s", entry, what);
    FILE *f = plat_fopen(path, "re");
    if (f == nullptr)
        return -1;
    size_t n = fread(buf, 1, len - 1, f);
    fclose(f);
    buf[n] = '\0';
    return (int)n;
}

// One decimal number of an absinfo line; false when the text holds none.
bool next_number(const char *&p, int *out) {
    char *end;
    errno = 0;
    long v = strtol(p, &end, 10);
    if (end == p || errno == ERANGE || v < INT_MIN || v > INT_MAX)
        return false;
    *out = (int)v;
    p = end;
    return true;
}

}  // namespace

int evdev_open_path(const char *path, int flags) {
    char real[PATH_MAX];
    plat_path(path, real, sizeof real);
    struct stat st;
    if (stat(real, &st) != 0)
        return -1;
    if (S_ISFIFO(st.st_mode))
        return open_fifo(real, st, base_name(path), flags);
    // Anything else (a file of recorded events, a character device) is read as it is.
    int fd = open(real, O_RDONLY | O_CLOEXEC | flags);
    if (fd >= 0)
        remember_open(fd, base_name(path));
    return fd;
}

int evdev_open(const char *dir, const char *name, int flags) {
    if (strchr(name, '/') != nullptr) {
        errno = EINVAL;  // an entry of dir, nothing below or beside it
        return -1;
    }
    char path[PATH_MAX];
    int n = snprintf(path, sizeof path, "%s/%s", dir, name);
    if (n < 0 || (size_t)n >= sizeof path) {
        errno = ENAMETOOLONG;
        return -1;
    }
    return evdev_open_path(path, flags);
}

int evdev_get_name(int fd, char *buf, size_t len) {
    if (len == 0) {
        errno = EINVAL;
        return -1;
    }
    char text[512];
    if (read_description(fd, "name", text, sizeof text) < 0)
        return -1;
    text[strcspn(text, "\n")] = '\0';
    snprintf(buf, len, "%s", text);
    return (int)strlen(buf) + 1;
}

int evdev_get_abs(int fd, unsigned code, struct input_absinfo *info) {
    char text[4096];
    if (read_description(fd, "absinfo", text, sizeof text) < 0)
        return -1;
    // One line per axis: "code value minimum maximum fuzz flat resolution".
    char *save = nullptr;
    for (char *line = strtok_r(text, "\n", &save); line != nullptr;
         line = strtok_r(nullptr, "\n", &save)) {
        const char *p = line;
        int v[7];
        int got = 0;
        while (got < 7 && next_number(p, &v[got]))
            got++;
        if (got < 7) {
            LOGE("%s: bad absinfo line '%s'\n", __func__, line);
            continue;
        }
        if (v[0] < 0 || (unsigned)v[0] != code)
            continue;
        info->value = v[1];
        info->minimum = v[2];
        info->maximum = v[3];
        info->fuzz = v[4];
        info->flat = v[5];
        info->resolution = v[6];
        return 0;
    }
    errno = EINVAL;
    return -1;
}
