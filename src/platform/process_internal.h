// The backend's part of plat_spawn (process_common.cpp does the starting).
#pragma once

#include <stddef.h>

struct spawn_setup {
    const char *cwd;       // working directory of the child, nullptr: unchanged
    bool die_with_parent;  // the child gets SIGTERM when this process ends
};

// Writes the file to execute for the phone path into file and fills *setup.
void plat_spawn_setup(const char *path, char *file, size_t len, struct spawn_setup *setup);
