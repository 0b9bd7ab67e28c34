// Framebuffer device access: open, screen information, pan and mapping. On the phone these
// are the fbdev ioctls and mmap; in the virtual handset the device memory is a plain file and
// the screen information lives in description files under /sys/class/graphics/<name>/.
#pragma once

#include <linux/fb.h>
#include <stddef.h>

// Opens a framebuffer device read-write. Returns the descriptor, or -1 with errno set.
int fbdev_open(const char *path);

// The descriptor forms below work on any descriptor a caller hands in. All return 0, or -1
// with errno set (EINVAL for a description that cannot be parsed).
int fbdev_get_fix(int fd, struct fb_fix_screeninfo *fix);  // FBIOGET_FSCREENINFO
int fbdev_get_var(int fd, struct fb_var_screeninfo *var);  // FBIOGET_VSCREENINFO
// Writes the variable information back (FBIOPUT_VSCREENINFO); the program uses it to pan.
int fbdev_put_var(int fd, const struct fb_var_screeninfo *var);

// Maps len bytes of the device memory read-write and shared. Returns nullptr on failure.
void *fbdev_map(int fd, size_t len);
