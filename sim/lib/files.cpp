/*
 * Reads and replaces whole files, and reaches handset nodes by relative path on top of that. A
 * write fills a temporary file and renames it over the target, so whoever opens the path finds the
 * old content or the new, not a mixture. The node calls strip leading slashes, check the path and
 * only then join it to the handset directory.
 */
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include "vhs.h"

namespace vhs {

// An unopenable file and an empty one both return ""; only ok tells them apart.
std::string read_file(const fs::path &path, bool *ok) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        if (ok)
            *ok = false;
        return {};
    }
    std::ostringstream s;
    s << in.rdbuf();
    if (ok)
        *ok = true;
    return s.str();
}

int write_file_atomic(const fs::path &path, std::string_view content, std::string *error) {
    std::error_code ec;
    // A failure here is not reported by itself; it shows when the open below fails.
    if (path.has_parent_path())
        fs::create_directories(path.parent_path(), ec);
    // Unique per process and call, so two writers never share a temporary file.
    static std::atomic<unsigned> serial{0};
    // The temporary file sits beside the target because rename cannot cross file systems.
    fs::path tmp = path;
    tmp += ".tmp." + std::to_string(getpid()) + "." + std::to_string(serial++);
    int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        if (error)
            *error = "cannot create " + tmp.string() + ": " + strerror(errno);
        return -1;
    }
    size_t done = 0;
    // write may take only part of the data, so the loop continues from what is done. Empty content
    // skips it and yields an empty file.
    while (done < content.size()) {
        ssize_t w = write(fd, content.data() + done, content.size() - done);
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0) {
            if (error)
                *error = "cannot write " + tmp.string() + ": " + strerror(errno);
            close(fd);
            unlink(tmp.c_str());
            return -1;
        }
        done += (size_t)w;
    }
    close(fd);
    if (rename(tmp.c_str(), path.c_str()) != 0) {
        if (error)
            *error = "cannot replace " + path.string() + ": " + strerror(errno);
        unlink(tmp.c_str());
        return -1;
    }
    return 0;
}

// A node path must stay inside the handset: no absolute path, no "..".
static bool node_path_ok(const std::string &rel, std::string *error) {
    fs::path p(rel);
    bool ok = !rel.empty() && p.is_relative();
    // Compares whole components: "a/../b" is refused, "a..b" is not.
    for (const auto &part : p)
        if (part == "..")
            ok = false;
    if (!ok && error)
        *error = "node path must be relative to the handset and stay inside it: " + rel;
    return ok;
}

// Joining dir with "/sys/x" would discard dir, so it becomes "sys/x" first.
static std::string strip_root(const std::string &rel) {
    size_t i = 0;
    while (i < rel.size() && rel[i] == '/')
        i++;
    return rel.substr(i);
}

int read_node(const fs::path &dir, const std::string &rel, std::string &value, std::string *error) {
    const std::string r = strip_root(rel);
    if (!node_path_ok(r, error))
        return -1;
    bool ok = false;
    value = read_file(dir / r, &ok);
    if (!ok) {
        if (error)
            *error = "cannot read node " + (dir / r).string() + ": " + strerror(errno);
        return -1;
    }
    return 0;
}

int write_node(const fs::path &dir, const std::string &rel, std::string_view value,
               std::string *error) {
    const std::string r = strip_root(rel);
    if (!node_path_ok(r, error))
        return -1;
    return write_file_atomic(dir / r, value, error);
}

}  // namespace vhs
