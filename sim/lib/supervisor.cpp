// The supervisor: what a phone's init and boot loader do for the program. It runs the
// registered services, boots the program with the handset root as its cwd, boots it again
// after a reboot request (wiping data/ first for "recovery"), and after a crash with a
// back-off. Everything it sees goes to sim/supervisor.log.
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

#include "vhs.h"

namespace vhs {
namespace {

// Crash policy; sim/supervisor.conf ("key=value" lines) may change it for a handset.
struct Policy {
    int max_crashes = 5;        // in a row, then the supervisor gives up
    int backoff_ms = 250;       // before the first boot after a crash, doubling
    int steady_run_ms = 10000;  // a program that ran this long was not crashing in a row
};

// Starts from the defaults and lets each valid line override one value, so a missing or empty file
// leaves the policy as declared. Lines without '=', with a value parse_int rejects or with a
// negative number are skipped, and the last of several lines with the same key wins.
Policy read_policy(const fs::path &file) {
    Policy p;
    std::string text = read_file(file);
    size_t at = 0;
    while (at < text.size()) {
        size_t nl = text.find('\n', at);
        // A last line without a newline still counts: nl becomes the text size, and at = nl + 1
        // then ends the loop.
        if (nl == std::string::npos)
            nl = text.size();
        const std::string line = text.substr(at, nl - at);
        at = nl + 1;
        const size_t eq = line.find('=');
        int v = 0;
        if (eq == std::string::npos || !parse_int(line.substr(eq + 1), v) || v < 0)
            continue;
        const std::string key = line.substr(0, eq);
        // Zero is ignored here, so the limit stays at 5 or at what an earlier line set.
        if (key == "max_crashes" && v >= 1)
            p.max_crashes = v;
        // This cap also bounds the shift in supervise(): 60000 << 8 is 15360000, which fits an
        // int.
        if (key == "crash_backoff_ms")
            p.backoff_ms = std::min(v, 60000);
        if (key == "steady_run_ms")
            p.steady_run_ms = v;
    }
    return p;
}

std::string now_stamp() {
    timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    tm tm;
    localtime_r(&ts.tv_sec, &tm);
    char buf[64];
    size_t n = strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tm);
    // Milliseconds go right after the n characters strftime wrote, padded to three digits: 7000000
    // ns gives ".007".
    snprintf(buf + n, sizeof buf - n, ".%03ld", ts.tv_nsec / 1000000);
    return buf;
}

class Log {
  public:
    // O_APPEND keeps the lines of earlier runs, which is why start() remembers the log size before
    // it launches. O_CLOEXEC keeps the descriptor out of the program. If the open fails, fd_ is
    // negative and line() writes nothing.
    explicit Log(const fs::path &file)
        : fd_(open(file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644)) {}
    ~Log() {
        if (fd_ >= 0)
            close(fd_);
    }
    void line(const std::string &text) {
        std::string l = now_stamp() + " " + text + "\n";
        if (fd_ >= 0 && write(fd_, l.data(), l.size()) < 0) {
            // Nowhere else to report it; the supervisor goes on.
        }
    }

