// The scenario file of a handset: its default text and the edits the tools make to it.
#include <unistd.h>

#include <chrono>
#include <sstream>
#include <thread>

#include "scenario.h"
#include "vhs.h"

namespace vhs::modem {
namespace {

// Splits at newlines with getline, so a final newline gives no extra empty line: "a\nb\n" and
// "a\nb" both give two lines. joined ends each line with a newline, so after an edit the file ends
// with one even if it did not before.
std::vector<std::string> lines_of(const std::string &text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string l;
    while (std::getline(in, l))
        lines.push_back(l);
    return lines;
}

std::string joined(const std::vector<std::string> &lines) {
    std::string out;
    for (const auto &l : lines)
        out += l + "\n";
    return out;
}

// Compares what the line parses to, not its text, so spacing does not matter. A line that yields
// no rule never matches. The pattern must be equal as text: "AT+X*" matches a rule written with
// that same prefix, not the rules for commands it would cover.
bool same_rule(const std::string &line, int channel, const std::string &pattern) {
    Scenario one = parse(line);
    return one.rules.size() == 1 && one.rules[0].channel == channel &&
           one.rules[0].pattern == pattern;
}

// Reads the scenario, lets edit change its lines, and writes it back atomically.
template <typename Edit>
int edit_file(const std::filesystem::path &dir, Edit edit, std::string *error) {
    bool ok = false;
    std::string text = read_file(scenario_path(dir), &ok);
    // A scenario that cannot be read counts as the default one, so the first edit of a handset
    // without the file writes out the default rules along with the change.
    if (!ok)
        text = default_scenario_text();
    std::vector<std::string> lines = lines_of(text);
    edit(lines);
    return write_file_atomic(scenario_path(dir), joined(lines), error);
}

}  // namespace

// By the lookup order of find_rule, "reply *" serves only commands that nothing more specific
// matches, although it stands first. In the same way channel 4 has its own AT+CGSN answer and the
// other channels share the general one.
std::string default_scenario_text() {
    return R"(# How the simulated modem answers (format: docs/modem.md).
# reply [@CHANNEL] COMMAND ANSWER   answer items separated by "|"
alive 0
reply * OK
reply AT OK
reply AT+SMMSWAP=0 OK
reply AT+CGMR VLM_W1726_MODEM_V1.3.2_20261130|OK
reply AT+SGMR=1,0,3,0 BIT0:GSM850 calibrated Pass|BIT1:EGSM900 calibrated Pass|BIT2:DCS1800 calibrated Pass|BIT3:PCS1900 calibrated Pass|OK
reply AT+SGMR=1,0,3,1 BIT0:BAND1 cali Pass|BIT1:BAND2 cali Pass|BIT2:BAND5 cali Pass|BIT3:BAND8 cali Pass|OK
reply AT+SGMR=1,0,3,3 BIT0:BAND3 cali Pass|BIT1:BAND7 cali Pass|BIT2:BAND20 cali Pass|OK
reply AT+CGSN 864290030012340|OK
reply @4 AT+CGSN 864290030012357|OK
reply AT+SFUN=2 OK
reply AT+SFUN=4 OK
reply AT+EUICC? +EUICC: 0|OK
reply ATD112@1,#; OK
reply AT+SSAM=1 OK
reply ATH OK
reply AT+SPVLOOP=* OK
)";
}

int set_reply(const std::filesystem::path &dir, int channel, const std::string &pattern,
              const std::string &answer, std::string *error) {
    std::vector<Item> items;
    std::string why;
    // The file separates command and answer by white space, so a pattern with a space would be
    // read back as a shorter command with a longer answer.
    if (pattern.empty() || pattern.find_first_of(" \t") != std::string::npos) {
        if (error)
            *error = "a command is one word without spaces: '" + pattern + "'";
        return -1;
    }
    // The parsed items are dropped; this call only makes sure that the answer is well formed
    // before the file is touched. The text is stored as given.
    if (!parse_answer(answer, items, why)) {
        if (error)
            *error = "bad answer: " + why;
        return -1;
    }
    std::string line = "reply ";
    // A negative channel writes no selector: -1 gives "reply AT OK", 4 gives "reply @4 AT OK".
    if (channel >= 0)
        line += "@" + std::to_string(channel) + " ";
    line += pattern + " " + answer;
    return edit_file(
        dir,
        [&](std::vector<std::string> &lines) {
            bool placed = false;
            // The first line with the key is overwritten where it stands and later ones are
            // erased: A, K, B, K becomes A, new, B. erase returns the following element, so that
            // branch must not advance the iterator as well.
            for (auto it = lines.begin(); it != lines.end();) {
                if (!same_rule(*it, channel, pattern)) {
                    ++it;
                } else if (!placed) {
                    *it++ = line;
                    placed = true;
                } else {
                    it = lines.erase(it);
                }
            }
            if (!placed)
                lines.push_back(line);
        },
        error);
}

// Drops every line with this key. A key that is not there is no error: the file is written back
// all the same, and the result tells only whether writing worked.
int unset_reply(const std::filesystem::path &dir, int channel, const std::string &pattern,
                std::string *error) {
    return edit_file(
        dir,
        [&](std::vector<std::string> &lines) {
            std::erase_if(lines,
                          [&](const std::string &l) { return same_rule(l, channel, pattern); });
        },
        error);
}

int set_setting(const std::filesystem::path &dir, const std::string &key, const std::string &line,
                std::string *error) {
    if (!line.empty()) {
        Scenario check = parse(line);
        if (!check.errors.empty()) {
            if (error)
                *error = check.errors[0].substr(check.errors[0].find(':') + 2);
            return -1;
        }
    }
    // Joins words with single spaces until the text is at least as long as the key, then compares.
    // For the key "late 1", the line "late 1 500" stops at "late 1" and matches, while "late 10
    // 500" stops at "late 10" and does not.
    auto has_key = [&](const std::string &l) {
        std::string words;
        std::istringstream in(l);
        std::string w;
        while (in >> w && words.size() < key.size())
            words += (words.empty() ? "" : " ") + w;
        return words == key;
    };
    return edit_file(
        dir,
        [&](std::vector<std::string> &lines) {
            // Unlike set_reply, this removes all old lines of the key and puts the new one at the
            // end of the file.
            std::erase_if(lines, has_key);
            if (!line.empty())
                lines.push_back(line);
        },
        error);
}

// Hands the request over as a file and takes its disappearance as the sign that the simulator
// accepted it. The caller blocks for up to about five seconds.
int request(const std::filesystem::path &dir, const std::string &what, std::string *error) {
    if (!running(dir)) {
        if (error)
            *error = "the handset is not running (vhandset start " + dir.string() + ")";
        return -1;
    }
    static int serial = 0;
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    std::ostringstream name;
    // The process id separates tools running at the same moment, and the serial separates calls of
    // one process that fall in the same microsecond.
    name << std::chrono::duration_cast<std::chrono::microseconds>(now).count() << "-" << getpid()
         << "-" << serial++ << ".req";
    const std::filesystem::path req = dir / "sim/modem/requests" / name.str();
    if (write_file_atomic(req, what + "\n", error) != 0)
        return -1;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::filesystem::exists(req)) {
        if (std::chrono::steady_clock::now() > deadline) {
            std::error_code ec;
            // Withdraws the request, so that it is not carried out after the caller was told it
            // failed. The error code overload keeps this from throwing if the file vanishes just
            // now.
            std::filesystem::remove(req, ec);
            if (error)
                *error = "the modem simulator did not take the request";
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return 0;
}

}  // namespace vhs::modem
