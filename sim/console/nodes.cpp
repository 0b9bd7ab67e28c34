// Node paths given by a client, kept inside the handset, and the list of nodes and
// scenario files the hardware panel offers.
#include <sys/stat.h>

#include <algorithm>

#include "console/console.h"

namespace vhs::console {
namespace {

// Whether path (canonical) lies inside root (canonical).
bool inside(const fs::path &root, const fs::path &path) {
    auto r = root.begin(), p = path.begin();
    for (; r != root.end(); ++r, ++p)
        if (p == path.end() || *r != *p)
            return false;
    return true;
}

// Trees whose files are device nodes.
constexpr const char *NODE_TREES[] = {"sys", "proc"};
// Board and property files beside them.
constexpr const char *BOARD_FILES[] = {"productinfo/PCBA.conf", "system/build.prop"};
// Files of the simulators that are their running state or output, not a setting.
bool sim_runtime_file(const fs::path &rel) {
    const std::string name = rel.filename().string();
    const std::string ext = rel.extension().string();
    if (ext == ".log" || ext == ".out" || ext == ".pid" || name == "reboot_request" ||
        name.find(".tmp") != std::string::npos)
        return true;
    for (const auto &part : rel)
        if (part == "requests" || part == "input" || part == "logs")
            return true;
    return false;
}

// Small files are listed with their value; larger ones are fetched one by one.
constexpr uintmax_t LIST_VALUE_MAX = 4096;

json entry(const fs::path &dir, const fs::path &rel, const char *kind) {
    std::error_code ec;
    const uintmax_t size = fs::file_size(dir / rel, ec);
    json e;
    e["path"] = rel.generic_string();
    e["kind"] = kind;
    e["size"] = ec ? 0 : size;
    if (!ec && size <= LIST_VALUE_MAX)
        e["value"] = read_file(dir / rel);
    else
        e["value"] = nullptr;
    return e;
}

}  // namespace

NodePath resolve_node(const fs::path &dir, std::string_view rel_text, bool for_write, fs::path &out,
                      std::string &error) {
    const std::string given(rel_text);
    const fs::path rel(given);
    if (given.empty() || rel.is_absolute()) {
        error = "node path must be relative to the handset: '" + given + "'";
        return NodePath::REFUSED;
    }
    for (const auto &part : rel)
        if (part == "..") {
            error = "node path may not contain '..': '" + given + "'";
            return NodePath::REFUSED;
        }
    std::error_code ec;
    const fs::path root = fs::canonical(dir, ec);
    if (ec) {
        error = "no handset directory " + dir.string();
        return NodePath::MISSING;
    }
    const fs::path path = root / rel;
    const fs::file_status link = fs::symlink_status(path, ec);
    if (!fs::exists(link)) {
        if (!for_write) {
            error = "no such node: " + given;
            return NodePath::MISSING;
        }
        // A new file: the directories it lands in must be the handset's own.
        const fs::path parent = fs::weakly_canonical(path.parent_path(), ec);
        if (ec || !inside(root, parent)) {
            error = "node path leads out of the handset: '" + given + "'";
            return NodePath::REFUSED;
        }
        out = parent / path.filename();
        return NodePath::OK;
    }
    const fs::path real = fs::canonical(path, ec);
    if (ec || !inside(root, real)) {
        error = "node path leads out of the handset: '" + given + "'";
        return NodePath::REFUSED;
    }
    // FIFOs, sockets and devices are the simulators' channels: opening one would block or
    // take what a simulator should read.
    if (!fs::is_regular_file(real, ec)) {
        error = "not a plain file: " + given;
        return NodePath::REFUSED;
    }
    if (!for_write && fs::file_size(real, ec) > NODE_MAX_BYTES) {
        error = "too large for a node: " + given;
        return NodePath::REFUSED;
    }
    out = real;
    return NodePath::OK;
}

json node_list(const fs::path &dir) {
    json list = json::array();
    std::error_code ec;
    auto add_tree = [&](const fs::path &top, const char *kind, bool sim) {
        std::vector<fs::path> found;
        for (auto it = fs::recursive_directory_iterator(dir / top, ec);
             !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
            if (!it->is_regular_file(ec) || it->is_symlink(ec))
                continue;
            fs::path rel = fs::relative(it->path(), dir, ec);
            if (ec || (sim && sim_runtime_file(rel)) ||
                rel.filename().string().find(".tmp") != std::string::npos)
                continue;
            found.push_back(rel);
        }
        ec.clear();
        std::sort(found.begin(), found.end());
        for (const fs::path &rel : found)
            list.push_back(entry(dir, rel, kind));
    };
    for (const char *tree : NODE_TREES)
        add_tree(tree, "node", false);
    for (const char *file : BOARD_FILES)
        if (fs::is_regular_file(dir / file, ec))
            list.push_back(entry(dir, file, "board"));
    add_tree("sim", "scenario", true);
    return list;
}

}  // namespace vhs::console
