// RF calibration report, paged: GSM items, then WCDMA, then LTE, then GSM again.
#include "tests/cali_info.h"

#include <stdint.h>
#include <string.h>

#include <string_view>

#include "modem/modem.h"
#include "tests/modem_texts.h"
#include "platform/log.h"
#include "tests/tests.h"
#include "ui/prompt.h"
#include "ui/surface.h"
#include "ui/ui.h"

int str_replace_all(char *dst, size_t dstlen, const char *src, const char *find, const char *repl) {
    if (dstlen == 0)
        return 0;
    const size_t findlen = find ? strlen(find) : 0;
    const size_t repllen = repl ? strlen(repl) : 0;
    size_t out = 0;
    int count = 0;
    auto put = [&](const char *p, size_t n) {
        if (n > dstlen - 1 - out)
            n = dstlen - 1 - out;
        memcpy(dst + out, p, n);
        out += n;
    };
    const char *p = src;
    while (*p != '\0') {
        const char *hit = findlen ? strstr(p, find) : nullptr;
        if (hit == nullptr) {
            put(p, strlen(p));
            break;
        }
        put(p, (size_t)(hit - p));
        put(repl, repllen);
        count++;
        p = hit + findlen;
    }
    dst[out] = '\0';
    return count;
}

int cali_split_items(const char *text, const char *find, const char *repl,
                     char (*items)[CALI_ITEM_LEN], int max) {
    std::string_view rest(text);
    int count = 0;
    while (!rest.empty()) {
        size_t colon = rest.find(':');
        if (colon == std::string_view::npos)
            break;
        rest.remove_prefix(colon + 1);
        size_t bit = rest.find("BIT");
        std::string_view raw = rest.substr(0, bit);
        rest.remove_prefix(bit == std::string_view::npos ? rest.size() : bit);
        if (count >= max) {
            LOGE("%s: mmitest more than %d items, the rest is dropped\n", __func__, max);
            break;
        }
        char scratch[CALI_ITEM_LEN];
        const size_t n = raw.size() < sizeof scratch - 1 ? raw.size() : sizeof scratch - 1;
        memcpy(scratch, raw.data(), n);
        scratch[n] = '\0';
        if (find != nullptr)
            str_replace_all(items[count], CALI_ITEM_LEN, scratch, find, repl);
        else
            memcpy(items[count], scratch, n + 1);
        count++;
    }
    return count;
}

struct cali_section {
    char items[CALI_MAX_ITEMS][CALI_ITEM_LEN];
    int count;    // items to show (those marked "MMI Test" are never shown)
    int skipped;  // items marked "MMI Test"
};

static void cali_load_section(cali_section *sec, int kind, const char *text) {
    char raw[CALI_MAX_ITEMS][CALI_ITEM_LEN];
    const bool gsm = kind == CALI_GSM;
    const int n = cali_split_items(text, gsm ? "calibrated" : "BAND", gsm ? "cali" : "WCDMA BAND",
                                   raw, CALI_MAX_ITEMS);
    sec->count = 0;
    sec->skipped = 0;
    for (int i = 0; i < n; i++) {
        if (kind == CALI_GSM)
            LOGD("%s: mmitest test=%s,gsm_num = %d\n", __func__, raw[i], i + 1);
        else if (kind == CALI_LTE)
            LOGD("%s: mmitest test=%s,lte_num = %d\n", __func__, raw[i], i + 1);
        else
            LOGD("%s: mmitest wcdma_cali[%d]=%s,wcdma_num = %d\n", __func__, i, raw[i], i + 1);
        if (strstr(raw[i], "MMI Test") != nullptr) {
            sec->skipped++;
            continue;
        }
        memcpy(sec->items[sec->count++], raw[i], CALI_ITEM_LEN);
    }
}

// Draws the items of sec from index first until the page is full; returns the index of
// the first item not drawn.
static int cali_draw_page(const cali_section *sec, int first, int row_limit) {
    ui_clear_screen();
    ui_show_title("- RF CALI测试");
    int row = 2, i = first;
    while (i < sec->count) {
        const char *item = sec->items[i++];
        // An item without a mark keeps the colour of the line before it.
        if (strstr(item, "Pass") != nullptr)
            ui_set_color(COLOR_GREEN);
        if (strstr(item, "Not") != nullptr)
            ui_set_color(COLOR_RED);
        row = ui_show_text(row, 0, item);
        if (row - 1 > row_limit)
            break;
    }
    return i;
}

int test_cali_info(void) {
    static cali_section sections[CALI_SECTIONS];
    static char texts[CALI_SECTIONS][sizeof cali_info[0]];
    memset(sections, 0, sizeof sections);
    memset(texts, 0, sizeof texts);
    copy_modem_text(texts, cali_info, sizeof texts);
    cali_load_section(&sections[CALI_GSM], CALI_GSM, texts[0]);
    if (lte_enabled())
        cali_load_section(&sections[CALI_LTE], CALI_LTE, texts[2]);
    cali_load_section(&sections[CALI_WCDMA], CALI_WCDMA, texts[1]);

    const int h = fb_height();
    const int row_limit = (h - h / 8 - UI_TITLE_HEIGHT) / UI_ROW_HEIGHT;
    pass_button_off.store(1);
    // Kept within the three sections, so the cycle never skips or repeats one.
    int section = CALI_GSM;
    int first = 0;
    int skips = 0;
    for (;;) {
        const cali_section *sec = &sections[section];
        // A section made only of "MMI Test" items has nothing to show: go straight on to
        // the next one, unless every section is like that.
        if (first == 0 && sec->count == 0 && sec->skipped > 0 && skips < CALI_SECTIONS) {
            section = (section + 1) % CALI_SECTIONS;
            skips++;
            continue;
        }
        skips = 0;
        first = cali_draw_page(sec, first, row_limit);
        if (first >= sec->count) {
            section = (section + 1) % CALI_SECTIONS;
            first = 0;
        }
        fb_flip();
        int key = ui_handle_button(nullptr, "下一页", "返回");
        if (key != BUTTON_PASS && key != BUTTON_NEXT_PAGE)
            break;
    }
    pass_button_off.store(0);
    return 0;
}
