/*
 * Passes the restart argument to libcutils and flushes through the kernel.
 */
#include "platform/reboot.h"

#include <cutils/android_reboot.h>
#include <unistd.h>

int plat_reboot(const char *arg) {
    android_reboot(ANDROID_RB_RESTART2, 0, arg);
    return -1;
}

void plat_sync(void) {
    sync();
}
