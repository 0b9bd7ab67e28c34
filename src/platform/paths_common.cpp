/*
 * Wraps the C library's file calls: each function resolves its path through plat_path into a
 * buffer on its own stack, then returns the call's result with errno untouched, so callers handle
 * errors as with the plain call.
 */
#include "platform/paths.h"

#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <unistd.h>

int plat_open(const char *path, int flags, mode_t mode) {
    char buf[PATH_MAX];
    // Close-on-exec is forced here; mode matters only when flags create a file.
    return open(plat_path(path, buf, sizeof buf), flags | O_CLOEXEC, mode);
}

FILE *plat_fopen(const char *path, const char *mode) {
    char buf[PATH_MAX];
    // Unlike plat_open, nothing is added: close-on-exec needs "e" in mode.
    return fopen(plat_path(path, buf, sizeof buf), mode);
}

DIR *plat_opendir(const char *path) {
    char buf[PATH_MAX];
    return opendir(plat_path(path, buf, sizeof buf));
}

int plat_mkdir(const char *path, mode_t mode) {
    char buf[PATH_MAX];
    return mkdir(plat_path(path, buf, sizeof buf), mode);
}

int plat_access(const char *path, int how) {
    char buf[PATH_MAX];
    return access(plat_path(path, buf, sizeof buf), how);
}

int plat_stat(const char *path, struct stat *st) {
    char buf[PATH_MAX];
    return stat(plat_path(path, buf, sizeof buf), st);
}

int plat_unlink(const char *path) {
    char buf[PATH_MAX];
    return unlink(plat_path(path, buf, sizeof buf));
}

int plat_rename(const char *from, const char *to) {
    // Both resolved names must exist at once, hence two buffers.
    char a[PATH_MAX], b[PATH_MAX];
    return rename(plat_path(from, a, sizeof a), plat_path(to, b, sizeof b));
}

int plat_chmod(const char *path, mode_t mode) {
    char buf[PATH_MAX];
    return chmod(plat_path(path, buf, sizeof buf), mode);
}
