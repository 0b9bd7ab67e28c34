// vhandset modem / vhandset audio: change the modem scenario and read what the modem and
// the audio service received (docs/modem.md).
#include <cstdio>
#include <string>
#include <vector>

#include "modem/scenario.h"
#include "vhs.h"

namespace {

namespace fs = std::filesystem;
using Args = std::vector<std::string>;

// The first line has no indent because usage puts "usage: vhandset " before it; the seven spaces
// on the others match the width of "usage: ".
constexpr const char *MODEM_USAGE =
    "modem DIR set [@N] COMMAND ANSWER   answer COMMAND (on channel N only) with ANSWER\n"
    "       modem DIR unset [@N] COMMAND         remove that rule\n"
    "       modem DIR alive MS|off               control service: \"Modem Alive\" MS ms after a "
    "connection, or never\n"
    "       modem DIR late N MS                  channel N appears MS ms after start (0: at once)\n"
    "       modem DIR send N LINE                running handset: unsolicited LINE on channel N\n"
    "       modem DIR control send TEXT|close    running handset: act on the control client\n"
    "       modem DIR log                        the commands the modem received\n"
    "       modem DIR scenario                   the scenario file";

// Returns 1 for a command that failed, where usage returns 2 for one that was typed wrongly, so
// callers can return either result directly.
int fail(const std::string &what) {
    fprintf(stderr, "vhandset modem: %s\n", what.c_str());
    return 1;
}

int usage() {
    fprintf(stderr, "usage: vhandset %s\n", MODEM_USAGE);
    return 2;
}

// Puts back together what the shell split, with one space between arguments: "NO", "CARRIER" gives
// "NO CARRIER". Several spaces survive only inside a quoted argument. Starting at the end of the
// list gives an empty string.
std::string rest(const Args &a, size_t from) {
    std::string s;
    for (size_t i = from; i < a.size(); i++)
        s += (i > from ? " " : "") + a[i];
    return s;
}

// Accepts 0 to 4. The range is tested only after parsing succeeded, and ch may have changed even
// when the result is false, so callers must not use it then.
bool channel_arg(const std::string &s, int &ch) {
    return vhs::parse_int(s, ch) && ch >= 0 && ch < vhs::modem::CHANNELS;
}

// The status depends on whether the file could be read, not on its content: an empty file prints
// nothing and returns 0.
int print(const fs::path &p) {
    bool ok = false;
    std::string text = vhs::read_file(p, &ok);
    fputs(text.c_str(), stdout);
    return ok ? 0 : fail("nothing at " + p.string());
}

// Each branch checks both the word and the number of arguments, so a known word with a wrong count
// falls through to the usage text at the end.
int modem(const Args &a) {
    if (a.size() < 2)
        return usage();
    const fs::path dir = a[0];
    const std::string &what = a[1];
    if (!fs::is_directory(dir / "sim"))
        return fail(dir.string() + " is not a handset directory");
    std::string error;
    if (what == "log" && a.size() == 2)
        return print(vhs::modem::commands_log_path(dir));
    if (what == "scenario" && a.size() == 2)
        return print(vhs::modem::scenario_path(dir));
    if (what == "set" || what == "unset") {
        size_t i = 2;
        int ch = -1;
        // The index moves past the argument only if it is a selector: "@4 AT" gives channel 4 and
        // leaves the index at AT, while "AT" keeps channel -1 and index 2. A lone "@" is taken as
        // a command, and "@9" is an error rather than a command.
        if (i < a.size() && a[i].size() > 1 && a[i][0] == '@' && !channel_arg(a[i++].substr(1), ch))
            return fail("a channel is @0 to @4");
        if (i >= a.size())
            return usage();
        const std::string cmd = a[i++];
        // For unset, leftover words are refused through the comma expression, which fills in the
        // error and yields -1, so both commands share the result check below.
        int r = what == "set" ? vhs::modem::set_reply(dir, ch, cmd, rest(a, i), &error)
                              : (i == a.size() ? vhs::modem::unset_reply(dir, ch, cmd, &error)
                                               : (error = "unset takes no answer", -1));
        return r == 0 ? 0 : fail(error);
    }
    // The value is not checked here; set_setting parses the finished line and supplies the reason
    // if it is bad.
    if (what == "alive" && a.size() == 3)
        return vhs::modem::set_setting(dir, "alive", "alive " + a[2], &error) == 0 ? 0
                                                                                   : fail(error);
    if (what == "late" && a.size() == 4) {
        int ch;
        if (!channel_arg(a[2], ch))
            return fail("a channel is 0 to 4");
        const std::string key = "late " + a[2];
        // A channel without a late line has a delay of 0, so "0" removes the line instead of
        // storing it. With 1 and 250, the key is "late 1" and the line "late 1 250".
        return vhs::modem::set_setting(dir, key, a[3] == "0" ? "" : key + " " + a[3], &error) == 0
                   ? 0
                   : fail(error);
    }
    if (what == "send" && a.size() >= 4) {
        int ch;
        if (!channel_arg(a[2], ch))
            return fail("a channel is 0 to 4");
        return vhs::modem::request(dir, "line " + a[2] + " " + rest(a, 3), &error) == 0
                   ? 0
                   : fail(error);
    }
    // The counts keep "close" from taking extra words and "send" from going out without text. The
    // joined request keeps the action word, as in "control send HELLO".
    if (what == "control" && a.size() >= 3 &&
        ((a[2] == "close" && a.size() == 3) || (a[2] == "send" && a.size() >= 4)))
        return vhs::modem::request(dir, "control " + rest(a, 2), &error) == 0 ? 0 : fail(error);
    return usage();
}

int audio(const Args &a) {
    if (a.size() != 2) {
        fprintf(stderr,
                "usage: vhandset audio DIR log   the commands the audio service received\n"
                "       vhandset audio DIR off|on    take the audio service away / back\n");
        return 2;
    }
    const fs::path dir = a[0];
    if (!fs::is_directory(dir / "sim"))
        return fail(dir.string() + " is not a handset directory");
    if (a[1] == "log")
        return print(dir / "sim/audio/commands.log");
    std::error_code ec;
    // The empty file is only a marker. run_audio looks for it on every turn of its loop and closes
    // its end of the pipe while it exists.
    if (a[1] == "off")
        return vhs::write_file_atomic(dir / "sim/audio/off", "") == 0 ? 0 : 1;
    if (a[1] == "on") {
        // Removing a marker that is not there sets no error, so "on" may be repeated.
        fs::remove(dir / "sim/audio/off", ec);
        return ec ? fail(ec.message()) : 0;
    }
    // An empty list fails the count check above, which prints the usage and returns 2.
    return audio({});
}

const bool registered =
    vhs::register_command({"modem",
                           "modem DIR set|unset|alive|late|send|control|log|scenario ...  the "
                           "simulated modem (vhandset modem for more)",
                           &modem}) &&
    vhs::register_command(
        {"audio", "audio DIR log|off|on   audio service: received commands, take away, bring back",
         &audio});

}  // namespace
