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
