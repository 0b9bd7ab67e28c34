/*
 * Asks the operator to press each key in key_info and saves a verdict. Each round draws all
 * labels, green for pressed and red for missing, then waits for one key and marks it in the shared
 * table. The rounds end when every entry is marked or the common deadline has passed.
 */
#include <time.h>
#include <unistd.h>

#include "core/catalogue.h"
#include "core/config.h"
#include "core/results.h"
#include "platform/log.h"
#include "tests/tests.h"
#include "ui/input.h"
#include "ui/surface.h"
#include "ui/ui.h"

#define KEY_TEST_SECONDS 20
#define KEY_LABEL_ROW 4

int test_key_start(void) {
    // One deadline for the whole test, not renewed per key.
    const struct timespec deadline = {time(nullptr) + KEY_TEST_SECONDS, 0};
    LOGD("%s: mmitest start\n", __func__);
    ui_clear_screen();
    ui_show_title("- 按键");
    ui_set_color(COLOR_GREEN);
    ui_show_text(2, 0, "请分别点击如下按键：");

    // Keys queued before the test count: the queue is not cleared.
    for (int i = 0; i < key_count; i++)
        key_info[i].pressed = 0;
    // Equals the number of entries marked pressed, which must therefore be cleared first.
    int seen = 0;
    int last_key = -1;
    int end_row = KEY_LABEL_ROW;
    for (;;) {
        // Each label keeps its row, so the new colour covers the old text exactly.
        int row = KEY_LABEL_ROW;
        for (int i = 0; i < key_count; i++) {
            ui_set_color(key_info[i].pressed ? COLOR_GREEN : COLOR_RED);
            row = ui_show_text(row, 0, key_info[i].label);
        }
        end_row = row;
        fb_flip();
        // Tested after drawing, so the label of the last key still turns green before the loop
        // ends.
        if (seen >= key_count || last_key == KEY_WAIT_TIMEOUT)
            break;

        last_key = ui_wait_key(&deadline);
        LOGD("%s: mmitest key = %d\n", __func__, last_key);
        for (int i = 0; i < key_count; i++) {
            // A key pressed again is not counted twice, and a code missing from the table changes
            // nothing.
            if (key_info[i].code == last_key && !key_info[i].pressed) {
                key_info[i].pressed = 1;
                seen++;
            }
        }
        LOGD("%s: mmitest count=%d\n", __func__, seen);
    }
    LOGD("%s: mmitest key over\n", __func__);

    int verdict;
    if (last_key == KEY_WAIT_TIMEOUT) {
        ui_set_color(COLOR_RED);
        ui_show_text(end_row + 2, 0, "测试失败!");
        verdict = RESULT_FAIL;
    } else {
        ui_set_color(COLOR_GREEN);
        ui_show_text(end_row + 2, 0, "测试成功!");
        verdict = RESULT_PASS;
    }
    fb_flip();
    // Leaves the verdict readable for a second before the caller takes the screen back.
    sleep(1);
    save_result(CASE_KEY, verdict);
    return verdict;
}
