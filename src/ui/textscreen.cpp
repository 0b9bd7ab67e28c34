// The text screen: geometry fixed at start, the palette, and the drawing operations test
// screens are made of. Nothing here presents; the caller flips when its screen is complete.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <thread>

#include "platform/log.h"
#include "ui/font.h"
#include "ui/input.h"
#include "ui/menu.h"
#include "ui/surface.h"
#include "ui/ui.h"

int text_tp_rows;
int page_num;
int text_cols;
int text_rows;
int char_width;
int char_height;

std::mutex ui_lock;

static std::atomic<int> g_text_visible{0};

struct ui_rgb {
    uint8_t r, g, b;
};

static const ui_rgb k_palette[] = {
    {255, 255, 255},  // COLOR_WHITE
    {0, 0, 0},        // COLOR_BLACK
    {255, 0, 0},      // COLOR_RED
    {0, 0, 255},      // COLOR_BLUE
    {0, 255, 0},      // COLOR_GREEN
    {255, 255, 0},    // COLOR_YELLOW
    {33, 16, 28},     // COLOR_BACKGROUND
    {255, 255, 255},  // COLOR_TEXT
    {62, 30, 51},     // COLOR_TITLE_BAR
    {235, 214, 228},  // COLOR_TITLE_TEXT
    {201, 143, 182},  // COLOR_HIGHLIGHT
    {17, 9, 14},      // COLOR_HIGHLIGHT_TEXT
};

void ui_init(void) {
    fb_init();  // without a display the program still runs: drawing is then a no-op
    input_open_devices();

    const int w = fb_width();
    const int h = fb_height();
    const int rows = (h - (h >> 3)) / UI_MENU_ROW_HEIGHT - 1;
    text_tp_rows = std::min(rows, (int)UI_MAX_MENU_ROWS);
    page_num = rows;
    text_cols = std::min(w / UI_NARROW_CHAR_WIDTH, (int)UI_MAX_MENU_COLS);
    text_rows = std::min(h / UI_MENU_ROW_HEIGHT, (int)UI_MAX_MENU_ROWS);
    int narrow_w, narrow_h;
    fb_font_size(&char_width, &char_height, &narrow_w, &narrow_h);

    LOGD("%s: mmitest fb_w=%d, cols=%d\n", __func__, w, w / UI_NARROW_CHAR_WIDTH);
    LOGD("%s: mmitest fb_h=%d, text_rows=%d,text_tp_rows=%d,page_num=%d\n", __func__, h, text_rows,
         text_tp_rows, page_num);

    // The geometry above is complete before the input thread can build its touch keys.
    std::thread(input_thread).detach();
}

void ui_refresh_screen(void) {
    std::lock_guard<std::mutex> lock(ui_lock);
    ui_draw_screen();
    fb_flip();
}

void ui_set_text_visible(int visible) {
    g_text_visible = visible;
}

int ui_text_visible(void) {
    int visible;
    {
        std::lock_guard<std::mutex> lock(ui_lock);
        visible = g_text_visible;
    }
    LOGD("%s: ui_text_visible %d\n", __func__, visible);
    return visible;
}

// Read by ui_draw_screen, whose caller already holds ui_lock.
int ui_text_visible_locked(void) {
    return g_text_visible;
}

void ui_set_color(unsigned int color) {
    if (color >= sizeof k_palette / sizeof k_palette[0])
        color = COLOR_BLACK;
    const ui_rgb &c = k_palette[color];
    fb_set_color(c.r, c.g, c.b, 255);
}

void ui_fill_screen(int r, int g, int b) {
    fb_set_color(r, g, b, 255);
    fb_fill(0, 0, fb_width(), fb_height());
}

void ui_clear_screen(void) {
    ui_set_color(COLOR_BACKGROUND);
    fb_fill(0, 0, fb_width(), fb_height());
}

void ui_show_title(const char *text) {
    ui_set_color(COLOR_TITLE_BAR);
    fb_fill(0, 0, fb_width(), UI_TITLE_HEIGHT);
    ui_set_color(COLOR_TITLE_TEXT);
    fb_text(0, UI_ROW_HEIGHT / 2 + 40, text ? text : "");
}

// Bytes of the character whose lead byte is b: 1 for ASCII and for a stray continuation
// byte, else 1 + the leading 1 bits after the first (110xxxxx: 2, 1110xxxx: 3, ...).
static int utf8_char_bytes(uint8_t b) {
    if ((b & 0x80) == 0)
        return 1;
    int n = 1;
    for (uint8_t mask = 0x40; mask != 0 && (b & mask); mask >>= 1)
        n++;
    return n;
}

