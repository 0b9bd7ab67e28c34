/*
 * Handles the modem's side of start-up. main first asks factrory_parse_cmdline whether the phone
 * booted with the modem held off and, if so, blocks in detect_modem_control, so the modem thread,
 * the screen and the configuration all wait for that message. test_tel_init comes later and leaves
 * two detached threads that read the feedback channels and throw the data away. They share only
 * the descriptor array, each thread using its own element.
 */
#include "core/modem_ready.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <pthread.h>

#include "modem/modem.h"
#include "platform/log.h"
#include "platform/paths.h"
#include "platform/socket.h"

#define CMDLINE_MAX 4095
#define MODEM_CONTROL_SOCKET "control_modem"
#define CONTROL_READ_MAX 128
#define DRAIN_BUF_SIZE 2048

static const char tel_port_lte[2][64] = {"/dev/stty_lte0", "/dev/stty_lte3"};
static const char tel_port_w[2][64] = {"/dev/stty_w0", "/dev/stty_w3"};

// The autofeedback descriptors live for the whole run (-1 when the open failed); the
// drain threads read them through their addresses.
static int tel_autofeedback_fd[2] = {-1, -1};

int factrory_parse_cmdline(void) {
    int fd = plat_open("/proc/cmdline", O_RDONLY);
    if (fd < 0) {
        LOGE("%s: /proc/cmdline open error\n", __func__);
        return 0;
    }
    static char cmdline[CMDLINE_MAX + 1];
    ssize_t n = read(fd, cmdline, CMDLINE_MAX);
    if (n <= 0) {
        LOGE("%s: cmdline modem=NULL\n", __func__);
        close(fd);
        return 0;
    }
    cmdline[n] = '\0';
    LOGD("%s: cmdline %s\n", __func__, cmdline);
    const char *p = strstr(cmdline, "modem=");
    if (p == nullptr) {
        LOGD("%s: cmdline 'modem=' is not exist\n", __func__);
        close(fd);
        return 0;
    }
    p += strlen("modem=");
    // The last parameter ends at the command line's line feed, which is not part of it.
    size_t len = strcspn(p, " \n");
    // The value is cut from cmdline, so len is at most CMDLINE_MAX and the terminator below fits.
    // For "modem=shutdown quiet" len is 8.
    char value[CMDLINE_MAX + 1];
    memcpy(value, p, len);
    value[len] = '\0';
    LOGD("%s: cmdline len = %d, str=%s\n", __func__, (int)len, value);
    close(fd);
    return strcmp(value, "shutdown") == 0 ? 1 : 0;
}

// Returns only a valid descriptor. The pause comes before each attempt, the first included, so a
// service that is not up yet is tried about every 10 ms without a busy loop.
static int connect_control(void) {
    for (;;) {
        usleep(10 * 1000);
        int fd = plat_socket_local_client(MODEM_CONTROL_SOCKET);
        LOGD("%s: connect socket %s control_fd=%d\n", __func__, MODEM_CONTROL_SOCKET, fd);
        if (fd >= 0)
            return fd;
    }
}

void detect_modem_control(void) {
    for (;;) {
        LOGD("%s: try to connect socket %s...\n", __func__, MODEM_CONTROL_SOCKET);
        int fd = connect_control();
        LOGD("%s: connect socket %s success\n", __func__, MODEM_CONTROL_SOCKET);
        for (;;) {
            char buf[CONTROL_READ_MAX + 1];
            memset(buf, 0, sizeof buf);
            LOGD("%s: Monioring modem state on socket %s...\n", __func__, MODEM_CONTROL_SOCKET);
            ssize_t n;
            // A signal can interrupt the wait, which is no reason to reconnect, so the read is
            // repeated. Zero means the peer closed the connection, and that leads to a new
            // connect.
            do {
                n = read(fd, buf, CONTROL_READ_MAX);
            } while (n < 0 && errno == EINTR);
            LOGD("%s: read %d from fd %d\n", __func__, (int)n, fd);
            if (n <= 0) {
                if (n < 0)
                    LOGE("%s: read error[%d][%s][%d]\n", __func__, errno, strerror(errno),
                         __LINE__);
                close(fd);
                break;  // connect again
            }
            LOGD("%s: read numRead=%d, buf=%s\n", __func__, (int)n, buf);
            // memmem: a message may carry NUL bytes before the words we wait for.
            if (memmem(buf, (size_t)n, "Modem Alive", strlen("Modem Alive")) != nullptr) {
                close(fd);
                return;
            }
        }
    }
}

// Copies the descriptor once, at its start. The inner loop discards data until read returns 0 or
// an error; the sleep then limits a dead channel, or a descriptor of -1, to about one log line a
// second.
void *test_channel_init(void *arg) {
    const int fd = *(const int *)arg;
    static thread_local char buf[DRAIN_BUF_SIZE];
    for (;;) {
        memset(buf, 0, sizeof buf);
        while (read(fd, buf, sizeof buf) > 0) {
        }
        LOGE("%s: mmitest [fp:%d] read stty_lte0 length error[%d][%s][%d]\n", __func__, fd, errno,
             strerror(errno), __LINE__);
        sleep(1);
    }
    return nullptr;
}

void test_tel_init(void) {
    const char(*ports)[64] = lte_enabled() ? tel_port_lte : tel_port_w;
    for (int n = 0; n < 2; n++) {
        LOGD("%s: n=%d tel_autofeedback_port[%d] =%s\n", __func__, 2, n, ports[n]);
        tel_autofeedback_fd[n] = plat_open(ports[n], O_RDWR | O_NOCTTY);
        if (tel_autofeedback_fd[n] < 0)
            LOGE("%s: open readback channel %d faild[%d][%s][%d]\n", __func__, n, errno,
                 strerror(errno), __LINE__);
        // std::thread reports a start failure by throwing; the program has no exceptions,
        // so start it with pthread to log and go on.
        pthread_t tid;
        // The descriptor must be stored before this call, since the thread may read it at once.
        // The address points into a static array, so it stays valid after this function returns. A
        // failed open still gets its thread.
        int err = pthread_create(&tid, nullptr, test_channel_init, &tel_autofeedback_fd[n]);
        if (err != 0) {
            LOGE("%s: mmitest read %s thread start failed.[%d][%s][%d]\n", __func__, ports[n], err,
                 strerror(err), __LINE__);
            continue;
        }
        pthread_detach(tid);
    }
}
