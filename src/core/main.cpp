// Program entry: brings the handset up in the fixed order and hands over to the root menu.
#include <errno.h>
#include <pthread.h>
#include <string.h>

#include "core/config.h"
#include "core/logcapture.h"
#include "core/menus.h"
#include "core/modem_ready.h"
#include "core/results.h"
#include "modem/modem.h"
#include "platform/log.h"
#include "platform/platform.h"
#include "ui/ui.h"

static void *printlog_thread(void *) {
    test_printlog_thread();
    return nullptr;
}

// Threads of start-up are never joined or stopped.
static int start_detached(void *(*routine)(void *)) {
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    pthread_t thread;
    int rc = pthread_create(&thread, &attr, routine, nullptr);
    pthread_attr_destroy(&attr);
    return rc;
}

int main(void) {
    plat_init();
    LOGD("%s: ==== factory test start ====\n", __func__);

    int rc = start_detached(printlog_thread);
    if (rc != 0)
        LOGE("%s: mmitest create test_printlog_thread failed.[%d][%s][%d]\n", __func__, rc,
             strerror(rc), __LINE__);

    // The phone may boot with the modem held off; bring-up waits until it is alive.
    if (factrory_parse_cmdline())
        detect_modem_control();

    rc = start_detached(modem_init_func);
    if (rc != 0)
        LOGE("%s: mmitest create modem_init_func thread failed.[%d][%s][%d]\n", __func__, rc,
             strerror(rc), __LINE__);

    ui_init();
    ui_refresh_screen();  // the text is not visible yet: the plain background
    test_tel_init();
    parse_config();  // a missing or bad file leaves the defaults
    test_result_mkdir();
    read_bin();
    show_root_menu();
}
