/*
 * Shows the result list and reruns a test picked from it. Each round of the loop builds the lines
 * anew from the stored records, hands them to the menu and runs the chosen entry, so a new verdict
 * appears in the next round. A negative choice leaves the screen.
 */
#include <stdio.h>

#include "core/catalogue.h"
#include "core/config.h"
#include "core/menus.h"
#include "core/results.h"
#include "platform/log.h"
#include "ui/menu.h"

#define RESULT_LINE_LEN 64  // a line holds at most 63 characters

// Entries 0 (screen colours), 25 (call) and 26 (OTG) are never listed.
#define RESULT_LIST_FIRST 1
#define RESULT_LIST_LAST 24

// The entry is kept with the text because disabled cases are left out, so a line number is not a
// catalogue index.
struct result_line {
    char text[RESULT_LINE_LEN];
    const struct result_item *entry;
};

// Builds "title without its leading "- ":verdict text" for every enabled entry.
// Returns the number of lines.
static int build_result_lines(struct result_line *lines, const char **items) {
    int count = 0;
    for (int i = RESULT_LIST_FIRST; i <= RESULT_LIST_LAST; i++) {
        const struct result_item *entry = &result_catalogue[i];
        if (!case_enabled((unsigned)entry->id))
            continue;
        const struct case_result *record = get_result_record((unsigned)entry->id);
        const char *verdict = result_text(record ? record->result : (uint8_t)RESULT_UNTESTED);
        snprintf(lines[count].text, RESULT_LINE_LEN, "%s:%s", entry->title + 2, verdict);
        lines[count].entry = entry;
        items[count] = lines[count].text;
        LOGD("%s: mmitest <%d>-%s\n", "show_pcba_test_result", count, lines[count].text);
        count++;
    }
    items[count] = nullptr;
    return count;
}

int show_pcba_test_result(void) {
    pcba_phone = 1;
    static struct result_line lines[RESULT_LIST_LAST];
    // Indexes 1 to 24 give at most 24 lines; the extra slot holds the null that ends the list.
    const char *items[RESULT_LIST_LAST + 1];
    int chosen = -1;
    for (;;) {
        int count = build_result_lines(lines, items);
        chosen = ui_show_menu("- PCBA测试结果", items, 0, chosen, count);
        LOGD("%s: mmitest chosen_item = %d\n", __func__, chosen);
        if (chosen < 0)
            return 0;
        if (chosen >= count)
            continue;
        run_catalogue_test(__func__, lines[chosen].entry->title, lines[chosen].entry->func);
    }
}
