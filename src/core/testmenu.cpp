#include <time.h>

#include "core/catalogue.h"
#include "core/config.h"
#include "core/menus.h"
#include "core/results.h"
#include "platform/log.h"
#include "ui/menu.h"

// Runs one catalogue test with the timing logs of both test screens, then writes the
// result block whether or not the test stored a verdict. func names the calling screen.
void run_catalogue_test(const char *func, const char *title, int (*test)(void)) {
    LOGD("%s: mmitest select menu = <%s>\n", func, title);
    time_t start = time(nullptr);
    running_test_title = title;
    int result = test();
    running_test_title = nullptr;
    LOGD("%s: mmitest result=%d\n", func, result);
    LOGD("%s: mmitest select menu = <%s> consume time = %d\n", func, title,
         (int)(time(nullptr) - start));
    write_bin();
}

int show_pcba_test_menu(void) {
    pcba_phone = 1;
    const char *items[PCBA_MENU_COUNT];
    const struct menu_item *listed[PCBA_MENU_COUNT];
    int count = 0;
    // Entry 0 (screen colours) is never listed.
    for (int i = 1; i < PCBA_MENU_COUNT; i++) {
        if (!case_enabled((unsigned)pcba_menu[i].id))
            continue;
        items[count] = pcba_menu[i].title;
        listed[count] = &pcba_menu[i];
        LOGD("%s: mmitest items[%d]=%s,pmenu[%d].title=%s\n", __func__, count, items[count], i,
             pcba_menu[i].title);
        count++;
    }
    items[count] = nullptr;

    int chosen = -1;
    for (;;) {
        chosen = ui_show_menu(" 手机测试项 ", items, 0, chosen, count);
        LOGD("%s: mmitest chosen_item = %d\n", __func__, chosen);
        if (chosen < 0)
            return 0;
        if (chosen >= count)
            continue;
        run_catalogue_test(__func__, listed[chosen]->title, listed[chosen]->func);
    }
}
