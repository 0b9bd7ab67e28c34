// The simulated modem: every AT channel of the configuration is a pty in raw mode, linked
// as dev/stty_w0 .. dev/stty_w4 (dev/stty_lte0 .. when persist.modem.l.enable is 1). Each
// command received is logged to sim/modem/commands.log and answered from the scenario.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <deque>
#include <fstream>
#include <sstream>

#include "scenario.h"
#include "vhs.h"

namespace vhs::modem {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Answers waiting for their time; a slave nobody reads fills up, so the queue is bounded.
constexpr size_t MAX_QUEUED = 64 * 1024;

struct Pending {
    Clock::time_point due;
    std::string bytes;
    int boot;  // the boot it answers; dropped once another boot runs
};

struct Channel {
    std::string name;  // "stty_w1"
    int master = -1;
    int slave = -1;  // kept open so the master never sees a hang-up between the program's opens
    bool linked = false;
    Clock::time_point appears;
    std::string input;  // received text without a carriage return yet
    std::deque<Pending> out;
    size_t queued = 0;
};

class Log {
  public:
    explicit Log(const fs::path &path) : out_(path, std::ios::app) {}
    void line(const std::string &text) { out_ << text << std::endl; }

  private:
    std::ofstream out_;
};

bool lte_configured(const fs::path &dir) {
    std::istringstream in(read_file(dir / "system/build.prop"));
    std::string l, value = "not_find";
    while (std::getline(in, l))
        if (l.rfind("persist.modem.l.enable=", 0) == 0)
            value = l.substr(23);
    while (!value.empty() && (value.back() == '\r' || value.back() == ' '))
        value.pop_back();
    return value == "1";
}

// The scenario, re-read whenever the file changes (vhandset modem set works on a running
// handset).
class ScenarioFile {
  public:
    ScenarioFile(fs::path path, Log &log) : path_(std::move(path)), log_(log) { refresh(); }
    const Scenario &get() {
        refresh();
        return s_;
    }

  private:
    void refresh() {
        struct stat st {};
        std::string stamp;
        if (stat(path_.c_str(), &st) == 0)
            stamp = std::to_string(st.st_ino) + ":" + std::to_string(st.st_size) + ":" +
                    std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec);
        if (stamp == stamp_ && loaded_)
            return;
        stamp_ = stamp;
        loaded_ = true;
        s_ = parse(stamp.empty() ? default_scenario_text() : read_file(path_));
        log_.line(stamp.empty() ? "no scenario file: default answers" : "scenario loaded");
        for (const auto &e : s_.errors)
            log_.line("scenario " + e + " (ignored)");
    }
    fs::path path_;
    Log &log_;
    std::string stamp_;
    bool loaded_ = false;
    Scenario s_;
};

class Modem {
  public:
    explicit Modem(ServiceContext &ctx)
        : ctx_(ctx),
          sim_(ctx.dir / "sim/modem"),
          log_((fs::create_directories(sim_ / "requests", ec_), sim_ / "modem.log")),
          scenario_(scenario_path(ctx.dir), log_) {}

