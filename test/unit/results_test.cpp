// The verdict store: overall verdict, the bytes of the result files, loading and writing.
#include "core/results.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/catalogue.h"
#include "core/config.h"
#include "core/logcapture.h"
#include "platform/paths.h"

namespace {

using Bytes = std::vector<uint8_t>;

// A handset root in a temp directory with an empty productinfo, and clean tables.
class ResultStore : public ::testing::Test {
  protected:
    void SetUp() override {
        // Kept so that TearDown can return to it before the temp directory is deleted.
        old_ = std::filesystem::current_path();
        // The process id keeps parallel runs apart. Tests of one process share the name, hence the
        // removal of leftovers below.
        dir_ =
            std::filesystem::temp_directory_path() / ("results_test." + std::to_string(getpid()));
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_ / "productinfo");
        std::filesystem::current_path(dir_);
        // Follows the change of directory, because the program resolves its paths under the
        // working directory; TearDown calls it again after moving back.
        plat_paths_init();
        // These tables are globals of the program, so verdicts and flags from an earlier test
        // would otherwise leak into this one.
        memset(pcba_results, 0, sizeof pcba_results);
        memset(phone_results, 0, sizeof phone_results);
        memset(case_enable_table, 0, sizeof case_enable_table);
        // With 0, save_result stores into phone_results; with 1, into pcba_results.
        pcba_phone = 0;
    }
    void TearDown() override {
        // Leave the directory before removing it, or the process would be left with a working
        // directory that no longer exists.
        std::filesystem::current_path(old_);
        plat_paths_init();
        std::filesystem::remove_all(dir_);
    }
    // Each id is used as an index without a check, so it must lie within the table. Flag 1 makes a
    // case count towards the overall verdict; flag 2 does not.
    void enable(std::initializer_list<int> ids, uint8_t flag = 1) {
        for (int id : ids)
            case_enable_table[id] = {(uint8_t)id, flag};
    }
    // A missing file reads as empty, so a size check also catches a file that was never created.
    Bytes file(const char *rel) const {
        std::ifstream in(dir_ / rel, std::ios::binary);
        return Bytes(std::istreambuf_iterator<char>(in), {});
    }
    // Replaces the whole file. The temporary stream closes at the end of the statement, so the
    // bytes are on file before the code under test opens it.
    void put(const char *rel, const Bytes &b) const {
        std::ofstream(dir_ / rel, std::ios::binary)
            .write(reinterpret_cast<const char *>(b.data()), (std::streamsize)b.size());
    }
    std::filesystem::path old_, dir_;
};

// Records as {id, enabled, verdict}; the rest of the block is zero.
struct Rec {
    int id, enabled, verdict;
};
struct OverallRow {
    const char *what;
    std::vector<Rec> records;
    // The overall verdict already in the block. It matters because an undecided outcome leaves it
    // as it was.
    uint8_t before;
    uint8_t after;
};

void PrintTo(const OverallRow &c, std::ostream *os) {
    *os << c.what;
}

class OverallVerdict : public ::testing::TestWithParam<OverallRow> {};

// The overall verdict is the result byte of record 63, at offset 63 * 4 + 3 = 255 of the block.
TEST_P(OverallVerdict, Byte255) {
    const OverallRow &row = GetParam();
    struct case_result block[RESULT_RECORDS] = {};
    for (int i = 0; i < RESULT_RECORDS; i++)
        block[i].id = (uint8_t)i;
    for (const Rec &r : row.records) {
        block[r.id].enabled = (uint8_t)r.enabled;
        block[r.id].result = (uint8_t)r.verdict;
    }
    // Set after the records, because the row that fills record 63 writes to this same byte.
    block[RESULT_OVERALL_ID].result = row.before;
    update_overall_verdict(block);
    EXPECT_EQ(block[RESULT_OVERALL_ID].result, row.after);
}

// A record counts when its enabled byte is 1 and its id is not 24, 25, 26, 45 or 63. One counted
// failure gives 2; otherwise all passed, or none counted, gives 1; anything else keeps the old
// value. So {1 passed, 3 untested} leaves 2 at 2, while {1 passed, 3 disabled but failed} turns 2
// into 1.
INSTANTIATE_TEST_SUITE_P(
    Table, OverallVerdict,
    ::testing::Values(OverallRow{"all_passed", {{1, 1, 1}, {3, 1, 1}, {44, 1, 1}}, 0, 1},
                      OverallRow{"one_failed", {{1, 1, 1}, {3, 1, 2}, {44, 1, 1}}, 1, 2},
                      OverallRow{"failure_wins_over_untested", {{1, 1, 0}, {3, 1, 2}}, 0, 2},
                      OverallRow{"untested_keeps_0", {{1, 1, 1}, {3, 1, 0}}, 0, 0},
                      OverallRow{"untested_keeps_1", {{1, 1, 1}, {3, 1, 0}}, 1, 1},
                      OverallRow{"untested_keeps_2", {{1, 1, 1}, {3, 1, 0}}, 2, 2},
                      OverallRow{"unsupported_keeps", {{1, 1, 1}, {3, 1, 3}}, 0, 0},
                      OverallRow{"none_counted_passes", {}, 0, 1},
                      OverallRow{"flag_2_never_counts", {{1, 1, 1}, {3, 2, 2}, {4, 2, 0}}, 0, 1},
                      OverallRow{"disabled_never_counts", {{1, 1, 1}, {3, 0, 2}}, 2, 1},
                      OverallRow{"emmc_rtc_otg_call_never_count",
                                 {{1, 1, 1}, {45, 1, 2}, {24, 1, 2}, {25, 1, 0}, {26, 1, 2}},
                                 0,
                                 1},
                      OverallRow{"record_63_not_scanned", {{1, 1, 1}, {63, 1, 0}}, 0, 1}),
    [](const auto &info) { return std::string(info.param.what); });

