// Every station test and screen reached from a menu, one declaration each. A test takes
// no argument, stores its own verdict with save_result and returns it (or 0).
// To add a test: declare it here, then point its catalogue entry (src/core/catalogue.cpp)
// or submenu entry (src/core/rootmenu.cpp) at it in place of test_unavailable.
#pragma once

// Placeholder for tests not in this build: names the test (the title of the entry being
// run), waits for a key or the back square, stores nothing.
int test_unavailable(void);

int test_key_start(void);
int test_led_start(void);

// Modem-fed tests and the phone-information screens.
int test_sim_start(void);
int test_tel_start(void);
int test_receiver_start(void);
int test_main_loop_start(void);
int test_aux_loop_start(void);
int test_cali_info(void);
int test_version_show(void);
int test_phone_info_show(void);
