// The menu engine: the menu screen, the highlight, and the modal chooser with its paging
// state machine. The paging state (menu_change, page_shown) is shared by all menus and
// kept from one call to the next, so a list entered again reopens where it was left.
#include "ui/menu.h"

#include <stdio.h>
#include <string.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <mutex>

#include "platform/log.h"
#include "ui/font.h"
#include "ui/input.h"
#include "ui/surface.h"
#include "ui/ui.h"
#include "ui/vkeys.h"

char menu_title[MENU_ROW_BYTES];
char menu_rows[MENU_ROWS][MENU_ROW_BYTES];
int menu_active;
int menu_loaded;
int menu_sel;
std::atomic<uint8_t> menu_change{MENU_PLAIN};
std::atomic<int> page_shown{0};

// Actions of the key codes 106 ... 116.
static const signed char k_key_actions[] = {
    GO_HOME,            // 106 VKEY_FAIL: the right square, "返回"
    KEY_VIR_NEXT_PAGE,  // 107 VKEY_NEXT_PAGE: the middle square, "下一页"
    NO_ACTION,          // 108
    NO_ACTION,          // 109
    NO_ACTION,          // 110
    NO_ACTION,          // 111
    NO_ACTION,          // 112
    NO_ACTION,          // 113
    HIGHLIGHT_DOWN,     // 114 KEY_VOLUMEDOWN
    SELECT_ITEM,        // 115 KEY_VOLUMEUP
    GO_BACK,            // 116 KEY_POWER
};

// Row touches arrive as codes 1 to text_tp_rows and are passed on unchanged. Codes 106 to 116
// index the table by their distance from VKEY_FAIL: 114 - 106 = 8 gives HIGHLIGHT_DOWN.
int device_handle_key(int key, int visible) {
    if (!visible)
        return NO_ACTION;
    if (key >= 1 && key <= text_tp_rows)
        return key;
    if (key >= VKEY_FAIL && key <= KEY_POWER)
        return k_key_actions[key - VKEY_FAIL];
    return NO_ACTION;
}

// Items per page for the arithmetic below. A screen too small for one menu row (or no
// display at all) pages one item at a time rather than dividing by zero.
static int per_page(void) {
    return page_num > 0 ? page_num : 1;
}

// Copies at most max_bytes of src (cut by bytes, as the screen line limit is in bytes).
static void copy_cut(char *dst, const char *src, int max_bytes) {
    // A negative limit counts as 0 and gives an empty string; at most 63 bytes are copied, leaving
    // room for the terminator. A cut may split a UTF-8 character, in which case fb_text stops
    // drawing there.
    size_t n = strnlen(src, (size_t)std::max(max_bytes, 0));
    n = std::min(n, (size_t)MENU_ROW_BYTES - 1);
    memcpy(dst, src, n);
    dst[n] = '\0';
}

// Colour of a row's text: the verdict after the first ':' decides, within 15 bytes.
static unsigned row_color(const char *row) {
    const char *colon = strchr(row, ':');
    if (colon == nullptr)
        return COLOR_TEXT;
    char window[16];
    // Each verdict word takes 6 bytes in UTF-8, so it must start within 9 bytes after the colon to
    // fit whole in the 15 bytes kept; one further on leaves the row in the plain text colour.
    snprintf(window, sizeof window, "%s", colon + 1);
    if (strstr(window, "成功"))
        return COLOR_GREEN;
    if (strstr(window, "失败"))
        return COLOR_RED;
    return COLOR_TEXT;
}

void ui_draw_screen(void) {
    ui_clear_screen();
    if (!ui_text_visible_locked())
        return;

    const int w = fb_width();
    ui_set_color(COLOR_BACKGROUND);
    fb_fill(0, 0, w, fb_height());
    // menu_sel may count from the start of the list or of the page, and the remainder gives the
    // row either way: item 18 with 8 per page gives 2, drawn as row 3 because row 0 is the title.
    const int c = menu_sel % per_page();

    if (menu_active) {
        ui_show_title(menu_title);
        ui_set_color(COLOR_HIGHLIGHT);
        fb_fill(0, UI_MENU_ROW_HEIGHT * (c + 1), w, UI_MENU_ROW_HEIGHT * (c + 1) + 81);
        ui_set_color(COLOR_TEXT);
        // ui_start_menu may load more items than fit, up to 47, so the page size limits what is
        // drawn. Row 0 is part of the loop but stays blank, since ui_start_menu empties it.
        const int n = std::min(page_num, menu_loaded);
        for (int j = 0; j <= n; j++) {
            ui_set_color(j == c + 1 ? (unsigned)COLOR_HIGHLIGHT_TEXT : row_color(menu_rows[j]));
            if (menu_rows[j][0] != '\0') {
                fb_text(0, UI_MENU_ROW_HEIGHT * j + 40 + 17, menu_rows[j]);
            }
            ui_set_color(COLOR_TEXT);
        }
        fb_fill(0, UI_MENU_ROW_HEIGHT * (n + 1), w, UI_MENU_ROW_HEIGHT * (n + 1) + 1);
        ui_draw_buttons(nullptr, "下一页", "返回");
    }
    fb_set_color(255, 255, 0, 255);
}

