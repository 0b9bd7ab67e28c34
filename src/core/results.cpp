/*
 * Keeps the case verdicts in memory and moves them between memory and the result files. read_bin
 * fills both blocks, save_result changes verdict bytes in memory only, and write_bin derives the
 * overall verdict and stores the block. pcba_phone decides which block get_result_record,
 * save_result and write_bin work on, so a verdict reaches the file only if the same block is still
 * selected when write_bin runs.
 */
#include "core/results.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <unistd.h>

#include "core/catalogue.h"
#include "core/config.h"
#include "platform/log.h"
#include "platform/paths.h"
#include "platform/reboot.h"

struct case_result pcba_results[RESULT_RECORDS];
struct case_result phone_results[RESULT_RECORDS];
uint8_t pcba_phone;
std::mutex result_lock;

static struct case_result *current_block(void) {
    return pcba_phone == 1 ? pcba_results : phone_results;
}

struct case_result *get_result_record(unsigned id) {
    // The id is unsigned, so a negative number passed in becomes a huge one and this single test
    // rejects it too.
    if (id >= RESULT_RECORDS)
        return nullptr;
    return &current_block()[id];
}

void save_result(unsigned id, int verdict) {
    // A test that ends without a pass or fail leaves the earlier verdict in place.
    if (verdict != RESULT_PASS && verdict != RESULT_FAIL)
        return;
    struct case_result *record = get_result_record(id);
    if (record == nullptr)
        return;
    record->result = (uint8_t)verdict;
    // OTG and call verdicts always reach the PCBA block.
    if (id == CASE_OTG || id == CASE_TEL) {
        // The selection outlasts this call: the next write_bin then stores the PCBA block, which
        // holds this verdict. If the phone block was current, it has already received its own copy
        // above.
        pcba_phone = 1;
        pcba_results[id].result = (uint8_t)verdict;
    }
}

static bool counts_for_overall(const struct case_result &r) {
    if (r.enabled != 1)
        return false;
    return r.id != CASE_EMMC && r.id != CASE_RTC && r.id != CASE_OTG && r.id != CASE_TEL;
}

void update_overall_verdict(struct case_result *block) {
    bool all_passed = true;
    // Stops at record 62, so the previous overall verdict in record 63 never feeds into the new
    // one.
    for (int i = 0; i < RESULT_OVERALL_ID; i++) {
        if (!counts_for_overall(block[i]))
            continue;
        // One failure settles the result, while an untested case only clears the flag because a
        // later record may still fail. Verdicts 1, 0, 2 give 2; verdicts 1, 0, 1 leave the overall
        // byte as it was.
        if (block[i].result == RESULT_FAIL) {
            block[RESULT_OVERALL_ID].result = RESULT_FAIL;
            return;
        }
        if (block[i].result != RESULT_PASS)
            all_passed = false;
    }
    if (all_passed)
        block[RESULT_OVERALL_ID].result = RESULT_PASS;
}

void write_bin(void) {
    int fd = plat_open(PCBA_RESULT_FILE, O_RDWR);
    if (fd < 0) {
        LOGE("%s: mmitest open %s failed.[%d][%s][%d]\n", __func__, PCBA_RESULT_FILE, errno,
             strerror(errno), __LINE__);
        return;
    }
    {
        // Covers both the recomputation and the write, so read_bin cannot replace the block
        // between them.
        std::lock_guard<std::mutex> lock(result_lock);
        struct case_result *block = current_block();
        update_overall_verdict(block);
        ssize_t len = pwrite(fd, block, RESULT_BLOCK_SIZE, 0);
        if (len == RESULT_BLOCK_SIZE) {
            plat_sync();
            LOGD("%s: %s pcba_phone = %d,len = %d\n", __func__, PCBA_RESULT_FILE, pcba_phone,
                 (int)len);
        } else {
            LOGE("%s: write %s failed,len = %d[%d][%s][%d]\n", __func__, PCBA_RESULT_FILE, (int)len,
                 errno, strerror(errno), __LINE__);
        }
    }
    close(fd);
}

// Reads up to one block from path into block; the block keeps zeros where the file is
// short or missing. Called with result_lock held.
static void load_block(const char *path, struct case_result *block) {
    int fd = plat_open(path, O_RDWR);
    if (fd < 0) {
        LOGE("%s: mmitest open %s failed[%d][%s][%d]\n", __func__, path, errno, strerror(errno),
             __LINE__);
        return;
    }
    uint8_t *dst = (uint8_t *)block;
    size_t got = 0;
    // A read may deliver less than asked: after 100 bytes, the next one requests 156 at offset
    // 100.
    while (got < RESULT_BLOCK_SIZE) {
        ssize_t n = read(fd, dst + got, RESULT_BLOCK_SIZE - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            LOGE("%s: read %s failed,len = %d[%d][%s][%d]\n", __func__, path, (int)n, errno,
                 strerror(errno), __LINE__);
            break;
        }
        if (n == 0)
            break;
        got += (size_t)n;
    }
    close(fd);
}

int read_bin(void) {
    std::lock_guard<std::mutex> lock(result_lock);
    load_block(PHONE_RESULT_FILE, phone_results);
    load_block(PCBA_RESULT_FILE, pcba_results);
    return 0;
}

const char *result_text(uint8_t verdict) {
    switch (verdict) {
        case RESULT_PASS:
            return "成功";
        case RESULT_FAIL:
            return "失败";
        case RESULT_UNSUPPORTED:
            return "不支持";
        // Covers 0 and also unknown bytes loaded from a file.
        default:
            return "未测";
    }
}

void fill_initial_block(struct case_result *block, uint8_t marker) {
    for (unsigned i = 0; i < RESULT_RECORDS; i++) {
        block[i].marker = marker;
        block[i].id = (uint8_t)i;
        block[i].enabled = (uint8_t)case_enabled(i);
        block[i].result = 0;
    }
}
