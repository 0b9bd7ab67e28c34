/*
 * Connects through libcutils to a stream socket in the abstract namespace.
 */
#include "platform/socket.h"

#include <cutils/sockets.h>
#include <sys/socket.h>

int plat_socket_local_client(const char *name) {
    return socket_local_client(name, ANDROID_SOCKET_NAMESPACE_ABSTRACT, SOCK_STREAM);
}
