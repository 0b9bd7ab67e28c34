// The menu engine: one modal list chooser for every menu of the program, with a highlight
// moved by volume down, selection by volume up or a touch on a row, and paging for lists
// longer than one screen. The paging state outlives a call and is shared by all menus.
#pragma once

#include <stdint.h>

#include <atomic>

// Menu actions of device_handle_key; a touch on menu row k gives k (> 0).
enum {
    NO_ACTION = -1,
    HIGHLIGHT_UP = -2,  // never produced: the side keys only move down
    HIGHLIGHT_DOWN = -3,
    SELECT_ITEM = -4,
    GO_BACK = -5,
    GO_HOME = -6,
    KEY_VIR_NEXT_PAGE = -7,
};

// Paging states of menu_change.
enum {
    MENU_PLAIN = 0,        // one page, or no reload needed
    MENU_WRAPPED = 1,      // back on the first page after wrapping around
    MENU_MIDDLE_PAGE = 2,  // a page that is not the last
    MENU_LAST_PAGE = 3,
};

enum {
    MENU_ROWS = 48,  // row 0 stands for the title bar, so 47 items at most
    MENU_ROW_BYTES = 64,
};

// Menu state, guarded by ui_lock (ui/ui.h).
extern char menu_title[MENU_ROW_BYTES];
extern char menu_rows[MENU_ROWS][MENU_ROW_BYTES];
extern int menu_active;  // 1 while a menu is on screen
extern int menu_loaded;  // items loaded into rows 1 ...
extern int menu_sel;     // highlighted item; row (menu_sel % page_num) + 1 is highlighted
// The paging state, kept across calls and menus. Only the menu's thread changes it; atomic
// so that another thread may watch it.
extern std::atomic<uint8_t> menu_change;
extern std::atomic<int> page_shown;  // page on screen

// Maps a key code to a menu action; every key is NO_ACTION while the text is not visible.
int device_handle_key(int key, int visible);

// Loads the rows (from where the paging state says), shows the menu and returns menu_sel.
int ui_start_menu(const char *title, const char *const *items, int sel);
// Moves the highlight; returns the new menu_sel.
int ui_update_menu(int sel, int itemnum);
// Takes the menu off the screen, leaving the background presented.
void ui_end_menu(void);
// Redraws the whole screen into the drawing surface; the caller holds ui_lock.
void ui_draw_screen(void);

// Shows a menu of itemnum items (the list ends with a null entry) and waits until the
// operator chooses one (its index in the whole list) or goes back (-1). is_root: the root
// menu cannot be left. initial: the item highlighted first, -1 for none chosen yet.
int ui_show_menu(const char *title, const char *const *items, int is_root, int initial,
                 int itemnum);
