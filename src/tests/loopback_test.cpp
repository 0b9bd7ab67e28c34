// Microphone loopback tests: the modem plays what a microphone picks up through the
// loudspeaker while the operator speaks and listens.
#include <stdio.h>

#include <chrono>
#include <thread>

#include "core/catalogue.h"
#include "core/results.h"
#include "modem/at.h"
#include "platform/log.h"
#include "tests/loopback.h"
#include "tests/tests.h"
#include "ui/prompt.h"
#include "ui/surface.h"
#include "ui/ui.h"

// Room for the longest loop command: 11 characters of prefix, six numbers of up to 11 characters
// and five commas make 82, plus the terminator.
#define LOOP_CMD_LEN 89
#define LOOP_MAX_VOLUME 9

int at_cmd_audio_loop(int en, int mode, int vol, int type, int format, int delay) {
    if (vol > LOOP_MAX_VOLUME)
        vol = LOOP_MAX_VOLUME;
    LOGD("%s: mmitest en:%d,mode:%d,vol:%d,type:%d,format:%d,delay:%d\n", __func__, en, mode, vol,
         type, format, delay);
    char cmd[LOOP_CMD_LEN];
    snprintf(cmd, sizeof cmd, "AT+SPVLOOP=%d,%d,%d,%d,%d,%d", en, mode, vol, type, format, delay);
    // Fire and forget: the operator hears whether the loop runs.
    modem_send_at(-1, cmd, nullptr, 0, 0);
    return 0;
}

int at_cmd_change_outindevice(int outdevice, int indevice) {
    LOGD("%s: mmitest:outdevice:%d,indevice:%d\n", __func__, outdevice, indevice);
    char cmd[LOOP_CMD_LEN];
    // The five empty fields keep the devices in seventh and eighth place; the main loop sends
    // "AT+SPVLOOP=4,,,,,,2,1".
    snprintf(cmd, sizeof cmd, "AT+SPVLOOP=4,,,,,,%d,%d", outdevice, indevice);
    modem_send_at(-1, cmd, nullptr, 0, 0);
    return 0;
}

// Holds what differs between the two tests. Volume, type and format are common to both and stand
// in run_loop_test.
struct loop_test {
    int case_id;
    const char *title;
    const char *text;
    int mode;
    int outdevice;
    int indevice;
};

static const loop_test main_loop = {
    CASE_MAIN_LOOP, "- 回环主路测试", "麦克风与扬声器回路测试中...", 1, 2, 1};
static const loop_test aux_loop = {
    CASE_AUX_LOOP, "- 回环辅路测试", "麦克风与SPK回路测试中...", 3, 2, 2};

static int run_loop_test(const loop_test *t) {
    ui_clear_screen();
    ui_show_title(t->title);
    ui_clear_rows(2, 2);
    ui_set_color(COLOR_WHITE);
    ui_show_text(2, 0, t->text);
    fb_flip();

    // Ends a loop that may still be running, so that the start below begins from the off state.
    at_cmd_audio_loop(0, 0, 0, 0, 0, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // For the main loop this sends "AT+SPVLOOP=1,1,8,2,3,0"; the devices are chosen once the loop
    // is on.
    at_cmd_audio_loop(1, t->mode, 8, 2, 3, 0);
    at_cmd_change_outindevice(t->outdevice, t->indevice);

    int ret = ui_handle_button("成功", nullptr, "失败");
    // Switched off with the mode it was started in and whatever the verdict, so the loop does not
    // outlast the test.
    at_cmd_audio_loop(0, t->mode, 8, 2, 3, 0);
    save_result(t->case_id, ret);
    return ret;
}

int test_main_loop_start(void) {
    return run_loop_test(&main_loop);
}

int test_aux_loop_start(void) {
    return run_loop_test(&aux_loop);
}
