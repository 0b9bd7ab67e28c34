// Reading the SIM state out of "AT+EUICC?" answers, malformed answers included.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "tests/sim_test.h"

namespace {

struct StateCase {
    const char *answer;
    int state;
};

TEST(SimParse, StateOfEuiccAnswer) {
    const StateCase cases[] = {
        {"+EUICC: 0", 0},
        {"+EUICC: 1", 1},
        {"+EUICC:0,1,2", 0},
        {"+EUICC: 2,0", 2},
        {"+EUICC: \"0\"", 0},  // quotes are removed
        {"+EUICC: \"1\",\"x\"", 1},
        {"  +EUICC:   0  ", 0},  // white space before the field
        {"+EUICC: -1", -1},
        {"+EUICC: +3", 3},
        {"junk:7 +EUICC: 0", 0},    // the colon after EUICC counts, not an earlier one
        {"+EUICC: 0+EUICC: 1", 0},  // the first EUICC wins
        {"", -1},
        {"ERROR", -1},
        {"+CPIN: READY", -1},  // no EUICC at all
        {"+EUICC", -1},        // no colon
        {"+EUICC:", -1},       // no field
        {"+EUICC: ,0", -1},    // empty first field
        {"+EUICC: abc", -1},   // no digits
        {"+EUICC: \"\"", -1},
        {"+EUICC: \"0", -1},          // unterminated quote
        {"+EUICC: 99999999999", -1},  // does not fit an int
    };
    for (const auto &c : cases)
        EXPECT_EQ(sim_parse_state(c.answer), c.state) << "answer: '" << c.answer << "'";
}

TEST(SimParse, FieldsSplitAtCommasOutsideQuotes) {
    std::string_view cur = R"(+X: "a" , b,"c,d",e)";
    ASSERT_EQ(at_skip_to_colon(&cur), 0);
    std::vector<std::string> fields;
    std::string_view field;
    while (at_next_field(&cur, &field) == 0)
        fields.emplace_back(field);
    EXPECT_EQ(fields, (std::vector<std::string>{"a", "b", "c,d", "e"}));
}

TEST(SimParse, FailedReadLeavesCursorWhereItWas) {
    std::string_view cur = "x, 5";
    int value = 42;
    EXPECT_EQ(at_next_int(&cur, &value), -1);
    EXPECT_EQ(value, 42);
    EXPECT_EQ(cur, "x, 5");

    std::string_view none = "no colon here";
    EXPECT_EQ(at_skip_to_colon(&none), -1);
    EXPECT_EQ(none, "no colon here");
}

}  // namespace
