// The board file parser, fed with raw file texts.
#include "core/config.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/paths.h"

namespace {

// Turns board file texts into temporary streams, runs the parser on them and checks its return
// value and the global tables it fills: case flags, keys and sensor device names. Those tables
// outlive a parse, so parse_text clears them first and each check sees only the latest text.
// Helpers copy the tables into strings and vectors that compare and print easily. Table-driven
// suites cover case and key lines, and a fixture with its own directory covers parse_config, which
// finds the file by path; there the fixture does the clearing.
void reset_tables() {
    memset(case_enable_table, 0, sizeof case_enable_table);
    memset(key_info, 0, sizeof key_info);
    key_count = 0;
    TS_DEV_NAME[0] = ACC_DEV_NAME[0] = PXY_DEV_NAME[0] = LUX_DEV_NAME[0] = '\0';
}

int parse_text(const std::string &text) {
    reset_tables();
    // The stream reads straight from the string's bytes, so text must outlive it. Mode "r" never
    // writes to the buffer, which is why casting away const is acceptable.
    FILE *f = fmemopen(const_cast<char *>(text.data()), text.size(), "r");
    EXPECT_NE(f, nullptr);
    int ret = parse_config_stream(f, "PCBA.conf");
    fclose(f);
    return ret;
}

// "id\tflag\tcomment\n" for ids first..last with the given flag.
std::string case_lines(int first, int last, int flag = 1) {
    // case_lines(0, 1) gives "0\t1\tcase 0\n1\t1\tcase 1\n"; the bounds are inclusive.
    std::string s;
    for (int i = first; i <= last; i++)
        s += std::to_string(i) + "\t" + std::to_string(flag) + "\tcase " + std::to_string(i) + "\n";
    return s;
}

// Puts a space after each value, the last one included, so expected strings end in a space: flags
// 1, 0, 1 read "1 0 1 ".
std::string enabled_bytes(int n) {
    std::string s;
    for (int i = 0; i < n; i++)
        s += std::to_string(case_enabled((unsigned)i)) + " ";
    return s;
}

// A copy of one key_info entry; the defaulted comparison covers code, name and label together.
struct Key {
    int code;
    std::string name, label;
    bool operator==(const Key &) const = default;
};

// Keeps table order, so comparing the vectors also checks the order and number of keys.
std::vector<Key> keys() {
    std::vector<Key> v;
    for (int i = 0; i < key_count; i++)
        v.push_back({key_info[i].code, key_info[i].name, key_info[i].label});
    return v;
}

// GoogleTest finds this by argument type and uses it to show the fields when a comparison fails.
void PrintTo(const Key &k, std::ostream *os) {
    *os << "{" << k.code << ", " << k.name << ", " << k.label << "}";
}

TEST(BoardConfig, CompleteExampleFile) {
    // Ids 0 to 63 appear once each and in order, so here position and id agree, and the 64 lines
    // exactly fill the entries.
    std::string text = "# board file\n" + case_lines(0, 0, 0) + case_lines(1, 63) +
                       "sensor\tTs\tmsg2138\n"
                       "sensor\tAcc\tbma250\n"
                       "sensor\tPxy\tltr558 proximity\n"
                       "sensor\tLux\tltr558 light\n"
                       "key\tPower\t116\n"
                       "key\tVolumeDown\t114\n"
                       "key\tVolumeUp\t115\n";
    EXPECT_EQ(parse_text(text), 0);
    EXPECT_EQ(case_enabled(0), 0);
    for (unsigned id = 1; id < 64; id++)
        EXPECT_EQ(case_enabled(id), 1) << id;
    // One past the last entry must read as disabled.
    EXPECT_EQ(case_enabled(64), 0);
    EXPECT_STREQ(TS_DEV_NAME, "msg2138");
    EXPECT_STREQ(ACC_DEV_NAME, "bma250");
    EXPECT_STREQ(PXY_DEV_NAME, "ltr558 proximity");
    EXPECT_STREQ(LUX_DEV_NAME, "ltr558 light");
    EXPECT_EQ(keys(), (std::vector<Key>{{116, "Power", "电源键"},
                                        {114, "VolumeDown", "音量下键"},
                                        {115, "VolumeUp", "音量上键"}}));
}

// Case lines: the n-th case line fills entry n, whatever id it names.
// A row's description as a test name: every character but letters and digits becomes '_'.
std::string case_name(std::string what) {
    // GoogleTest accepts only letters, digits and underscores here, so "position, not id" becomes
    // "position__not_id". Descriptions in one table must still differ after this, as test names
    // must be unique. The cast matters because isalnum is undefined for negative char values.
    for (char &c : what)
        if (!isalnum((unsigned char)c))
            c = '_';
    return what;
}

// One input text with the expected return value and flags; what also becomes the test's name.
struct CaseRow {
    const char *what;
    std::string text;
    int ret;
    std::string enabled;  // case_enabled(0..5)
};

void PrintTo(const CaseRow &c, std::ostream *os) {
    *os << c.what;
}

class CaseLines : public ::testing::TestWithParam<CaseRow> {};

TEST_P(CaseLines, FillEntriesByPosition) {
    const CaseRow &row = GetParam();
    // Must come before the flag check, since it clears and refills the tables.
    EXPECT_EQ(parse_text(row.text), row.ret);
    EXPECT_EQ(enabled_bytes(6), row.enabled);
}

// In the first row the third line names id 5 but fills entry 2, giving "0 1 1 0 0 0 ". Flags are
// kept in a byte: 257 becomes 1 and 256 becomes 0. The ten-digit flag 0000000001 loses its final 1
// in the cut to nine digits and reads as 0. A leading space keeps " 1\t1\tx" from being a case
// line, so it uses up no entry.
INSTANTIATE_TEST_SUITE_P(
    Table, CaseLines,
    ::testing::Values(
        CaseRow{"position, not id", "0\t0\tx\n1\t1\tx\n5\t1\tx\n", 0, "0 1 1 0 0 0 "},
        CaseRow{"flag 2 kept", "0\t1\tx\n1\t2\tx\n", 0, "1 2 0 0 0 0 "},
        CaseRow{"comment and empty lines do not count", "0\t1\tx\n# note\n\n1\t0\tx\n2\t1\tx\n", 0,
                "1 0 1 0 0 0 "},
        CaseRow{"tab runs act as one", "0\t\t1\t\tx\n1\t\t\t1\tx\n", 0, "1 1 0 0 0 0 "},
        CaseRow{"flag modulo 256", "0\t257\tx\n1\t256\tx\n", 0, "1 0 0 0 0 0 "},
        CaseRow{"other lines ignored", "hello\n 1\t1\tx\n0\t1\tx\n", 0, "1 0 0 0 0 0 "},
        // A malformed line stops the parse; earlier lines keep their effect.
        CaseRow{"no tab after flag", "0\t1\tx\n1\t1\n2\t1\tx\n", -1, "1 0 0 0 0 0 "},
        CaseRow{"no tab after id", "0\t1\tx\n1\n2\t1\tx\n", -1, "1 0 0 0 0 0 "},
        CaseRow{"nothing after the id tab", "0\t1\tx\n1\t\n", -1, "1 0 0 0 0 0 "},
        CaseRow{"over-long flag cut to 9 digits", "0\t0000000001\tx\n1\t1\tx\n", 0,
                "0 1 0 0 0 0 "}),
    [](const auto &info) { return case_name(info.param.what); });

// Ids 0 to 62 make 63 lines, one short of full, so entry 62 is set and entry 63 stays 0.
TEST(BoardConfig, SixtyThreeCaseLinesAreAllUsed) {
    EXPECT_EQ(parse_text(case_lines(0, 62)), 0);
    EXPECT_EQ(case_enabled(62), 1);
    EXPECT_EQ(case_enabled(63), 0);
}

TEST(BoardConfig, CaseLinesAfterTheSixtyFourthAreIgnored) {
    // The ten extra lines carry flag 0, so wrapping round to the start would clear entry 0. The
    // key line behind them shows that surplus case lines are skipped without ending the parse.
    EXPECT_EQ(parse_text(case_lines(0, 63) + case_lines(0, 9, 0) + "key\tBack\t158\n"), 0);
    EXPECT_EQ(case_enabled(0), 1);
    EXPECT_EQ(case_enabled(63), 1);
    EXPECT_EQ(keys(), (std::vector<Key>{{158, "Back", "返回键"}}));
}

struct KeyRow {
    const char *what;
    std::string text;
    int ret;
    std::vector<Key> keys;
};

void PrintTo(const KeyRow &c, std::ostream *os) {
    *os << c.what;
}

class KeyLines : public ::testing::TestWithParam<KeyRow> {};

TEST_P(KeyLines, GiveEntries) {
    const KeyRow &row = GetParam();
    EXPECT_EQ(parse_text(row.text), row.ret);
    EXPECT_EQ(keys(), row.keys);
}

// Code 372 is stored as 372 - 256 = 116. An unknown name is still a valid key, only with an empty
// label. A ninth key is dropped and the parse still returns 0, whereas a missing tab returns -1
// and keeps just the keys read before it.
INSTANTIATE_TEST_SUITE_P(
    Table, KeyLines,
    ::testing::Values(
        KeyRow{"labels",
               "key\tBack\t158\nkey\tCamera\t212\nkey\tHome\t102\nkey\tMenu\t139\n",
               0,
               {{158, "Back", "返回键"},
                {212, "Camera", "相机键"},
                {102, "Home", "主页键"},
                {139, "Menu", "菜单键"}}},
        KeyRow{"unknown name has no label", "key\tMute\t113\n", 0, {{113, "Mute", ""}}},
        KeyRow{"names are case-sensitive", "key\tpower\t116\n", 0, {{116, "power", ""}}},
        KeyRow{"code modulo 256", "key\tPower\t372\n", 0, {{116, "Power", "电源键"}}},
        KeyRow{"last line without line feed", "key\tPower\t116", 0, {{116, "Power", "电源键"}}},
        KeyRow{"CR LF line end", "key\tPower\t116\r\n", 0, {{116, "Power", "电源键"}}},
        KeyRow{"tab runs", "key\t\tPower\t\t\t116\n", 0, {{116, "Power", "电源键"}}},
        KeyRow{"no second tab stops the parse",
               "key\tPower\t116\nkey\tHome\nkey\tBack\t158\n",
               -1,
               {{116, "Power", "电源键"}}},
        KeyRow{"no tab at all stops the parse", "key\nkey\tBack\t158\n", -1, {}},
        KeyRow{"at most eight keys",
               "key\tPower\t1\nkey\tPower\t2\nkey\tPower\t3\nkey\tPower\t4\n"
               "key\tPower\t5\nkey\tPower\t6\nkey\tPower\t7\nkey\tPower\t8\nkey\tBack\t9\n",
               0,
               {{1, "Power", "电源键"},
                {2, "Power", "电源键"},
                {3, "Power", "电源键"},
                {4, "Power", "电源键"},
                {5, "Power", "电源键"},
                {6, "Power", "电源键"},
                {7, "Power", "电源键"},
                {8, "Power", "电源键"}}}),
    [](const auto &info) { return case_name(info.param.what); });

TEST(BoardConfig, SensorLines) {
    EXPECT_EQ(parse_text("sensor\tTs\tfocaltech-ts\r\n"
                         "sensor\t\tGyro\tl3g4200d\n"  // unknown type: skipped, no failure
                         "sensor\tLux\tlight\n"),
              0);
    EXPECT_STREQ(TS_DEV_NAME, "focaltech-ts");
    EXPECT_STREQ(LUX_DEV_NAME, "light");
    EXPECT_STREQ(ACC_DEV_NAME, "");

    // The Pxy line lacks its second tab, so parsing stops there: Acc is kept and Lux is never
    // reached. Lux is empty rather than "light" from the parse above because parse_text cleared
    // it.
    EXPECT_EQ(parse_text("sensor\tAcc\tbma\nsensor\tPxy\nsensor\tLux\tlight\n"), -1);
    EXPECT_STREQ(ACC_DEV_NAME, "bma");
    EXPECT_STREQ(PXY_DEV_NAME, "");
    EXPECT_STREQ(LUX_DEV_NAME, "");
}

TEST(BoardConfig, OverlongFieldsAreCutNeverOverflow) {
    const std::string long_name(200, 'n');
    // The code 116 must survive although most of the name before it is dropped. The third line's
    // overlong sensor type matches no known type and is skipped.
    EXPECT_EQ(parse_text("sensor\tTs\t" + long_name + "\nkey\t" + long_name + "\t116\n" +
                         "sensor\t" + long_name + "\tx\n"),
              0);
    EXPECT_EQ(std::string(TS_DEV_NAME), std::string(63, 'n'));
    ASSERT_EQ(key_count, 1);
    EXPECT_EQ(std::string(key_info[0].name), std::string(63, 'n'));
    EXPECT_EQ(key_info[0].code, 116);
    EXPECT_STREQ(key_info[0].label, "");
}

TEST(BoardConfig, LineLongerThanOneReadIsReadInPieces) {
    // The first 255 characters are a case line; the rest arrives as a line of its own,
    // which here is a key line.
    std::string head = "0\t1\t";
    // The head takes 4 characters and 251 'c's pad it to 255, so "key" begins exactly at the next
    // read. The line appended below is then the second case line and sets entry 1.
    std::string line = head + std::string(255 - head.size(), 'c') + "key\tBack\t158\n";
    EXPECT_EQ(parse_text(line + "1\t1\tx\n"), 0);
    EXPECT_EQ(enabled_bytes(3), "1 1 0 ");
    EXPECT_EQ(keys(), (std::vector<Key>{{158, "Back", "返回键"}}));
}

TEST(BoardConfig, GarbledBytesNeverCrash) {
    std::string junk;
    // 37 is odd, so the sequence runs through all 256 byte values before repeating, NUL and line
    // feed among them; 4096 bytes hold 16 rounds.
    for (int i = 0; i < 4096; i++)
        junk += (char)((i * 37 + 11) % 256);
    parse_text(junk);
    // The prefixes steer the same junk towards the case, key and sensor branches. Return values
    // are ignored: only staying within bounds counts, and the checks below see the tables of the
    // last parse.
    parse_text("1" + junk);
    parse_text("key\t" + junk);
    parse_text("sensor\t" + junk);
    EXPECT_LE(key_count, KEY_INFO_MAX);
    EXPECT_LT(strlen(TS_DEV_NAME), (size_t)CONFIG_TEXT_LEN);
}

// parse_config on the handset path, resolved under the working directory.
class BoardConfigOnDisk : public ::testing::Test {
  protected:
    void SetUp() override {
        old_ = std::filesystem::current_path();
        // The process id keeps test processes running at the same time out of each other's
        // directory.
        dir_ = std::filesystem::temp_directory_path() / ("config_test." + std::to_string(getpid()));
        std::filesystem::create_directories(dir_ / "productinfo");
        std::filesystem::current_path(dir_);
        // Has to follow the directory change, because the handset path is resolved from the
        // working directory.
        plat_paths_init();
        reset_tables();
    }
    void TearDown() override {
        // Step out of the directory and re-resolve the paths before it is deleted, so that later
        // tests do not inherit a root that is gone.
        std::filesystem::current_path(old_);
        plat_paths_init();
        std::filesystem::remove_all(dir_);
    }
    std::filesystem::path old_, dir_;
};

TEST_F(BoardConfigOnDisk, MissingFileLeavesEverythingEmpty) {
    // A missing file is reported as -1, and the tables must stay as SetUp cleared them.
    EXPECT_EQ(parse_config(), -1);
    std::string all_zero;
    for (int i = 0; i < 64; i++)
        all_zero += "0 ";
    EXPECT_EQ(enabled_bytes(64), all_zero);
    EXPECT_EQ(key_count, 0);
    EXPECT_STREQ(TS_DEV_NAME, "");
}

TEST_F(BoardConfigOnDisk, ReadsProductinfoFile) {
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before parse_config opens it.
    std::ofstream(dir_ / "productinfo/PCBA.conf") << "0\t0\tlcd\n1\t1\ttp\nkey\tPower\t116\n";
    EXPECT_EQ(parse_config(), 0);
    EXPECT_EQ(enabled_bytes(3), "0 1 0 ");
    EXPECT_EQ(keys(), (std::vector<Key>{{116, "Power", "电源键"}}));
}

}  // namespace
