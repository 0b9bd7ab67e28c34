// The handset console: an HTTP server that shows a running handset's screen, indicators,
// results and logs in a browser and drives its keys, touch screen and nodes. It only reads
// and writes the handset directory (see docs/console.md for the API).
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "vhs.h"

namespace vhs::console {

using json = nlohmann::json;

// JSON text of j; bytes that are not UTF-8 (a log or node holds whatever a device sent)
// become U+FFFD instead of failing the answer.
std::string dump(const json &j);

// ---- what the page shows --------------------------------------------------------------

// Everything that changes what the page shows without a new screen image being needed,
// and the token that changes with each present. Cheap: a few stats and small reads.
struct State {
    std::string token;         // changes at every pan and every indicator change
    std::string screen_token;  // changes at every pan: time for a new screen image
    std::string pan;           // pan file content without its line feed, "" before the first frame
    bool running = false;
    json indicators;  // see indicators_json
};
State read_state(const fs::path &dir);
json state_json(const State &state);

// The status LED, the backlights and the vibrator as their nodes hold them; a part whose
// nodes do not exist is null.
json indicators_json(const fs::path &dir);

// The result file decoded against the program's catalogue and board file.
json results_json(const fs::path &dir);

// The last `lines` lines of a named log: program, program-file, modem, audio, supervisor.
// Fails (false, error set) for an unknown name.
bool log_json(const fs::path &dir, std::string_view name, size_t lines, json &out,
              std::string &error);

// Screen text as vhandset screen reads it.
json screen_json(const Screen &screen);

// PNG of the page in memory (fast compression: the page polls it at every present).
bool encode_png(const Page &page, std::string &png, std::string &error);

// ---- nodes ----------------------------------------------------------------------------

// Resolves a node path given by a client: relative, no "..", and inside dir once symlinks
// are followed. Reading needs an existing regular file; writing an existing regular file or
// a new one. Anything but OK comes with error set.
enum class NodePath { OK, REFUSED, MISSING };
NodePath resolve_node(const fs::path &dir, std::string_view rel, bool for_write, fs::path &out,
                      std::string &error);
inline constexpr size_t NODE_MAX_BYTES = 64 * 1024;
// The nodes and scenario files of the handset that the hardware panel offers.
json node_list(const fs::path &dir);

// ---- the server -----------------------------------------------------------------------

struct Options {
    fs::path dir;                      // handset directory
    std::string listen = "127.0.0.1";  // address to bind
    int port = 8080;                   // 0: any free port
    bool port_given = false;           // false: the next free port after `port` is taken
    fs::path web_dir;                  // the page's files; empty: the source tree's
};

// A console serving one handset on threads of its own; stopped by stop() or destruction.
class Console {
  public:
    Console();
    ~Console();
    Console(const Console &) = delete;
    Console &operator=(const Console &) = delete;

    // Binds and starts serving. -1 (and error) when the address cannot be bound or dir is
    // not a handset directory.
    int start(const Options &options, std::string *error = nullptr);
    void stop();
    int port() const;
    std::string url() const;  // "http://127.0.0.1:8080/"

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// Serves in the calling thread until SIGINT or SIGTERM (the body of `vhandset console`).
int serve(const Options &options);

}  // namespace vhs::console
