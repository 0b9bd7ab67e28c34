// The console's HTTP server: the page's files and the API behind it (docs/console.md).
#include <arpa/inet.h>
#include <httplib.h>
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <thread>

#include "console/console.h"

#ifndef FT_CONSOLE_WEB_DIR
// A relative fallback, resolved against the working directory of the process; start uses it only
// when Options::web_dir is empty.
#define FT_CONSOLE_WEB_DIR "sim/console/web"
#endif

namespace vhs::console {
namespace {

using namespace std::chrono_literals;

constexpr const char *JSON_TYPE = "application/json; charset=utf-8";
constexpr int PORT_TRIES = 20;       // default port busy: the next ones are tried
constexpr int WORKERS = 32;          // long polls and keep-alive connections hold one each
constexpr long WAIT_MAX_MS = 10000;  // longest long poll
constexpr auto WAIT_STEP = 10ms;     // how often a long poll looks for a change
constexpr size_t LOG_LINES_MAX = 5000;
constexpr size_t LOG_LINES_DEFAULT = 200;
constexpr int SLOT_MAX = 9;  // the touch device's ABS_MT_SLOT range

// The handlers' JSON answers, errors included, leave through here; no-store keeps a browser from
// showing an old state out of its cache.
void reply(httplib::Response &res, int status, const json &body) {
    res.status = status;
    res.set_header("Cache-Control", "no-store");
    res.set_content(dump(body), JSON_TYPE);
}

void fail(httplib::Response &res, int status, const std::string &message) {
    reply(res, status, json{{"error", message}});
}

// Judges the text alone, without a name lookup, and serves both the listen address and the Host
// name. Another spelling of the IPv6 loopback, or an empty string, gives false.
bool loopback(const std::string &addr) {
    in_addr a4{};
    if (inet_pton(AF_INET, addr.c_str(), &a4) == 1)
        return (ntohl(a4.s_addr) >> 24) == 127;
    return addr == "::1" || addr == "localhost";
}

// Host header without its port; brackets of an IPv6 literal kept off.
std::string host_name(const std::string &host) {
    // "[::1]:8080" has its closing bracket at 4, so three characters from position 1 give "::1".
    // An unclosed bracket returns the text whole, which loopback then rejects.
    if (!host.empty() && host[0] == '[') {
        const size_t end = host.find(']');
        return end == std::string::npos ? host : host.substr(1, end - 1);
    }
    return host.substr(0, host.find(':'));
}

// The body as a JSON object, or an error for the client.
bool json_body(const httplib::Request &req, json &out, httplib::Response &res) {
    // The false turns exceptions off, so malformed text comes back as a discarded value. When this
    // function returns false the 400 is already in res and the caller just returns.
    out = json::parse(req.body, nullptr, false);
    if (out.is_discarded() || !out.is_object()) {
        fail(res, 400, "the body must be a JSON object");
        return false;
    }
    return true;
}

// On false, out keeps its old value. The range is checked before the cast because converting a
// double that does not fit an int is undefined; fractions are cut toward zero, so 12.9 becomes 12.
bool int_field(const json &j, const char *name, int &out) {
    auto it = j.find(name);
    if (it == j.end() || !it->is_number())
        return false;
    const double v = it->get<double>();
    if (v < -1e6 || v > 1e6)
        return false;
    out = (int)v;
    return true;
}

}  // namespace

// Handlers run on several worker threads at once. The options, paths and port are written by start
// before the server thread exists and only read afterwards, so they need no lock.
struct Console::Impl {
    Options options;
    fs::path dir;
    fs::path web_dir;
    httplib::Server server;
    // Joinable only after a successful start, which is how stop knows whether there is a server to
    // end.
    std::thread thread;
    // Set by stop and read by waiting long polls on other threads, hence atomic.
    std::atomic<bool> stopping{false};
    // The port really bound, which can differ from options.port.
    int port = 0;
    // Key and touch injections keep their order and the touch state file stays whole.
    std::mutex input_lock;

