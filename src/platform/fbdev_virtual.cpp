// Virtual handset framebuffer: "/dev/graphics/<name>" is a regular file holding the device
// memory (two pages), and /sys/class/graphics/<name>/ describes it as Linux sysfs does:
// "virtual_size" is "xres,yres_virtual", "bits_per_pixel" the depth, "pan" the
// "xoffset,yoffset" last panned to, which a viewer uses to pick the visible page.
#include "platform/fbdev.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <charconv>
#include <string_view>

#include "platform/paths.h"

namespace {

constexpr unsigned MAX_XRES = 16384;
constexpr unsigned MAX_YRES_VIRTUAL = 32768;

// The device name ("fb0") behind a descriptor, from the file it was opened on; the
// description files are found by that name, as sysfs finds them by the device's.
int device_name(int fd, char *name, size_t len) {
    char link[64], target[PATH_MAX];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    ssize_t n = readlink(link, target, sizeof target - 1);
    if (n <= 0)
        return -1;
    target[n] = '\0';
    const char *base = strrchr(target, '/');
    base = base ? base + 1 : target;
    if (*base == '\0' || strlen(base) >= len)
        return -1;
    snprintf(name, len, "%s", base);
    return 0;
}

int sys_path(int fd, const char *file, char *buf, size_t len) {
    char name[64];
    if (device_name(fd, name, sizeof name) < 0)
        return -1;
    snprintf(buf, len, "/sys/class/graphics/%s/%s", name, file);
    return 0;
}

// Reads a small description file whole; the text is NUL-terminated.
int read_node(const char *path, char *buf, size_t len) {
    int fd = plat_open(path, O_RDONLY);
    if (fd < 0)
        return -1;
    ssize_t n = read(fd, buf, len - 1);
    close(fd);
    if (n < 0)
        return -1;
    buf[n] = '\0';
    return 0;
}

// Parses "a" or "a,b" (trailing white space allowed) into unsigned values.
bool parse_values(std::string_view s, unsigned *out, int count) {
    while (!s.empty() && (s.back() == '\n' || s.back() == ' ' || s.back() == '\r'))
        s.remove_suffix(1);
    for (int i = 0; i < count; i++) {
        if (i > 0) {
            if (s.empty() || s.front() != ',')
                return false;
            s.remove_prefix(1);
        }
        if (s.empty() || s.front() < '0' || s.front() > '9')
            return false;
        auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out[i]);
        if (ec != std::errc())
            return false;
        s.remove_prefix((size_t)(end - s.data()));
    }
    return s.empty();
}

int read_values(int fd, const char *file, unsigned *out, int count) {
    char path[PATH_MAX], text[64];
    if (sys_path(fd, file, path, sizeof path) < 0 || read_node(path, text, sizeof text) < 0)
        return -1;
    if (!parse_values(text, out, count)) {
        errno = EINVAL;
        return -1;
    }
    return 0;
}

void set_rgba_layout(struct fb_var_screeninfo *var) {
    if (var->bits_per_pixel == 16) {
        var->red = {11, 5, 0};
        var->green = {5, 6, 0};
        var->blue = {0, 5, 0};
        var->transp = {0, 0, 0};
    } else {
        var->red = {0, 8, 0};
        var->green = {8, 8, 0};
        var->blue = {16, 8, 0};
        var->transp = {24, var->bits_per_pixel == 32 ? 8u : 0u, 0};
    }
}

}  // namespace

int fbdev_open(const char *path) {
    return plat_open(path, O_RDWR);
}

int fbdev_get_var(int fd, struct fb_var_screeninfo *var) {
    unsigned size[2], bpp;
    if (read_values(fd, "virtual_size", size, 2) < 0 ||
        read_values(fd, "bits_per_pixel", &bpp, 1) < 0)
        return -1;
    if (size[0] == 0 || size[0] > MAX_XRES || size[1] < 2 || size[1] > MAX_YRES_VIRTUAL ||
        (bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32)) {
        errno = EINVAL;
        return -1;
    }
    memset(var, 0, sizeof *var);
    var->xres = var->xres_virtual = size[0];
    var->yres_virtual = size[1];
    var->yres = size[1] / 2;
    var->bits_per_pixel = bpp;
    set_rgba_layout(var);
    // The last pan is part of the state the driver reports; a missing pan file, or one
    // that does not fit the screen, means the display sits at the first page.
    unsigned pan[2];
    if (read_values(fd, "pan", pan, 2) == 0 && (uint64_t)pan[0] + var->xres <= var->xres_virtual &&
        (uint64_t)pan[1] + var->yres <= var->yres_virtual) {
        var->xoffset = pan[0];
        var->yoffset = pan[1];
    }
    return 0;
}

int fbdev_get_fix(int fd, struct fb_fix_screeninfo *fix) {
    struct fb_var_screeninfo var;
    if (fbdev_get_var(fd, &var) < 0)
        return -1;
    struct stat st;
    if (fstat(fd, &st) < 0)
        return -1;
    if (!S_ISREG(st.st_mode) || (unsigned long long)st.st_size > 0xFFFFFFFFull) {
        errno = EINVAL;
        return -1;
    }
    memset(fix, 0, sizeof *fix);
    snprintf(fix->id, sizeof fix->id, "virtual fb");
    fix->smem_len = (uint32_t)st.st_size;
    fix->type = FB_TYPE_PACKED_PIXELS;
    fix->visual = FB_VISUAL_TRUECOLOR;
    fix->ypanstep = 1;
    fix->line_length = var.xres * ((var.bits_per_pixel + 7) / 8);
    return 0;
}

int fbdev_put_var(int fd, const struct fb_var_screeninfo *var) {
    // A pan outside the virtual screen is refused, as the driver refuses it.
    if (var->xres == 0 || var->yres == 0 ||
        (uint64_t)var->xoffset + var->xres > var->xres_virtual ||
        (uint64_t)var->yoffset + var->yres > var->yres_virtual) {
        errno = EINVAL;
        return -1;
    }
    char node[PATH_MAX], path[PATH_MAX], tmp[PATH_MAX + 8];
    if (sys_path(fd, "pan", node, sizeof node) < 0)
        return -1;
    plat_path(node, path, sizeof path);
    snprintf(tmp, sizeof tmp, "%s.tmp", path);
    char text[32];
    const int n = snprintf(text, sizeof text, "%u,%u\n", var->xoffset, var->yoffset);

    // The new value is written whole into the spare file, which then takes the node's name
    // in one step, so a viewer opening the node reads either the old pan or the new one.
    // The two names are exchanged rather than renamed over: ext4 flushes a file renamed
    // over another before the rename returns, and a fresh file per pan costs an inode
    // allocation, together about a millisecond a present. The spare is the node of the
    // pan before, rewritten one full present after anyone last opened it under that name.
    int out = open(tmp, O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (out < 0)
        return -1;
    const bool written = pwrite(out, text, (size_t)n, 0) == n && ftruncate(out, n) == 0;
    int saved = errno;
    close(out);
    if (!written) {
        errno = saved ? saved : EIO;
        return -1;
    }
    if (renameat2(AT_FDCWD, tmp, AT_FDCWD, path, RENAME_EXCHANGE) == 0)
        return 0;
    if (rename(tmp, path) == 0)
        return 0;  // no pan yet, or no exchange on this file system
    return -1;
}

void *fbdev_map(int fd, size_t len) {
    void *p = mmap(nullptr, len, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    return p == MAP_FAILED ? nullptr : p;
}