  private:
    int fd_;
};

// Everything the boot needs, prepared before fork: the child only calls
// async-signal-safe functions until exec.
struct BootPlan {
    std::string root;
    std::string binary;
    std::string out;
};

// The parent gets the child's pid, or -1 when fork fails. The child never returns from here: it
// either becomes the program or leaves through _exit(127), which skips the exit handlers and stdio
// buffers copied from the supervisor.
pid_t spawn_program(const BootPlan &plan, const sigset_t &original_mask) {
    pid_t pid = fork();
    if (pid != 0)
        return pid;
    // Own process group: the shell and logcat the program starts go down with it.
    setpgid(0, 0);
    // A signal mask survives exec. Without this the program would start with SIGTERM blocked, and
    // the polite signal of end_group() would stay pending until the SIGKILL.
    sigprocmask(SIG_SETMASK, &original_mask, nullptr);
    signal(SIGPIPE, SIG_DFL);  // the program starts with default signals, as on the phone
    if (chdir(plan.root.c_str()) != 0)
        _exit(127);
    int in = open("/dev/null", O_RDONLY);
    // Appending keeps the output of every boot; start() cuts out its own part by the size the file
    // had before.
    int out = open(plan.out.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    if (in >= 0)
        dup2(in, 0);
    if (out >= 0) {
        dup2(out, 1);
        dup2(out, 2);
    }
    // stop() looks for this bare argv[0] at the start of the process's command line before it
    // kills a leftover group, so the two must stay the same.
    char *const argv[] = {const_cast<char *>("factorytest"), nullptr};
    execv(plan.binary.c_str(), argv);
    // Reached only when execv failed. Descriptor 2 is already factorytest.out if that file could
    // be opened, so the message shows up in the error text of start().
    static const char msg[] = "supervisor: cannot execute system/bin/factorytest\n";
    if (write(2, msg, sizeof msg - 1) < 0) {
    }
    _exit(127);
}

std::string describe_exit(int status) {
    if (WIFEXITED(status))
        return "status " + std::to_string(WEXITSTATUS(status));
    if (WIFSIGNALED(status)) {
        const int sig = WTERMSIG(status);
        // sigabbrev_np gives null for a number without a name, hence the "?". Signal 11 reads
        // "signal 11 (SIGSEGV)".
        const char *name = sigabbrev_np(sig);
        return "signal " + std::to_string(sig) + " (SIG" + (name ? name : "?") + ")";
    }
    return "status ?";
}

// Empties data/ but never follows a data/ that is a link out of the handset.
bool wipe_contents(const fs::path &dir) {
    std::error_code ec;
    if (fs::is_symlink(dir, ec))
        return false;
    // A missing directory only sets ec and yields no entries. remove_all deletes a link inside
    // data/ itself, not what it points to. Errors are not reported: the result only tells whether
    // dir was a link.
    for (const auto &entry : fs::directory_iterator(dir, ec))
        fs::remove_all(entry.path(), ec);
    return true;
}

// Ends the program's process group: first politely, then for good.
void end_group(pid_t pgid, int wait_ms) {
    // kill() with a target of 0 would signal the supervisor's own group, so a pid that is not
    // positive must not get through.
    if (pgid <= 0)
        return;
    // Failure here normally means that no member of the group is left, so there is nothing to wait
    // for.
    if (kill(-pgid, SIGTERM) != 0)
        return;
    for (int waited = 0; waited < wait_ms; waited += 20) {
        // Zombies still count as group members for kill(-pgid, 0), so without reaping them a dead
        // group would look alive for the whole of wait_ms. The statuses are thrown away;
        // supervise() has already taken the program's own status when it calls this after an exit.
        while (waitpid(-1, nullptr, WNOHANG) > 0) {
        }
        if (kill(-pgid, 0) != 0)
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    kill(-pgid, SIGKILL);
    while (waitpid(-1, nullptr, WNOHANG) > 0) {
    }
}

// A pid file can outlive its process and the number can be reused, so existence alone proves
// nothing. The command line must also hold "supervise" and the canonical handset path, both of
// which start() passes as arguments. A zombie has an empty command line and counts as gone.
bool is_supervisor_of(pid_t pid, const fs::path &dir) {
    if (pid <= 0 || kill(pid, 0) != 0)
        return false;
    std::string cmdline = read_file("/proc/" + std::to_string(pid) + "/cmdline");
    for (char &c : cmdline)
        if (c == '\0')
            c = ' ';
    return cmdline.find("supervise") != std::string::npos &&
           cmdline.find(fs::weakly_canonical(dir).string()) != std::string::npos;
}

// Gives 0 for a missing or malformed file, which the callers treat as no process. The trailing
// newline goes first because parse_int accepts only text that is a number as a whole.
pid_t read_pid(const fs::path &file) {
    int pid = 0;
    std::string text = read_file(file);
    while (!text.empty() && (text.back() == '\n' || text.back() == ' '))
        text.pop_back();
    return parse_int(text, pid) ? pid : 0;
}

// Walks back one newline per wanted line, not counting a final one. For "a\nb\nc\n" and 2 lines,
// pos goes 5, 3, 1 and the result is "b\nc\n". Text with fewer lines comes back whole.
std::string tail(const std::string &text, size_t lines) {
    size_t pos = text.size();
    if (pos > 0 && text[pos - 1] == '\n')
        pos--;
    while (pos > 0 && lines > 0) {
        pos = text.rfind('\n', pos - 1);
        if (pos == std::string::npos)
            return text;
        lines--;
    }
    return lines == 0 ? text.substr(pos + 1) : text;
}

}  // namespace

// Returns 1 only when another supervisor holds the handset; a stop, too many crashes and a failed
// fork all end with 0 and differ in the last log line.
int supervise(const fs::path &dir_arg, pid_t owner) {
    // Signals are taken synchronously by this thread only; service threads inherit the
    // mask. Blocked before the pid file exists, so a stop never finds a half-started one.
    sigset_t wanted, original;
    sigemptyset(&wanted);
    sigaddset(&wanted, SIGTERM);
    sigaddset(&wanted, SIGINT);
    sigaddset(&wanted, SIGHUP);
    sigaddset(&wanted, SIGCHLD);
    sigprocmask(SIG_BLOCK, &wanted, &original);
    signal(SIGPIPE, SIG_IGN);

    const fs::path dir = fs::weakly_canonical(dir_arg);
    const fs::path sim = dir / "sim";
    std::error_code ec;
    fs::create_directories(sim, ec);
    Log log(sim / "supervisor.log");

    pid_t other = read_pid(sim / "supervisor.pid");
    // A stale file may name the very pid this process was given, and that must not count as
    // another supervisor.
    if (other != getpid() && is_supervisor_of(other, dir)) {
        log.line("refused: supervisor " + std::to_string(other) + " already runs");
        return 1;
    }
    write_file_atomic(sim / "supervisor.pid", std::to_string(getpid()) + "\n");
    // Orphans whose parent in the program's tree has exited are handed to this process instead of
    // init, so the waitpid(-1) loops can reap them.
    prctl(PR_SET_CHILD_SUBREAPER, 1);

    log.line("start pid " + std::to_string(getpid()) + " root " + dir.string());
    const Policy policy = read_policy(sim / "supervisor.conf");
    std::atomic<bool> stop_services{false};
    std::atomic<int> boots{0};
    // Sized once and never resized, because each thread keeps a reference to its element. The
    // contexts, the stop flag and the boot counter are locals that outlive the threads, which are
    // joined before the return.
    std::vector<ServiceContext> contexts(services().size());
    std::vector<std::thread> threads;
    for (size_t i = 0; i < services().size(); i++) {
        contexts[i] = ServiceContext{dir, &stop_services, &boots};
        const Service &svc = services()[i];
        log.line(std::string("service ") + svc.name);
        threads.emplace_back([&svc, &ctx = contexts[i]] { svc.run(ctx); });
    }

    const BootPlan plan{dir.string(), (dir / "system/bin/factorytest").string(),
                        (sim / "factorytest.out").string()};
    int crashes = 0;
    bool stopping = false;
    std::string why_stopped = "stop requested";
    while (!stopping) {
        // A request left from before this boot must not be taken for one the program makes now.
        unlink((sim / "reboot_request").c_str());
        // Counts from 1 for each supervisor; start() relies on this when it searches the log for "
        // exit 1 pid ".
        const int boot = ++boots;
        const auto booted = std::chrono::steady_clock::now();
        pid_t pid = spawn_program(plan, original);
        if (pid < 0) {
            log.line(std::string("boot ") + std::to_string(boot) +
                     " failed: fork: " + strerror(errno));
            why_stopped = "cannot boot";
            break;
        }
        // The child made itself a group leader, so this pid is also the group id that stop()
        // signals if the supervisor was killed.
        write_file_atomic(sim / "factorytest.pid", std::to_string(pid) + "\n");
        log.line("boot " + std::to_string(boot) + " pid " + std::to_string(pid));

        int status = 0;
        bool exited = false;
        while (!exited && !stopping) {
            timespec one_second{1, 0};
            // Takes one pending signal from the blocked set, or returns -1 after a second, so a
            // vanished owner is noticed within about a second even when nothing happens.
            int sig = sigtimedwait(&wanted, nullptr, &one_second);
            if (sig == SIGTERM || sig == SIGINT || sig == SIGHUP) {
                stopping = true;
                break;
            }
            if (owner > 0 && kill(owner, 0) != 0) {
                why_stopped = "owner " + std::to_string(owner) + " is gone";
                stopping = true;
                break;
            }
            // SIGCHLD or the periodic look: reap the program and any orphan it left.
            for (;;) {
                // Several exits can merge into one SIGCHLD, so reaping goes on until nothing is
                // left. Only the program's own status is kept.
                int st = 0;
                pid_t done = waitpid(-1, &st, WNOHANG);
                if (done <= 0)
                    break;
                if (done == pid) {
                    status = st;
                    exited = true;
                }
            }
        }
        if (stopping) {
            end_group(pid, 3000);
            log.line("stop: program pid " + std::to_string(pid) + " ended");
            break;
        }
        end_group(pid, 500);  // logcat and whatever else the program started
        log.line("exit " + std::to_string(boot) + " pid " + std::to_string(pid) + " " +
                 describe_exit(status));

        bool requested = false;
        // The file's existence is the request: an empty one also reboots, without a wipe. It is
        // read after the whole group has ended, and the exit status plays no part, so a requested
        // reboot is not counted as a crash and skips the back-off.
        std::string arg = read_file(sim / "reboot_request", &requested);
        if (requested) {
            while (!arg.empty() && (arg.back() == '\n' || arg.back() == '\r'))
                arg.pop_back();
            log.line("reboot " + arg);
            if (arg == "recovery") {
                if (wipe_contents(dir / "data"))
                    log.line("recovery: data wiped");
                else
                    log.line("recovery: data is a link, not wiped");
            }
            crashes = 0;
            continue;
        }

        // The reset comes before the increment, so a crash after a long run counts as the first in
        // a row. An exit with status 0 and no request is counted too.
        if (std::chrono::steady_clock::now() - booted >=
            std::chrono::milliseconds(policy.steady_run_ms))
            crashes = 0;
        crashes++;
        if (crashes >= policy.max_crashes) {
            log.line("crash " + std::to_string(crashes) + " in a row: giving up");
            why_stopped = "too many crashes";
            break;
        }
        // With the defaults the waits are 250, 500, 1000 and 2000 ms, and the fifth crash in a row
        // gives up before reaching this line. The shift stops at 8 and the result at 60000 ms.
        const int backoff_ms = std::min(policy.backoff_ms << std::min(crashes - 1, 8), 60000);
        log.line("crash " + std::to_string(crashes) + " in a row: boot again in " +
                 std::to_string(backoff_ms) + " ms");
        // tv_nsec must stay below one second, hence the split: 1500 ms becomes 1 s and 500000000
        // ns.
        timespec wait{backoff_ms / 1000, (backoff_ms % 1000) * 1000000L};
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(backoff_ms);
        // A SIGCHLD from a late orphan ends the wait early, so the time left is worked out again
        // from the fixed end point. A stop signal leaves this loop and, through stopping, the boot
        // loop.
        while (std::chrono::steady_clock::now() < until) {
            int sig = sigtimedwait(&wanted, nullptr, &wait);
            if (sig == SIGTERM || sig == SIGINT || sig == SIGHUP) {
                stopping = true;
                break;
            }
            while (waitpid(-1, nullptr, WNOHANG) > 0) {
            }
            auto left = std::chrono::duration_cast<std::chrono::nanoseconds>(
                until - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                break;
            wait = {(time_t)(left.count() / 1000000000), (long)(left.count() % 1000000000)};
        }
    }

    // The flag must be set before the joins, or they would wait for services that were never told
    // to end.
    stop_services = true;
    for (auto &t : threads)
        t.join();
    while (waitpid(-1, nullptr, WNOHANG) > 0) {
    }
    unlink((sim / "factorytest.pid").c_str());
    unlink((sim / "supervisor.pid").c_str());
    log.line("stopped: " + why_stopped);
    return 0;
}

bool running(const fs::path &dir) {
    return is_supervisor_of(read_pid(dir / "sim/supervisor.pid"), dir);
}

int start(const fs::path &dir_arg, std::string *error, double timeout_s, pid_t owner) {
    std::error_code ec;
    if (!fs::is_directory(dir_arg / "sim", ec)) {
        if (error)
            *error = dir_arg.string() + " is not a handset directory (run vhandset init)";
        return -1;
    }
    const fs::path dir = fs::weakly_canonical(dir_arg);
    if (running(dir)) {
        if (error)
            *error = "a supervisor already runs for " + dir.string();
        return -1;
    }
    // The first frame is the pan file the program writes: none may stand before it.
    const fs::path pan = dir / "sys/class/graphics/fb0/pan";
    fs::remove(pan, ec);
    const fs::path out = dir / "sim/factorytest.out";
    const size_t out_start = read_file(out).size();
    // Only what this start adds to the log counts.
    const size_t log_start = read_file(dir / "sim/supervisor.log").size();

    const std::string exe = vhandset_binary().string();
    const std::string root = dir.string();
    const std::string sup_out = (dir / "sim/supervisor.out").string();
    const std::string owner_text = std::to_string(owner);
    // Built before the fork from strings that stay alive in this function. Without an owner the
    // first nullptr ends the list early.
    char *const argv[] = {const_cast<char *>(exe.c_str()), const_cast<char *>("supervise"),
                          const_cast<char *>(root.c_str()),
                          owner > 0 ? const_cast<char *>(owner_text.c_str()) : nullptr, nullptr};
    // Double fork: the supervisor belongs to no caller and outlives the tool.
    pid_t child = fork();
    if (child < 0) {
        if (error)
            *error = std::string("fork: ") + strerror(errno);
        return -1;
    }
    if (child == 0) {
        setsid();
        // The middle process leaves at once whether or not this fork worked, so the waitpid below
        // is short and leaves no zombie in the caller.
        if (fork() != 0)
            _exit(0);
        int in = open("/dev/null", O_RDONLY);
        int o = open(sup_out.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        if (in >= 0)
            dup2(in, 0);
        if (o >= 0) {
            dup2(o, 1);
            dup2(o, 2);
        }
        execv(exe.c_str(), argv);
        _exit(127);
    }
    waitpid(child, nullptr, 0);

    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds((long)(timeout_s * 1000));
    // The supervisor needs a moment to write its pid file, so not running means failure only after
    // it has been seen running.
    bool seen_running = false;
    while (std::chrono::steady_clock::now() < deadline) {
        if (fs::exists(pan, ec))
            return 0;
        const bool up = running(dir);
        if (up)
            seen_running = true;
        const std::string log = read_file(dir / "sim/supervisor.log");
        // One exit of the first boot fails the start, even if the supervisor would boot the
        // program again. Searching from log_start leaves out the same line from earlier runs.
        const bool program_died =
            log.size() > log_start && log.find(" exit 1 pid ", log_start) != std::string::npos;
        if (program_died || (seen_running && !up))
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // The pan file may have appeared between the last check and the end of the loop.
    if (fs::exists(pan, ec))
        return 0;
    if (error) {
        *error = "factorytest showed no first frame on " + dir.string();
        const std::string o = read_file(out);
        *error += "\n--- sim/factorytest.out (this start) ---\n" +
                  tail(o.size() > out_start ? o.substr(out_start) : "", 20);
        *error += "\n--- sim/supervisor.log ---\n" + tail(read_file(dir / "sim/supervisor.log"), 8);
    }
    // A start that failed leaves nothing running (the files stay for a look).
    stop(dir);
    return -1;
}

int stop(const fs::path &dir_arg, std::string *error) {
    std::error_code ec;
    const fs::path dir = fs::weakly_canonical(dir_arg, ec);
    const pid_t sup = read_pid(dir / "sim/supervisor.pid");
    if (is_supervisor_of(sup, dir)) {
        kill(sup, SIGTERM);
        // Allows 10 seconds, since the supervisor itself may spend 3 of them in end_group() and
        // then has to join its services.
        for (int waited = 0; waited < 10000 && is_supervisor_of(sup, dir); waited += 20)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        if (is_supervisor_of(sup, dir)) {
            kill(sup, SIGKILL);
            if (error)
                *error = "supervisor " + std::to_string(sup) + " did not stop; killed";
        }
    }
    // Whatever a killed supervisor left behind.
    const pid_t prog = read_pid(dir / "sim/factorytest.pid");
    if (prog > 0 && kill(-prog, 0) == 0) {
        // The group id may have been reused since the file was written, so only a process whose
        // command line begins with "factorytest" gets its group killed.
        std::string exe = read_file("/proc/" + std::to_string(prog) + "/cmdline");
        if (exe.rfind("factorytest", 0) == 0)
            kill(-prog, SIGKILL);
    }
    fs::remove(dir / "sim/factorytest.pid", ec);
    return 0;
}

}  // namespace vhs
