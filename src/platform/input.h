// Kernel input event devices: opening one, asking it for its name and its absolute axes,
// and listing the device directory. On the phone these are evdev nodes and their ioctls
// (EVIOCGNAME, EVIOCGABS). In the virtual handset a device is a FIFO fed by injectors; every
// open gets its own copy of each event written after it, as evdev gives every client its
// own queue, and the name and axes come from description files under
// "/sys/class/input/<entry>/device/".
#pragma once

#include <linux/input.h>
#include <stddef.h>

// Opens entry `name` of the device directory `dir` ("/dev/input") read-only, with `flags`
// added (O_NONBLOCK, say). Returns the descriptor, or -1 with errno set. The caller owns the
// descriptor; closing it is all it takes to let the device go.
int evdev_open(const char *dir, const char *name, int flags = 0);
// The same for a full path ("/dev/input/event2").
int evdev_open_path(const char *path, int flags = 0);

// Device name (EVIOCGNAME): at most len - 1 bytes, always terminated. Returns the bytes
// stored including the terminator (as the ioctl does), or -1 with errno set.
int evdev_get_name(int fd, char *buf, size_t len);

// Absolute-axis information of axis `code` (EVIOCGABS). Returns 0, or -1 with errno set
// (EINVAL when the device has no such axis).
int evdev_get_abs(int fd, unsigned code, struct input_absinfo *info);

// Calls fn with every entry name of directory `dir`, in directory order, until fn returns
// non-zero. Returns 0, or -1 with errno set when the directory cannot be opened.
int evdev_list(const char *dir, int (*fn)(const char *name, void *ctx), void *ctx);