    void run() {
        const std::string prefix = lte_configured(ctx_.dir) ? "stty_lte" : "stty_w";
        commands_ = open(commands_log_path(ctx_.dir).c_str(),
                         O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
        const auto start = Clock::now();
        const Scenario &s = scenario_.get();
        for (int i = 0; i < CHANNELS; i++) {
            Channel &c = ch_[i];
            c.name = prefix + std::to_string(i);
            // A link left by an earlier run would point at a pty that no longer exists.
            for (const char *p : {"stty_w", "stty_lte"})
                unlink((ctx_.dir / "dev" / (p + std::to_string(i))).c_str());
            if (openpty(&c.master, &c.slave, nullptr, nullptr, nullptr) != 0) {
                log_.line("cannot open a pty for " + c.name);
                continue;
            }
            struct termios t;
            tcgetattr(c.slave, &t);
            cfmakeraw(&t);
            tcsetattr(c.slave, TCSANOW, &t);
            fcntl(c.master, F_SETFL, O_NONBLOCK);
            fcntl(c.master, F_SETFD, FD_CLOEXEC);
            fcntl(c.slave, F_SETFD, FD_CLOEXEC);
            c.appears = start + milliseconds(s.late_ms[i]);
        }
        log_.line("modem started: channels " + prefix + "0.." + prefix + "4");
        while (!ctx_.stop->load()) {
            link_due_channels();
            int timeout = 20;
            std::vector<pollfd> fds;
            for (auto &c : ch_)
                fds.push_back({c.master, POLLIN, 0});
            const auto next = next_due();
            if (next) {
                auto ms = std::chrono::duration_cast<milliseconds>(*next - Clock::now()).count();
                timeout = (int)std::clamp<long long>(ms, 0, 20);
            }
            poll(fds.data(), fds.size(), timeout);
            observe_boot();
            for (int i = 0; i < CHANNELS; i++)
                if (fds[i].revents & POLLIN)
                    receive(i);
            take_requests();
            send_due();
        }
        for (auto &c : ch_) {
            if (c.linked)
                unlink((ctx_.dir / "dev" / c.name).c_str());
            if (c.master >= 0)
                close(c.master);
            if (c.slave >= 0)
                close(c.slave);
        }
        if (commands_ >= 0)
            close(commands_);
        log_.line("modem stopped");
    }

  private:
    void link_due_channels() {
        for (auto &c : ch_) {
            if (c.linked || c.master < 0 || Clock::now() < c.appears)
                continue;
            const fs::path link = ctx_.dir / "dev" / c.name;
            const std::string target = ttyname(c.slave) ? ttyname(c.slave) : "";
            if (target.empty() || symlink(target.c_str(), link.c_str()) != 0) {
                log_.line("cannot link " + link.string());
                c.appears = Clock::now() + std::chrono::seconds(1);
                continue;
            }
            c.linked = true;
            log_.line("channel " + c.name + " -> " + target);
        }
    }

    // A new boot must not read what was meant for the program before it. The supervisor
    // counts a boot only after the previous program has exited, so a command read after
    // the count was seen belongs to the new boot (or is an old leftover, answered anyway),
    // and every answer written after a change was seen belongs to the new boot: flushing the
    // slaves' unread input at the change drops only answers to earlier boots.
    void observe_boot() {
        const int boots = ctx_.boots->load();
        if (boots == boot_)
            return;
        boot_ = boots;
        for (auto &c : ch_)
            if (c.slave >= 0)
                tcflush(c.slave, TCIFLUSH);
        const auto now = Clock::now();
        for (const auto &u : scenario_.get().unsolicited)
            queue(u.channel, now + milliseconds(u.ms), "\r\n" + u.text + "\r\n");
    }

    void receive(int i) {
        Channel &c = ch_[i];
        if (c.master < 0)
            return;
        char buf[4096];
        ssize_t n;
        while ((n = read(c.master, buf, sizeof buf)) > 0)
            c.input.append(buf, (size_t)n);
        observe_boot();
        size_t end;
        while ((end = c.input.find_first_of("\r\n")) != std::string::npos) {
            std::string cmd = c.input.substr(0, end);
            c.input.erase(0, end + 1);
            if (cmd.empty())
                continue;  // the LF of a CR LF pair
            const std::string line = c.name + "\t" + cmd + "\n";
            if (commands_ >= 0 && write(commands_, line.data(), line.size()) < 0)
                log_.line("cannot write commands.log");
            reply(i, cmd);
        }
    }

    void reply(int i, const std::string &cmd) {
        const Rule *r = find_rule(scenario_.get(), i, cmd);
        static const std::vector<Item> ok = {{Item::LINE, "OK", 0}};
        auto due = Clock::now();
        // Answers leave in the order the commands came.
        if (!ch_[i].out.empty())
            due = std::max(due, ch_[i].out.back().due);
        for (auto &[delay, bytes] : render(r ? r->answer : ok)) {
            due += milliseconds(delay);
            queue(i, due, std::move(bytes));
        }
    }

    void queue(int i, Clock::time_point due, std::string bytes) {
        Channel &c = ch_[i];
        if (c.queued + bytes.size() > MAX_QUEUED) {
            log_.line(c.name + ": nobody reads the channel, answer dropped");
            return;
        }
        c.queued += bytes.size();
        auto at = c.out.end();
        while (at != c.out.begin() && std::prev(at)->due > due)
            --at;
        c.out.insert(at, Pending{due, std::move(bytes), boot_});
    }

    std::optional<Clock::time_point> next_due() const {
        std::optional<Clock::time_point> next;
        for (const auto &c : ch_)
            if (!c.out.empty() && (!next || c.out.front().due < *next))
                next = c.out.front().due;
        return next;
    }

    void send_due() {
        observe_boot();
        const auto now = Clock::now();
        for (auto &c : ch_) {
            while (!c.out.empty() && c.out.front().due <= now) {
                Pending &p = c.out.front();
                if (p.boot != boot_) {
                    c.queued -= p.bytes.size();
                    c.out.pop_front();
                    continue;
                }
                ssize_t w = write(c.master, p.bytes.data(), p.bytes.size());
                if (w < 0)
                    break;  // the slave's buffer is full: try again later
                c.queued -= (size_t)w;
                p.bytes.erase(0, (size_t)w);
                if (!p.bytes.empty())
                    break;
                c.out.pop_front();
            }
        }
    }

    // "line N TEXT": an unsolicited line on channel N now. Other requests belong to the
    // control service.
    void take_requests() {
        std::error_code ec;
        for (const auto &e : fs::directory_iterator(sim_ / "requests", ec)) {
            if (e.path().extension() != ".req")
                continue;
            const std::string text = read_file(e.path());
            if (text.rfind("line ", 0) != 0)
                continue;
            std::istringstream in(text.substr(5));
            int ch = -1;
            std::string line;
            in >> ch;
            std::getline(in >> std::ws, line);
            if (ch >= 0 && ch < CHANNELS)
                queue(ch, Clock::now(), "\r\n" + line + "\r\n");
            log_.line("request: " + text.substr(0, text.size() - 1));
            fs::remove(e.path(), ec);
        }
    }

    ServiceContext &ctx_;
    fs::path sim_;
    std::error_code ec_;
    Log log_;
    ScenarioFile scenario_;
    Channel ch_[CHANNELS];
    int commands_ = -1;
    int boot_ = 0;
};

void run_modem(ServiceContext &ctx) {
    Modem m(ctx);
    m.run();
}

const bool registered = register_service({"modem", &run_modem});

}  // namespace
}  // namespace vhs::modem