int ui_start_menu(const char *title, const char *const *items, int sel) {
    std::lock_guard<std::mutex> lock(ui_lock);
    if (text_tp_rows > 0 && text_cols > 0) {
        menu_rows[0][0] = '\0';
        copy_cut(menu_title, title ? title : "", text_cols - 1);
        // The middle and last page states load from page_shown: page 2 with 8 per page starts at
        // item 16. The other states start at item 0, so both paging variables must be set before
        // this call.
        const uint8_t state = menu_change;
        const int first =
            (state == MENU_MIDDLE_PAGE || state == MENU_LAST_PAGE) ? page_shown * per_page() : 0;
        // Walk from the list's start so a first index past its end loads nothing.
        int loaded = 0;
        for (int i = 0; items && items[i] && loaded < MENU_ROWS - 1; i++) {
            if (i < first)
                continue;
            copy_cut(menu_rows[loaded + 1], items[i], text_cols - 1);
            loaded++;
        }
        menu_active = 1;
        menu_loaded = loaded;
        menu_sel = std::max(sel, 0);
        ui_draw_screen();
        fb_flip();
    }
    return menu_sel;
}

int ui_update_menu(int sel, int itemnum) {
    LOGD("%s: mmitest sel = %d\n", __func__, sel);
    std::lock_guard<std::mutex> lock(ui_lock);
    if (!menu_active)
        return sel;
    const int old = menu_sel;
    menu_sel = sel;
    // Wrapping is done here just for lists shorter than a page: with 5 items and 8 per page, 5
    // becomes 0 and -1 becomes 4. For other lists ui_show_menu wraps the index itself, as it has
    // to change the page too.
    if (page_num > itemnum) {
        if (menu_sel < 0)
            menu_sel = menu_loaded - 1;
        if (menu_sel >= menu_loaded)
            menu_sel = 0;
    }
    if (menu_sel != old) {
        ui_draw_screen();
        fb_flip();
    }
    return menu_sel;
}

void ui_end_menu(void) {
    std::lock_guard<std::mutex> lock(ui_lock);
    if (menu_active && text_tp_rows > 0 && text_cols > 0) {
        menu_active = 0;
        ui_draw_screen();
        fb_flip();
    }
}

