#include "platform/reboot.h"

#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include "platform/paths.h"

// The supervisor (vhandset start) boots the program again when it exits and finds the
// request file; for "recovery" it first wipes /data as the recovery system would.
int plat_reboot(const char *arg) {
    sync();
    int fd = plat_open("/sim/reboot_request.tmp", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0)
        return -1;
    char line[128];
    int n = snprintf(line, sizeof line, "%s\n", arg ? arg : "");
    ssize_t w = write(fd, line, (size_t)n);
    close(fd);
    if (w != n || plat_rename("/sim/reboot_request.tmp", "/sim/reboot_request") != 0)
        return -1;
    _exit(0);
}

void plat_sync(void) {
    sync();
}
