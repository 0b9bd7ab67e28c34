#include "platform/log.h"

#include <fcntl.h>
#include <pthread.h>
#include <stdio.h>
#include <string.h>
#include <sys/syscall.h>
#include <sys/time.h>
#include <time.h>
#include <unistd.h>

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

    // A message may hold several lines; logcat shows each with its own header.
    const char *p = message;
    do {
        const char *nl = strchr(p, '\n');
        size_t n = nl ? (size_t)(nl - p) : strlen(p);
        if (n == 0 && (nl == nullptr || nl[1] == '\0') && p != message)
            break;
        char line[4200];
        int h = snprintf(line, sizeof line, "%s.%03d %5d %5d %c %-8s: ", stamp,
                         (int)(tv.tv_usec / 1000), pid, tid, prio, tag);
        if (h < 0)
            return;
        if (n > sizeof line - (size_t)h - 1)
            n = sizeof line - (size_t)h - 1;
        memcpy(line + h, p, n);
        line[h + n] = '\n';
        ssize_t w = write(g_log_fd, line, (size_t)h + n + 1);
        (void)w;
        p = nl ? nl + 1 : p + n;
    } while (*p != '\0');
}

void plat_log_init(void) {
    plat_mkdir("/dev/log", 0755);
    g_log_fd = plat_open("/dev/log/main", O_WRONLY | O_CREAT | O_APPEND, 0644);
    __android_log_set_minimum_priority(ANDROID_LOG_VERBOSE);
    if (g_log_fd >= 0)
        __android_log_set_logger(handset_logger);
}
