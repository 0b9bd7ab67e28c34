// The handset's log buffer as logcat reads it: one threadtime record per line, the tag
// "FACTORY", a message of several lines split into records, the closing line feed of a
// format making no empty record.
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/log.h"
#include "platform/platform.h"
#include "support/temp_dir.h"

namespace {

std::vector<std::string> records(const std::filesystem::path &file) {
    std::ifstream in(file);
    std::vector<std::string> out;
    for (std::string line; std::getline(in, line);)
        out.push_back(line);
    return out;
}

// The message part of a record: what follows "FACTORY : ".
std::string message_of(const std::string &record) {
    const std::string mark = " FACTORY : ";
    const size_t at = record.find(mark);
    return at == std::string::npos ? "<no tag in: " + record + ">"
                                   : record.substr(at + mark.size());
}

TEST(LogBuffer, MessagesBecomeThreadtimeRecords) {
    const auto dir = unitsupport::make_temp_dir("log-buffer-");
    ASSERT_FALSE(dir.empty());
    const auto old = std::filesystem::current_path();
    std::filesystem::create_directories(dir / "dev");
    std::filesystem::current_path(dir);
    plat_init();

    const std::string long_line(5000, 'x');
    const struct {
        const char *message;
        std::vector<std::string> expected;
    } cases[] = {
        {"main: ==== factory test start ====\n", {"main: ==== factory test start ===="}},
        {"phone_reboot: ==== phone_reboot enter ====\n\n",
         {"phone_reboot: ==== phone_reboot enter ===="}},
        {"no line feed", {"no line feed"}},
        {"first\nsecond\n", {"first", "second"}},
        {"a\n\nb\n", {"a", "", "b"}},
        {"", {""}},
    };
    std::vector<std::string> want;
    for (const auto &c : cases) {
        LOGD("%s", c.message);
        want.insert(want.end(), c.expected.begin(), c.expected.end());
    }
    // (__android_log_print cuts its text at 1 KiB; a whole message reaches the buffer this way.)
    __android_log_write(ANDROID_LOG_ERROR, FT_LOG_TAG, (long_line + "\n").c_str());

    const auto got = records(dir / "dev/log/main");
    ASSERT_GE(got.size(), want.size() + 2) << "a 5000-byte line takes two records";
    for (size_t i = 0; i < want.size(); i++) {
        EXPECT_EQ(message_of(got[i]), want[i]) << "record " << i;
        EXPECT_NE(got[i].find(" D FACTORY : "), std::string::npos) << got[i];
    }
    // The long line is kept whole across its records, at error priority.
    std::string joined;
    for (size_t i = want.size(); i < got.size(); i++) {
        EXPECT_NE(got[i].find(" E FACTORY : "), std::string::npos);
        joined += message_of(got[i]);
    }
    EXPECT_EQ(joined, long_line);
    // threadtime: "MM-DD HH:MM:SS.mmm  PID  TID P TAG : message"
    const std::string pid = std::to_string(getpid());
    EXPECT_EQ(got[0][2], '-');
    EXPECT_EQ(got[0][14], '.');
    EXPECT_NE(got[0].find(" " + pid + " "), std::string::npos) << got[0];

    unitsupport::leave_and_remove(old, dir);
}

}  // namespace
