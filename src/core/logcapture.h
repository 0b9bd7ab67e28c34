// Start-up jobs that prepare files outliving a run: the rotated system log under
// LOG_DIR and the two result files.
#pragma once

#define LOG_DIR "/data/local/factorytest_log"
#define LOG_FILE LOG_DIR "/factorytest.log"
#define LAST_LOG_FILE LOG_DIR "/last_factorytest.log"
#define LOG_READER "/system/bin/logcat"

// Thread routine: rotates factorytest.log to last_factorytest.log and starts the log
// reader on a fresh factorytest.log. 1 when the reader was started, 0 otherwise.
int test_printlog_thread(void);
// Creates the result files that are missing, with their initial blocks. Always 0.
int test_result_mkdir(void);
