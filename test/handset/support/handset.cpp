/*
 * Drives one virtual handset for a test through the vhs library. The constructor makes a private
 * directory and initialises it, start() brings the handset up there, and the screen, input and
 * file methods then work on that same directory. Screen waits go through wait_screen() and file
 * waits through wait_file(); both poll with wait_until() and turn a timeout into a test failure.
 * Input methods first wait for the program to open the device. The destructor stops the handset,
 * then prints diagnostics or removes the directory.
 */
#include "handset.h"

#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <sstream>
#include <thread>

namespace handset {
namespace {

namespace fs = std::filesystem;

// Directory names stay short: the handset's Unix sockets must fit in 108 bytes.
fs::path fresh_dir() {
    const char *tmp = getenv("TMPDIR");
    fs::path root = (tmp && *tmp) ? fs::path(tmp) : fs::path("/tmp");
    std::string name = "test";
    if (const auto *info = ::testing::UnitTest::GetInstance()->current_test_info())
        name = std::string(info->test_suite_name()) + "." + info->name();
    // Names of parameterised tests contain slashes, which would split the path:
    // "Boards/StartupTest" becomes "Boards_StartupTest".
    for (char &c : name)
        if (!isalnum((unsigned char)c) && c != '.' && c != '_' && c != '-')
            c = '_';
    // With /tmp, a 7-digit pid and a one-digit serial, the full path comes to 74 bytes, which
    // leaves 34 of the 108 for a socket's own name.
    if (name.size() > 48)
        name = name.substr(0, 48);
    // Tells apart several handsets made by one test; the pid does the same for test processes
    // running side by side.
    static std::atomic<int> serial{0};
    std::string templ = (root / ("fth-" + name + "-" + std::to_string(getpid()) + "-" +
                                 std::to_string(serial++) + "-XXXXXX"))
                            .string();
    // mkdtemp replaces the X's in place, so templ then holds the real name of the directory it
    // created.
    if (mkdtemp(templ.data()) == nullptr)
        return root / ("fth-" + name);
    return templ;
}

// Walks back one newline per line wanted. A final newline ends the last line and is skipped first:
// for "a\nb\nc\n" and n = 2 the search stops at the newline after "a" and returns "b\nc\n".
std::string tail_lines(const std::string &text, size_t n) {
    size_t pos = text.size();
    if (pos > 0 && text[pos - 1] == '\n')
        pos--;
    while (pos > 0 && n > 0) {
        size_t nl = text.rfind('\n', pos - 1);
        if (nl == std::string::npos)
            return text;
        pos = nl;
        n--;
    }
    // n left over means the text has fewer lines than asked for, so it is returned whole.
    return n == 0 ? text.substr(pos + 1) : text;
}

}  // namespace

double timeout_scale() {
    // Worked out once, at the first call; changing the environment later in the process has no
    // effect.
    static const double scale = [] {
        if (const char *env = getenv("FT_TIMEOUT_SCALE")) {
            char *end = nullptr;
            const double v = strtod(env, &end);
            // Rejects text without a leading number, zero and negative values; these fall through
            // to the factor of the build.
            if (end != env && v > 0)
                return v;
        }
#if defined(__SANITIZE_THREAD__)
        return 4.0;
#elif defined(__SANITIZE_ADDRESS__)
        return 2.0;
#else
        return 1.0;
#endif
    }();
    return scale;
}

static Duration scaled(Duration timeout) {
    return Duration((long long)((double)timeout.count() * timeout_scale()));
}

bool wait_until(const std::function<bool()> &pred, Duration timeout) {
    const auto deadline = std::chrono::steady_clock::now() + scaled(timeout);
    for (;;) {
        if (pred())
            return true;
        // Asks once more after the deadline, since the condition may have come true after the
        // check above. pred therefore runs at least once even with a zero timeout, and must
        // tolerate repeated calls.
        if (std::chrono::steady_clock::now() >= deadline)
            return pred();
        std::this_thread::sleep_for(std::chrono::milliseconds(15));
    }
}

vhs::Profile profile(int width, int height, int bpp) {
    vhs::Profile p;
    p.width = width;
    p.height = height;
    p.bpp = bpp;
    return p;
}

// dir_ is declared before profile_ and both are set before the body runs, so init can use them. A
// failed init marks the test failed but still leaves a constructed object.
Handset::Handset(const vhs::Profile &profile) : dir_(fresh_dir()), profile_(profile) {
    std::string error;
    if (vhs::init(dir_, profile_, &error) != 0)
        ADD_FAILURE() << "handset init in " << dir_ << " failed: " << error;
}

Handset::~Handset() {
    // Stopping comes first, so that the logs are read or the tree removed after the handset has
    // been told to end.
    stop();
    // Looks at the whole current test: a failure from elsewhere in it keeps this directory too.
    const bool failed = ::testing::Test::HasFailure();
    if (failed) {
        fprintf(stderr, "%s", diagnostics().c_str());
    } else if (!getenv("FT_KEEP_HANDSETS")) {
        // The error_code overload reports file system errors without throwing, which matters
        // inside a destructor.
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
}

std::string Handset::diagnostics() const {
    std::ostringstream out;
    out << "\n=== handset kept in " << dir_.string() << " ===\n";
    out << "--- sim/supervisor.log (tail) ---\n" << tail_lines(read_file("sim/supervisor.log"), 10);
    out << "\n--- sim/factorytest.out (tail) ---\n"
        << tail_lines(read_file("sim/factorytest.out"), 20);
    out << "\n--- dev/log/main (tail) ---\n" << tail_lines(read_file("dev/log/main"), 30);
    vhs::Screen s;
    if (vhs::read_screen(dir_, s) == 0)
        out << "\n--- screen ---\n" << vhs::format_screen(s);
    out << "\n";
    return out.str();
}

bool Handset::start() {
    std::string error;
    // The limit stretches like the other waits: 30 becomes 60 with a factor of 2.
    if (vhs::start(dir_, &error, 30 * timeout_scale(), getpid()) != 0) {
        ADD_FAILURE() << "handset start failed: " << error;
        return false;
    }
    // Set only on success; stop() does nothing without it.
    started_ = true;
    return true;
}

// May be called by the test and again by the destructor; the second call returns at once. An error
// is printed but does not fail the test.
void Handset::stop() {
    if (!started_)
        return;
    std::string error;
    vhs::stop(dir_, &error);
    if (!error.empty())
        fprintf(stderr, "handset stop: %s\n", error.c_str());
    started_ = false;
}

bool Handset::running() const {
    return vhs::running(dir_);
}

vhs::Screen Handset::screen() const {
    vhs::Screen s;
    vhs::read_screen(dir_, s);
    return s;
}

bool Handset::wait_screen(const std::function<bool(const vhs::Screen &)> &pred, Duration timeout,
                          std::string_view what) {
    // Lives outside the lambda so that the failure message shows the very screen the last check
    // rejected.
    vhs::Screen last;
    bool ok = wait_until(
        [&] {
            last = screen();
            return pred(last);
        },
        timeout);
    if (!ok)
        ADD_FAILURE() << "timed out after " << scaled(timeout).count() << " ms waiting for " << what
                      << "; on screen:\n"
                      << vhs::format_screen(last);
    return ok;
}

// The line is copied inside the predicate because the screen it was found in is local to
// wait_screen() and gone when that returns.
std::optional<vhs::TextLine> Handset::wait_text(std::string_view text, Duration timeout) {
    std::optional<vhs::TextLine> found;
    wait_screen(
        [&](const vhs::Screen &s) {
            const vhs::TextLine *l = s.find(text);
            if (l)
                found = *l;
            return l != nullptr;
        },
        timeout, "text \"" + std::string(text) + "\"");
    return found;
}

std::optional<vhs::TextLine> Handset::wait_text_color(std::string_view text, vhs::Rgb rgb,
                                                      Duration timeout) {
    std::optional<vhs::TextLine> found;
    wait_screen(
        [&](const vhs::Screen &s) {
            const vhs::TextLine *l = s.find(text, rgb);
            if (l)
                found = *l;
            return l != nullptr;
        },
        timeout, "text \"" + std::string(text) + "\" in " + vhs::to_string(rgb));
    return found;
}

bool Handset::wait_no_text(std::string_view text, Duration timeout) {
    return wait_screen([&](const vhs::Screen &s) { return s.find(text) == nullptr; }, timeout,
                       "no text \"" + std::string(text) + "\"");
}

bool Handset::wait_highlight(int row, Duration timeout) {
    return wait_screen([&](const vhs::Screen &s) { return s.highlight_row == row; }, timeout,
                       "highlight on menu row " + std::to_string(row));
}

bool Handset::screenshot(const fs::path &png) const {
    std::string error;
    if (vhs::screenshot(dir_, png, &error) == 0)
        return true;
    ADD_FAILURE() << "screenshot: " << error;
    return false;
}

// rel must not begin with a slash: joining an absolute path discards dir_ and would lead outside
// the handset.
std::string Handset::read_file(const std::string &rel) const {
    return vhs::read_file(dir_ / rel);
}

bool Handset::file_exists(const std::string &rel) const {
    std::error_code ec;
    return fs::exists(dir_ / rel, ec);
}

void Handset::write_file(const std::string &rel, std::string_view content) const {
    std::string error;
    if (vhs::write_file_atomic(dir_ / rel, content, &error) != 0)
        ADD_FAILURE() << error;
}

void Handset::set_node(const std::string &rel, std::string_view value) const {
    std::string error;
    if (vhs::write_node(dir_, rel, value, &error) != 0)
        ADD_FAILURE() << error;
}

std::optional<std::string> Handset::wait_file(const std::string &rel,
                                              const std::function<bool(const std::string &)> &pred,
                                              Duration timeout) {
    std::string content;
    // Kept beside content so that the failure message can tell a missing file from one with other
    // content. pred is not asked about a missing file.
    bool exists = false;
    bool ok = wait_until(
        [&] {
            content = vhs::read_file(dir_ / rel, &exists);
            return exists && pred(content);
        },
        timeout);
    if (ok)
        return content;
    ADD_FAILURE() << "timed out after " << scaled(timeout).count() << " ms waiting for " << rel
                  << (exists ? " to hold what the test expects; it holds:\n" + content
                             : std::string(" to appear"));
    return std::nullopt;
}

// Searches the content as a whole, so text may itself span a line break.
std::optional<std::string> Handset::wait_file_contains(const std::string &rel,
                                                       std::string_view text, Duration timeout) {
    return wait_file(
        rel, [&](const std::string &c) { return c.find(text) != std::string::npos; }, timeout);
}

// error is a reference on purpose: callers run the injection in the same argument list, and a copy
// could be taken before that call has filled in the message.
static bool check(int rc, const char *what, const std::string &error) {
    if (rc == 0)
        return true;
    ADD_FAILURE() << what << ": " << error;
    return false;
}

// The first frame comes before the program opens its input devices; injecting waits for
// the program to read the device rather than failing at once.
static void wait_reader(const fs::path &fifo) {
    // The result is dropped: after a timeout the injection is still tried, and check() reports how
    // it went.
    wait_until([&] { return vhs::device_ready(fifo); });
}

bool Handset::key(std::string_view name_or_code) {
    std::string error;
    wait_reader(vhs::keys_device(dir_));
    return check(vhs::key(dir_, name_or_code, &error), "key", error);
}

bool Handset::key(int code) {
    // The decimal string selects the name_or_code overload: 114 is sent as "114".
    return key(std::to_string(code));
}

bool Handset::touch(int x, int y) {
    std::string error;
    wait_reader(vhs::touch_device(dir_));
    return check(vhs::tap(dir_, x, y, &error), "touch", error);
}

bool Handset::swipe(int x1, int y1, int x2, int y2, int ms) {
    std::string error;
    wait_reader(vhs::touch_device(dir_));
    return check(vhs::swipe(dir_, x1, y1, x2, y2, ms, &error), "swipe", error);
}

// Down, move and up are separate injections, so a test can look at the screen between them.
bool Handset::touch_down(int slot, int x, int y) {
    std::string error;
    wait_reader(vhs::touch_device(dir_));
    return check(vhs::touch_down(dir_, slot, x, y, &error), "touch_down", error);
}

bool Handset::touch_move(int slot, int x, int y) {
    std::string error;
    wait_reader(vhs::touch_device(dir_));
    return check(vhs::touch_move(dir_, slot, x, y, &error), "touch_move", error);
}

bool Handset::touch_up(int slot) {
    std::string error;
    wait_reader(vhs::touch_device(dir_));
    return check(vhs::touch_up(dir_, slot, &error), "touch_up", error);
}

}  // namespace handset
