#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <atomic>

#include "core/catalogue.h"
#include "core/results.h"
#include "platform/log.h"
#include "platform/paths.h"
#include "tests/tests.h"
#include "ui/prompt.h"
#include "ui/surface.h"
#include "ui/ui.h"

#define LED_RED "/sys/class/leds/red/brightness"
#define LED_GREEN "/sys/class/leds/green/brightness"
#define LED_BLUE "/sys/class/leds/blue/brightness"
#define LED_ON 200
#define LED_OFF 0
#define LED_PHASE_US (500 * 1000)
#define LED_NAME_ROW 6

// 1 while the worker should keep cycling; looked at only between cycles.
static std::atomic<int> led_running;

// A fresh open for every write; truncation makes the node hold exactly the new value.
static int led_set_value(const char *node, int value) {
    int fd = plat_open(node, O_RDWR | O_TRUNC);
    if (fd < 0) {
        LOGE("%s: open %s fail[%d][%s][%d]\n", __func__, node, errno, strerror(errno), __LINE__);
        return -1;
    }
    char text[16];
    int n = snprintf(text, sizeof text, "%d", value);
    if (write(fd, text, (size_t)n) != n)
        LOGE("%s: write %s fail[%d][%s][%d]\n", __func__, node, errno, strerror(errno), __LINE__);
    close(fd);
    return 0;
}

int ledSetValue_red(int value) {
    return led_set_value(LED_RED, value);
}
int ledSetValue_green(int value) {
    return led_set_value(LED_GREEN, value);
}
int ledSetValue_blue(int value) {
    return led_set_value(LED_BLUE, value);
}

// One phase: light the LED, name its colour for half a second, switch it off again.
static void led_phase(int (*set)(int), const char *name, int col, bool clear_first) {
    set(LED_ON);
    if (clear_first)
        ui_clear_rows(LED_NAME_ROW, 1);
    // All names are red: the text, not its colour, names the LED colour.
    ui_set_color(COLOR_RED);
    ui_show_text(LED_NAME_ROW, col, name);
    fb_flip();
    usleep(LED_PHASE_US);
    set(LED_OFF);
    ui_clear_rows(LED_NAME_ROW, 1);
    fb_flip();
}

void *led_thread(void *) {
    // Centres a text of seven wide characters.
    const int col = (text_cols / 2 - 1) - (char_width * 7 / 2) / UI_NARROW_CHAR_WIDTH;
    LOGD("%s: mmitest cwidth = %d,ewidth=%d,pos= %d\n", __func__, char_width, UI_NARROW_CHAR_WIDTH,
         col);
    ui_set_color(COLOR_GREEN);
    ui_show_text(2, 0, "请观察LED指示灯是否按照红绿蓝3种颜色顺序显示?");
    fb_flip();
    while (led_running.load() == 1) {
        led_phase(ledSetValue_red, "状态指示灯红色", col, false);
        led_phase(ledSetValue_green, "状态指示灯绿色", col, true);
        led_phase(ledSetValue_blue, "状态指示灯蓝色", col, false);
    }
    return nullptr;
}

int test_led_start(void) {
    led_running = 1;
    ui_clear_screen();
    ui_show_title("- LED指示灯");
    LOGD("%s: mmitest start\n", __func__);
    pthread_t worker;
    bool started = pthread_create(&worker, nullptr, led_thread, nullptr) == 0;
    usleep(10 * 1000);
    int verdict = ui_handle_button("成功", nullptr, "失败");
    led_running = 0;
    // The current cycle finishes first, so all LEDs are off when the test returns.
    if (started)
        pthread_join(worker, nullptr);
    save_result(CASE_LED, verdict);
    return verdict;
}
