// The verdict prompt: draws the bottom buttons and waits, without a time limit, for a key
// the current captions and flags allow.
#include "ui/prompt.h"

#include <time.h>

#include <atomic>

#include "platform/log.h"
#include "ui/input.h"
#include "ui/surface.h"
#include "ui/ui.h"
#include "ui/vkeys.h"

std::atomic<int> pass_blocked{0};
std::atomic<int> vkeys_blocked{0};
std::atomic<int> pass_button_off{0};

// Whether the captions and flags hold back this key, in the order they are examined.
static bool key_held_back(int key, const char *pass, const char *middle, const char *fail) {
    if (pass_blocked == 1 && (key == VKEY_PASS || key == KEY_VOLUMEDOWN))
        return true;
    if (vkeys_blocked == 1 && (key == VKEY_PASS || key == VKEY_FAIL || key == VKEY_NEXT_PAGE)) {
        return true;
    }
    // A null pass caption holds back just the touch key; volume down still passes. The same goes
    // for fail and the power key, while a null middle caption holds back both of its keys.
    if (pass == nullptr && key == VKEY_PASS)
        return true;
    if (middle == nullptr && (key == KEY_VOLUMEUP || key == VKEY_NEXT_PAGE))
        return true;
    if (fail == nullptr && key == VKEY_FAIL)
        return true;
    if (pass_button_off == 1 && key == VKEY_PASS)
        return true;
    return false;
}

struct prompt_key {
    int key;
    int button;
    const char *log;
};

// The touch and side keys for pass share one answer, as do those for fail, but the middle ones
// differ: VKEY_NEXT_PAGE gives BUTTON_NEXT_PAGE and KEY_VOLUMEUP gives BUTTON_MIDDLE.
static const prompt_key k_prompt_keys[] = {
    {VKEY_PASS, BUTTON_PASS, "%s: mmitest vir pass solved\n"},
    {VKEY_FAIL, BUTTON_FAIL, "%s: mmitest key vir fail solved\n"},
    {VKEY_NEXT_PAGE, BUTTON_NEXT_PAGE, "%s: mmitest key vir next page solved\n"},
    {KEY_VOLUMEDOWN, BUTTON_PASS, "%s: mmitest keyVD solved\n"},
    {KEY_VOLUMEUP, BUTTON_MIDDLE, "%s: mmitest keyVU solved\n"},
    {KEY_POWER, BUTTON_FAIL, "%s: mmitest keyP solved\n"},
    {KEY_BACK, BUTTON_BACK, "%s: mmitest keybk solved\n"},
};

int ui_handle_button(const char *pass, const char *middle, const char *fail) {
    struct timespec deadline;
    clock_gettime(CLOCK_REALTIME, &deadline);
    deadline.tv_nsec = 0;

    if (pass || middle || fail) {
        ui_draw_buttons(pass, middle, fail);
        fb_flip();
    }
    // Cleared after drawing, so a key pressed before the buttons appeared cannot answer the
    // prompt.
    ui_clear_key_queue();
    LOGD("%s: mmitest waite key\n", __func__);

    for (;;) {
        int key = ui_wait_next_key(&deadline);
        LOGD("%s: mmitest key=%d\n", __func__, key);
        // A held-back key is consumed, not kept: volume down pressed while pass_blocked is 1 has
        // to be pressed again once the flag is cleared. A key with no table entry is dropped as
        // well.
        if (key_held_back(key, pass, middle, fail))
            continue;
        for (const prompt_key &k : k_prompt_keys) {
            if (k.key != key)
                continue;
            LOGD(k.log, __func__);
            // Cleared for every answer, fail included, so a test that needs the block must set it
            // again for its next prompt; the other two flags keep their values.
            pass_blocked = 0;
            return k.button;
        }
    }
}
