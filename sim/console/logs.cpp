// The tails of the handset's logs, by name.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "console/console.h"

namespace vhs::console {
namespace {

struct LogFile {
    const char *name;
    const char *path;
};

constexpr LogFile LOGS[] = {
    {"program", "dev/log/main"},
    {"program-file", "data/local/factorytest_log/factorytest.log"},
    {"modem", "sim/modem/commands.log"},
    {"audio", "sim/audio/commands.log"},
    {"supervisor", "sim/supervisor.log"},
};

// Enough for thousands of lines; a longer log is read only at its end.
constexpr size_t TAIL_BYTES = 512 * 1024;

// The last bytes of a file (at most TAIL_BYTES), and whether it was cut at the front.
bool read_tail(const fs::path &path, std::string &out, size_t &size, bool &cut) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return false;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        return false;
    }
    size = (size_t)st.st_size;
    const size_t want = std::min(size, TAIL_BYTES);
    cut = want < size;
    out.resize(want);
    ssize_t got = pread(fd, out.data(), want, (off_t)(size - want));
    close(fd);
    out.resize(got > 0 ? (size_t)got : 0);
    return true;
}

}  // namespace

bool log_json(const fs::path &dir, std::string_view name, size_t lines, json &out,
              std::string &error) {
    const LogFile *log = nullptr;
    for (const LogFile &l : LOGS)
        if (name == l.name)
            log = &l;
    if (log == nullptr) {
        error = "unknown log '" + std::string(name) +
                "' (program, program-file, modem, audio, supervisor)";
        return false;
    }
    std::string text;
    size_t size = 0;
    bool cut = false;
    const bool exists = read_tail(dir / log->path, text, size, cut);

    std::vector<std::string> all;
    size_t start = 0;
    while (start < text.size()) {
        size_t nl = text.find('\n', start);
        if (nl == std::string::npos)
            nl = text.size();
        all.emplace_back(text, start, nl - start);
        start = nl + 1;
    }
    // A cut front starts inside a line.
    if (cut && !all.empty())
        all.erase(all.begin());
    const size_t first = all.size() > lines ? all.size() - lines : 0;

    out = json::object();
    out["name"] = log->name;
    out["path"] = log->path;
    out["exists"] = exists;
    out["size"] = size;
    json list = json::array();
    for (size_t i = first; i < all.size(); i++)
        list.push_back(all[i]);
    out["lines"] = list;
    return true;
}

}  // namespace vhs::console
