// Software version screen: product model, Android release, kernel and modem versions.
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include "modem/modem.h"
#include "tests/modem_texts.h"
#include "platform/log.h"
#include "platform/paths.h"
#include "platform/props.h"
#include "tests/tests.h"
#include "ui/prompt.h"
#include "ui/surface.h"
#include "ui/ui.h"

#define VERSION_LINE_LEN 64
#define KERNEL_VERSION_LEN 255

// Shows the kernel version line at row; returns the next free row, or row when the file
// cannot be read (the line is then left out).
static int show_kernel_version(int row) {
    int fd = plat_open("/proc/version", O_RDONLY);
    if (fd < 0) {
        LOGE("%s: open %s fail![%d][%s][%d]\n", __func__, "/proc/version", errno, strerror(errno),
             __LINE__);
        return row - 1;
    }
    char text[KERNEL_VERSION_LEN + 1];
    ssize_t n = read(fd, text, KERNEL_VERSION_LEN);
    close(fd);
    if (n <= 0) {
        LOGE("%s: read %s fail![%d][%s][%d]\n", __func__, "/proc/version", errno, strerror(errno),
             __LINE__);
        return row - 1;
    }
    text[n] = '\0';
    return ui_show_text(row, 0, text);
}

int test_version_show(void) {
    ui_clear_screen();
    ui_show_title(" 手机软件版本信息");
    ui_set_color(COLOR_WHITE);

    char value[PROPERTY_VALUE_MAX];
    char line[VERSION_LINE_LEN];
    property_get("ro.product.model", value, "");
    // Values too long for the line are cut.
    snprintf(line, sizeof line, "BB Chip: %.54s", value);
    int row = ui_show_text(2, 0, line);

    property_get("ro.build.version.release", value, "");
    snprintf(line, sizeof line, "Android Version:%.47s", value);
    row = ui_show_text(row + 1, 0, line);

    row = show_kernel_version(row + 1);

    char modem[MODEM_VERSION_LEN + 1] = "";
    copy_modem_text(modem, modem_version, sizeof modem);
    ui_show_text(row + 1, 0, modem);
    fb_flip();

    while (ui_handle_button(nullptr, "下一页", "返回") != BUTTON_FAIL) {
    }
    return 0;
}
