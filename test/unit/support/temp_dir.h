// Scratch directories of unit tests: a fresh one under /tmp per test, and the way back out
// of one a test made the working directory (the root the program resolves its paths under).
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <string>
#include <system_error>

namespace unitsupport {

// A new empty directory /tmp/<prefix>XXXXXX; an empty path when it cannot be made.
inline std::filesystem::path make_temp_dir(const std::string &prefix) {
    std::string tmpl = "/tmp/" + prefix + "XXXXXX";
    if (mkdtemp(tmpl.data()) == nullptr)
        return {};
    return tmpl;
}

// Goes back to old_cwd (when set) and removes dir with all in it (when set).
inline void leave_and_remove(const std::filesystem::path &old_cwd,
                             const std::filesystem::path &dir) {
    if (!old_cwd.empty())
        std::filesystem::current_path(old_cwd);
    std::error_code ec;
    if (!dir.empty())
        std::filesystem::remove_all(dir, ec);
}

}  // namespace unitsupport
