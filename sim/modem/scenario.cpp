/*
 * Turns the scenario text into rules, channel delays, unsolicited lines and the alive setting,
 * then serves the answers. parse works line by line: a bad line is recorded in errors with its
 * number and skipped, and the others still count. For a received command, find_rule picks the best
 * rule and render turns that rule's items into timed chunks of bytes for the caller to queue.
 * Nothing is shared between calls; the results live in the Scenario that the caller holds.
 */
#include "scenario.h"

#include <unistd.h>

#include <chrono>
#include <sstream>
#include <thread>

#include "vhs.h"

namespace vhs::modem {
namespace {

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    // The carriage return is dropped only at the end, so a file with CR LF line ends parses the
    // same.
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
        s.remove_suffix(1);
    return s;
}

// Next whitespace-delimited word of s; s keeps the rest.
std::string_view word(std::string_view &s) {
    // The view returned points into the caller's text, which must outlive it. What is left in s
    // starts at the separator, and an empty result means no word was left.
    s = trim(s);
    size_t n = 0;
    while (n < s.size() && s[n] != ' ' && s[n] != '\t')
        n++;
    std::string_view w = s.substr(0, n);
    s.remove_prefix(n);
    return w;
}

bool channel_number(std::string_view w, int &ch) {
    return parse_int(w, ch) && ch >= 0 && ch < CHANNELS;
}

bool milliseconds(std::string_view w, int &ms) {
    return parse_int(w, ms) && ms >= 0;
}

int hex_digit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Undoes the escapes of a line item.
bool unescape(std::string_view in, std::string &out, std::string &why) {
    out.clear();
    for (size_t i = 0; i < in.size(); i++) {
        if (in[i] != '\\') {
            out += in[i];
            continue;
        }
        if (++i == in.size()) {
            why = "backslash at the end of an answer";
            return false;
        }
        switch (in[i]) {
            case '\\':
                out += '\\';
                break;
            case '|':
                out += '|';
                break;
            case '{':
                out += '{';
                break;
            case 'r':
                out += '\r';
                break;
            case 'n':
                out += '\n';
                break;
            case 't':
                out += '\t';
                break;
            case 'x': {
                // Both bounds are checked before reading, so a cut-off \x4 is refused. For \x41
                // the byte is 4 * 16 + 1 = 65, the letter A.
                int hi = i + 1 < in.size() ? hex_digit(in[i + 1]) : -1;
                int lo = i + 2 < in.size() ? hex_digit(in[i + 2]) : -1;
                if (hi < 0 || lo < 0) {
                    why = "\\x needs two hexadecimal digits";
                    return false;
                }
                out += (char)(hi * 16 + lo);
                i += 2;
                break;
            }
            default:
                why = std::string("unknown escape \\") + in[i];
                return false;
        }
    }
    return true;
}

// Identity of a rule, used to find duplicates. A pattern holds no blanks, so "@1 AT" for channel 1
// cannot collide with a pattern that applies to every channel.
std::string key_of(int channel, const std::string &pattern) {
    return (channel >= 0 ? "@" + std::to_string(channel) + " " : std::string()) + pattern;
}

}  // namespace

bool parse_answer(std::string_view text, std::vector<Item> &items, std::string &why) {
    items.clear();
    // Split at bars that are not escaped.
    std::vector<std::string_view> parts;
    // The loop runs one step past the last character so that the final part is pushed too. Parts
    // are not trimmed: in "OK| {delay 50}" the second part starts with a blank and is therefore
    // sent as text.
    size_t start = 0;
    for (size_t i = 0; i <= text.size(); i++) {
        // An escaped character never splits; a lone backslash at the end is left for unescape
        // to refuse.
        if (i + 1 < text.size() && text[i] == '\\') {
            i++;
            continue;
        }
        if (i == text.size() || text[i] == '|') {
            parts.push_back(text.substr(start, i - start));
            start = i + 1;
        }
    }
    for (std::string_view part : parts) {
        if (!part.empty() && part.front() == '{') {
            // Refuses a lone "{" as well, so the part has at least two characters and the size - 2
            // below cannot wrap around.
            if (part.back() != '}') {
                why = "'{' without '}' in " + std::string(part);
                return false;
            }
            std::string_view inner = part.substr(1, part.size() - 2);
            std::string_view name = word(inner);
            std::string_view arg = trim(inner);
            int ms = 0;
            if (name == "delay" && milliseconds(arg, ms)) {
                items.push_back({Item::DELAY, "", ms});
            } else if (name == "prompt" && arg.empty()) {
                items.push_back({Item::PROMPT, "", 0});
            } else if (name == "silent" && arg.empty()) {
                // Adds no item: silence is an empty list, for which render returns no chunks.
                if (parts.size() != 1) {
                    why = "{silent} stands alone";
                    return false;
                }
            } else {
                why = "unknown item " + std::string(part);
                return false;
            }
            continue;
        }
        // An empty part between bars is still a line, sent as two CR LF pairs. A part beginning
        // with \{ also lands here, which is how a text can start with a brace.
        Item line{Item::LINE, "", 0};
        if (!unescape(part, line.text, why))
            return false;
        items.push_back(std::move(line));
    }
    if (text.empty())
        items.clear();  // an empty answer is silence as well
    return true;
}