TEST_F(ResultStore, SaveResultStoresOnlyPassAndFail) {
    pcba_phone = 1;
    save_result(CASE_KEY, RESULT_FAIL);
    save_result(CASE_KEY, RESULT_UNTESTED);  // the back key keeps the earlier verdict
    save_result(CASE_KEY, RESULT_UNSUPPORTED);
    save_result(CASE_KEY, 7);
    // Checked after three saves of other values, none of which may replace the failure; a real
    // pass then does.
    EXPECT_EQ(pcba_results[CASE_KEY].result, RESULT_FAIL);
    save_result(CASE_KEY, RESULT_PASS);
    EXPECT_EQ(pcba_results[CASE_KEY].result, RESULT_PASS);
    save_result(64, RESULT_PASS);  // beyond the block: ignored
    // Valid ids run from 0 to 63, so 64 is the first to give null.
    EXPECT_EQ(get_result_record(64), nullptr);
    EXPECT_EQ(get_result_record(63), &pcba_results[63]);
}

TEST_F(ResultStore, OtgAndCallVerdictsReachThePcbaBlock) {
    pcba_phone = 0;
    save_result(CASE_LED, RESULT_PASS);
    EXPECT_EQ(phone_results[CASE_LED].result, RESULT_PASS);
    EXPECT_EQ(pcba_results[CASE_LED].result, 0);
    save_result(CASE_OTG, RESULT_FAIL);
    // Saving this case switches the flag to 1 and leaves it there, and the verdict lands in both
    // blocks. The LED verdict before it reached only the phone block.
    EXPECT_EQ(pcba_phone, 1);
    EXPECT_EQ(pcba_results[CASE_OTG].result, RESULT_FAIL);
    EXPECT_EQ(phone_results[CASE_OTG].result, RESULT_FAIL);
}

// The result files as test_result_mkdir creates them from the board configuration.
TEST_F(ResultStore, InitialFilesCopyTheEnableTable) {
    // Ids 0 to 3 get flag 1, 5 gets flag 2 and 4 stays 0, so each flag value appears in the bytes
    // compared below.
    enable({0, 1, 2, 3});
    enable({5}, 2);
    ASSERT_EQ(test_result_mkdir(), 0);
    Bytes pcba = file("productinfo/PCBAtest.txt");
    Bytes phone = file("productinfo/wholephonetest.txt");
    // 64 records of 4 bytes: marker, id, enabled, result.
    ASSERT_EQ(pcba.size(), 256u);
    ASSERT_EQ(phone.size(), 256u);
    // The marker is 1 in this file and 0 in the other. Record 0 is written as not enabled here
    // although its flag is 1, while the phone file keeps the 1.
    EXPECT_EQ(Bytes(pcba.begin(), pcba.begin() + 24),
              (Bytes{1, 0, 0, 0, 1, 1, 1, 0, 1, 2, 1, 0, 1, 3, 1, 0, 1, 4, 0, 0, 1, 5, 2, 0}));
    EXPECT_EQ(Bytes(phone.begin(), phone.begin() + 24),
              (Bytes{0, 0, 1, 0, 0, 1, 1, 0, 0, 2, 1, 0, 0, 3, 1, 0, 0, 4, 0, 0, 0, 5, 2, 0}));
    for (int i = 6; i < 64; i++) {
        EXPECT_EQ(Bytes(pcba.begin() + 4 * i, pcba.begin() + 4 * i + 4),
                  (Bytes{1, (uint8_t)i, 0, 0}));
    }
    EXPECT_EQ(pcba[255], 0);
}

TEST_F(ResultStore, ExistingFilesAreNeverRewritten) {
    put("productinfo/PCBAtest.txt", Bytes{9, 9, 9});
    enable({1, 2});
    test_result_mkdir();
    // Even a file far too short to be valid is kept. The other one is still created, so each file
    // is decided on its own.
    EXPECT_EQ(file("productinfo/PCBAtest.txt"), (Bytes{9, 9, 9}));
    EXPECT_EQ(file("productinfo/wholephonetest.txt").size(), 256u);
}

