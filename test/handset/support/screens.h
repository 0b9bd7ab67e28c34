// What the program's screens look like on the default 720 x 1280 handset, and the waits
// and boards the handset tests share: the palette, where menu and text rows stand, the
// log lines that tell a prompt or a boot is up.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>

#include "handset.h"

namespace handset {

// Palette of the text screens and menus.
inline constexpr vhs::Rgb WHITE{255, 255, 255};
inline constexpr vhs::Rgb GREEN{0, 255, 0};
inline constexpr vhs::Rgb RED{255, 0, 0};

inline constexpr const char *ROOT_TITLE = " Velmora工厂测试模式";

// Menu row k is the band 80k .. 80k+79; a touch at (MENU_X, menu_row_y(k)) hits it.
inline constexpr int MENU_X = 360;
inline int menu_row_y(int k) {
    return 80 * k + 40;
}

// The three squares at the bottom of a test screen (pass, middle, fail): their centres.
inline constexpr int PASS_X = 80, MIDDLE_X = 360, FAIL_X = 640, SQUARE_Y = 1200;

// Text row r of a text screen is drawn with its baseline at y = 35 (r - 1) + 79.
inline int text_row_y(int row) {
    return 35 * (row - 1) + 79;
}

// From the root menu (once it shows) into the single-test menu by the side key.
bool open_test_menu(Handset &h);

// Times text occurs in the program's log buffer dev/log/main so far.
int log_count(const Handset &h, std::string_view text);

// Times the verdict prompt has started waiting for a key since the program started.
int prompts(const Handset &h);

// Waits for the screen whose title bar reads title (menu entries can hold the same text).
bool wait_title(Handset &h, const std::string &title);

// The framebuffer keeps the last boot's picture, so a new boot is known to be up when
// its part of the log buffer shows a menu.
bool wait_menu_of_boot(Handset &h, int boot);

// A board offering only the given cases ({id, flag}); every other case is off.
vhs::Profile only_cases(std::initializer_list<std::pair<int, const char *>> cases);
// The same with flag "1" for each id.
vhs::Profile only_cases(std::initializer_list<int> ids);

}  // namespace handset