Scenario parse(std::string_view text) {
    Scenario s;
    std::istringstream in{std::string(text)};
    std::string raw;
    int lineno = 0;
    while (std::getline(in, raw)) {
        lineno++;
        // rest points into raw, so texts that are kept must be copied before the next line is
        // read.
        std::string_view rest = trim(raw);
        if (rest.empty() || rest.front() == '#')
            continue;
        auto bad = [&](const std::string &why) {
            s.errors.push_back("line " + std::to_string(lineno) + ": " + why);
        };
        const std::string_view directive = word(rest);
        if (directive == "reply") {
            Rule r;
            r.line = lineno;
            std::string_view w = word(rest);
            if (!w.empty() && w.front() == '@') {
                if (!channel_number(w.substr(1), r.channel)) {
                    bad("bad channel " + std::string(w) + " (0 to 4)");
                    continue;
                }
                w = word(rest);
            }
            if (w.empty()) {
                bad("reply needs a command");
                continue;
            }
            r.pattern = std::string(w);
            // One separator after the command; the answer is the rest, as written.
            if (!rest.empty())
                rest.remove_prefix(1);
            std::string why;
            // Blanks at either end of the answer are trimmed; one that matters has to be written
            // as \x20. A command with nothing after it gets an empty answer, hence silence.
            if (!parse_answer(trim(rest), r.answer, why)) {
                bad(why);
                continue;
            }
            const std::string key = key_of(r.channel, r.pattern);
            // A later rule for the same channel and pattern replaces the earlier one, so find_rule
            // never has to choose between two equal rules.
            std::erase_if(s.rules,
                          [&](const Rule &o) { return key_of(o.channel, o.pattern) == key; });
            s.rules.push_back(std::move(r));
        } else if (directive == "late") {
            int ch = 0, ms = 0;
            // The conditions run left to right, each taking the next word, so their order is the
            // order of the arguments. The range check also keeps ch a valid index into late_ms.
            if (!channel_number(word(rest), ch) || !milliseconds(word(rest), ms) ||
                !trim(rest).empty()) {
                bad("late needs a channel (0 to 4) and milliseconds");
                continue;
            }
            s.late_ms[ch] = ms;
        } else if (directive == "unsol") {
            Unsolicited u;
            if (!channel_number(word(rest), u.channel) || !milliseconds(word(rest), u.ms)) {
                bad("unsol needs a channel (0 to 4), milliseconds and a line");
                continue;
            }
            std::string why;
            if (!unescape(trim(rest), u.text, why)) {
                bad(why);
                continue;
            }
            s.unsolicited.push_back(std::move(u));
        } else if (directive == "alive") {
            std::string_view w = word(rest);
            int ms = 0;
            if (w == "off" && trim(rest).empty()) {
                // No value means that the control service never sends its message, unlike 0, which
                // sends it at once.
                s.alive_ms.reset();
            } else if (milliseconds(w, ms) && trim(rest).empty()) {
                s.alive_ms = ms;
            } else {
                bad("alive needs milliseconds or off");
            }
        } else {
            bad("unknown directive " + std::string(directive));
        }
    }
    return s;
}

// An exact match beats a prefix, a longer prefix beats a shorter one, and "*" comes last. Returns
// null when nothing matches, which the modem service answers with OK. The pointer refers into
// s.rules and is valid only while they stay unchanged. Patterns must not be empty, because back()
// is called on them; parse ensures that.
const Rule *find_rule(const Scenario &s, int channel, std::string_view cmd) {
    const Rule *best = nullptr;
    int best_score = -1;
    for (const Rule &r : s.rules) {
        if (r.channel >= 0 && r.channel != channel)
            continue;
        int score;
        if (r.pattern == cmd) {
            score = 3000000;
        } else if (r.pattern == "*") {
            score = 0;
        } else if (r.pattern.back() == '*' &&
                   cmd.starts_with(std::string_view(r.pattern).substr(0, r.pattern.size() - 1))) {
            score = 1000 + (int)r.pattern.size();
        } else {
            continue;
        }
        // Doubling leaves the lowest bit for the channel, so it only breaks ties: "AT+*" scores
        // 2008, or 2009 with a channel, and the longer "AT+C*" still wins with 2010.
        score = score * 2 + (r.channel >= 0 ? 1 : 0);
        if (score > best_score) {
            best_score = score;
            best = &r;
        }
    }
    return best;
}

// Each delay counts from the chunk before it, and the caller adds them up. Line A, delays 50 and
// 20, then line OK give {0, A} and {70, OK}, each text framed by CR LF.
std::vector<std::pair<int, std::string>> render(const std::vector<Item> &answer) {
    std::vector<std::pair<int, std::string>> out;
    int pending = 0;  // delay before the bytes being gathered
    std::string bytes;
    for (const Item &it : answer) {
        switch (it.kind) {
            case Item::DELAY:
                // A delay closes the chunk gathered so far. With nothing gathered, as at the start
                // or after another delay, the times add up instead.
                if (!bytes.empty()) {
                    out.emplace_back(pending, std::move(bytes));
                    bytes.clear();
                    pending = 0;
                }
                pending += it.ms;
                break;
            case Item::PROMPT:
                bytes += "> ";
                break;
            case Item::LINE:
                bytes += "\r\n" + it.text + "\r\n";
                break;
        }
    }
    // A delay at the very end has no bytes to carry and is dropped.
    if (!bytes.empty())
        out.emplace_back(pending, std::move(bytes));
    return out;
}

// Init writes the scenario here, and the modem and control services read it through the same
// function, so the location must change only in this place.
std::filesystem::path scenario_path(const std::filesystem::path &dir) {
    return dir / "sim/modem/scenario";
}
std::filesystem::path commands_log_path(const std::filesystem::path &dir) {
    return dir / "sim/modem/commands.log";
}

}  // namespace vhs::modem
