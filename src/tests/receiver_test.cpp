// Receiver test: the audio service plays a sample file on the earpiece until the
// operator has judged it.
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <semaphore>
#include <thread>

#include "core/catalogue.h"
#include "core/results.h"
#include "platform/log.h"
#include "platform/paths.h"
#include "tests/receiver.h"
#include "tests/tests.h"
#include "ui/prompt.h"
#include "ui/surface.h"
#include "ui/ui.h"

#define AUDIO_CTRL_PIPE "/dev/pipe/mmi.audio.ctrl"
#define AUDIO_SAMPLE_FILE "/system/media/engtest_sample.pcm"
#define AUDIO_CMD_LEN 1024
#define AUDIO_ROUTE_RECEIVER 1
// A full pipe is waited out this long before the command is given up: the service drains
// it at once unless it hangs.
#define AUDIO_PIPE_FULL_MS 2000

// Released by the main thread once the operator has judged; the worker then stops playback.
static std::counting_semaphore<> *receiver_stop = nullptr;

int SendAudioTestCmd(const uint8_t *data, int length) {
    if (data == nullptr)
        return -1;
    int fd = plat_open(AUDIO_CTRL_PIPE, O_WRONLY | O_NONBLOCK);
    if (fd < 0) {
        LOGE("%s: open %s failed[%d][%s][%d]\n", __func__, AUDIO_CTRL_PIPE, errno, strerror(errno),
             __LINE__);
        return -1;
    }
    int remaining = length, ret = 0, waited_ms = 0;
    while (remaining != 0) {
        ret = (int)write(fd, data + (length - remaining), (size_t)remaining);
        if (ret > 0) {
            remaining -= ret;
            continue;
        }
        if (ret < 0 && (errno == EAGAIN || errno == EINTR)) {
            LOGD("%s: pipe_write_warning ret is %d\n", __func__, ret);
            if (errno == EINTR)
                continue;
            // Pipe full: wait for room rather than spin on it.
            if (waited_ms < AUDIO_PIPE_FULL_MS) {
                struct pollfd p = {fd, POLLOUT, 0};
                poll(&p, 1, 50);
                waited_ms += 50;
                continue;
            }
        }
        LOGE("%s: pipe write error ,bytes read is %d[%d][%s][%d]\n", __func__, length - remaining,
             errno, strerror(errno), __LINE__);
        break;
    }
    close(fd);
    return remaining != length ? length - remaining : ret;
}

static void send_audio_text(const char *func, const char *text) {
    LOGD("%s: write:%s\n", func, text);
    SendAudioTestCmd((const uint8_t *)text, (int)strlen(text));
}

void receiver_thread(const uint8_t *route) {
    if (*route != AUDIO_ROUTE_RECEIVER) {
        LOGE("%s: not receiver type t_mode=%d\n", __func__, *route);
        return;
    }
    char cmd[AUDIO_CMD_LEN];
    snprintf(cmd, sizeof cmd,
             "out_devices_test=1;test_stream_route=%d;samplerate=44100;channels=2;filepath=%s;",
             *route, AUDIO_SAMPLE_FILE);
    send_audio_text(__func__, cmd);
    receiver_stop->acquire();
    send_audio_text(__func__, "out_devices_test=0");
}

int test_receiver_start(void) {
    std::counting_semaphore<> stop(0);
    receiver_stop = &stop;
    ui_clear_screen();
    ui_show_title("- 听筒");
    ui_set_color(COLOR_WHITE);
    ui_show_text(2, 0, "听筒中正在播放...");
    fb_flip();

    static const uint8_t route = AUDIO_ROUTE_RECEIVER;
    std::thread worker(receiver_thread, &route);
    int ret = ui_handle_button("成功", nullptr, "失败");
    stop.release();
    worker.join();
    receiver_stop = nullptr;
    save_result(CASE_RECEIVER, ret);
    return ret;
}
