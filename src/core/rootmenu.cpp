/*
 * Runs the root menu and the phone information submenu from static tables that pair a title with a
 * function. Each loop shows its list, calls the chosen function directly and shows the list again
 * when it returns. The submenu goes back to the root on a negative choice, while the root loop has
 * no exit. Two root entries end in a reboot, one plain and one into recovery with a wipe request.
 */
#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include "core/catalogue.h"
#include "core/menus.h"
#include "platform/log.h"
#include "platform/paths.h"
#include "platform/reboot.h"
#include "tests/tests.h"
#include "ui/menu.h"
#include "ui/ui.h"

#define ROOT_MENU_COUNT 5
#define PHONE_INFO_MENU_COUNT 3
#define FACTORY_RESET_TITLE "< 恢复出厂设置"
#define RECOVERY_DIR "/cache/recovery/"
#define RECOVERY_COMMAND "/cache/recovery/command"

// The index chosen on screen is used directly as the index here, so the order of entries is the
// order shown. Raising the count without adding an entry leaves one with a null title and
// function.
static const struct menu_item root_menu[ROOT_MENU_COUNT] = {
    {0, "- PCBA单项测试", show_pcba_test_menu},   {0, "- 手机信息", show_phone_info_menu},
    {0, "- PCBA测试结果", show_pcba_test_result}, {0, "< 重启", phone_reboot},
    {0, FACTORY_RESET_TITLE, phone_shutdown},
};

static const struct menu_item phone_info_menu[PHONE_INFO_MENU_COUNT] = {
    {0, "- RF CALI测试", test_cali_info},
    {0, "- 软件版本信息", test_version_show},
    {0, "- 手机信息测试", test_phone_info_show},
};

void show_root_menu(void) {
    ui_set_text_visible(1);
    const char *items[ROOT_MENU_COUNT + 1];
    for (int i = 0; i < ROOT_MENU_COUNT; i++)
        items[i] = root_menu[i].title;
    items[ROOT_MENU_COUNT] = nullptr;
    int chosen = -1;
    int total = 0;  // seconds spent in root-menu actions since start

    for (;;) {
        chosen = ui_show_menu(" Velmora工厂测试模式", items, 1, chosen, ROOT_MENU_COUNT);
        LOGD("%s: mmitest chosen_item = %d\n", __func__, chosen);
        // A negative or out-of-range choice runs nothing, and the menu is shown again.
        if (chosen >= 0 && chosen < ROOT_MENU_COUNT && root_menu[chosen].func != nullptr) {
            const char *title = root_menu[chosen].title;
            LOGD("%s: mmitest select menu = <%s>\n", __func__, title);
            // Whole seconds are subtracted, so an action from 10.9 s to 11.1 s counts as 1 and one
            // from 10.1 s to 10.9 s as 0.
            time_t start = time(nullptr);
            root_menu[chosen].func();
            int spent = (int)(time(nullptr) - start);
            LOGD("%s: mmitest select menu = <%s> consume time = %d\n", __func__, title, spent);
            total += spent;
            LOGD("%s: mmitest select menu = <%s> total time consume = %d\n", __func__, title,
                 total);
        }
        LOGD("%s: mmitest chosen_item = %d,text_tp_rows=%d\n", __func__, chosen, text_tp_rows);
        // The guard ends with this pass of the loop, so ui_lock is released before ui_show_menu is
        // called again.
        std::lock_guard<std::mutex> guard(ui_lock);
        // With text_tp_rows at 4, entry 4 selects MENU_MIDDLE_PAGE and entry 3 selects MENU_PLAIN.
        menu_change = chosen >= text_tp_rows ? MENU_MIDDLE_PAGE : MENU_PLAIN;
    }
}

int show_phone_info_menu(void) {
    LOGD("%s: mmitest menu_cnt=%d\n", __func__, PHONE_INFO_MENU_COUNT);
    const char *items[PHONE_INFO_MENU_COUNT + 1];
    for (int i = 0; i < PHONE_INFO_MENU_COUNT; i++)
        items[i] = phone_info_menu[i].title;
    items[PHONE_INFO_MENU_COUNT] = nullptr;
    int chosen = -1;

    for (;;) {
        chosen = ui_show_menu("- 手机信息", items, 0, chosen, PHONE_INFO_MENU_COUNT);
        LOGD("%s: mmitest chosen_item = %d\n", __func__, chosen);
        if (chosen < 0)
            return 0;
        if (chosen >= PHONE_INFO_MENU_COUNT)
            continue;
        const struct menu_item *entry = &phone_info_menu[chosen];
        LOGD("%s: mmitest select menu = <%s>\n", __func__, entry->title);
        time_t start = time(nullptr);
        // Set only while the entry runs, and cleared afterwards so that no stale title remains in
        // the menu.
        running_test_title = entry->title;
        entry->func();
        running_test_title = nullptr;
        LOGD("%s: mmitest select menu = <%s> consume time = %d\n", __func__, entry->title,
             (int)(time(nullptr) - start));
    }
}

int phone_reboot(void) {
    LOGD("%s: ==== phone_reboot enter ====\n\n", __func__);
    plat_sync();
    plat_reboot("normal");
    return 0;
}

// Does not power off: it leaves a wipe request for recovery and reboots into it.
int phone_shutdown(void) {
    time_t start = time(nullptr);
    // An existing directory is fine. Any other failure is only logged, since the open below
    // decides whether to go on.
    if (plat_mkdir(RECOVERY_DIR, 0777) != 0 && errno != EEXIST)
        LOGE("%s: mkdir /cache/recovery/ failed.[%d][%s][%d]\n", __func__, errno, strerror(errno),
             __LINE__);
    // Truncated, so the file holds exactly these lines whatever an earlier request left.
    int fd = plat_open(RECOVERY_COMMAND, O_WRONLY | O_CREAT | O_TRUNC, 0777);
    // Without the command file there is no reboot, and the caller's menu loop carries on.
    if (fd < 0) {
        LOGE("%s: open /cache/recovery/command failed[%d][%s][%d]\n", __func__, errno,
             strerror(errno), __LINE__);
        return -1;
    }
    static const char *const lines[] = {"--wipe_data\n", "--locale=zh_CN\n",
                                        "--reason=wipe_data_via_recovery\n"};
    for (const char *line : lines) {
        ssize_t w = write(fd, line, strlen(line));
        (void)w;
    }
    // Must follow the last write and precede the reboot, or recovery could start without the
    // request.
    plat_sync();
    close(fd);
    LOGD("%s: mmitest select menu = <%s> consume time = %d\n", __func__, FACTORY_RESET_TITLE,
         (int)(time(nullptr) - start));
    usleep(200 * 1000);
    plat_reboot("recovery");
    return 0;
}