int ui_show_menu(const char *title, const char *const *items, int is_root, int initial,
                 int itemnum) {
    struct timespec deadline;
    clock_gettime(CLOCK_REALTIME, &deadline);
    deadline.tv_nsec = 0;
    ui_clear_key_queue();

    // Put back when the operator leaves without choosing, so page_shown is again what it was at
    // entry; after a choice it stays as it is.
    const int saved_page = page_shown;
    uint8_t saved_state = menu_change;
    const int pn = per_page();

    for (;;) {  // restart point: the rows are loaded again from the paging state
        // An initial item below text_tp_rows, -1 included, opens page 0, which makes loading start
        // at item 0 whatever menu_change still holds.
        if (initial < text_tp_rows)
            page_shown = 0;
        int result = -1;
        LOGD("%s: mmitest uishow menu_change=%d,page_shown=%d\n", __func__, (int)menu_change,
             (int)page_shown);
        // With a text area on screen, an initial of -1 comes back as 0, so selecting at once picks
        // item 0 and the first step down goes to item 1.
        int cur = ui_start_menu(title, items, initial);
        bool restart = false;

        while (!restart) {
            if (result >= 0) {
                ui_end_menu();
                return result;
            }
            const int key = ui_wait_next_key(&deadline);
            const int action = device_handle_key(key, ui_text_visible());

            if (action > 0) {
                // A touch on a row with no item of this page is ignored.
                if (action > itemnum - page_shown * pn)
                    continue;
                ui_update_menu(action - 1, itemnum);
                // Turns the row into a list index: row 3 of page 2 with 8 per page is 2 * 8 + 3 -
                // 1 = 18. The next pass of the loop closes the menu and returns it.
                result = page_shown * pn + action - 1;
                continue;
            }
            switch (action) {
                case KEY_VIR_NEXT_PAGE:
                    if (itemnum > pn) {
                        page_shown = page_shown + 1;
                        cur = page_shown * pn;
                        // With 20 items and 8 per page, the first touch gives cur 8 with 12 items
                        // left, a middle page; the second gives 16 with 4 left, the last page; the
                        // third gives 24, past the end, and wraps to page 0. The state is settled
                        // before ui_start_menu reads it.
                        if (cur >= itemnum) {
                            page_shown = 0;
                            menu_change = MENU_WRAPPED;
                            cur = 0;
                        } else {
                            menu_change = itemnum - cur <= pn ? MENU_LAST_PAGE : MENU_MIDDLE_PAGE;
                        }
                        LOGD("%s: mmitest itemnum=%d,page_shown=%d,menu_change = %d\n", __func__,
                             itemnum, (int)page_shown, (int)menu_change);
                        ui_start_menu(title, items, 0);
                        ui_update_menu(0, itemnum);
                    } else {
                        menu_change = MENU_PLAIN;
                        cur = ui_update_menu(cur, itemnum);
                    }
                    break;
                case GO_HOME:
                    if (is_root) {
                        menu_change = MENU_PLAIN;
                        // The root menu stays open. From a later page the outer loop runs again,
                        // and the plain state makes the rows load from item 0.
                        if (page_shown != 0) {
                            LOGD("%s: mmitest sel=%d\n", __func__, initial);
                            restart = true;
                        }
                        break;
                    }
                    page_shown = saved_page;
                    menu_change = MENU_PLAIN;
                    ui_end_menu();
                    return -1;
                case GO_BACK:
                    if (is_root)
                        break;
                    menu_change = MENU_PLAIN;
                    page_shown = saved_page;
                    ui_end_menu();
                    return -1;
                case SELECT_ITEM:
                    result = cur;
                    break;
                case HIGHLIGHT_DOWN: {
                    cur++;
                    // A list shorter than a page needs no reload, and ui_update_menu wraps the
                    // index. A list of exactly one page takes the other branch.
                    if (itemnum < pn) {
                        menu_change = MENU_PLAIN;
                        cur = ui_update_menu(cur, itemnum);
                    } else {
                        int rel;
                        if (cur >= itemnum) {
                            cur = 0;
                            rel = 0;
                            page_shown = 0;
                            menu_change = MENU_WRAPPED;
                        } else {
                            const int p = cur / pn;
                            rel = cur % pn;
                            const bool middle = cur >= pn && itemnum - cur > pn;
                            const bool last = cur >= pn && itemnum - cur <= pn;
                            // Tells whether the highlight is still on the page on screen. With 20
                            // items and 8 per page, item 12 has 8 items left and so counts as
                            // last, yet it shares page 1 with item 8; same keeps the state at
                            // middle until item 16 opens page 2.
                            const bool same = page_shown == p;
                            if (menu_change != MENU_LAST_PAGE && (middle || same)) {
                                menu_change = MENU_MIDDLE_PAGE;
                            } else if (last || same) {
                                menu_change = MENU_LAST_PAGE;
                            } else {
                                menu_change = MENU_PLAIN;
                            }
                            // Written after same has compared the old page and before
                            // ui_start_menu computes the first item from it.
                            page_shown = p;
                        }
                        const uint8_t state = menu_change;
                        // Reload when the state changed, or when the highlight entered a new
                        // middle page.
                        if (state != MENU_PLAIN &&
                            (state != saved_state ||
                             (state == MENU_MIDDLE_PAGE && saved_state == MENU_MIDDLE_PAGE &&
                              rel == 0))) {
                            ui_start_menu(title, items, rel);
                        }
                        // Moves the highlight when nothing was reloaded. After a reload menu_sel
                        // already equals rel, so the screen is not drawn twice.
                        ui_update_menu(rel, itemnum);
                        saved_state = state;
                    }
                    LOGD("%s: mmitest uishow select=%d\n", __func__, cur);
                    break;
                }
                case NO_ACTION:
                    LOGD("%s: mmitest NO_ACTION\n", __func__);
                    break;
                default:
                    break;
            }
        }
    }
}
