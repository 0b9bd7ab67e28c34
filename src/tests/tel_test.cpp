// Call test: brings up the protocol stack on the telephony channel, dials 112 and lets the
// operator judge the call audio.
#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "core/catalogue.h"
#include "core/results.h"
#include "modem/at.h"
#include "modem/modem.h"
#include "platform/log.h"
#include "platform/paths.h"
#include "tests/tests.h"
#include "ui/prompt.h"
#include "ui/surface.h"
#include "ui/ui.h"

#define TEL_LTE_CHANNEL "/dev/stty_lte2"
#define TEL_W_CHANNEL "/dev/stty_w2"
#define TEL_STACK_TIMEOUT 100  // seconds for "AT+SFUN=4"

// An unopenable channel is stored as a failure, but a stack that does not come up returns -1 with
// nothing stored here.
int test_tel_start(void) {
    ui_clear_screen();
    ui_show_title("- 电话测试");
    ui_set_color(COLOR_GREEN);
    int row = ui_show_text(2, 0, "112拨打中.....");
    row = ui_show_text(row, 0, "请注意通话语音");
    fb_flip();

    const char *path = lte_enabled() ? TEL_LTE_CHANNEL : TEL_W_CHANNEL;
    LOGD("%s: mmitest tel channel %s\n", __func__, path);
    int fd = plat_open(path, O_RDWR);
    if (fd < 0) {
        LOGE("%s: mmitest tel test failed[%d][%s][%d]\n", __func__, errno, strerror(errno),
             __LINE__);
        save_result(CASE_TEL, RESULT_FAIL);
        return RESULT_FAIL;
    }

    int stack;
    {
        // Waits for a running bring-up: it must not be interrupted half-way.
        std::lock_guard<std::mutex> hold(modem_lock);
        // The lock covers just these two commands, so it is free again while the call is up and
        // the operator decides. The first result is ignored; the second decides whether to dial.
        tel_send_at(fd, "AT+SFUN=2", nullptr, 0, 0);
        stack = tel_send_at(fd, "AT+SFUN=4", nullptr, 0, TEL_STACK_TIMEOUT);
    }
    if (stack < 0) {
        ui_set_color(COLOR_RED);
        ui_show_text(row, 0, "打开协议栈失败,请稍后测试");
        fb_flip();
        std::this_thread::sleep_for(std::chrono::seconds(1));
        close(fd);
        return -1;
    }

    // The trailing semicolon makes this a voice call. The result is not checked, so a call that
    // fails to connect is left for the operator to judge.
    tel_send_at(fd, "ATD112@1,#;", nullptr, 0, 0);
    ui_show_text(row, 0, "已经拨出....");
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    tel_send_at(fd, "AT+SSAM=1", nullptr, 0, 0);
    fb_flip();

    int ret = ui_handle_button("成功", nullptr, "失败");
    // ATH hangs up whichever button ended the prompt; it needs fd, so it comes before the close.
    tel_send_at(fd, "ATH", nullptr, 0, 0);
    tel_send_at(fd, "AT", nullptr, 0, 0);
    close(fd);
    save_result(CASE_TEL, ret);
    return ret;
}
