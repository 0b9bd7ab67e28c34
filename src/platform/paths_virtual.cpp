/*
 * Places absolute paths under the directory captured at start-up; relative ones still follow the
 * current directory.
 */
#include "platform/paths.h"

#include <limits.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

// The handset root: set once at start-up, read-only afterwards.
static char g_root[PATH_MAX] = ".";

void plat_paths_init(void) {
    // A failed getcwd leaves the buffer undefined, so "." is written again.
    if (getcwd(g_root, sizeof g_root) == nullptr)
        snprintf(g_root, sizeof g_root, ".");
}

const char *plat_root(void) {
    return g_root;
}

const char *plat_path(const char *path, char *buf, size_t len) {
    if (len == 0)
        return "";
    if (path == nullptr) {
        buf[0] = '\0';
        return buf;
    }
    if (path[0] != '/') {
        snprintf(buf, len, "%s", path);
        return buf;
    }
    // With root "/srv/h", "/dev/input" becomes "/srv/h/dev/input".
    snprintf(buf, len, "%s%s", g_root, path);
    return buf;
}
