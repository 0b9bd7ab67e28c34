#include "modem/at.h"

#include <errno.h>
#include <string.h>
#include <poll.h>
#include <unistd.h>

#include <mutex>

#include "modem/modem.h"
#include "platform/log.h"

// The one receive state of all channels: data read but not yet returned stays here and
// is handed out first by the next exchange.
static char g_recv_buf[AT_RECV_BUF_SIZE + 1];
static char *g_cursor = g_recv_buf;  // first unconsumed character
static char *g_end = g_recv_buf;     // read position: end of the buffered text

// Innermost lock of the modem side: bring-up and the call test take modem_lock first.
static std::mutex g_exchange_lock;

void at_reset(void) {
    std::lock_guard<std::mutex> guard(g_exchange_lock);
    g_recv_buf[0] = '\0';
    g_cursor = g_end = g_recv_buf;
}

// Time limit of each wait for more answer data during an exchange (0: none). A modem that
// stops in the middle of an answer must not hold the channel lock for ever.
static int g_line_timeout;

// Waits until fd is readable, timeout seconds (<= 0: the default). 0 when readable.
static int wait_readable(int fd, int timeout) {
    const int ms = (timeout > 0 ? timeout : AT_DEFAULT_TIMEOUT) * 1000;
    for (;;) {
        struct pollfd pfd = {fd, POLLIN, 0};
        int r = poll(&pfd, 1, ms);
        if (r > 0)
            return 0;
        if (r == 0) {
            LOGE("%s: mmitest select time out\n", __func__);
            return -1;
        }
        if (errno == EINTR || errno == EAGAIN) {
            LOGE("%s: mmitest select err\n", __func__);
            continue;
        }
        LOGE("%s: mmitest select err[%d][%s][%d]\n", __func__, errno, strerror(errno), __LINE__);
        return -1;
    }
}

static void skip_line_ends(void) {
    while (*g_cursor == '\r' || *g_cursor == '\n')
        g_cursor++;
}

// End of the line starting at the cursor, or null while the line is incomplete. The modem's
// "> " prompt is a line of its own when nothing follows it.
static char *find_line_end(void) {
    if (g_cursor[0] == '>' && g_cursor[1] == ' ' && g_cursor + 2 == g_end)
        return g_cursor + 2;
    char *p = g_cursor;
    while (*p != '\0' && *p != '\r' && *p != '\n')
        p++;
    return *p == '\0' ? nullptr : p;
}

char *at_read_line(int fd) {
    char *eol = nullptr;
    if (*g_cursor == '\0') {
        g_cursor = g_end = g_recv_buf;
        g_recv_buf[0] = '\0';
    } else {
        skip_line_ends();
        eol = find_line_end();
        if (eol == nullptr) {
            // Keep the partial line, moved to the front so the free space is at the end.
            size_t len = (size_t)(g_end - g_cursor);
            memmove(g_recv_buf, g_cursor, len + 1);
            g_cursor = g_recv_buf;
            g_end = g_recv_buf + len;
        }
    }
    while (eol == nullptr) {
        if (g_end == g_recv_buf + AT_RECV_BUF_SIZE) {
            // A line longer than the buffer can never be returned: drop what we have.
            g_recv_buf[0] = '\0';
            g_cursor = g_end = g_recv_buf;
        }
        if (g_line_timeout > 0 && wait_readable(fd, g_line_timeout) != 0)
            return nullptr;
        ssize_t n;
        do {
            n = read(fd, g_end, (size_t)(g_recv_buf + AT_RECV_BUF_SIZE - g_end));
        } while (n < 0 && errno == EINTR);
        if (n <= 0)
            return nullptr;
        g_end += n;
        *g_end = '\0';
        // A read may bring NUL bytes: text after one would never be seen, and the
        // "consumed" test at the next call would stop at it. Treat them as line ends.
        for (char *p = g_end - n; p < g_end; p++)
            if (*p == '\0')
                *p = '\n';
        skip_line_ends();
        eol = find_line_end();
    }
    *eol = '\0';
    char *line = g_cursor;
    g_cursor = eol + 1;
    if (g_cursor > g_end)
        g_cursor = g_end;  // the prompt ends at the buffered text
    return line;
}

// Lines left in the buffer by an earlier exchange are read first, in the order the modem
// sent them: they may hold this exchange's final line.
static int exchange(const char *caller, int fd, const char *cmd, char *answer,
                    unsigned int capacity, int timeout) {
    LOGD("%s: [fd:%d] >>>> at_cmd: %s\n", caller, fd, cmd);
    if (fd <= 0) {
        // 0 is what an unopened modem_fd slot holds: never write to a descriptor the
        // program did not open for the modem (it would be stdin).
        LOGE("%s: mmitest channel not open, fd=%d\n", caller, fd);
        return -1;
    }
    std::lock_guard<std::mutex> guard(g_exchange_lock);
    const size_t cmd_len = strlen(cmd);
    ssize_t ret = write(fd, cmd, cmd_len);
    if (ret < (ssize_t)cmd_len) {
        LOGE("%s: mmitest write err, ret=%d, cmd_len=%d[%d][%s][%d]\n", caller, (int)ret,
             (int)cmd_len, errno, strerror(errno), __LINE__);
        return -1;
    }
    ret = write(fd, "\r", 1);
    (void)ret;

    if (wait_readable(fd, timeout) != 0)
        return -1;
    g_line_timeout = timeout > 0 ? timeout : AT_DEFAULT_TIMEOUT;

    unsigned int stored = 0;
    for (;;) {
        char *line = at_read_line(fd);
        if (line == nullptr) {
            LOGE("%s: mmitest read err[%d][%s][%d]\n", caller, errno, strerror(errno), __LINE__);
            return -1;
        }
        LOGD("%s: mmitest %s [fd:%d] <<<< at_rsp: %s\n", caller, cmd, fd, line);
        if (strstr(line, "OK") != nullptr)
            return (int)stored;
        if (strstr(line, "ERROR") != nullptr)
            return -1;
        if (answer == nullptr || capacity == 0)
            continue;
        const size_t len = strlen(line);
        if (stored + len > capacity) {
            LOGE("%s: recv too many word, (%d) > (%d)\n", caller, (int)(stored + len),
                 (int)capacity);
            return -1;
        }
        memcpy(answer + stored, line, len);
        stored += (unsigned int)len;
    }
}

int modem_send_at(int fd, const char *cmd, char *answer, unsigned int capacity, int timeout) {
    if (fd < 0 && modem_fd[0] > 0)
        fd = modem_fd[0];
    if (cmd == nullptr) {
        LOGE("%s: error param[%d][%s][%d]\n", __func__, errno, strerror(errno), __LINE__);
        return -1;
    }
    return exchange(__func__, fd, cmd, answer, capacity, timeout);
}

int tel_send_at(int fd, const char *cmd, char *answer, unsigned int capacity, int timeout) {
    if (cmd == nullptr) {
        LOGD("%s: error param\n", __func__);
        return -1;
    }
    return exchange(__func__, fd, cmd, answer, capacity, timeout);
}