TEST_F(ResultStore, NoProductinfoNoFiles) {
    std::filesystem::remove_all(dir_ / "productinfo");
    // A missing directory is not an error: the call returns 0 and does not create it.
    EXPECT_EQ(test_result_mkdir(), 0);
    EXPECT_FALSE(std::filesystem::exists(dir_ / "productinfo"));
}

TEST_F(ResultStore, WriteThenReadRoundTrip) {
    enable({1, 3, 44});
    test_result_mkdir();
    // Loads the enabled bytes along with the records. Without this no record in memory would
    // count, and the overall byte would be 1 in spite of the failure.
    ASSERT_EQ(read_bin(), 0);
    pcba_phone = 1;
    save_result(CASE_TP, RESULT_PASS);
    save_result(CASE_KEY, RESULT_FAIL);
    save_result(CASE_LED, RESULT_PASS);
    write_bin();
    Bytes b = file("productinfo/PCBAtest.txt");
    ASSERT_EQ(b.size(), 256u);
    // Record n starts at byte 4 * n: case 1 at 4, case 3 at 12, case 44 at 176.
    EXPECT_EQ(Bytes(b.begin() + 4, b.begin() + 8), (Bytes{1, 1, 1, 1}));
    EXPECT_EQ(Bytes(b.begin() + 12, b.begin() + 16), (Bytes{1, 3, 1, 2}));
    EXPECT_EQ(Bytes(b.begin() + 176, b.begin() + 180), (Bytes{1, 44, 1, 1}));
    EXPECT_EQ(b[255], 2);

    // The failed case run again and passed: the overall verdict turns to pass.
    save_result(CASE_KEY, RESULT_PASS);
    write_bin();
    EXPECT_EQ(file("productinfo/PCBAtest.txt")[255], 1);

    // Cleared so that the comparison can only succeed with what read_bin brings back from the
    // file.
    memset(pcba_results, 0, sizeof pcba_results);
    ASSERT_EQ(read_bin(), 0);
    EXPECT_EQ(Bytes((uint8_t *)pcba_results, (uint8_t *)pcba_results + 256),
              file("productinfo/PCBAtest.txt"));
    // The same call loads the phone block, told apart by its marker of 0.
    EXPECT_EQ(phone_results[1].id, 1);
    EXPECT_EQ(phone_results[1].marker, 0);
}

TEST_F(ResultStore, FileCreatedWithoutConfigurationAlwaysPasses) {
    test_result_mkdir();  // no case enabled at creation: no record counts
    read_bin();
    // Comes too late to matter: the flags are copied when the file is created, and the loaded
    // records still have enabled at 0. The failure below is stored but not counted.
    enable({1, 3});
    pcba_phone = 1;
    save_result(CASE_KEY, RESULT_FAIL);
    write_bin();
    EXPECT_EQ(file("productinfo/PCBAtest.txt")[255], 1);
}

TEST_F(ResultStore, WriteBinNeverCreatesTheFile) {
    pcba_phone = 1;
    save_result(CASE_KEY, RESULT_PASS);
    write_bin();
    EXPECT_FALSE(std::filesystem::exists(dir_ / "productinfo/PCBAtest.txt"));
    EXPECT_EQ(pcba_results[CASE_KEY].result, RESULT_PASS);  // kept in memory
}

TEST_F(ResultStore, WriteBinReplacesOnlyTheFirst256Bytes) {
    // Longer than the block and filled with a value the zeroed block does not contain, so
    // overwritten and untouched bytes can be told apart.
    Bytes longer(300, 0xEE);
    put("productinfo/PCBAtest.txt", longer);
    pcba_phone = 1;
    write_bin();
    Bytes b = file("productinfo/PCBAtest.txt");
    // The length stays at 300, so the file is written in place and not truncated.
    ASSERT_EQ(b.size(), 300u);
    EXPECT_EQ(b[0], 0);
    EXPECT_EQ(b[255], 1);  // nothing counted: pass
    EXPECT_EQ(b[256], 0xEE);
}

TEST_F(ResultStore, ShortAndMissingFilesLeaveZeros) {
    // Ten bytes: two whole records and the first half of a third. The phone file is left out, and
    // read_bin still returns 0.
    put("productinfo/PCBAtest.txt", Bytes{1, 0, 0, 0, 1, 1, 1, 2, 1, 2});
    ASSERT_EQ(read_bin(), 0);
    Bytes got((uint8_t *)pcba_results, (uint8_t *)pcba_results + 256);
    // The expected block is the ten bytes followed by 246 zeros, so a partial record keeps the
    // bytes that were there.
    Bytes want(256, 0);
    Bytes head{1, 0, 0, 0, 1, 1, 1, 2, 1, 2};
    std::copy(head.begin(), head.end(), want.begin());
    EXPECT_EQ(got, want);
    EXPECT_EQ(Bytes((uint8_t *)phone_results, (uint8_t *)phone_results + 256), Bytes(256, 0));
}

}  // namespace
