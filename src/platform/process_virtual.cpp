#include "platform/paths.h"
#include "platform/process_internal.h"

// The handset's programs live under the root (vhandset init links system/bin/logcat to
// the host build) and expect the root as their working directory. They end with the
// program: the supervisor's reboot ends the process, and the next boot starts its own
// log reader, as after a real reboot.
void plat_spawn_setup(const char *path, char *file, size_t len, struct spawn_setup *setup) {
    plat_path(path, file, len);
    setup->cwd = plat_root();
    setup->die_with_parent = true;
}
