// The modem simulator's scenario format: answers, directives, rule choice, the edits the
// vhandset commands make, and the miscdata image layout.
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "modem/miscdata.h"
#include "modem/scenario.h"
#include "vhs.h"

namespace {

using vhs::modem::Item;
namespace fs = std::filesystem;

// Builds an expected item from kind, text and milliseconds. A LINE uses only the text, a DELAY
// only the milliseconds and a PROMPT neither.
Item line(const std::string &t) {
    return {Item::LINE, t, 0};
}
Item delay(int ms) {
    return {Item::DELAY, "", ms};
}
Item prompt() {
    return {Item::PROMPT, "", 0};
}

// For rows with ok false the items are not compared; the parser must give a reason instead.
struct AnswerCase {
    const char *text;
    bool ok;
    std::vector<Item> items;
};

TEST(ModemScenario, Answers) {
    // A bar separates items, an item in braces is a directive, and a backslash escapes. The row
    // with x41 reaches the parser as \x41\\\{x}: the hex escape gives "A", the next pair one
    // backslash, and the last escape a plain brace, so no directive is seen. "{silent}" and the
    // empty text both give no items, but "{silent}" must stand alone.
    const AnswerCase cases[] = {
        {"OK", true, {line("OK")}},
        {"+EUICC: 0|OK", true, {line("+EUICC: 0"), line("OK")}},
        {"{delay 250}|OK", true, {delay(250), line("OK")}},
        {"{prompt}", true, {prompt()}},
        {"+CME ERROR: 10", true, {line("+CME ERROR: 10")}},
        {"{silent}", true, {}},
        {"", true, {}},
        {"a\\|b|OK", true, {line("a|b"), line("OK")}},
        {"\\x41\\\\\\{x}", true, {line("A\\{x}")}},
        {"BIT0:GSM850 calibrated Pass|OK", true, {line("BIT0:GSM850 calibrated Pass"), line("OK")}},
        {"{delay}", false, {}},
        {"{delay -1}", false, {}},
        {"{delay 5", false, {}},
        {"{beep}", false, {}},
        {"{silent}|OK", false, {}},
        {"a\\q", false, {}},
        {"\\x4", false, {}},
        {"OK\\", false, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        std::vector<Item> items;
        std::string why;
        EXPECT_EQ(vhs::modem::parse_answer(c.text, items, why), c.ok);
        if (c.ok)
            EXPECT_EQ(items, c.items);
        else
            EXPECT_FALSE(why.empty());
    }
}

TEST(ModemScenario, RenderedBytesSplitAtDelays) {
    std::vector<Item> items;
    std::string why;
    ASSERT_TRUE(
        vhs::modem::parse_answer("a|{delay 100}|{delay 50}|OK|+SIND: 4|{prompt}", items, why));
    // Each pair holds a delay and the bytes sent after it. The adjacent delays add up, 100 + 50 =
    // 150, and produce no empty chunk between them. A line gets a CR LF on both sides, while the
    // prompt adds just "> ".
    const std::vector<std::pair<int, std::string>> expected = {
        {0, "\r\na\r\n"}, {150, "\r\nOK\r\n\r\n+SIND: 4\r\n> "}};
    EXPECT_EQ(vhs::modem::render(items), expected);
    EXPECT_TRUE(vhs::modem::render({}).empty());
}

TEST(ModemScenario, DirectivesAndBadLines) {
    const auto s = vhs::modem::parse(
        "# comment\n"
        "\n"
        "reply AT+CGMR V1|OK\n"
        "reply AT+CGMR V2|OK\n"       // replaces the rule above
        "reply @4 AT+CGMR V4|OK\r\n"  // a channel rule is a rule of its own
        "late 1 3000\n"
        "unsol 0 500 +SIND: 4\n"
        "alive off\n"
        "reply @7 AT OK\n"
        "late 5 10\n"
        "reply AT {nope}\n"
        "dance\n"
        "alive soon\n");
    // Pattern and channel together identify a rule: V2 replaces V1, but the rule for channel 4
    // stands beside it.
    ASSERT_EQ(s.rules.size(), 2u);
    EXPECT_EQ(s.rules[0].pattern, "AT+CGMR");
    // -1 marks a rule written without "@", which serves channels that have no rule of their own
    // for the pattern.
    EXPECT_EQ(s.rules[0].channel, -1);
    EXPECT_EQ(s.rules[0].answer, (std::vector<Item>{line("V2"), line("OK")}));
    EXPECT_EQ(s.rules[1].channel, 4);
    // This line ended in CR LF; the CR must be stripped or the last item would not equal "OK".
    EXPECT_EQ(s.rules[1].answer, (std::vector<Item>{line("V4"), line("OK")}));
    EXPECT_EQ(s.late_ms[1], 3000);
    EXPECT_EQ(s.late_ms[0], 0);
    ASSERT_EQ(s.unsolicited.size(), 1u);
    EXPECT_EQ(s.unsolicited[0].channel, 0);
    EXPECT_EQ(s.unsolicited[0].ms, 500);
    EXPECT_EQ(s.unsolicited[0].text, "+SIND: 4");
    // An empty value means off, a number is a time in milliseconds, and a scenario without the
    // directive has 0. The later "alive soon" is rejected and leaves "off" in force.
    EXPECT_FALSE(s.alive_ms.has_value());
    ASSERT_EQ(s.errors.size(), 5u);
    const char *lines[] = {"line 9:", "line 10:", "line 11:", "line 12:", "line 13:"};
    // rfind with position 0 returns 0 only if the message starts with the prefix.
    for (size_t i = 0; i < 5; i++)
        EXPECT_EQ(s.errors[i].rfind(lines[i], 0), 0u) << s.errors[i];

    EXPECT_EQ(vhs::modem::parse("").alive_ms, std::optional<int>(0));
    EXPECT_EQ(vhs::modem::parse("alive 1500\n").alive_ms, std::optional<int>(1500));
}

TEST(ModemScenario, RuleChoice) {
    // Each answer names its rule, so the table shows which one won. An exact pattern beats any "*"
    // pattern, a longer prefix beats a shorter one, and for the same pattern the channel's own
    // rule beats the general one. "AT+SPVLOOP=4,,,,,,2,1" matches prefixes of 0, 11 and 12
    // characters, and the 12 wins.
    const auto s = vhs::modem::parse(
        "reply * star\n"
        "reply @2 * star2\n"
        "reply AT+SPVLOOP=* loop\n"
        "reply AT+SPVLOOP=4* loop4\n"
        "reply AT+CGSN imei\n"
        "reply @4 AT+CGSN imei4\n");
    const struct {
        int channel;
        const char *cmd;
        const char *answer;
    } cases[] = {
        {1, "AT+CGSN", "imei"},
        {4, "AT+CGSN", "imei4"},
        {1, "AT+SPVLOOP=0,0,0,0,0,0", "loop"},
        {1, "AT+SPVLOOP=4,,,,,,2,1", "loop4"},  // longest prefix
        {1, "ATH", "star"},
        {2, "ATH", "star2"},
        {2, "AT+CGSN", "imei"},  // exact beats a channel's "*"
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.cmd);
        const auto *r = vhs::modem::find_rule(s, c.channel, c.cmd);
        // find_rule returns null when nothing matches, so this must stop the test before the
        // pointer is used.
        ASSERT_NE(r, nullptr);
        ASSERT_FALSE(r->answer.empty());
        EXPECT_EQ(r->answer[0].text, c.answer);
    }
    EXPECT_EQ(vhs::modem::find_rule(vhs::modem::parse("reply AT OK\n"), 1, "ATH"), nullptr);
}

TEST(ModemScenario, DefaultScenarioIsClean) {
    const auto s = vhs::modem::parse(vhs::modem::default_scenario_text());
    // The message is evaluated only when the check fails, and then errors has a first element.
    EXPECT_TRUE(s.errors.empty()) << s.errors[0];
    const auto *imei4 = vhs::modem::find_rule(s, 4, "AT+CGSN");
    const auto *imei1 = vhs::modem::find_rule(s, 1, "AT+CGSN");
    ASSERT_TRUE(imei1 && imei4);
    EXPECT_NE(imei1->answer[0].text, imei4->answer[0].text);
}

class ScenarioFileTest : public ::testing::Test {
  protected:
    fs::path dir;
    void SetUp() override {
        // Process id and test name keep the directories of parallel runs and of the tests here
        // apart.
        dir = fs::temp_directory_path() /
              ("modem_sim_test-" + std::to_string(getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir / "sim/modem");
        vhs::write_file_atomic(vhs::modem::scenario_path(dir),
                               "# keep me\nreply AT OK\nreply AT+CGSN 1|OK\nlate 1 100\n");
    }
    void TearDown() override { fs::remove_all(dir); }
    std::string text() const { return vhs::read_file(vhs::modem::scenario_path(dir)); }
};

TEST_F(ScenarioFileTest, EditsKeepTheRestOfTheFile) {
    ASSERT_EQ(vhs::modem::set_reply(dir, -1, "AT+CGSN", "2|OK"), 0);
    ASSERT_EQ(vhs::modem::set_reply(dir, 4, "AT+CGSN", "4|OK"), 0);
    ASSERT_EQ(vhs::modem::set_reply(dir, -1, "AT+SGMR=1,0,3,1", "ERROR"), 0);
    // An empty line removes the setting: "late 1 100" is gone from the text below.
    ASSERT_EQ(vhs::modem::set_setting(dir, "late 1", ""), 0);
    ASSERT_EQ(vhs::modem::set_setting(dir, "alive", "alive off"), 0);
    EXPECT_EQ(text(),
              "# keep me\nreply AT OK\nreply AT+CGSN 2|OK\nreply @4 AT+CGSN 4|OK\n"
              "reply AT+SGMR=1,0,3,1 ERROR\nalive off\n");
    // Removes only the rule for channel 4; the general rule for the same command stays.
    ASSERT_EQ(vhs::modem::unset_reply(dir, 4, "AT+CGSN"), 0);
    EXPECT_EQ(text(),
              "# keep me\nreply AT OK\nreply AT+CGSN 2|OK\nreply AT+SGMR=1,0,3,1 ERROR\nalive "
              "off\n");
}

TEST_F(ScenarioFileTest, BadEditsLeaveTheFileAlone) {
    const std::string before = text();
    std::string error;
    EXPECT_EQ(vhs::modem::set_reply(dir, -1, "AT", "{delay x}", &error), -1);
    EXPECT_NE(error.find("bad answer"), std::string::npos) << error;
    // In the file a space ends the command, so "reply AT X OK" would be read back as a rule for
    // "AT" with the answer "X OK".
    EXPECT_EQ(vhs::modem::set_reply(dir, -1, "AT X", "OK", &error), -1);
    EXPECT_EQ(vhs::modem::set_setting(dir, "alive", "alive soon", &error), -1);
    EXPECT_EQ(text(), before);
}

TEST(Miscdata, HeaderLayout) {
    vhs::modem::Miscdata m;
    m.magic = "50MV";
    m.sn1 = "ABC123";
    m.sn2 = std::string(30, 'Z');  // cut to its 24-byte field
    // Names sit in 10-byte slots from offset 56, so the third is at 56 + 2 * 10 = 76 and the
    // unused fourth at 86.
    m.stations = {"S1", "S2", "S3"};
    m.not_tested = 0x0004;
    m.failed = 0x0102;
    const std::string img = vhs::modem::miscdata_image(m);
    ASSERT_EQ(img.size(), vhs::modem::MISCDATA_SIZE);
    EXPECT_EQ(img.substr(0, 4), "50MV");
    EXPECT_EQ(img.substr(4, 24), std::string("ABC123") + std::string(18, '\0'));
    EXPECT_EQ(img.substr(28, 24), std::string(24, 'Z'));
    // The second serial ends at 28 + 24 = 52; zeros here show that its six surplus characters did
    // not spill over.
    EXPECT_EQ(img.substr(52, 4), std::string(4, '\0'));
    EXPECT_EQ(img.substr(56, 10), std::string("S1") + std::string(8, '\0'));
    EXPECT_EQ(img.substr(76, 10), std::string("S3") + std::string(8, '\0'));
    EXPECT_EQ(img[86], '\0');  // the list ends at the first empty name
    // Both masks are stored low byte first: 0x0004 as 04 00, then 0x0102 as 02 01. The explicit
    // length 4 is needed because the literal contains a zero byte, where the string would
    // otherwise end.
    EXPECT_EQ(img.substr(252, 4), std::string("\x04\x00\x02\x01", 4));
}

}  // namespace
