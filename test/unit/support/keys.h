// The program's key queue as a screen would take it.
#pragma once

#include <time.h>

#include <vector>

#include "ui/input.h"

namespace unitsupport {

// Every key a screen would take now, oldest first.
inline std::vector<int> queued_keys() {
    std::vector<int> keys;
    const timespec past = {0, 0};
    for (int k; (k = ui_wait_key(&past)) != KEY_WAIT_TIMEOUT;)
        keys.push_back(k);
    return keys;
}

}  // namespace unitsupport
