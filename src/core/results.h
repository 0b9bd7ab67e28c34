// The verdict store: two 256-byte result blocks in memory, one of them current, and the
// result files they are loaded from and written to. A block holds one 4-byte record per
// case id; the verdict byte of record 63 (byte 255) is the overall verdict.
#pragma once

#include <stdint.h>

#include <mutex>

// Verdict codes, one byte in a record.
enum {
    RESULT_UNTESTED = 0,
    RESULT_PASS = 1,
    RESULT_FAIL = 2,
    RESULT_UNSUPPORTED = 3,  // never stored by this program, shown when a file holds it
};

#define RESULT_RECORDS 64
#define RESULT_BLOCK_SIZE 256
#define RESULT_OVERALL_ID 63  // record whose verdict byte is the overall verdict

#define PCBA_RESULT_FILE "/productinfo/PCBAtest.txt"
#define PHONE_RESULT_FILE "/productinfo/wholephonetest.txt"

struct case_result {
    uint8_t marker;   // 1 in the PCBA block, 0 in the whole-phone block; never read
    uint8_t id;       // equal to the record's index
    uint8_t enabled;  // 1: counts for the overall verdict (copied at file creation)
    uint8_t result;   // verdict code
};
static_assert(sizeof(struct case_result) == 4, "a record is 4 bytes");
static_assert(sizeof(struct case_result) * RESULT_RECORDS == RESULT_BLOCK_SIZE,
              "a block is 256 bytes");

extern struct case_result pcba_results[RESULT_RECORDS];
extern struct case_result phone_results[RESULT_RECORDS];
// Selects the current block: 1 for pcba_results, anything else for phone_results.
extern uint8_t pcba_phone;
// Held while the result files are read or written.
extern std::mutex result_lock;

// Record id of the current block, or nullptr when id is above 63.
struct case_result *get_result_record(unsigned id);
// Stores verdict 1 or 2 for id (anything else is ignored).
void save_result(unsigned id, int verdict);
// Overall verdict of block into its byte 255: 2 at the first counted failure, 1 when every
// counted case passed, otherwise unchanged. eMMC, RTC, OTG and call never count.
void update_overall_verdict(struct case_result *block);
// Recomputes the overall verdict of the current block and writes it to PCBA_RESULT_FILE
// (never created here), then syncs.
void write_bin(void);
// Loads both blocks from their files; a missing or short file leaves zeros.
int read_bin(void);
// Text of a verdict byte on the result list.
const char *result_text(uint8_t verdict);
// Initial contents of a result file: {marker, i, case_enabled(i), 0} for every record.
void fill_initial_block(struct case_result *block, uint8_t marker);
