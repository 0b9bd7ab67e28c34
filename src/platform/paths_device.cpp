/*
 * Leaves paths alone: callers get their own pointer back, buffer unused.
 */
#include "platform/paths.h"

#include <string.h>

const char *plat_path(const char *path, char *buf, size_t len) {
    (void)buf;
    (void)len;
    return path;
}

const char *plat_root(void) {
    return "";
}

void plat_paths_init(void) {}
