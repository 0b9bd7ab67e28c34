#include <stdio.h>

#include "platform/process_internal.h"

// On the phone the log reader outlives the program, as a background shell job would.
void plat_spawn_setup(const char *path, char *file, size_t len, struct spawn_setup *setup) {
    snprintf(file, len, "%s", path);
    setup->cwd = nullptr;
    setup->die_with_parent = false;
}
