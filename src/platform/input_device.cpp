/*
 * Talks to evdev nodes directly: the open functions yield a plain descriptor, and the two queries
 * turn it into ioctls whose failures come back as -1 with the kernel's errno.
 */
#include "platform/input.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include "platform/paths.h"

int evdev_open(const char *dir, const char *name, int flags) {
    int dfd = plat_open(dir, O_RDONLY | O_DIRECTORY);
    if (dfd < 0)
        return -1;
    int fd = openat(dfd, name, O_RDONLY | O_CLOEXEC | flags);
    // close may overwrite errno, so the result of openat is kept across it.
    int saved = errno;
    close(dfd);
    errno = saved;
    return fd;
}

int evdev_open_path(const char *path, int flags) {
    return plat_open(path, O_RDONLY | flags);
}

int evdev_get_name(int fd, char *buf, size_t len) {
    if (len == 0) {
        errno = EINVAL;
        return -1;
    }
    // The kernel leaves a cut name unterminated; ask for one byte less and terminate.
    int n = ioctl(fd, EVIOCGNAME(len - 1), buf);
    if (n < 0)
        return -1;
    if ((size_t)n > len - 1)
        n = (int)(len - 1);
    buf[n] = '\0';
    // Counts the terminator once: "abc" gives 4 whether the ioctl returned 3 or 4.
    return n > 0 && buf[n - 1] == '\0' ? n : n + 1;
}

int evdev_get_abs(int fd, unsigned code, struct input_absinfo *info) {
    // A larger code would run past the axis range of ioctl numbers.
    if (code > ABS_MAX) {
        errno = EINVAL;
        return -1;
    }
    return ioctl(fd, EVIOCGABS(code), info) < 0 ? -1 : 0;
}
