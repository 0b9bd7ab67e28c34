/*
 * Turns raw device events into a bounded first-in, first-out queue of key codes. The input thread
 * polls the device table, runs each whole event through the touch and relative-motion translators
 * and queues what is then a key press. Screens take codes from the front, and ui_push_key appends
 * to the same queue. key_queue_mutex guards the queue and its length, while the device table and
 * the motion sum go without a lock.
 */
#include "ui/input.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "platform/input.h"
#include "platform/log.h"
#include "ui/vkeys.h"

#define INPUT_DIR "/dev/input"

// Filled before the input thread starts and never changed afterwards, so the thread reads
// it without a lock.
static struct pollfd ev_fds[INPUT_MAX_DEVICES];
static int ev_count;

static std::mutex key_queue_mutex;
static std::condition_variable key_queue_cond;
static int key_queue[KEY_QUEUE_SIZE];
static int key_queue_len;

// Sum of vertical relative motion; only the input thread touches it.
static int rel_sum;

// ui_push_key's table: back, pass, fail.
static const int injected_keys[] = {KEY_BACK, KEY_VOLUMEDOWN, KEY_POWER};

int input_add_device(int fd) {
    if (ev_count >= INPUT_MAX_DEVICES)
        return -1;
    ev_fds[ev_count].fd = fd;
    ev_fds[ev_count].events = POLLIN;
    ev_fds[ev_count].revents = 0;
    ev_count++;
    return 0;
}

void input_forget_devices(void) {
    ev_count = 0;
}

static int open_device_entry(const char *name, void *ctx) {
    (void)ctx;
    if (strncmp(name, "event", 5) != 0)
        return 0;
    int fd = evdev_open(INPUT_DIR, name);
    if (fd < 0) {
        LOGE("%s: mmitest open %s/%s failed[%d][%s][%d]\n", __func__, INPUT_DIR, name, errno,
             strerror(errno), __LINE__);
        return 0;
    }
    input_add_device(fd);
    return ev_count >= INPUT_MAX_DEVICES;
}

int input_open_devices(void) {
    if (evdev_list(INPUT_DIR, open_device_entry, nullptr) != 0) {
        LOGE("%s: mmitest open %s failed[%d][%s][%d]\n", __func__, INPUT_DIR, errno,
             strerror(errno), __LINE__);
    }
    return 0;
}

int input_get_event(struct input_event *ev, int dont_wait) {
    for (;;) {
        // Timeout 0 returns at once and -1 blocks until a device is readable. A failed or
        // interrupted poll gives no event: the loop tries again, or returns -1 when dont_wait is
        // set.
        int ready = poll(ev_fds, (nfds_t)ev_count, dont_wait ? 0 : -1);
        if (ready > 0) {
            for (int i = 0; i < ev_count; i++) {
                if ((ev_fds[i].revents & POLLIN) == 0)
                    continue;
                ssize_t n = read(ev_fds[i].fd, ev, sizeof *ev);
                if (n == (ssize_t)sizeof *ev)
                    return ev_fds[i].fd;
            }
        }
        if (dont_wait)
            return -1;
        // A device that reports readable but gives no whole event (end of a recorded file)
        // would spin this loop; give the others the processor for a moment.
        if (ready > 0)
            usleep(1000);
    }
}

static void queue_key_locked(int code) {
    key_queue[key_queue_len++] = code;
    key_queue_cond.notify_all();
}

// Vertical relative motion (a trackball) becomes KEY_DOWN / KEY_UP once it sums past 3.
static void translate_relative(struct input_event *ev) {
    if (ev->type == EV_REL) {
        if (ev->code != REL_Y)
            return;
        rel_sum += ev->value;
        // The sum must exceed 3: steps of 2 and 1 leave it at 3 and produce nothing, and another 1
        // makes 4, which turns this event into KEY_DOWN and restarts the sum at 0.
        if (rel_sum > 3) {
            ev->type = EV_KEY;
            ev->code = KEY_DOWN;
            ev->value = 1;
            rel_sum = 0;
        } else if (rel_sum < -3) {
            ev->type = EV_KEY;
            ev->code = KEY_UP;
            ev->value = 1;
            rel_sum = 0;
        }
        return;
    }
    // EV_SYN closes a group of events, so clearing the sum on it would keep slow motion from
    // adding up. Other non-motion events, such as a key, do clear it.
    if (ev->type != EV_SYN)
        rel_sum = 0;
}

void input_handle_event(int fd, struct input_event *ev) {
    // Both translators run before the type check, so that keys made from touches and motion reach
    // the queue like real ones.
    touch_translate_event(fd, ev);
    translate_relative(ev);
    // Only presses and auto-repeats count; releases and codes past the key range do not.
    if (ev->type != EV_KEY || ev->code >= 768)
        return;
    std::lock_guard<std::mutex> hold(key_queue_mutex);
    // Value 1 is a press, 2 an auto-repeat and 0 a release. With 256 codes waiting, a new press is
    // dropped and the older ones stay.
    if (ev->value > 0 && key_queue_len < KEY_QUEUE_SIZE)
        queue_key_locked(ev->code);
}

void input_thread(void) {
    struct input_event ev;
    for (;;) {
        int fd = input_get_event(&ev, 0);
        if (fd != -1)
            input_handle_event(fd, &ev);
    }
}

int ui_wait_key(const struct timespec *deadline) {
    using namespace std::chrono;
    const system_clock::time_point until(duration_cast<system_clock::duration>(
        seconds(deadline->tv_sec) + nanoseconds(deadline->tv_nsec)));
    std::unique_lock<std::mutex> hold(key_queue_mutex);
    // A code already queued is returned even if the deadline has passed. The length is checked
    // again after a wake-up, which can be spurious or come from ui_push_key with a value that
    // queues nothing.
    while (key_queue_len == 0) {
        if (key_queue_cond.wait_until(hold, until) == std::cv_status::timeout) {
            return KEY_WAIT_TIMEOUT;
        }
    }
    int key = key_queue[0];
    // The length drops first, so memmove shifts just the codes that remain: with 3 queued, 2 move
    // down one slot.
    key_queue_len--;
    memmove(key_queue, key_queue + 1, (size_t)key_queue_len * sizeof key_queue[0]);
    return key;
}

int ui_wait_next_key(const struct timespec *deadline) {
    int key = ui_wait_key(deadline);
    while (key == KEY_WAIT_TIMEOUT) {
        const struct timespec later = {time(nullptr) + 3600, 0};
        key = ui_wait_key(&later);
    }
    return key;
}

void ui_clear_key_queue(void) {
    std::lock_guard<std::mutex> hold(key_queue_mutex);
    key_queue_len = 0;
}

void ui_push_key(int which) {
    std::lock_guard<std::mutex> hold(key_queue_mutex);
    if (key_queue_len >= KEY_QUEUE_SIZE)
        return;
    if (which >= 0 && which < (int)(sizeof injected_keys / sizeof injected_keys[0])) {
        key_queue[key_queue_len++] = injected_keys[which];
    }
    key_queue_cond.notify_all();
}
