#include "platform/log.h"

#include <fcntl.h>
#include <pthread.h>
#include <stdio.h>
#include <string.h>
#include <sys/syscall.h>
#include <sys/time.h>
#include <time.h>
#include <unistd.h>

#include <string_view>

#include "platform/paths.h"

// The handset's log buffer: "/dev/log/main", one record per line in logcat's threadtime
// layout. Each record is one write on an O_APPEND descriptor, so lines of different
// threads never interleave. Nothing else in the program writes there.
static int g_log_fd = -1;

static char priority_letter(int prio) {
    static const char letters[] = "??VDIWEF";
    return (prio >= 0 && prio < (int)sizeof letters - 1) ? letters[prio] : '?';
}

static void handset_logger(const struct __android_logger_data *data, const char *message) {
    if (g_log_fd < 0)
        return;
    struct timeval tv;
    gettimeofday(&tv, nullptr);
    struct tm tm;
    localtime_r(&tv.tv_sec, &tm);
    char stamp[32];
    strftime(stamp, sizeof stamp, "%m-%d %H:%M:%S", &tm);
    const int pid = getpid();
    const int tid = (int)syscall(SYS_gettid);
    const char prio = priority_letter(data->priority);
    const char *tag = data->tag ? data->tag : "";

    char line[4200];
    const int h = snprintf(line, sizeof line, "%s.%03d %5d %5d %c %-8s: ", stamp,
                           (int)(tv.tv_usec / 1000), pid, tid, prio, tag);
    if (h < 0 || (size_t)h >= sizeof line - 1)
        return;
    const size_t room = sizeof line - (size_t)h - 1;

    // A message may hold several lines; logcat shows each with its own header. The line
    // feed that ends most formats makes no empty line of its own; a line longer than a
    // record goes on in the next one.
    std::string_view rest(message);
    while (!rest.empty() && rest.back() == '\n')
        rest.remove_suffix(1);
    do {
        size_t n = rest.find('\n');
        const bool more_lines = n != std::string_view::npos;
        if (!more_lines)
            n = rest.size();
        const size_t take = n < room ? n : room;
        memcpy(line + h, rest.data(), take);
        line[(size_t)h + take] = '\n';
        ssize_t w = write(g_log_fd, line, (size_t)h + take + 1);
        (void)w;
        rest.remove_prefix(take < n ? take : (more_lines ? n + 1 : n));
    } while (!rest.empty());
}

void plat_log_init(void) {
    plat_mkdir("/dev/log", 0755);
    g_log_fd = plat_open("/dev/log/main", O_WRONLY | O_CREAT | O_APPEND, 0644);
    __android_log_set_minimum_priority(ANDROID_LOG_VERBOSE);
    if (g_log_fd >= 0)
        __android_log_set_logger(handset_logger);
}
