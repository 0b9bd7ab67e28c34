// The text screen: geometry fixed at start, the colour palette, and the drawing operations
// every screen is built from (title bar, wrapped text rows, bottom buttons). None of them
// presents: a screen is drawn, then shown with fb_flip.
#pragma once

#include <mutex>

// Palette indexes of ui_set_color; any index above COLOR_HIGHLIGHT_TEXT gives black.
enum {
    COLOR_WHITE = 0,
    COLOR_BLACK = 1,
    COLOR_RED = 2,
    COLOR_BLUE = 3,
    COLOR_GREEN = 4,
    COLOR_YELLOW = 5,
    COLOR_BACKGROUND = 6,
    COLOR_TEXT = 7,
    COLOR_TITLE_BAR = 8,
    COLOR_TITLE_TEXT = 9,
    COLOR_HIGHLIGHT = 10,
    COLOR_HIGHLIGHT_TEXT = 11,
};

// Fixed layout, in pixels.
enum {
    UI_TITLE_HEIGHT = 80,  // the title bar covers the top 80 pixel rows
    UI_ROW_HEIGHT = 35,    // text rows of ui_show_text are this far apart
    UI_MENU_ROW_HEIGHT = 80,
    UI_MAX_MENU_ROWS = 48,      // cap of text_tp_rows, and rows of the menu state
    UI_MAX_MENU_COLS = 63,      // cap of text_cols
    UI_LINE_BUFFER = 256,       // one drawn line holds at most 255 bytes
    UI_NARROW_CHAR_WIDTH = 18,  // advance of a printable ASCII character
};

// Screen geometry, computed once by ui_init and constant afterwards.
extern int text_tp_rows;  // menu rows per page and touch row keys, at most 48
extern int page_num;      // menu items per page (the same rule, not capped)
extern int text_cols;     // longest menu line + 1, at most 63
extern int text_rows;     // H / 80, at most 48 (logged only)
extern int char_width;    // wide glyph width (29)
extern int char_height;   // glyph height (35)

// Serialises the menu state, menu screen redraws and reading the text-visible flag.
extern std::mutex ui_lock;

void ui_init(void);
void ui_refresh_screen(void);
// The text-visible flag: set by the root menu before it first shows itself; while 0,
// menus draw only the background and ignore keys.
void ui_set_text_visible(int visible);
int ui_text_visible(void);
// The flag for a caller that already holds ui_lock (the menu redraw).
int ui_text_visible_locked(void);

void ui_set_color(unsigned int color);
void ui_fill_screen(int r, int g, int b);
void ui_clear_screen(void);
void ui_show_title(const char *text);
// Draws text from text row `row`, column `col`, wrapping it over as many rows as it needs,
// in the current colour. Returns the row after the last line drawn.
int ui_show_text(int row, int col, const char *text);
void ui_clear_rows(int row, int count);
// Bottom squares: green pass on the left, blue middle, red fail on the right; an absent
// (null) caption leaves its square undrawn.
void ui_draw_buttons(const char *pass, const char *middle, const char *fail);
void ui_draw_line(int x1, int y1, int x2, int y2);
