// The test catalogue: case ids, the two constant tables behind the single-test menu and
// the result list, and the menu entry record shared by every menu table.
#pragma once

// One entry of a menu table. func takes no argument; a test stores its own verdict.
struct menu_item {
    int id;  // case id of the test (0 in the root-menu tables, where it is not read)
    const char *title;
    int (*func)(void);
};

// One entry of the result catalogue: a menu_item and a reserved word (always 0).
struct result_item {
    int id;
    const char *title;
    int (*func)(void);
    int reserved;
};

// Case ids: the index of the case's record in a result block.
enum {
    CASE_LCD = 0,
    CASE_TP = 1,
    CASE_MULTI_TP = 2,
    CASE_KEY = 3,
    CASE_VIBRATOR = 4,
    CASE_BACKLIGHT = 5,
    CASE_FCAMERA = 6,
    CASE_BCAMERA = 7,
    CASE_FLASH = 8,
    CASE_MAIN_LOOP = 9,
    CASE_AUX_LOOP = 10,
    CASE_RECEIVER = 12,
    CASE_HEADSET = 13,
    CASE_SDCARD = 14,
    CASE_SIM = 15,
    CASE_CHARGE = 16,
    CASE_FM = 18,
    CASE_BT = 21,
    CASE_WIFI = 22,
    CASE_GPS = 23,
    CASE_RTC = 24,
    CASE_OTG = 25,
    CASE_TEL = 26,
    CASE_LSENSOR = 35,
    CASE_GSENSOR = 38,
    CASE_LED = 44,
    CASE_EMMC = 45,
};

#define PCBA_MENU_COUNT 23
#define RESULT_CATALOGUE_COUNT 27

// Entry 0 (screen colours) is never listed by the single-test menu; entries 0, 25 (call)
// and 26 (OTG) are never listed by the result list.
extern const struct menu_item pcba_menu[PCBA_MENU_COUNT];
extern const struct result_item result_catalogue[RESULT_CATALOGUE_COUNT];

// Title of the catalogue entry being run by a menu (null outside a test), for screens
// such as test_unavailable that serve several entries.
extern const char *running_test_title;
