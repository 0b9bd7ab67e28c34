// How the simulated modem behaves: the scenario file sim/modem/scenario of a handset
// (format in docs/modem.md), parsed into rules, channel settings and the control
// service's behaviour.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vhs::modem {

inline constexpr int CHANNELS = 5;  // stty_w0 .. stty_w4 (or stty_lte0 .. stty_lte4)

// One piece of an answer, sent in order.
struct Item {
    enum Kind { LINE, DELAY, PROMPT } kind = LINE;
    std::string text;  // LINE: the line without line ends
    int ms = 0;        // DELAY
    bool operator==(const Item &) const = default;
};

struct Rule {
    int channel = -1;          // -1: every channel
    std::string pattern;       // exact command, "PREFIX*" or "*"
    std::vector<Item> answer;  // empty: the command goes unanswered
    int line = 0;              // line in the file, for messages
};

struct Unsolicited {
    int channel = 0;
    int ms = 0;  // after each boot of the program
    std::string text;
};

struct Scenario {
    std::vector<Rule> rules;     // later rules of the same key replace earlier ones
    int late_ms[CHANNELS] = {};  // channel appears this long after the simulator starts
    std::vector<Unsolicited> unsolicited;
    std::optional<int> alive_ms = 0;  // "Modem Alive" this long after a connection; none: never
    std::vector<std::string> errors;  // "line N: why" for every line that was ignored
};

// Parses scenario text; bad lines are listed in errors and skipped.
Scenario parse(std::string_view text);

// Parses an answer ("TEXT|{delay 10}|OK"); false and a reason for a malformed one.
bool parse_answer(std::string_view text, std::vector<Item> &items, std::string &why);

// The rule for cmd on channel: channel rules before general ones, exact before the longest
// matching prefix before "*". Null when no rule matches (the modem then answers OK).
const Rule *find_rule(const Scenario &s, int channel, std::string_view cmd);

// Bytes the modem writes for an answer, split where a delay stands: pairs of (delay
// before, bytes). A line is sent as "\r\nTEXT\r\n", the prompt as "> ".
std::vector<std::pair<int, std::string>> render(const std::vector<Item> &answer);

// The default scenario written by vhandset init: the answers of a healthy two-SIM modem.
std::string default_scenario_text();

// Editing the file of a handset (the vhandset commands and the tests use these). The key of
// a rule is its channel selector and pattern; set replaces the rule with the same key.
int set_reply(const std::filesystem::path &dir, int channel, const std::string &pattern,
              const std::string &answer, std::string *error = nullptr);
int unset_reply(const std::filesystem::path &dir, int channel, const std::string &pattern,
                std::string *error = nullptr);
// Replaces (or adds) the setting line starting with key ("alive", "late 1"), or removes it
// when line is empty.
int set_setting(const std::filesystem::path &dir, const std::string &key, const std::string &line,
                std::string *error = nullptr);

// Live requests to the running simulator (sim/modem/requests): "line N TEXT" sends an
// unsolicited line now, "control send TEXT" / "control close" act on the control socket's
// client. Waits until the simulator took the request.
int request(const std::filesystem::path &dir, const std::string &what,
            std::string *error = nullptr);

std::filesystem::path scenario_path(const std::filesystem::path &dir);
std::filesystem::path commands_log_path(const std::filesystem::path &dir);

}  // namespace vhs::modem
