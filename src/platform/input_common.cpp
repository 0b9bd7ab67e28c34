/*
 * Walks a directory once, handing each name to a callback that can stop it early; "." and ".." are
 * passed on too.
 */
#include "platform/input.h"

#include <dirent.h>

#include "platform/paths.h"

int evdev_list(const char *dir, int (*fn)(const char *name, void *ctx), void *ctx) {
    DIR *d = plat_opendir(dir);
    if (d == nullptr)
        return -1;
    while (struct dirent *de = readdir(d)) {
        if (fn(de->d_name, ctx) != 0)
            break;
    }
    closedir(d);
    return 0;
}
