#include "core/logcapture.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <string.h>
#include <unistd.h>

#include "core/results.h"
#include "platform/log.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "platform/reboot.h"

static bool exists(const char *path) {
    return plat_access(path, F_OK) == 0;
}

int test_printlog_thread(void) {
    LOGD("%s: test_printlog_thread start\n", __func__);

    if (!exists(LOG_DIR)) {
        // After a factory reset /data is empty; the phone's init recreates /data/local,
        // so do the same when nobody has.
        if (!exists("/data/local") && plat_mkdir("/data/local", 0771) != 0 && errno != EEXIST)
            LOGE("%s: mkdir /data/local failed.[%d][%s][%d]\n", __func__, errno, strerror(errno),
                 __LINE__);
        if (plat_mkdir(LOG_DIR, 0777) != 0 && errno != EEXIST) {
            LOGE("%s: mkdir %s failed.[%d][%s][%d]\n", __func__, LOG_DIR, errno, strerror(errno),
                 __LINE__);
            return 0;
        }
    }
    if (plat_chmod(LOG_DIR, 0777) != 0) {
        LOGE("%s: chmod %s failed.[%d][%s][%d]\n", __func__, LOG_DIR, errno, strerror(errno),
             __LINE__);
        return 0;
    }
    if (exists(LAST_LOG_FILE) && plat_unlink(LAST_LOG_FILE) != 0) {
        LOGE("%s: remove %s failed.[%d][%s][%d]\n", __func__, LAST_LOG_FILE, errno, strerror(errno),
             __LINE__);
        return 0;
    }
    if (exists(LOG_FILE) && plat_rename(LOG_FILE, LAST_LOG_FILE) != 0) {
        LOGE("%s: rename failed.[%d][%s][%d]\n", __func__, errno, strerror(errno), __LINE__);
        return 0;
    }
    int fd = plat_open(LOG_FILE, O_RDWR | O_CREAT, 0777);
    if (fd < 0 && errno != EEXIST) {
        LOGE("%s: create %s failed.[%d][%s][%d]\n", __func__, LOG_FILE, errno, strerror(errno),
             __LINE__);
        return 0;
    }
    if (fd >= 0)
        close(fd);
    if (plat_chmod(LOG_FILE, 0777) != 0) {
        LOGE("%s: chmod %s failed.[%d][%s][%d]\n", __func__, LOG_FILE, errno, strerror(errno),
             __LINE__);
        return 0;
    }

    // logcat -v threadtime -f LOG_FILE, run directly rather than through a shell.
    char file[PATH_MAX];
    const char *const argv[] = {
        "logcat", "-v", "threadtime", "-f", plat_path(LOG_FILE, file, sizeof file), nullptr};
    if (plat_spawn(LOG_READER, argv) != 0) {
        LOGE("%s: start %s failed.[%d][%s][%d]\n", __func__, LOG_READER, errno, strerror(errno),
             __LINE__);
        return 0;
    }
    plat_sync();
    return 1;
}

// Creates path with its initial block. Returns the descriptor (caller closes), -1 when
// the file could not be created, -2 when the block could not be written (closed here).
// Logged under the caller's name (func), as the step of test_result_mkdir it is.
static int create_result_file(const char *func, const char *path, uint8_t marker,
                              const char *create_format, const char *write_format) {
    int fd = plat_open(path, O_RDWR | O_CREAT, 0777);
    if (fd < 0) {
        LOGE(create_format, func, path, errno, strerror(errno), __LINE__);
        return -1;
    }
    struct case_result block[RESULT_RECORDS];
    fill_initial_block(block, marker);
    // The screen-colour case never counts for the overall verdict of the PCBA block.
    if (marker == 1)
        block[0].enabled = 0;
    ssize_t len = write(fd, block, RESULT_BLOCK_SIZE);
    if (len != RESULT_BLOCK_SIZE) {
        LOGE(write_format, func, path, (int)len, errno, strerror(errno), __LINE__);
        close(fd);
        return -2;
    }
    fsync(fd);
    return fd;
}

int test_result_mkdir(void) {
    if (plat_chmod("/productinfo", 0777) != 0) {
        LOGE("%s: mmitest chmod /productinfo failed.[%d][%s][%d]\n", __func__, errno,
             strerror(errno), __LINE__);
        return 0;
    }
    int pcba_fd = -1, phone_fd = -1;
    if (!exists(PCBA_RESULT_FILE)) {
        pcba_fd = create_result_file(__func__, PCBA_RESULT_FILE, 1,
                                     "%s: mmitest,create %s failed.[%d][%s][%d]\n",
                                     "%s: mmitest %s write_len = %d.[%d][%s][%d]\n");
        if (pcba_fd < 0)
            return 0;
    }
    if (!exists(PHONE_RESULT_FILE)) {
        phone_fd = create_result_file(__func__, PHONE_RESULT_FILE, 0,
                                      "%s: mmitest create %s failed.[%d][%s][%d]\n",
                                      "%s: mmitest write %s failed! write_len = %d.[%d][%s][%d]\n");
    }
    if (pcba_fd >= 0)
        close(pcba_fd);
    if (phone_fd >= 0)
        close(phone_fd);
    return 0;
}