    void routes();
    bool request_allowed(const httplib::Request &req, httplib::Response &res) const;
    void get_state(const httplib::Request &req, httplib::Response &res);
    void get_screen_png(httplib::Response &res);
    void get_screen(const httplib::Request &req, httplib::Response &res);
    void post_key(const httplib::Request &req, httplib::Response &res);
    void post_touch(const httplib::Request &req, httplib::Response &res);
    void get_node(const httplib::Request &req, httplib::Response &res);
    void put_node(const httplib::Request &req, httplib::Response &res);
    void get_log(const httplib::Request &req, httplib::Response &res);
};

// The console has no login: it serves the machine it runs on. A web page from elsewhere
// open in the same browser must not drive it (a changing request from another origin) nor
// read it through a name that resolves to this machine (a Host that is not ours).
bool Console::Impl::request_allowed(const httplib::Request &req, httplib::Response &res) const {
    const std::string host = req.get_header_value("Host");
    // The Host rule holds only for a loopback listen address. "example.org:8080" is cut to
    // "example.org" and gets a 403; a request without a Host header is refused too, since its name
    // is empty.
    if (loopback(options.listen)) {
        const std::string name = host_name(host);
        if (!loopback(name)) {
            fail(res, 403, "the console answers only to a loopback host name, not '" + host + "'");
            return false;
        }
    }
    if (req.method != "GET" && req.method != "HEAD" && req.has_header("Origin") &&
        req.get_header_value("Origin") != "http://" + host) {
        fail(res, 403, "requests from another origin are refused");
        return false;
    }
    return true;
}

// A long poll: the client sends the last token it saw as "since", and the answer is held until the
// token differs, the wait runs out or the console stops. Each of these ends in a 200 with the full
// state, so the client must compare tokens itself. Without "since" or "wait" the answer is
// immediate.
void Console::Impl::get_state(const httplib::Request &req, httplib::Response &res) {
    const std::string since = req.get_param_value("since");
    long wait_ms = 0;
    if (req.has_param("wait"))
        wait_ms = std::clamp(atol(req.get_param_value("wait").c_str()), 0L, WAIT_MAX_MS);
    // The steady clock keeps the wait its proper length when the wall clock is set.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(wait_ms);
    // Read once before waiting, so a change that came between two polls is answered at once.
    State s = read_state(dir);
    while (!since.empty() && s.token == since && !stopping &&
           std::chrono::steady_clock::now() < deadline) {
        // A waiting request keeps its worker and rereads the nodes after each step, at most about
        // 1000 times in the longest wait.
        std::this_thread::sleep_for(WAIT_STEP);
        s = read_state(dir);
    }
    reply(res, 200, state_json(s));
}

void Console::Impl::get_screen_png(httplib::Response &res) {
    Page page;
    std::string error, png;
    // A page that cannot be read is a 503, since a later request may succeed; a failure to encode
    // a page already read is a 500.
    if (read_page(dir, page, &error) != 0) {
        fail(res, 503, error);
        return;
    }
    if (!encode_png(page, png, error)) {
        fail(res, 500, error);
        return;
    }
    res.set_header("Cache-Control", "no-store");
    // Tells the client which of the two framebuffer pages, 0 or 1, the image was taken from.
    res.set_header("X-Screen-Page", std::to_string(page.index));
    res.set_content(png, "image/png");
}

void Console::Impl::get_screen(const httplib::Request &req, httplib::Response &res) {
    Screen screen;
    std::string error;
    if (read_screen(dir, screen, &error) != 0) {
        fail(res, 503, error);
        return;
    }
    // Any other format value, or none, gets the JSON form.
    if (req.get_param_value("format") == "text") {
        res.set_header("Cache-Control", "no-store");
        res.set_content(format_screen(screen), "text/plain; charset=utf-8");
        return;
    }
    reply(res, 200, screen_json(screen));
}

void Console::Impl::post_key(const httplib::Request &req, httplib::Response &res) {
    json body;
    if (!json_body(req, body, res))
        return;
    std::string name;
    // Both forms are brought to text so that one lookup serves them: the number 116 becomes "116".
    // Any other type leaves the name empty.
    if (body.contains("key") && body["key"].is_string())
        name = body["key"].get<std::string>();
    else if (body.contains("key") && body["key"].is_number_integer())
        name = std::to_string(body["key"].get<long>());
    const int code = key_code(name);
    if (code < 0) {
        fail(res, 400, "unknown key '" + name + "' (POWER, VOLUMEUP, VOLUMEDOWN, BACK or a code)");
        return;
    }
    std::string error;
    // Taken only after the request has been checked, and held until the handler returns, so that
    // no touch or other key gets in between.
    std::lock_guard<std::mutex> lock(input_lock);
    if (key(dir, name, &error) != 0) {
        fail(res, 409, error);
        return;
    }
    reply(res, 200, json{{"key", name}, {"code", code}});
}

void Console::Impl::post_touch(const httplib::Request &req, httplib::Response &res) {
    json body;
    if (!json_body(req, body, res))
        return;
    const std::string action = body.contains("action") && body["action"].is_string()
                                   ? body["action"].get<std::string>()
                                   : "";
    int slot = 0, x = 0, y = 0;
    // The slot is optional and defaults to 0, but one that is present must be a number in range,
    // even for a tap, which does not use it.
    if (body.contains("slot") && (!int_field(body, "slot", slot) || slot < 0 || slot > SLOT_MAX)) {
        fail(res, 400, "slot must be 0.." + std::to_string(SLOT_MAX));
        return;
    }
    // An "up" needs no point. An unknown action asks for none either and falls through to the last
    // branch below, which names the valid ones.
    const bool needs_point = action == "tap" || action == "down" || action == "move";
    if (needs_point && (!int_field(body, "x", x) || !int_field(body, "y", y))) {
        fail(res, 400, "'" + action + "' needs x and y in screen pixels");
        return;
    }
    std::string error;
    int rc = 0;
    std::lock_guard<std::mutex> lock(input_lock);
    if (action == "tap")
        rc = tap(dir, x, y, &error);
    else if (action == "down")
        rc = touch_down(dir, slot, x, y, &error);
    else if (action == "move")
        rc = touch_move(dir, slot, x, y, &error);
    else if (action == "up")
        rc = touch_up(dir, slot, &error);
    else {
        fail(res, 400, "action must be tap, down, move or up");
        return;
    }
    if (rc != 0) {
        fail(res, 409, error);  // the program does not read its touch device
        return;
    }
    // Echoes the numbers as they were used, so a client that sent x as 12.9 sees 12.
    json done{{"action", action}, {"slot", slot}};
    if (needs_point) {
        done["x"] = x;
        done["y"] = y;
    }
    reply(res, 200, done);
}

void Console::Impl::get_node(const httplib::Request &req, httplib::Response &res) {
    const std::string rel = req.get_param_value("path");
    fs::path path;
    std::string error;
    const NodePath check = resolve_node(dir, rel, false, path, error);
    if (check != NodePath::OK) {
        // MISSING is the one result that becomes a 404; every other refusal is a 403.
        fail(res, check == NodePath::MISSING ? 404 : 403, error);
        return;
    }
    // The flag is needed because an empty node also reads as "", which is a valid value and must
    // not become a 404.
    bool ok = false;
    const std::string value = read_file(path, &ok);
    if (!ok) {
        fail(res, 404, "cannot read " + rel);
        return;
    }
    reply(res, 200, json{{"path", rel}, {"value", value}});
}

void Console::Impl::put_node(const httplib::Request &req, httplib::Response &res) {
    const std::string rel = req.get_param_value("path");
    fs::path path;
    std::string error;
    const NodePath check = resolve_node(dir, rel, true, path, error);
    if (check != NodePath::OK) {
        fail(res, check == NodePath::MISSING ? 404 : 403, error);
        return;
    }
    // start caps a request body at four times this limit, so a value moderately too long still
    // reaches this check and gets the explanation. A value of exactly NODE_MAX_BYTES is accepted.
    if (req.body.size() > NODE_MAX_BYTES) {
        fail(res, 413, "a node value is at most " + std::to_string(NODE_MAX_BYTES) + " bytes");
        return;
    }
    // Replaced whole and atomically, as a sysfs node takes a value.
    if (write_file_atomic(path, req.body, &error) != 0) {
        fail(res, 500, error);
        return;
    }
    reply(res, 200, json{{"path", rel}, {"value", req.body}});
}

void Console::Impl::get_log(const httplib::Request &req, httplib::Response &res) {
    size_t lines = LOG_LINES_DEFAULT;
    // Without the parameter 200 lines are asked for; "0" or text that is no number gives 1, and
    // 100000 gives 5000.
    if (req.has_param("lines"))
        lines =
            (size_t)std::clamp(atol(req.get_param_value("lines").c_str()), 1L, (long)LOG_LINES_MAX);
    json out;
    std::string error;
    if (!log_json(dir, req.get_param_value("name"), lines, out, error)) {
        fail(res, 400, error);
        return;
    }
    reply(res, 200, out);
}

void Console::Impl::routes() {
    // Runs ahead of the routing, so it covers the page's files as well as the API. Handled ends
    // the request with the 403 that request_allowed has filled in; Unhandled lets the routing go
    // on.
    server.set_pre_routing_handler([this](const httplib::Request &req, httplib::Response &res) {
        return request_allowed(req, res) ? httplib::Server::HandlerResponse::Unhandled
                                         : httplib::Server::HandlerResponse::Handled;
    });
    using Req = const httplib::Request &;
    using Res = httplib::Response &;
    server.Get("/api/state", [this](Req q, Res r) { get_state(q, r); });
    server.Get("/api/screen.png", [this](Req, Res r) { get_screen_png(r); });
    server.Get("/api/screen", [this](Req q, Res r) { get_screen(q, r); });
    server.Post("/api/key", [this](Req q, Res r) { post_key(q, r); });
    server.Post("/api/touch", [this](Req q, Res r) { post_touch(q, r); });
    server.Get("/api/node", [this](Req q, Res r) { get_node(q, r); });
    server.Put("/api/node", [this](Req q, Res r) { put_node(q, r); });
    server.Get("/api/nodes", [this](Req, Res r) { reply(r, 200, node_list(dir)); });
    server.Get("/api/results", [this](Req, Res r) { reply(r, 200, results_json(dir)); });
    server.Get("/api/log", [this](Req q, Res r) { get_log(q, r); });
    // Must stay behind the other GET routes: httplib takes the first pattern that matches, so
    // placed earlier this one would swallow them.
    server.Get("/api/.*", [](Req, Res r) { fail(r, 404, "no such API"); });
    server.Get("/favicon.ico", [](Req, Res r) { r.status = 204; });
    // With no-cache the browser may keep the files but has to ask whether they changed before
    // using them.
    server.set_mount_point("/", web_dir.string(), {{"Cache-Control", "no-cache"}});
}

Console::Console() : impl_(std::make_unique<Impl>()) {}
// Destroying a std::thread that is still joinable would terminate the process, so the server is
// ended before Impl goes.
Console::~Console() {
    stop();
}

// Checks the directories, configures the server, binds the port and only then starts the thread.
// On 0 port() and url() are valid; on -1 no thread is running and the reason is in error, if
// given.
int Console::start(const Options &options, std::string *error) {
    auto err = [&](const std::string &text) {
        if (error)
            *error = text;
        return -1;
    };
    Impl &c = *impl_;
    std::error_code ec;
    if (!fs::is_directory(options.dir / "sim", ec) ||
        !fs::exists(options.dir / "sys/class/graphics/fb0/virtual_size", ec))
        return err(options.dir.string() + " is not a handset directory (run vhandset init)");
    c.options = options;
    // An absolute path without symbolic links, so a later change of the working directory does not
    // move the handset.
    c.dir = fs::canonical(options.dir, ec);
    c.web_dir = options.web_dir.empty() ? fs::path(FT_CONSOLE_WEB_DIR) : options.web_dir;
    if (!fs::exists(c.web_dir / "index.html", ec))
        return err("no console page in " + c.web_dir.string());
    c.server.new_task_queue = [] { return new httplib::ThreadPool(WORKERS); };
    // An idle connection occupies one of the workers, so it is let go after two seconds.
    c.server.set_keep_alive_timeout(2);
    c.server.set_payload_max_length(4 * NODE_MAX_BYTES);
    // Headers and body leave in separate writes: without this, Nagle's algorithm and the
    // browser's delayed acknowledgement hold every screen image back by 40 ms.
    c.server.set_tcp_nodelay(true);
    c.routes();

    int port = -1;
    // Port 0 leaves the choice to the system, and the call returns the number it picked.
    if (options.port == 0) {
        port = c.server.bind_to_any_port(options.listen);
    } else {
        // A port the user named is tried alone rather than silently replaced. A default of 8000
        // would be tried as 8000 to 8019.
        const int tries = options.port_given ? 1 : PORT_TRIES;
        for (int i = 0; i < tries && port < 0; i++)
            if (c.server.bind_to_port(options.listen, options.port + i))
                port = options.port + i;
    }
    if (port <= 0)
        return err("cannot listen on " + options.listen + " port " + std::to_string(options.port) +
                   (options.port_given || options.port == 0
                        ? ""
                        : " or the " + std::to_string(PORT_TRIES - 1) + " after it") +
                   " (address in use or not this machine's; --port and --listen choose)");
    c.port = port;
    // Binding was done on the calling thread so that its failure could be returned; only the
    // accept loop runs here. The captured reference stays valid because stop joins this thread
    // before Impl is destroyed.
    c.thread = std::thread([&c] { c.server.listen_after_bind(); });
    return 0;
}

// May be called again, or after a failed start: the thread is then not joinable and nothing more
// happens.
void Console::stop() {
    Impl &c = *impl_;
    // Set before the join, because a long poll that did not see it could hold up the shutdown for
    // as long as its wait.
    c.stopping = true;
    if (c.thread.joinable()) {
        c.server.stop();
        c.thread.join();
    }
}

int Console::port() const {
    return impl_->port;
}

std::string Console::url() const {
    const std::string &a = impl_->options.listen;
    const std::string host = a.find(':') != std::string::npos ? "[" + a + "]" : a;
    return "http://" + host + ":" + std::to_string(impl_->port) + "/";
}

int serve(const Options &options) {
    // Signals are taken by this thread alone: block them before the server's threads start.
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    // New threads inherit this mask. A signal that arrives during startup stays pending until
    // sigwait takes it.
    pthread_sigmask(SIG_BLOCK, &set, nullptr);

    Console console;
    std::string error;
    if (console.start(options, &error) != 0) {
        fprintf(stderr, "vhandset console: %s\n", error.c_str());
        return 1;
    }
    printf("console: %s (handset %s)\n", console.url().c_str(), options.dir.c_str());
    if (!loopback(options.listen))
        printf(
            "console: listening on %s: the console has no login, anyone who reaches this "
            "address can drive the handset and write its files\n",
            options.listen.c_str());
    // Output to a pipe or file is buffered, and without the flush the address would not appear
    // while the process waits below.
    fflush(stdout);
    int sig = 0;
    sigwait(&set, &sig);
    console.stop();
    printf("console: stopped\n");
    return 0;
}

}  // namespace vhs::console
