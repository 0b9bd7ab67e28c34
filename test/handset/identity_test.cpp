// The identity screens on a handset: software versions, and the phone information screen
// with its serial numbers, IMEIs, MAC addresses and production-station lines, and the MAC
// files it provisions.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "handset.h"
#include "screens.h"

namespace {

using handset::GREEN;
using handset::Handset;
using handset::menu_row_y;
using handset::MENU_X;
using handset::MIDDLE_X;
using handset::prompts;
using handset::RED;
using handset::SQUARE_Y;
using handset::text_row_y;
using handset::wait_title;
using handset::WHITE;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

const std::string kOui = "00:0a:f5";  // MAC_OUI_PREFIX of this build, as shown
const std::string kModemVersion = "VLM_W1726_MODEM_V1.3.2_20261130";
const std::string kImei0 = "864290030012340", kImei1 = "864290030012357";

const vhs::TextLine *line_at(const vhs::Screen &s, int row) {
    for (const auto &l : s.lines)
        if (l.y == text_row_y(row) && l.x == 0)
            return &l;
    return nullptr;
}

// What a row must hold: exact text, or (check) a test of the text.
struct RowText {
    int row;
    std::string text;
    vhs::Rgb rgb;
    std::function<bool(const std::string &)> check = nullptr;
};

bool row_matches(const vhs::Screen &s, const RowText &w) {
    const vhs::TextLine *l = line_at(s, w.row);
    if (!l || !(l->rgb == w.rgb))
        return false;
    return w.check ? w.check(l->text) : l->text == w.text;
}

// Lines between the title bar and the bottom squares.
int text_rows(const vhs::Screen &s) {
    int n = 0;
    for (const auto &l : s.lines)
        n += l.y > 80 && l.y < 1120;
    return n;
}

// Starts the program, waits for bring-up (the screens show its texts) and opens entry k
// (1 RF calibration, 2 versions, 3 phone information) of the phone-information submenu.
bool start_and_open(Handset &h, int entry) {
    if (!h.start() || !h.wait_file_contains("dev/log/main", "mmitest modem ready"))
        return false;
    if (!h.wait_text(handset::ROOT_TITLE) || !h.touch(MENU_X, menu_row_y(2)))
        return false;
    return wait_title(h, "- 手机信息") && h.touch(MENU_X, menu_row_y(entry));
}

// Waits until the screen under title shows exactly want (and nothing else between the
// title bar and the squares) and its prompt waits for a key.
bool shows_exactly(Handset &h, const std::string &title, const std::vector<RowText> &want,
                   int prompts_before) {
    bool ok = h.wait_screen(
        [&](const vhs::Screen &s) {
            if (!s.find(title))
                return false;
            for (const auto &w : want)
                if (!row_matches(s, w))
                    return false;
            return text_rows(s) == (int)want.size();
        },
        handset::DEFAULT_TIMEOUT, title);
    EXPECT_TRUE(ok) << vhs::format_screen(h.screen());
    return ok && handset::wait_until([&] { return prompts(h) > prompts_before; });
}

// ---- software versions ---------------------------------------------------------------

struct VersionCase {
    const char *name;
    const char *build_prop;    // null keeps the handset's
    const char *proc_version;  // null removes the file
    std::vector<RowText> lines;
};

void PrintTo(const VersionCase &c, std::ostream *os) {
    *os << c.name;
}

class VersionScreen : public ::testing::TestWithParam<VersionCase> {};

TEST_P(VersionScreen, ShowsTheFourLinesOneRowApart) {
    const VersionCase &c = GetParam();
    Handset h;
    if (c.build_prop)
        h.write_file("system/build.prop", c.build_prop);
    if (c.proc_version)
        h.write_file("proc/version", c.proc_version);
    else
        fs::remove(h.dir() / "proc/version");
    ASSERT_TRUE(start_and_open(h, 2));
    ASSERT_TRUE(shows_exactly(h, " 手机软件版本信息", c.lines, 0));

    // Only the power key (or "返回") leaves: the other keys re-arm the prompt.
    for (const char *key : {"VOLUMEUP", "VOLUMEDOWN", "BACK", "middle"}) {
        SCOPED_TRACE(key);
        const int before = prompts(h);
        ASSERT_TRUE(std::string(key) == "middle" ? h.touch(MIDDLE_X, SQUARE_Y) : h.key(key));
        ASSERT_TRUE(handset::wait_until([&] { return prompts(h) > before; }));
        EXPECT_TRUE(h.screen().find(" 手机软件版本信息"));
    }
    ASSERT_TRUE(h.key("POWER"));
    EXPECT_TRUE(wait_title(h, "- 手机信息"));
}

const char *kShortKernel = "Linux version 3.10.65-velmora #1 SMP\n";
// 40 characters to a row on a 720-pixel screen.
const char *kLongKernel = "Linux version 3.10.65-velmora-factory-v1(gcc-4.9)#1_SMP\n";

INSTANTIATE_TEST_SUITE_P(
    Boards, VersionScreen,
    ::testing::Values(
        VersionCase{"Default",
                    nullptr,
                    kShortKernel,
                    {{2, "BB Chip: Velmora V1", WHITE},
                     {4, "Android Version:4.4.4", WHITE},
                     {6, "Linux version 3.10.65-velmora #1 SMP", WHITE},
                     {8, kModemVersion, WHITE}}},
        VersionCase{"KernelLineWraps",
                    nullptr,
                    kLongKernel,
                    {{2, "BB Chip: Velmora V1", WHITE},
                     {4, "Android Version:4.4.4", WHITE},
                     {6, "Linux version 3.10.65-velmora-factory-v1", WHITE},
                     {7, "(gcc-4.9)#1_SMP", WHITE},
                     {9, kModemVersion, WHITE}}},
        // Unset properties leave the bare prefixes; no kernel file leaves its line out.
        VersionCase{
            "NothingKnown",
            "ro.modem.w.count=2\n",
            nullptr,
            {{2, "BB Chip:", WHITE}, {4, "Android Version:", WHITE}, {6, kModemVersion, WHITE}}}),
    [](const auto &info) { return std::string(info.param.name); });

// ---- phone information ---------------------------------------------------------------

bool is_mac_with_oui(const std::string &t) {
    return t.size() == 17 && t.compare(0, kOui.size(), kOui) == 0;
}

struct InfoCase {
    const char *name;
    std::vector<std::pair<const char *, const char *>> options;  // profile options
    std::vector<RowText> identity;                               // rows 5 and 6: the serial numbers
    std::vector<RowText> stations;                               // from row 13
};

void PrintTo(const InfoCase &c, std::ostream *os) {
    *os << c.name;
}

class PhoneInfoScreen : public ::testing::TestWithParam<InfoCase> {};

TEST_P(PhoneInfoScreen, ShowsIdentityAndStations) {
    const InfoCase &c = GetParam();
    vhs::Profile p;
    for (const auto &[k, v] : c.options)
        p.options[k] = v;
    Handset h(p);
    ASSERT_TRUE(start_and_open(h, 3));

    std::vector<RowText> want = {
        {2, "Bluetooth Mac Address:", WHITE},
        {3, "", GREEN, is_mac_with_oui},
        {4, "SN:", WHITE},
        {7, "IMEI:", WHITE},
        {8, kImei0, GREEN},
        {9, kImei1, GREEN},
        {10, "Wifi Mac Address:", WHITE},
        {11, "", GREEN, is_mac_with_oui},
        {12, "Phasecheck Result:", WHITE},
    };
    want.insert(want.end(), c.identity.begin(), c.identity.end());
    want.insert(want.end(), c.stations.begin(), c.stations.end());
    ASSERT_TRUE(shows_exactly(h, "- 手机信息测试", want, 0));

    // The addresses shown are the ones provisioned into the system files.
    const vhs::Screen s = h.screen();
    EXPECT_EQ(line_at(s, 3)->text, h.read_file("data/misc/bluedroid/btmac.txt"));
    EXPECT_EQ(line_at(s, 11)->text, h.read_file("data/misc/wifi/wifimac.txt"));
    ASSERT_TRUE(h.touch(640, SQUARE_Y));  // "返回"
    EXPECT_TRUE(wait_title(h, "- 手机信息"));
}

std::vector<RowText> default_stations() {
    return {{13, "SMT PASS", GREEN}, {14, "BBAT PASS", GREEN}, {15, "RFCAL PASS", GREEN},
            {16, "CFT PASS", GREEN}, {17, "ANT PASS", GREEN},  {18, "MMI NOT TEST", WHITE}};
}

std::vector<RowText> default_sns() {
    return {{5, "VLM2612A00012345", GREEN}, {6, "VLM2612B00012345", GREEN}};
}

std::vector<RowText> fifteen_stations() {
    std::vector<RowText> r;
    for (int i = 0; i < 15; i++)
        r.push_back({13 + i, "ST" + std::to_string(i) + " PASS", GREEN});
    return r;
}

std::string fifteen_names() {
    std::string s;
    for (int i = 0; i < 15; i++)
        s += (i ? "," : "") + ("ST" + std::to_string(i));
    return s;
}
const std::string kFifteen = fifteen_names();

INSTANTIATE_TEST_SUITE_P(
    Miscdata, PhoneInfoScreen,
    ::testing::Values(
        InfoCase{"Default", {}, default_sns(), default_stations()},
        InfoCase{"OwnHeader",
                 {{"miscdata.sn1", "ABC123"},
                  {"miscdata.sn2", ""},
                  {"miscdata.stations", "S1,S2,S3"},
                  {"miscdata.not_tested", "4"},
                  {"miscdata.failed", "2"}},
                 {{5, "ABC123", GREEN}, {6, "Invalid sn2", RED}},
                 {{13, "S1 PASS", GREEN}, {14, "S2 FAILED", RED}, {15, "S3 NOT TEST", WHITE}}},
        InfoCase{
            "MagicFiftyAccepted", {{"miscdata.magic", "50MV"}}, default_sns(), default_stations()},
        InfoCase{"MagicNinetyOneRefused",
                 {{"miscdata.magic", "91MV"}},
                 {{5, "Invalid sn1", RED}, {6, "Invalid sn2", RED}},
                 {{13, "NOT TEST", RED}}},
        InfoCase{"NoMiscdata",
                 {{"miscdata", "none"}},
                 {{5, "Invalid sn1", RED}, {6, "Invalid sn2", RED}},
                 {{13, "NOT TEST", RED}}},
        InfoCase{"FifteenStations",
                 {{"miscdata.stations", kFifteen.c_str()}, {"miscdata.not_tested", "0"}},
                 default_sns(),
                 fifteen_stations()}),
    [](const auto &info) { return std::string(info.param.name); });

// ---- MAC files -----------------------------------------------------------------------

class MacProvisioning : public ::testing::Test {
  protected:
    // Opens the phone information screen (again) and returns the two address rows.
    std::pair<vhs::TextLine, vhs::TextLine> open_info(Handset &h) {
        const int before = prompts(h);
        EXPECT_TRUE(wait_title(h, "- 手机信息"));
        EXPECT_TRUE(h.touch(MENU_X, menu_row_y(3)));
        EXPECT_TRUE(h.wait_text("Phasecheck Result:"));
        EXPECT_TRUE(handset::wait_until([&] { return prompts(h) > before; }));
        const vhs::Screen s = h.screen();
        const vhs::TextLine *bt = line_at(s, 3), *wifi = line_at(s, 11);
        if (!bt || !wifi) {
            ADD_FAILURE() << vhs::format_screen(s);
            return {};
        }
        return {*bt, *wifi};
    }
    void leave(Handset &h) { EXPECT_TRUE(h.key("POWER")); }
};

TEST_F(MacProvisioning, WrittenOnceThenReplacedByFactoryFiles) {
    Handset h;
    // A freshly wiped /data: the program makes the directories itself.
    fs::remove_all(h.dir() / "data/misc");
    ASSERT_TRUE(start_and_open(h, 3));
    ASSERT_TRUE(h.wait_text("Phasecheck Result:"));
    leave(h);
    auto [bt, wifi] = open_info(h);
    for (const auto &[line, file] : {std::pair{bt, "data/misc/bluedroid/btmac.txt"},
                                     std::pair{wifi, "data/misc/wifi/wifimac.txt"}}) {
        SCOPED_TRACE(file);
        EXPECT_TRUE(is_mac_with_oui(line.text)) << line.text;
        EXPECT_EQ(line.rgb, GREEN);
        EXPECT_EQ(h.read_file(file), line.text) << "17 characters, no line break";
        struct stat st;
        ASSERT_EQ(stat((h.dir() / file).c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0666u);
        ASSERT_EQ(stat((h.dir() / file).parent_path().c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0111, 0111u) << "the directory must be searchable";
    }
    // The second opening found the files: the same addresses as the first.
    const std::string bt_first = bt.text;
    EXPECT_FALSE(h.file_exists("productinfo/btmac.txt"));
    EXPECT_FALSE(h.file_exists("productinfo/wifimac.txt"));

    // Factory files appear. Bluetooth keeps its system address; Wi-Fi takes the factory
    // one, copied line and all, and a group address is refused on screen.
    h.write_file("productinfo/btmac.txt", "12:34:56:78:9A:BC\n");
    h.write_file("productinfo/wifimac.txt", "41:22:33:44:55:66\nsecond line\n");
    leave(h);
    std::tie(bt, wifi) = open_info(h);
    EXPECT_EQ(bt.text, bt_first);
    EXPECT_EQ(h.read_file("data/misc/bluedroid/btmac.txt"), bt_first);
    EXPECT_EQ(wifi.text, "Invalid WIFI Mac");
    EXPECT_EQ(wifi.rgb, RED);
    EXPECT_EQ(h.read_file("data/misc/wifi/wifimac.txt"), "41:22:33:44:55:66\n");

    // A zero system address gives way to the factory one; Wi-Fi follows its factory file.
    h.write_file("data/misc/bluedroid/btmac.txt", "00:00:00:00:00:00");
    h.write_file("productinfo/wifimac.txt", "02:11:22:33:44:55");
    leave(h);
    std::tie(bt, wifi) = open_info(h);
    EXPECT_EQ(bt.text, "12:34:56:78:9a:bc");
    EXPECT_EQ(h.read_file("data/misc/bluedroid/btmac.txt"), "12:34:56:78:9A:BC\n");
    EXPECT_EQ(wifi.text, "02:11:22:33:44:55");
    EXPECT_EQ(wifi.rgb, GREEN);
    EXPECT_EQ(h.read_file("data/misc/wifi/wifimac.txt"), "02:11:22:33:44:55");
    // The factory files are never written.
    EXPECT_EQ(h.read_file("productinfo/btmac.txt"), "12:34:56:78:9A:BC\n");
}

}  // namespace
