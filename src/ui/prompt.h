// The verdict prompt: up to three bottom buttons and an unlimited wait for the operator's
// decision by side key, by touch on a square, or by a key a test's worker injects.
#pragma once

#include <atomic>

// Answers of ui_handle_button. The first three equal the result codes, so a test stores
// the answer as its verdict.
enum {
    BUTTON_BACK = 0,
    BUTTON_PASS = 1,
    BUTTON_FAIL = 2,
    BUTTON_NEXT_PAGE = 4,
    BUTTON_MIDDLE = 5,
};

// Held by tests while they run; each holds back some keys of the prompt.
extern std::atomic<int> pass_blocked;     // 105 and 114 (pass condition not met yet)
extern std::atomic<int> vkeys_blocked;    // 105, 106 and 107 (touch test owns the screen)
extern std::atomic<int> pass_button_off;  // 105

// Draws the buttons whose caption is given (all null: draws nothing), presents, and waits
// for an acceptable key. Sets pass_blocked back to 0 before it returns.
int ui_handle_button(const char *pass, const char *middle, const char *fail);
