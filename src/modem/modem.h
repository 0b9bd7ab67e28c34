// Modem bring-up: opens the modem's AT channels, reads the modem's texts (software
// version, RF calibration status, IMEIs) and marks the modem ready. Runs once, on its own
// thread, at start-up; its results are read by the version, phone information and
// calibration screens and the modem tests.
#pragma once

#include <atomic>
#include <mutex>

#define MODEM_MAX_CHANNELS 2
#define MODEM_VERSION_LEN 1024  // answer capacity; the buffers hold one more byte
#define CALI_INFO_LEN 1024      // answer capacity; the buffers add "BIT" and the NUL
#define IMEI_LEN 128

// Descriptors of the opened channels, index = channel number; 0 = not opened. Atomic
// because the SIM test may read them while bring-up is still opening the channels
// (use .load() when passing one to a variadic function such as LOGD).
extern std::atomic<int> modem_fd[MODEM_MAX_CHANNELS];
// Channels served: ro.modem.l.count (LTE) or ro.modem.w.count; only 1 and 2 are used.
extern std::atomic<int> modem_count;
// Raw answers, complete once modem_ready is 1 (empty before).
extern char modem_version[MODEM_VERSION_LEN + 1];
extern char cali_info[3][CALI_INFO_LEN + 3 + 1];  // GSM, WCDMA, LTE; each ends in "BIT"
extern char imei[MODEM_MAX_CHANNELS][IMEI_LEN + 1];
// 1 once bring-up has completed; never reset.
extern std::atomic<int> modem_ready;
// Held by bring-up while it talks to the modem, and by the call test around its first
// exchanges.
extern std::mutex modem_lock;

// persist.modem.l.enable reads "1": the stty_lte channels are used instead of stty_w.
// Read afresh at every call.
bool lte_enabled(void);

// Thread routine; result 0.
void *modem_init_func(void *arg);
