// Keys for every screen: one input thread reads all event devices, lets the touch
// translator turn finished touches into virtual keys, turns vertical relative motion into
// up/down keys and queues every key press. Screens take keys from the queue; test threads
// may inject keys to end a verdict prompt themselves.
#pragma once

#include <linux/input.h>
#include <time.h>

enum {
    INPUT_MAX_DEVICES = 16,
    KEY_QUEUE_SIZE = 256,
    KEY_WAIT_TIMEOUT = 110,  // ui_wait_key: the deadline passed (ETIMEDOUT)
};

// Opens every "event*" entry of "/dev/input" (at most 16). Called once by ui_init before
// the input thread starts. Returns 0.
int input_open_devices(void);
// Registers an already open descriptor as an input device, after those of
// input_open_devices. Returns 0, or -1 when the table is full.
int input_add_device(int fd);
// Empties the device table (descriptors stay open), so a test can fill it anew. The program
// never calls it: its table is filled once at start.
void input_forget_devices(void);

// Reads the next event of any registered device into *ev. Returns the descriptor of the
// device that gave it; with dont_wait set, -1 when no device had a whole event ready.
int input_get_event(struct input_event *ev, int dont_wait);
// What the input thread does with one event of device fd: touch translation, relative
// motion, then the key queue.
void input_handle_event(int fd, struct input_event *ev);
// Body of the input thread, started by ui_init: never returns.
[[noreturn]] void input_thread(void);

// Oldest queued key code, waiting for one until the absolute wall-clock time *deadline;
// KEY_WAIT_TIMEOUT when the deadline passes with the queue empty.
int ui_wait_key(const struct timespec *deadline);
// Waits for the next key however long it takes. Menus and the prompt pass the time of
// their entry: once it has passed, waiting again with it would return at once and spin,
// so later waits use a deadline an hour ahead. Never returns KEY_WAIT_TIMEOUT.
int ui_wait_next_key(const struct timespec *deadline);
void ui_clear_key_queue(void);
// Injects a key: 0 back (KEY_BACK), 1 pass (KEY_VOLUMEDOWN), 2 fail (KEY_POWER); any other
// value queues nothing but still wakes the waiter.
void ui_push_key(int which);
