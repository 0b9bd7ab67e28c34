// Start-up time: from fork + exec of the built factorytest in a fresh default handset to
// its first presented frame, seen as the display's pan file being replaced. The program
// pans once at the end of fb_init (page 0, surface ready) and again at its first present;
// the second replacement is the first frame. The floor, in the same run, is fork + exec +
// exit of a program that does nothing.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "vhs.h"

namespace fs = std::filesystem;

namespace {

double now_s() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (double)ts.tv_sec + (double)ts.tv_nsec * 1e-9;
}

// One default handset for the whole run, with its simulators running in this process as
// the supervisor would run them.
class BenchHandset {
  public:
    BenchHandset() {
        char tmpl[] = "/tmp/startup_bench.XXXXXX";
        if (mkdtemp(tmpl) == nullptr) {
            error_ = "mkdtemp failed";
            return;
        }
        dir_ = tmpl;
        if (vhs::init(dir_, vhs::Profile{}, &error_) != 0)
            return;
        ctx_.dir = dir_;
        ctx_.stop = &stop_;
        ctx_.boots = &boots_;
        for (const vhs::Service &s : vhs::services())
            threads_.emplace_back([this, run = s.run] { run(ctx_); });
        ok_ = true;
    }
    ~BenchHandset() {
        stop_ = true;
        for (std::thread &t : threads_)
            t.join();
        if (!dir_.empty())
            fs::remove_all(dir_);
    }
    bool ok() const { return ok_; }
    const std::string &error() const { return error_; }
    const fs::path &dir() const { return dir_; }
    void booted() { ++boots_; }

  private:
    fs::path dir_;
    std::string error_;
    bool ok_ = false;
    std::atomic<bool> stop_{false};
    std::atomic<int> boots_{0};
    vhs::ServiceContext ctx_;
    std::vector<std::thread> threads_;
};

BenchHandset &handset() {
    static BenchHandset h;
    return h;
}

// Forks and execs path in its own process group with cwd = dir, output to out.
pid_t spawn(const std::string &path, const std::string &dir, const std::string &out) {
    pid_t pid = fork();
    if (pid != 0) {
        if (pid > 0)
            setpgid(pid, pid);
        return pid;
    }
    setpgid(0, 0);
    if (chdir(dir.c_str()) != 0)
        _exit(127);
    int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    if (fd >= 0) {
        dup2(fd, 1);
        dup2(fd, 2);
    }
    char *const argv[] = {const_cast<char *>(path.c_str()), nullptr};
    execv(path.c_str(), argv);
    _exit(127);
}

// Waits for the n-th replacement of "pan" seen by the inotify descriptor; fills in the
// time of each. False on timeout or when the child has gone.
bool wait_pans(int in, pid_t child, int n, double *times, double timeout_s) {
    const double deadline = now_s() + timeout_s;
    int seen = 0;
    alignas(inotify_event) char buf[4096];
    while (seen < n) {
        const double left = deadline - now_s();
        if (left <= 0)
            return false;
        pollfd p{in, POLLIN, 0};
        if (poll(&p, 1, std::min(50, (int)(left * 1000) + 1)) <= 0) {
            if (waitpid(child, nullptr, WNOHANG) == child)
                return false;
            continue;
        }
        const double t = now_s();
        ssize_t len = read(in, buf, sizeof buf);
        for (ssize_t off = 0; off < len && seen < n;) {
            auto *ev = (inotify_event *)(buf + off);
            if (ev->len > 0 && strcmp(ev->name, "pan") == 0)
                times[seen++] = t;
            off += (ssize_t)(sizeof(inotify_event) + ev->len);
        }
    }
    return true;
}

void end_group(pid_t pid) {
    kill(-pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}

void BM_StartupToFirstFrame(benchmark::State &state) {
    BenchHandset &h = handset();
    if (!h.ok()) {
        state.SkipWithError(("handset: " + h.error()).c_str());
        return;
    }
    const std::string binary = FT_BUILD_DIR "/factorytest";
    const std::string dir = h.dir().string(), out = (h.dir() / "sim/factorytest.out").string();
    const std::string sys = (h.dir() / "sys/class/graphics/fb0").string();
    double surface_total = 0;
    for (auto _ : state) {
        const int in = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
        inotify_add_watch(in, sys.c_str(), IN_MOVED_TO);
        h.booted();
        const double t0 = now_s();
        const pid_t pid = spawn(binary, dir, out);
        double t[2];
        const bool ok = pid > 0 && wait_pans(in, pid, 2, t, 10.0);
        if (pid > 0)
            end_group(pid);
        close(in);
        if (!ok) {
            state.SkipWithError("no first frame within 10 s (see sim/factorytest.out)");
            return;
        }
        state.SetIterationTime(t[1] - t0);
        surface_total += t[0] - t0;
    }
    state.counters["surface_ready_ms"] =
        benchmark::Counter(surface_total * 1000 / (double)state.iterations());
}
BENCHMARK(BM_StartupToFirstFrame)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

// The floor: a process that is created, runs nothing and exits.
void BM_StartupFloorExec(benchmark::State &state) {
    for (auto _ : state) {
        const double t0 = now_s();
        const pid_t pid = spawn("/bin/true", "/", "/dev/null");
        int status = 0;
        waitpid(pid, &status, 0);
        state.SetIterationTime(now_s() - t0);
    }
}
BENCHMARK(BM_StartupFloorExec)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace
