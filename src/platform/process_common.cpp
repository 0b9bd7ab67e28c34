#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <limits.h>
#include <unistd.h>

#include <condition_variable>
#include <mutex>

#include "platform/process.h"
#include "platform/process_internal.h"

namespace {

struct spawn_request {
    const char *file;
    const char *const *argv;
    const char *cwd;
    bool die_with_parent;
    pid_t parent;
    std::mutex lock;
    std::condition_variable done_cv;
    bool done = false;
    int result = -1;
    int err = 0;
};

// Runs in the child between fork and exec: async-signal-safe calls only. Reports a failure
// through fd 3, a close-on-exec pipe, so end of file on it means the exec went through.
[[noreturn]] void exec_child(const spawn_request *req, int report_fd) {
    if (req->die_with_parent) {
        // Bound to the spawning thread, which lives until this child has ended.
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (getppid() != req->parent)
            _exit(0);
    }
    if (report_fd != 3) {
        dup2(report_fd, 3);
        fcntl(3, F_SETFD, FD_CLOEXEC);
    }
    // The helper must not keep the program's devices, pipes and channels open.
    syscall(SYS_close_range, 4U, ~0U, 0U);
    int err = 0;
    if (req->cwd != nullptr && chdir(req->cwd) != 0)
        err = errno;
    if (err == 0) {
        execv(req->file, const_cast<char *const *>(req->argv));
        err = errno;
    }
    ssize_t w = write(3, &err, sizeof err);
    (void)w;
    _exit(127);
}

void finish(spawn_request *req, int result, int err) {
    std::lock_guard<std::mutex> guard(req->lock);
    req->result = result;
    req->err = err;
    req->done = true;
    req->done_cv.notify_one();
}

void *spawn_thread(void *arg) {
    spawn_request *req = static_cast<spawn_request *>(arg);
    int pipefd[2];
    if (pipe2(pipefd, O_CLOEXEC) != 0) {
        finish(req, -1, errno);
        return nullptr;
    }
    pid_t pid = fork();
    if (pid == 0)
        exec_child(req, pipefd[1]);
    int fork_err = errno;
    close(pipefd[1]);
    if (pid < 0) {
        close(pipefd[0]);
        finish(req, -1, fork_err);
        return nullptr;
    }
    int err = 0;
    ssize_t n;
    do {
        n = read(pipefd[0], &err, sizeof err);
    } while (n < 0 && errno == EINTR);
    close(pipefd[0]);
    // req belongs to the caller and is gone once finish() has run.
    finish(req, n > 0 ? -1 : 0, err);
    while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    return nullptr;
}

}  // namespace

// The child is started from a thread that stays until the child ends and reaps it; the
// parent-death signal of the virtual handset is bound to that thread, not to the caller.
int plat_spawn(const char *path, const char *const argv[]) {
    char file[PATH_MAX];
    struct spawn_setup setup = {};
    plat_spawn_setup(path, file, sizeof file, &setup);
    spawn_request req;
    req.file = file;
    req.argv = argv;
    req.cwd = setup.cwd;
    req.die_with_parent = setup.die_with_parent;
    req.parent = getpid();

    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    pthread_t thread;
    int rc = pthread_create(&thread, &attr, spawn_thread, &req);
    pthread_attr_destroy(&attr);
    if (rc != 0) {
        errno = rc;
        return -1;
    }
    std::unique_lock<std::mutex> guard(req.lock);
    req.done_cv.wait(guard, [&req] { return req.done; });
    if (req.result != 0)
        errno = req.err;
    return req.result;
}
