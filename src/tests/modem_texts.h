// Reading the texts modem bring-up fills (version, calibration status, IMEIs) from a screen.
#pragma once

#include <string.h>

#include "modem/modem.h"

// Copies n bytes of the bring-up text at src into dst. Once bring-up is ready the texts are
// complete. Before that it writes them while holding modem_lock, so they are copied only
// when it does not hold the lock (waiting for channels, or given up) and read as empty
// while it is still talking to the modem.
inline void copy_modem_text(void *dst, const void *src, size_t n) {
    if (modem_ready.load() == 1) {
        memcpy(dst, src, n);
    } else if (modem_lock.try_lock()) {
        memcpy(dst, src, n);
        modem_lock.unlock();
    } else {
        memset(dst, 0, n);
    }
}
