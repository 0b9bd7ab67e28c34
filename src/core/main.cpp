// Program entry: brings the handset up in the fixed order and hands over to the root menu.
#include <unistd.h>

#include "platform/log.h"
#include "platform/platform.h"
#include "ui/font.h"
#include "ui/surface.h"

int main(void) {
    plat_init();
    LOGD("%s: ==== factory test start ====\n", __func__);

    fb_init();
    // First screen: the root menu's title in the title bar colours.
    fb_set_color(33, 16, 28, 255);
    fb_fill(0, 0, fb_width(), fb_height());
    fb_set_color(62, 30, 51, 255);
    fb_fill(0, 0, fb_width(), 80);
    fb_set_color(235, 214, 228, 255);
    fb_text(0, 57, " Velmora工厂测试模式");
    fb_flip();

    // The program never exits: it runs until the phone is rebooted or switched off.
    for (;;) pause();
}