// Length of the character at text[i], never past the end of the text: a lead byte that
// claims more continuation bytes than remain takes only what is there.
static size_t char_len_at(const char *text, size_t i, size_t len) {
    size_t n = (size_t)utf8_char_bytes((uint8_t)text[i]);
    return std::min(n, len - i);
}

static void draw_line_at(int x, int row, const char *start, size_t bytes) {
    char line[UI_LINE_BUFFER];
    bytes = std::min(bytes, sizeof line - 1);
    memcpy(line, start, bytes);
    line[bytes] = '\0';
    fb_text(x, UI_ROW_HEIGHT * (row - 1) + 79, line);
}

int ui_show_text(int row, int col, const char *text) {
    if (text == nullptr)
        return row;
    const size_t len = strlen(text);
    size_t count = 0;
    for (size_t i = 0; i < len; i += char_len_at(text, i, len))
        count++;

    const int cols = fb_width() / UI_NARROW_CHAR_WIDTH;
    const int x = UI_NARROW_CHAR_WIDTH * col;
    if (count == len) {
        // Single-byte text: cut every cols bytes. A screen too narrow for one column
        // still moves on one byte per line.
        const size_t piece = (size_t)std::max(cols, 1);
        for (size_t i = 0; i < len; i += piece) {
            draw_line_at(x, row, text + i, std::min(piece, len - i));
            row++;
        }
        return row;
    }
    // Multi-byte text: every character counts as one, whatever its width.
    const size_t limit = (size_t)std::max(cols - 10, 1);
    size_t i = 0;
    while (i < len) {
        const size_t start = i;
        for (size_t n = 0; n < limit && i < len; n++)
            i += char_len_at(text, i, len);
        draw_line_at(x, row, text + start, i - start);
        row++;
    }
    return row;
}

void ui_clear_rows(int row, int count) {
    ui_set_color(COLOR_BACKGROUND);
    fb_fill(0, UI_ROW_HEIGHT * (row - 2) + UI_TITLE_HEIGHT, fb_width(),
            UI_ROW_HEIGHT * (row + count - 2) + UI_TITLE_HEIGHT);
}

// Left edge of the middle caption: captions of five, three and two Chinese characters
// (15, 9 and 6 bytes) are centred on the square.
static int middle_caption_offset(const char *caption, int w) {
    const size_t len = strlen(caption);
    if (len == 15)
        return 5 * w / 2;
    if (len == 9)
        return 3 * w / 2;
    return w;
}

void ui_draw_buttons(const char *pass, const char *middle, const char *fail) {
    const int width = fb_width();
    const int height = fb_height();
    const int b = height >> 3;
    const int m = height >> 4;
    const int w = char_width;
    const int y = height - m + char_height / 2;
    if (pass) {
        ui_set_color(COLOR_GREEN);
        fb_fill(0, height - b, b, height);
        ui_set_color(COLOR_WHITE);
        fb_text(m - w, y, pass);
    }
    if (fail) {
        ui_set_color(COLOR_RED);
        fb_fill(width - b, height - b, width, height);
        ui_set_color(COLOR_WHITE);
        fb_text(width - b + m - w, y, fail);
    }
    if (middle) {
        ui_set_color(COLOR_BLUE);
        fb_fill(width / 2 - m, height - b, width / 2 + m, height);
        ui_set_color(COLOR_WHITE);
        fb_text(width / 2 - middle_caption_offset(middle, w), y, middle);
    }
}

static void plot(int x, int y) {
    fb_fill(x, y, x + 1, y + 1);
}

void ui_draw_line(int x1, int y1, int x2, int y2) {
    const int dx = x2 - x1;
    const int dy = y2 - y1;
    if (dx == 0 && dy == 0)
        return;
    // Walk the longer axis from the end with the smaller coordinate; the walk's first
    // point is left undrawn.
    if (abs(dx) >= abs(dy)) {
        const int x0 = dx >= 0 ? x1 : x2;
        const int y0 = dx >= 0 ? y1 : y2;
        const int steps = dx >= 0 ? dx : -dx - 1;
        for (int k = 1; k <= steps; k++)
            plot(x0 + k, y0 + (k * dy) / dx);
    } else {
        const int x0 = dy >= 0 ? x1 : x2;
        const int y0 = dy >= 0 ? y1 : y2;
        const int steps = dy >= 0 ? dy : -dy - 1;
        for (int k = 1; k <= steps; k++)
            plot(x0 + (k * dx) / dy, y0 + k);
    }
}
