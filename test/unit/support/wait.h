// Waiting in unit tests: poll a condition against a deadline, never a fixed sleep.
#pragma once

#include <chrono>
#include <functional>
#include <thread>

namespace unitsupport {

// Polls pred every 2 ms until it holds or timeout passes; the last answer.
inline bool wait_until(const std::function<bool()> &pred,
                       std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        if (pred())
            return true;
        if (std::chrono::steady_clock::now() > end)
            return pred();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

}  // namespace unitsupport
