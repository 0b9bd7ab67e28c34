// Host logcat: copies the handset's log buffer dev/log/main (relative to the working
// directory, the handset root when the program starts it) to a file or stdout and keeps
// following it, as the phone's logcat follows logd. The buffer already holds threadtime
// lines, so -v threadtime copies them as they are.
//
//   logcat [-v FORMAT] [-f FILE] [-d] [-c]
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

namespace {

constexpr const char *BUFFER = "dev/log/main";

int usage() {
    fprintf(stderr, "usage: logcat [-v threadtime] [-f FILE] [-d] [-c]\n");
    return 2;
}

bool write_all(int fd, const char *p, size_t n) {
    while (n > 0) {
        ssize_t w = write(fd, p, n);
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0)
            return false;
        p += w;
        n -= (size_t)w;
    }
    return true;
}

}  // namespace

int main(int argc, char **argv) {
    std::string out_file;
    bool dump = false, clear = false;
    for (int i = 1; i < argc; i++) {
        const std::string a = argv[i];
        if ((a == "-v" || a == "-f") && i + 1 < argc) {
            if (a == "-f")
                out_file = argv[i + 1];
            // Every format prints the buffer's threadtime lines.
            i++;
        } else if (a == "-d") {
            dump = true;
        } else if (a == "-c") {
            clear = true;
        } else {
            return usage();
        }
    }
    if (clear) {
        int fd = open(BUFFER, O_WRONLY | O_TRUNC | O_CLOEXEC);
        if (fd >= 0)
            close(fd);
        return 0;
    }
    signal(SIGPIPE, SIG_IGN);
    int out = 1;
    if (!out_file.empty()) {
        out = open(out_file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
        if (out < 0) {
            fprintf(stderr, "logcat: cannot open %s: %s\n", out_file.c_str(), strerror(errno));
            return 1;
        }
    }

    int in = -1;
    ino_t inode = 0;
    off_t pos = 0;
    char buf[65536];
    for (;;) {
        struct stat st;
        if (in < 0) {
            in = open(BUFFER, O_RDONLY | O_CLOEXEC);
            if (in >= 0 && fstat(in, &st) == 0) {
                inode = st.st_ino;
                pos = 0;
            }
        }
        bool copied = false;
        if (in >= 0) {
            ssize_t n;
            while ((n = pread(in, buf, sizeof buf, pos)) > 0) {
                if (!write_all(out, buf, (size_t)n))
                    return 1;
                pos += n;
                copied = true;
            }
            // A buffer that was replaced or cleared is followed from its start again.
            if (stat(BUFFER, &st) != 0 || st.st_ino != inode || st.st_size < pos) {
                close(in);
                in = -1;
                continue;
            }
        }
        if (dump)
            return 0;
        // The handset directory is gone: nothing will ever be logged again.
        if (access("dev", F_OK) != 0)
            return 0;
        if (!copied)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}
