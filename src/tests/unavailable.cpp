/*
 * Draws a notice under the running entry's title, then blocks until a key arrives and returns 0
 * without saving a verdict.
 */
#include <time.h>

#include "core/catalogue.h"
#include "platform/log.h"
#include "tests/tests.h"
#include "ui/input.h"
#include "ui/surface.h"
#include "ui/ui.h"

int test_unavailable(void) {
    const char *title = running_test_title ? running_test_title : "- 测试";
    LOGD("%s: mmitest %s is not in this build\n", __func__, title);
    ui_clear_screen();
    ui_show_title(title);
    ui_set_color(COLOR_RED);
    int row = ui_show_text(2, 0, "此版本暂不支持该测试");
    ui_set_color(COLOR_TEXT);
    ui_show_text(row + 1, 0, "按任意键返回");
    ui_draw_buttons(nullptr, nullptr, "返回");
    fb_flip();
    // Drops keys queued earlier, which could otherwise close the notice at once.
    ui_clear_key_queue();
    // Any key, the back square included, leaves; nothing is stored.
    for (;;) {
        // Absolute time, renewed each round: an hour without a key just starts another wait.
        struct timespec deadline = {time(nullptr) + 3600, 0};
        int key = ui_wait_key(&deadline);
        if (key != KEY_WAIT_TIMEOUT)
            break;
    }
    return 0;
}
