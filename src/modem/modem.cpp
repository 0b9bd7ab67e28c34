#include "modem/modem.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "modem/at.h"
#include "platform/log.h"
#include "platform/paths.h"
#include "platform/props.h"

std::atomic<int> modem_fd[MODEM_MAX_CHANNELS];
std::atomic<int> modem_count;
char modem_version[MODEM_VERSION_LEN + 1];
char cali_info[3][CALI_INFO_LEN + 3 + 1];
char imei[MODEM_MAX_CHANNELS][IMEI_LEN + 1];
std::atomic<int> modem_ready;
std::mutex modem_lock;

// AT channels of bring-up: channel 0 first.
static const char modem_port_lte[MODEM_MAX_CHANNELS][64] = {"/dev/stty_lte1", "/dev/stty_lte4"};
static const char modem_port_w[MODEM_MAX_CHANNELS][64] = {"/dev/stty_w1", "/dev/stty_w4"};

// A missing node is retried every millisecond; the attempts in between are logged about
// once a second, so a modem that never appears does not fill the log.
#define OPEN_LOG_EVERY 1000

bool lte_enabled(void) {
    char value[PROPERTY_VALUE_MAX];
    property_get("persist.modem.l.enable", value, "not_find");
    return strcmp(value, "1") == 0;
}

static int open_channel(const char *fn, const char *path) {
    for (unsigned long attempt = 0;; attempt++) {
        int fd = plat_open(path, O_RDWR | O_NOCTTY);
        if (fd > 0 || attempt % OPEN_LOG_EVERY == 0)
            LOGD("%s: open %s = %d\n", fn, path, fd);
        if (fd > 0)
            return fd;
        if (fd == 0)
            close(fd);  // descriptor 0 means "not opened" in modem_fd
        usleep(1000);
    }
}

// Stores an answer of capacity bytes into text and terminates it. -1 when the exchange failed.
static int read_text(int ch, const char *cmd, char *text, unsigned int capacity) {
    int n = modem_send_at(modem_fd[ch], cmd, text, capacity, 0);
    if (n < 0)
        return -1;
    text[n] = '\0';
    return n;
}

static int read_cali(const char *cmd, char *text) {
    int n = modem_send_at(modem_fd[0], cmd, text, CALI_INFO_LEN, 0);
    if (n < 0)
        return -1;
    memcpy(text + n, "BIT", 4);  // the report's end mark of the last item
    return n;
}

// Steps run with modem_lock held. -1 at the first exchange that fails. fn names the thread
// in the log lines.
static int query_modem(const char *fn, bool lte, int count) {
    if (modem_send_at(modem_fd[0], "AT", nullptr, 0, 0) < 0)
        return -1;
    if (count == 2 && modem_send_at(modem_fd[0], "AT+SMMSWAP=0", nullptr, 0, 0) < 0)
        return -1;

    int n = read_text(0, "AT+CGMR", modem_version, MODEM_VERSION_LEN);
    if (n < 0)
        return -1;
    LOGD("%s: get modem version[%d]: %s\n", fn, n, modem_version);

    if ((n = read_cali("AT+SGMR=1,0,3,0", cali_info[0])) < 0)
        return -1;
    LOGD("%s: get cali info[%d]: %s\n", fn, n, cali_info[0]);
    if ((n = read_cali("AT+SGMR=1,0,3,1", cali_info[1])) < 0)
        return -1;
    LOGD("%s: get cali info1[%d]: %s\n", fn, n, cali_info[1]);
    if (lte) {
        if ((n = read_cali("AT+SGMR=1,0,3,3", cali_info[2])) < 0)
            return -1;
        LOGD("%s: get cali info2[%d]: %s\n", fn, n, cali_info[2]);
    }

    for (int ch = 0; ch < count; ch++) {
        if ((n = read_text(ch, "AT+CGSN", imei[ch], IMEI_LEN)) < 0)
            return -1;
        LOGD("%s: get imei[%d]: %s\n", fn, n, imei[ch]);
    }

    // Without LTE the SIM cards are powered here; the LTE modem does it by itself.
    if (!lte) {
        for (int ch = 0; ch < count; ch++) {
            if (modem_send_at(modem_fd[ch], "AT+SFUN=2", nullptr, 0, 10) < 0)
                LOGE("%s: AT+SFUN=2 open sim card %d failed\n", fn, ch);
        }
    }
    return 0;
}

void *modem_init_func(void *arg) {
    (void)arg;
    const bool lte = lte_enabled();
    const char *count_prop = lte ? "ro.modem.l.count" : "ro.modem.w.count";
    char value[PROPERTY_VALUE_MAX];
    property_get(count_prop, value, "");
    const int count = atoi(value);
    modem_count = count;
    LOGD("%s: mmitest get %s = %d\n", __func__, count_prop, count);
    if (count != 1 && count != 2)
        return nullptr;

    const char(*ports)[64] = lte ? modem_port_lte : modem_port_w;
    for (int ch = 0; ch < count; ch++)
        modem_fd[ch] = open_channel(__func__, ports[ch]);

    std::lock_guard<std::mutex> guard(modem_lock);
    if (query_modem(__func__, lte, count) < 0) {
        LOGE("%s: mmitest modem bring-up stopped\n", __func__);
        return nullptr;
    }
    modem_ready = 1;
    LOGD("%s: mmitest modem ready\n", __func__);
    return nullptr;
}
