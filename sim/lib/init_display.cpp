// The framebuffer: two pages of device memory in a regular file and its sysfs description.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "vhs.h"

namespace vhs {
namespace {

int make_framebuffer(const fs::path &dir, const Profile &p) {
    const off_t bytes = (off_t)2 * p.width * p.height * (p.bpp / 8);
    const fs::path fb = dir / "dev/graphics/fb0";
    // A fresh file every time: a handset made again at another size must not keep the
    // old pages, and a running program keeps its own mapping of the old inode.
    unlink(fb.c_str());
    int fd = open(fb.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0)
        return -1;
    int rc = ftruncate(fd, bytes);
    int saved = errno;
    close(fd);
    errno = saved;
    if (rc != 0)
        return -1;

    const fs::path sys = dir / "sys/class/graphics/fb0";
    if (write_file_atomic(sys / "virtual_size",
                          std::to_string(p.width) + "," + std::to_string(2 * p.height) + "\n") != 0)
        return -1;
    if (write_file_atomic(sys / "bits_per_pixel", std::to_string(p.bpp) + "\n") != 0)
        return -1;
    return write_file_atomic(sys / "pan", "0,0\n");
}

const bool registered = register_init_step({"framebuffer", 10, &make_framebuffer});

}  // namespace
}  // namespace vhs
