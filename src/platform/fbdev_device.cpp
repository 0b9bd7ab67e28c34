/*
 * Hands each framebuffer request straight to the kernel driver and keeps no state between calls,
 * so a failure leaves errno as the system call set it.
 */
#include "platform/fbdev.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/mman.h>

#include "platform/paths.h"

int fbdev_open(const char *path) {
    return plat_open(path, O_RDWR);
}

int fbdev_get_fix(int fd, struct fb_fix_screeninfo *fix) {
    return ioctl(fd, FBIOGET_FSCREENINFO, fix) < 0 ? -1 : 0;
}

int fbdev_get_var(int fd, struct fb_var_screeninfo *var) {
    return ioctl(fd, FBIOGET_VSCREENINFO, var) < 0 ? -1 : 0;
}

int fbdev_put_var(int fd, const struct fb_var_screeninfo *var) {
    return ioctl(fd, FBIOPUT_VSCREENINFO, var) < 0 ? -1 : 0;
}

void *fbdev_map(int fd, size_t len) {
    void *p = mmap(nullptr, len, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    // mmap signals failure with MAP_FAILED, which is not null.
    return p == MAP_FAILED ? nullptr : p;
}
