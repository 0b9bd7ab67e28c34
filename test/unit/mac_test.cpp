// MAC files: what is read from them, what is written, and which file wins.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>

#include "platform/paths.h"
#include "support/temp_dir.h"
#include "tests/mac.h"

namespace fs = std::filesystem;

namespace {

// Rows with result -1 leave mac empty, because the bytes are compared only after a successful
// parse.
struct ParseCase {
    const char *text;
    int result;
    uint8_t mac[6];
};

TEST(Mac, ParseText) {
    // A field is one or two hex digits of either case, with exactly one colon between fields.
    // Parsing stops once six fields are filled, so in "00:0a:f5:12:34:5678" the sixth field is
    // 0x56 and the "78" stays unread. A third digit in an earlier field, as in "aaa", fails
    // because a colon has to follow there.
    const ParseCase cases[] = {
        {"aa:bb:cc:dd:ee:ff", 0, {0xaa, 0xbb, 0xcc, 0xdd, 0xee, 0xff}},
        {"AA:BB:CC:DD:EE:FF", 0, {0xaa, 0xbb, 0xcc, 0xdd, 0xee, 0xff}},
        {"0:1:a:B:c:D", 0, {0x00, 0x01, 0x0a, 0x0b, 0x0c, 0x0d}},
        {"00:0a:f5:12:34:56\n", 0, {0x00, 0x0a, 0xf5, 0x12, 0x34, 0x56}},
        {"00:0a:f5:12:34:56:78", 0, {0x00, 0x0a, 0xf5, 0x12, 0x34, 0x56}},  // first six count
        {"00:0a:f5:12:34:5678", 0, {0x00, 0x0a, 0xf5, 0x12, 0x34, 0x56}},
        {"aa:bb:cc:dd:ee", -1, {}},
        {"aa-bb-cc-dd-ee-ff", -1, {}},
        {"aaa:bb:cc:dd:ee:ff", -1, {}},
        {"gg:bb:cc:dd:ee:ff", -1, {}},
        {"aa::cc:dd:ee:ff", -1, {}},
        {" aa:bb:cc:dd:ee:ff", -1, {}},
        {"", -1, {}},
    };
    for (const auto &c : cases) {
        uint8_t mac[6] = {};
        EXPECT_EQ(parse_mac_text(c.text, strlen(c.text), mac, 6), c.result) << c.text;
        if (c.result == 0) {
            EXPECT_EQ(memcmp(mac, c.mac, 6), 0) << c.text;
        }
    }
}

TEST(Mac, FormatIsLowerCaseWithoutLineBreak) {
    const uint8_t mac[6] = {0x00, 0x0A, 0xF5, 0xC3, 0x07, 0xFF};
    // The text has 17 characters, six pairs and five colons, so the buffer must hold at least 18
    // bytes with the terminator.
    char text[MAC_TEXT_LEN];
    format_mac(mac, text, sizeof text);
    EXPECT_STREQ(text, "00:0a:f5:c3:07:ff");
}

// Parses the prefix macro and prints it again in the form format_mac uses, so comparisons don't
// depend on the case or digit count the macro is written with.
std::string oui_text() {
    uint8_t oui[3];
    // The last argument is the number of fields, three here instead of six. ASSERT_EQ works only
    // in functions that return void, so the check is EXPECT_EQ.
    EXPECT_EQ(parse_mac_text(MAC_OUI_PREFIX, strlen(MAC_OUI_PREFIX), oui, 3), 0);
    char text[16];
    snprintf(text, sizeof text, "%02x:%02x:%02x", oui[0], oui[1], oui[2]);
    return text;
}

TEST(Mac, RandomAddressCarriesThePrefix) {
    uint8_t mac[6];
    create_random_mac(mac);
    char text[MAC_TEXT_LEN];
    format_mac(mac, text, sizeof text);
    // Three pairs and two colons make the 8 characters compared; the rest is random and can't be
    // predicted.
    EXPECT_EQ(std::string(text).substr(0, 8), oui_text()) << text;
}

// A handset root of its own for each test: the MAC files live under it.
class MacFiles : public ::testing::Test {
  protected:
    // The directory change must come before plat_paths_init, which takes the handset root from the
    // current directory. After it, "/data/none.txt" means a file under root_. data/misc is left
    // out on purpose: the generators have to create it.
    void SetUp() override {
        old_cwd_ = fs::current_path();
        root_ = unitsupport::make_temp_dir("mac_test.");
        ASSERT_FALSE(root_.empty());
        fs::create_directories(root_ / "productinfo");
        fs::create_directories(root_ / "data");
        fs::current_path(root_);
        plat_paths_init();
    }
    // Leaves the root before deleting it and sets the paths up again, so later tests don't resolve
    // files under a removed directory.
    void TearDown() override {
        fs::current_path(old_cwd_);
        plat_paths_init();
        fs::remove_all(root_);
    }
    void put(const std::string &rel, const std::string &content) {
        fs::create_directories((root_ / rel).parent_path());
        // The temporary stream closes at the end of this statement, so the content is on file
        // before the code under test opens it.
        std::ofstream(root_ / rel, std::ios::binary) << content;
    }
    // A missing file gives an empty string, just as an empty file does.
    std::string get(const std::string &rel) {
        std::ifstream in(root_ / rel, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    static std::string text(const uint8_t *mac) {
        char t[MAC_TEXT_LEN];
        format_mac(mac, t, sizeof t);
        return t;
    }
    fs::path old_cwd_, root_;
};

TEST_F(MacFiles, ReadGivesZeroForMissingOrMalformedFiles) {
    uint8_t mac[6];
    // The 0x55 filling proves that the reader writes the zeros itself and doesn't merely leave the
    // buffer as it was.
    memset(mac, 0x55, sizeof mac);
    read_mac_from_file("/data/none.txt", mac);
    EXPECT_EQ(text(mac), "00:00:00:00:00:00");

    put("data/bad.txt", "not a mac\n");
    memset(mac, 0x55, sizeof mac);
    read_mac_from_file("/data/bad.txt", mac);
    EXPECT_EQ(text(mac), "00:00:00:00:00:00");

    put("data/upper.txt", "AA:BB:CC:DD:EE:FF\n");
    read_mac_from_file("/data/upper.txt", mac);
    EXPECT_EQ(text(mac), "aa:bb:cc:dd:ee:ff");
}

TEST_F(MacFiles, NoFilesAtAllGiveRandomAddressesInNewSearchableDirectories) {
    uint8_t bt[6], wifi[6];
    generate_bt_mac(bt);
    generate_wifi_mac(wifi);
    const std::regex file_format("[0-9a-f]{2}(:[0-9a-f]{2}){5}");
    for (const char *rel : {"data/misc/bluedroid/btmac.txt", "data/misc/wifi/wifimac.txt"}) {
        std::string content = get(rel);
        // 17 characters means that a generated address is stored without a line break, unlike a
        // copied factory line.
        EXPECT_EQ(content.size(), 17u) << rel;
        EXPECT_TRUE(std::regex_match(content, file_format)) << rel << ": " << content;
        EXPECT_EQ(content.substr(0, 8), oui_text()) << rel;
        struct stat st;
        ASSERT_EQ(stat((root_ / rel).c_str(), &st), 0);
        // Exactly 0666 is expected whatever the umask; a plain create under umask 022 would give
        // 0644.
        EXPECT_EQ(st.st_mode & 0777, 0666u) << rel;
        ASSERT_EQ(stat((root_ / rel).parent_path().c_str(), &st), 0);
        // Owner, group and others each need the search bit, or the file's 0666 would be of no use
        // to them.
        EXPECT_EQ(st.st_mode & 0111, 0111u) << "directory of " << rel << " must be searchable";
    }
    EXPECT_EQ(get("data/misc/bluedroid/btmac.txt"), text(bt));
    EXPECT_EQ(get("data/misc/wifi/wifimac.txt"), text(wifi));
    EXPECT_FALSE(fs::exists(root_ / "productinfo/btmac.txt"));
    EXPECT_FALSE(fs::exists(root_ / "productinfo/wifimac.txt"));
}

// Which address wins, and what the system file holds afterwards.
struct Precedence {
    const char *name;
    bool bt;
    const char *factory;  // null: no factory file
    const char *system;   // null: no system file
    const char *shown;    // null: a new random address
    // Null in the same rows as shown: the file must then hold the new random address.
    const char *system_after;
};

TEST_F(MacFiles, Precedence) {
    // The two kinds rank their sources in opposite order: Bluetooth takes the system file first,
    // Wi-Fi the factory file. An all-zero or malformed address counts as none, and the next source
    // is tried. A factory address that wins is copied to the system file as its first line, with
    // the line break if it has one, so "second line" is dropped.
    const Precedence cases[] = {
        {"bt system wins", true, "11:22:33:44:55:66\n", "aa:bb:cc:dd:ee:ff", "aa:bb:cc:dd:ee:ff",
         "aa:bb:cc:dd:ee:ff"},
        {"bt factory copied", true, "11:22:33:44:55:66\n", nullptr, "11:22:33:44:55:66",
         "11:22:33:44:55:66\n"},
        {"bt zero system", true, nullptr, "00:00:00:00:00:00", nullptr, nullptr},
        {"bt zero system, factory", true, "11:22:33:44:55:66", "00:00:00:00:00:00",
         "11:22:33:44:55:66", "11:22:33:44:55:66"},
        {"wifi factory wins", false, "11:22:33:44:55:66\nsecond line\n", "aa:bb:cc:dd:ee:ff",
         "11:22:33:44:55:66", "11:22:33:44:55:66\n"},
        {"wifi system", false, nullptr, "AA:BB:CC:DD:EE:0F", "aa:bb:cc:dd:ee:0f",
         "AA:BB:CC:DD:EE:0F"},
        {"wifi bad factory", false, "garbage", "aa:bb:cc:dd:ee:ff", "aa:bb:cc:dd:ee:ff",
         "aa:bb:cc:dd:ee:ff"},
        {"wifi zero system", false, nullptr, "00:00:00:00:00:00", nullptr, nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one root, so files left by the previous case would otherwise decide this
        // one.
        fs::remove_all(root_ / "data/misc");
        fs::remove(root_ / "productinfo/btmac.txt");
        fs::remove(root_ / "productinfo/wifimac.txt");
        const std::string factory = c.bt ? "productinfo/btmac.txt" : "productinfo/wifimac.txt";
        const std::string system =
            c.bt ? "data/misc/bluedroid/btmac.txt" : "data/misc/wifi/wifimac.txt";
        if (c.factory)
            put(factory, c.factory);
        if (c.system)
            put(system, c.system);

        uint8_t mac[6];
        (c.bt ? generate_bt_mac : generate_wifi_mac)(mac);
        if (c.shown) {
            EXPECT_EQ(text(mac), c.shown);
            // Compared byte for byte: a system file that wins keeps its upper case, although the
            // address is printed in lower case.
            EXPECT_EQ(get(system), c.system_after);
        } else {
            EXPECT_EQ(text(mac).substr(0, 8), oui_text());
            // The stored text must match the returned address, which also shows that a file of
            // zeros was overwritten.
            EXPECT_EQ(get(system), text(mac));
        }
        if (c.factory) {
            EXPECT_EQ(get(factory), c.factory) << "factory file is never written";
        }
    }
}

}  // namespace
