/*
 * Turns the service name into a socket file path under the handset root and connects to it,
 * closing the descriptor again when that fails.
 */
#include "platform/socket.h"

#include <errno.h>
#include <limits.h>
#include <stdio.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "platform/paths.h"

int plat_socket_local_client(const char *name) {
    char rel[128];
    if (snprintf(rel, sizeof rel, "/dev/socket/%s", name) >= (int)sizeof rel) {
        errno = ENAMETOOLONG;
        return -1;
    }
    char path[PATH_MAX];
    plat_path(rel, path, sizeof path);

    struct sockaddr_un addr;
    memset(&addr, 0, sizeof addr);
    addr.sun_family = AF_UNIX;
    // A handset root too deep for sun_path is reached through a relative name: the
    // program's working directory is the handset root.
    const char *use = strlen(path) < sizeof addr.sun_path ? path : rel + 1;
    // rel may hold up to 127 characters, more than sun_path takes on Linux (107 and a terminator),
    // so the shorter name needs a check too.
    if (strlen(use) >= sizeof addr.sun_path) {
        errno = ENAMETOOLONG;
        return -1;
    }
    memcpy(addr.sun_path, use, strlen(use) + 1);

    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    if (connect(fd, (struct sockaddr *)&addr, sizeof addr) != 0) {
        // close may change errno, so connect's reason is kept across it.
        int e = errno;
        close(fd);
        errno = e;
        return -1;
    }
    return fd;
}
