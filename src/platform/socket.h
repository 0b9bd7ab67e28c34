// Local stream sockets of platform services (the modem control service's "control_modem").
// On the phone the name lives in the abstract namespace; in the virtual handset it is the
// socket file "/dev/socket/<name>" under the handset root.
#pragma once

// Connects to the named service socket. Returns the descriptor, or -1 (errno set) when
// nobody listens.
int plat_socket_local_client(const char *name);
