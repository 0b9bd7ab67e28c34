// The result file decoded for the bench: every catalogue entry with its title, whether the
// board file enables it, the record's bytes and its verdict, and the overall verdict.
// Titles, verdict texts and the meaning of the board file come from the program itself.
#include <android/log.h>

#include <cstdio>
#include <cstring>
#include <mutex>

#include "console/console.h"
#include "core/catalogue.h"
#include "core/config.h"
#include "core/results.h"

namespace vhs::console {
namespace {

constexpr const char *RESULT_FILE = "productinfo/PCBAtest.txt";
constexpr const char *BOARD_FILE = "productinfo/PCBA.conf";

// The program's board parser fills its global tables; one reader at a time, from empty.
std::mutex config_lock;

void clear_config() {
    memset(case_enable_table, 0, sizeof case_enable_table);
    memset(key_info, 0, sizeof key_info);
    key_count = 0;
    TS_DEV_NAME[0] = ACC_DEV_NAME[0] = PXY_DEV_NAME[0] = LUX_DEV_NAME[0] = '\0';
}

struct Board {
    bool present = false;
    bool parsed = false;
    int enabled[RESULT_RECORDS] = {};
};

// The parser logs for the program's engineer; the bench reports what matters itself.
void discard_log(const struct __android_logger_data *, const char *) {}

Board read_board(const fs::path &dir) {
    Board b;
    std::lock_guard<std::mutex> lock(config_lock);
    static std::once_flag quiet;
    std::call_once(quiet, [] { __android_log_set_logger(discard_log); });
    clear_config();
    const fs::path path = dir / BOARD_FILE;
    FILE *f = fopen(path.c_str(), "re");
    if (f != nullptr) {
        b.present = true;
        b.parsed = parse_config_stream(f, path.c_str()) == 0;
        fclose(f);
    }
    // Without a board file every case is disabled, as in the program.
    for (unsigned id = 0; id < RESULT_RECORDS; id++)
        b.enabled[id] = case_enabled(id);
    return b;
}

const char *verdict_name(int code) {
    switch (code) {
        case RESULT_UNTESTED:
            return "untested";
        case RESULT_PASS:
            return "pass";
        case RESULT_FAIL:
            return "fail";
        case RESULT_UNSUPPORTED:
            return "unsupported";
        default:
            return "unknown";
    }
}

// Cases that never count for the overall verdict, whatever their enabled byte says.
bool never_counts(int id) {
    return id == CASE_EMMC || id == CASE_RTC || id == CASE_OTG || id == CASE_TEL;
}

}  // namespace

json results_json(const fs::path &dir) {
    bool present = false;
    const std::string bytes = read_file(dir / RESULT_FILE, &present);
    const Board board = read_board(dir);

    json j;
    j["file"] = RESULT_FILE;
    j["present"] = present;
    j["size"] = bytes.size();
    j["board"] = {{"file", BOARD_FILE}, {"present", board.present}, {"parsed", board.parsed}};
    json problems = json::array();
    if (present && bytes.size() != RESULT_BLOCK_SIZE)
        problems.push_back("the file holds " + std::to_string(bytes.size()) + " bytes, not " +
                           std::to_string(RESULT_BLOCK_SIZE));
    if (board.present && !board.parsed)
        problems.push_back(std::string(BOARD_FILE) +
                           " has a line the program cannot parse; later lines are ignored");

    auto byte = [&](size_t at) { return (int)(unsigned char)bytes[at]; };
    json cases = json::array();
    for (int pos = 0; pos < RESULT_CATALOGUE_COUNT; pos++) {
        const result_item &item = result_catalogue[pos];
        const size_t at = (size_t)item.id * sizeof(case_result);
        json c;
        c["position"] = pos;
        c["id"] = item.id;
        c["title"] = item.title;
        c["enabled"] = board.enabled[item.id];
        if (at + sizeof(case_result) <= bytes.size()) {
            const int verdict = byte(at + 3);
            c["record"] = {byte(at), byte(at + 1), byte(at + 2), verdict};
            c["verdict"] = verdict;
            c["counts"] = byte(at + 2) == 1 && !never_counts(item.id);
            if (byte(at + 1) != item.id)
                problems.push_back("record " + std::to_string(item.id) + " holds case id " +
                                   std::to_string(byte(at + 1)));
        } else {
            c["record"] = nullptr;
            c["verdict"] = RESULT_UNTESTED;
            c["counts"] = false;
        }
        const int verdict = c["verdict"];
        c["name"] = verdict_name(verdict);
        c["text"] = result_text((uint8_t)verdict);
        cases.push_back(c);
    }
    j["cases"] = cases;

    json overall;
    const size_t last = RESULT_BLOCK_SIZE - 1;
    const int code = last < bytes.size() ? byte(last) : 0;
    overall["code"] = code;
    overall["name"] = code == 0 ? "undecided" : code == 1 ? "pass" : code == 2 ? "fail" : "unknown";
    j["overall"] = overall;
    j["problems"] = problems;
    return j;
}

}  // namespace vhs::console
