// The operator's menus: the root menu and its actions, the phone-information submenu, and
// the two screens that reach the tests (single-test menu and result list).
#pragma once

// Endless; never returns.
[[noreturn]] void show_root_menu(void);
// 0 when the operator goes back.
int show_phone_info_menu(void);
int show_pcba_test_menu(void);
int show_pcba_test_result(void);
// Reboot, and factory reset through the recovery system. Return only if the platform's
// reboot call returns (0); phone_shutdown gives -1 when the command file cannot be opened.
int phone_reboot(void);
int phone_shutdown(void);

// Runs a test of the catalogue from one of the two test screens (func: the screen's name
// for the logs): timing logs, then write_bin whether or not a verdict was stored.
void run_catalogue_test(const char *func, const char *title, int (*test)(void));
