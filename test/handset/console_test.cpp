// The console's HTTP API on a handset: what the page reads (screen, state, results, logs)
// and what it does to the handset (keys, touches, node values), through httplib's client.
#include <gtest/gtest.h>
#include <httplib.h>
#include <png.h>

#include <string>
#include <vector>

#include "console/console.h"
#include "handset.h"
#include "screens.h"

namespace {

using handset::Handset;
using handset::ROOT_TITLE;
using handset::wait_until;
using json = nlohmann::json;
namespace fs = std::filesystem;

// A console on a free port of 127.0.0.1 in front of a handset, and a client for it.
class Api {
  public:
    // Port 0 lets the system pick a free port, so port() is read only after start() has run. A
    // failed start is recorded with EXPECT, since gtest's ASSERT macros return from the function
    // and cannot be used in a constructor; tests therefore have to check started() before they
    // send anything.
    explicit Api(const fs::path &dir) {
        vhs::console::Options o;
        o.dir = dir;
        o.port = 0;
        std::string error;
        started_ = console_.start(o, &error) == 0;
        EXPECT_TRUE(started_) << error;
        client_ = std::make_unique<httplib::Client>("127.0.0.1", console_.port());
        // Longer than the longest long poll used here (wait=10000, ten seconds), so the client
        // does not give up before the console answers.
        client_->set_read_timeout(15, 0);
    }
    bool started() const { return started_; }

    // The result converts to false when no HTTP answer came at all, so test it before reading
    // status or body.
    httplib::Result get(const std::string &path, const httplib::Headers &h = {}) {
        return client_->Get(path, h);
    }
    // JSON answer of a GET; null (and a test failure) when the status is not 200.
    json get_json(const std::string &path) {
        auto r = client_->Get(path);
        // Both kinds of failure end here; a status of -1 in the message means that no answer
        // arrived.
        if (!r || r->status != 200) {
            ADD_FAILURE() << "GET " << path << ": " << (r ? r->status : -1) << " "
                          << (r ? r->body : "");
            return nullptr;
        }
        // Parsing without exceptions: a malformed body gives a discarded value, for which
        // is_object() is false, instead of throwing.
        return json::parse(r->body, nullptr, false);
    }
    httplib::Result post(const std::string &path, const json &body,
                         const httplib::Headers &h = {}) {
        return client_->Post(path, h, body.dump(), "application/json");
    }
    // Sends the text as it stands, still labelled as JSON, so that a test can post a body that
    // post() could not produce.
    httplib::Result post_raw(const std::string &path, const std::string &body) {
        return client_->Post(path, body, "application/json");
    }
    httplib::Result put(const std::string &path, const std::string &body) {
        return client_->Put(path, body, "text/plain");
    }

    // Polls GET /api/screen until pred holds; the last reading.
    json wait_screen(const std::function<bool(const json &)> &pred, const char *what) {
        // Overwritten by each good reading before pred sees it: on success the caller gets the
        // very screen that satisfied pred, on a timeout the last one read, or null if there was
        // none.
        json last;
        const bool ok = wait_until([&] {
            auto r = client_->Get("/api/screen");
            if (!r || r->status != 200)
                return false;
            last = json::parse(r->body, nullptr, false);
            return pred(last);
        });
        EXPECT_TRUE(ok) << "waiting for " << what << "; last reading:\n"
                        << (last.is_object() ? last.value("text", "") : "none");
        return last;
    }

  private:
    // Declared before client_, so it is destroyed after it: the client goes away while the console
    // still exists. Tests declare the Handset before the Api for the same reason.
    vhs::console::Console console_;
    std::unique_ptr<httplib::Client> client_;
    bool started_ = false;
};

// A substring match within one line; text split over two lines is not found.
bool has_line(const json &screen, const std::string &text) {
    for (const auto &l : screen["lines"])
        if (l["text"].get<std::string>().find(text) != std::string::npos)
            return true;
    return false;
}

// Decodes a PNG answer into 8-bit RGB.
bool decode_png(const std::string &data, int &w, int &h, std::vector<uint8_t> &rgb) {
    png_image image{};
    // libpng's simplified API requires the version to be set before the first call.
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, data.data(), data.size()))
        return false;
    // Set after the header is read, because that call stores the file's own format here. The new
    // value asks for conversion to three bytes per pixel, and PNG_IMAGE_SIZE below depends on it.
    image.format = PNG_FORMAT_RGB;
    w = (int)image.width;
    h = (int)image.height;
    rgb.resize(PNG_IMAGE_SIZE(image));
    // A row stride of 0 means rows packed without padding, so pixel (x, y) starts at byte (y * w +
    // x) * 3.
    return png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr) != 0;
}

// Drives one session from the root menu to the result list and back, so each step depends on the
// screen the one before it left.
TEST(ConsoleApi, ScreenFollowsKeysAndTouches) {
    Handset h;
    ASSERT_TRUE(h.start());
    Api api(h.dir());
    ASSERT_TRUE(api.started());

    json screen = api.wait_screen(
        [](const json &s) { return has_line(s, ROOT_TITLE) && s["highlight_row"] == 1; },
        "the root menu");
    EXPECT_EQ(screen["width"], 720);
    EXPECT_EQ(screen["height"], 1280);
    EXPECT_EQ(screen["lines"][1]["text"], "- PCBA单项测试");
    EXPECT_EQ(screen["lines"][1]["color"], "#11090e");  // highlighted text colour
    // Read before the key is sent. Its token then stands for the old screen, and the poll below
    // returns with the change even if the highlight has moved before the poll arrives.
    const json before = api.get_json("/api/state");
    ASSERT_TRUE(before.is_object());

    // Volume down moves the highlight; a long poll on the old token returns with the change.
    auto r = api.post("/api/key", {{"key", "VOLUMEDOWN"}});
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200) << r->body;
    const json changed =
        api.get_json("/api/state?since=" + before["token"].get<std::string>() + "&wait=10000");
    ASSERT_TRUE(changed.is_object());
    EXPECT_NE(changed["screen_token"], before["screen_token"]);
    api.wait_screen([](const json &s) { return s["highlight_row"] == 2; }, "highlight on row 2");

    // The image shows the highlight band on row 2 and not on row 1.
    r = api.get("/api/screen.png");
    ASSERT_TRUE(r);
    ASSERT_EQ(r->status, 200);
    EXPECT_EQ(r->get_header_value("Content-Type"), "image/png");
    int w = 0, ht = 0;
    std::vector<uint8_t> rgb;
    ASSERT_TRUE(decode_png(r->body, w, ht, rgb));
    ASSERT_EQ(w, 720);
    ASSERT_EQ(ht, 1280);
    // Relies on the packed rows of decode_png. Menu rows are 80 pixels high, so the samples at y =
    // 165 and y = 85 lie five pixels inside rows 2 and 1, and x = 700 is 20 pixels from the right
    // edge.
    auto pixel = [&](int x, int y) {
        const uint8_t *p = &rgb[((size_t)y * w + x) * 3];
        return vhs::Rgb{p[0], p[1], p[2]};
    };
    EXPECT_EQ(pixel(700, 80 * 2 + 5), vhs::HIGHLIGHT_COLOR);
    EXPECT_NE(pixel(700, 80 * 1 + 5), vhs::HIGHLIGHT_COLOR);

    // The text form is vhandset screen's.
    r = api.get("/api/screen?format=text");
    ASSERT_TRUE(r);
    EXPECT_NE(r->body.find("highlight: row 2\n"), std::string::npos) << r->body;

    // A tap on the third row opens the result list; a drag across it is down, moves, up.
    r = api.post("/api/touch", {{"action", "tap"}, {"x", 360}, {"y", 80 * 3 + 40}});
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200) << r->body;
    api.wait_screen([](const json &s) { return has_line(s, "触摸屏:未测"); }, "the result list");
    // The three frames share slot 0, which makes them one finger. The up frame carries no
    // position, as lifting needs only the slot. Just the acceptance of each frame is checked.
    for (const json &frame : {json{{"action", "down"}, {"slot", 0}, {"x", 100}, {"y", 300}},
                              json{{"action", "move"}, {"slot", 0}, {"x", 200}, {"y", 320}},
                              json{{"action", "up"}, {"slot", 0}}}) {
        r = api.post("/api/touch", frame);
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, 200) << frame.dump() << ": " << r->body;
    }
    // Power leaves the list: the root menu again.
    ASSERT_TRUE(api.post("/api/key", {{"key", 116}}));
    api.wait_screen([](const json &s) { return has_line(s, ROOT_TITLE); }, "the root menu again");
}

TEST(ConsoleApi, RefusesBadInputRequests) {
    Handset h;
    ASSERT_TRUE(h.start());
    Api api(h.dir());
    ASSERT_TRUE(api.started());
    // Each body breaks one rule: an unknown key name, no key, no JSON, an unknown action, a down
    // without a position, a slot out of range, a position that is not a number, an action that is
    // not a string. Every one has to be refused with 400.
    struct Case {
        const char *path;
        std::string body;
        int status;
    } cases[] = {
        {"/api/key", R"({"key":"NOSUCHKEY"})", 400},
        {"/api/key", R"({})", 400},
        {"/api/key", "not json", 400},
        {"/api/touch", R"({"action":"pinch","x":1,"y":1})", 400},
        {"/api/touch", R"({"action":"down","slot":0})", 400},
        {"/api/touch", R"({"action":"down","slot":10,"x":1,"y":1})", 400},
        {"/api/touch", R"({"action":"move","slot":0,"x":"left","y":1})", 400},
        {"/api/touch", R"({"action":3,"x":1,"y":1})", 400},
    };
    // Without this wait the check at the end could read a screen from before the menu was up.
    api.wait_screen([](const json &s) { return s["highlight_row"] == 1; }, "the root menu");
    for (const Case &c : cases) {
        auto r = api.post_raw(c.path, c.body);
        ASSERT_TRUE(r) << c.path << " " << c.body;
        EXPECT_EQ(r->status, c.status) << c.path << " " << c.body << ": " << r->body;
        // A refusal must carry a JSON body too; this parse throws on anything else, which fails
        // the test.
        EXPECT_TRUE(json::parse(r->body).contains("error")) << r->body;
    }
    // Nothing of it reached the program: the root menu still highlights its first row.
    const json s = api.get_json("/api/screen");
    EXPECT_EQ(s["highlight_row"], 1);
}

// The same key press is sent under three sets of headers. The accepted one comes last and moves
// the highlight from row 1 to row 2; had a refused one got through as well, the highlight would
// end further down.
TEST(ConsoleApi, RefusesOtherSitesAndHostNames) {
    Handset h;
    ASSERT_TRUE(h.start());
    Api api(h.dir());
    ASSERT_TRUE(api.started());
    api.wait_screen([](const json &s) { return s["highlight_row"] == 1; }, "the root menu");

    struct Case {
        const char *what;
        httplib::Headers headers;
        int status;
    } cases[] = {
        {"another site's page", {{"Origin", "http://evil.example"}}, 403},
        {"a name resolving here", {{"Host", "evil.example:8080"}}, 403},
        {"the page itself", {}, 200},
    };
    for (const Case &c : cases) {
        auto r = api.post("/api/key", {{"key", "VOLUMEDOWN"}}, c.headers);
        ASSERT_TRUE(r) << c.what;
        EXPECT_EQ(r->status, c.status) << c.what << ": " << r->body;
    }
    // Only the page's own key press moved the highlight, by one row.
    api.wait_screen([](const json &s) { return s["highlight_row"] == 2; }, "highlight on row 2");
    const json state = api.get_json("/api/state");
    // Nothing should change any more, so the poll runs out its 300 ms and returns the token it was
    // given. A press delivered late would show up as a new token.
    auto r = api.get("/api/state?since=" + state["token"].get<std::string>() + "&wait=300");
    ASSERT_TRUE(r);
    EXPECT_EQ(json::parse(r->body)["token"], state["token"]);
    EXPECT_EQ(api.get_json("/api/screen")["highlight_row"], 2);
}

TEST(ConsoleApi, NodesReadWriteAndStayInsideTheHandset) {
    Handset h;  // not started: nodes are files of the directory
    Api api(h.dir());
    ASSERT_TRUE(api.started());
    // A sibling whose name begins with the handset directory's full name. A check that only
    // compared leading characters of the two paths would take it for a part of the handset.
    const fs::path outside = h.dir().string() + "-outside";
    fs::create_directories(outside);
    vhs::write_file_atomic(outside / "secret", "keep");
    // Two links that lead out, one to a file and one to a directory, and a third that stays
    // inside. The first two have to be refused, the third followed.
    fs::create_symlink(outside / "secret", h.dir() / "sys/class/leds/escape");
    fs::create_symlink(outside, h.dir() / "sys/class/outdir");
    fs::create_symlink(h.dir() / "sys/class/leds/red/brightness", h.dir() / "sys/class/red-link");

    // Written whole: a shorter value leaves nothing of a longer one.
    const std::string red = "/api/node?path=sys/class/leds/red/brightness";
    // The order matters: "5" written over "200" without truncating would read back as "500".
    for (const char *value : {"200", "5"}) {
        auto r = api.put(red, value);
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, 200) << r->body;
        EXPECT_EQ(h.read_file("sys/class/leds/red/brightness"), value);
        EXPECT_EQ(api.get_json(red)["value"], value);
    }
    // A link inside the handset to one of its nodes is followed; the link stays a link.
    auto r = api.put("/api/node?path=sys/class/red-link", "7");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200) << r->body;
    EXPECT_EQ(h.read_file("sys/class/leds/red/brightness"), "7");
    EXPECT_TRUE(fs::is_symlink(h.dir() / "sys/class/red-link"));
    // A node that does not exist yet can be made (a board with a backlight, say).
    r = api.put("/api/node?path=sys/class/backlight/vlmr_backlight/max_brightness", "255");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200) << r->body;
    EXPECT_EQ(h.read_file("sys/class/backlight/vlmr_backlight/max_brightness"), "255");

    // 403 stands for a path that leaves the handset, whether or not its target exists
    // ("../nowhere"), for a node that is not a regular file, and for an empty path. 404 is left
    // for a missing node inside. "sys/class/outdir/new" does not exist itself, so it can only be
    // refused by resolving the directory link above it.
    struct Case {
        std::string path;
        bool write;
        int status;
    } cases[] = {
        {"../" + h.dir().filename().string() + "-outside/secret", false, 403},
        {"sys/../../x", true, 403},
        {"../nowhere", false, 403},
        {(outside / "secret").string(), false, 403},
        {"/etc/hostname", false, 403},
        {"sys/class/leds/escape", false, 403},
        {"sys/class/leds/escape", true, 403},
        {"sys/class/outdir/secret", false, 403},
        {"sys/class/outdir/new", true, 403},
        {"dev/input/event0", false, 403},  // a FIFO: the program's input
        {"dev/input/event0", true, 403},
        {"sys/class/leds/none", false, 404},
        {"", false, 403},
    };
    for (const Case &c : cases) {
        // Encoded so that the path reaches the console as one query value, whatever characters the
        // directory name holds.
        const std::string url = "/api/node?path=" + httplib::detail::encode_query_param(c.path);
        auto res = c.write ? api.put(url, "1") : api.get(url);
        ASSERT_TRUE(res) << c.path;
        EXPECT_EQ(res->status, c.status)
            << (c.write ? "PUT " : "GET ") << c.path << ": " << res->body;
    }
    // A status alone would not show that a refused write had no effect: a write that got through
    // would have left "1" here, created the new file, or put a regular file in place of the FIFO.
    EXPECT_EQ(vhs::read_file(outside / "secret"), "keep");
    EXPECT_FALSE(fs::exists(outside / "new"));
    EXPECT_EQ(fs::status(h.dir() / "dev/input/event0").type(), fs::file_type::fifo);

    // The hardware panel's list: nodes with their values, the scenario, no logs.
    const json list = api.get_json("/api/nodes");
    // Gives null for a path that is not listed, which the checks for absence below use.
    auto find = [&](const std::string &path) -> json {
        for (const auto &n : list)
            if (n["path"] == path)
                return n;
        return nullptr;
    };
    // 7 is the value written through red-link above.
    EXPECT_EQ(find("sys/class/leds/red/brightness")["value"], "7");
    EXPECT_EQ(find("sim/modem/scenario")["kind"], "scenario");
    EXPECT_TRUE(find("sys/class/leds/escape").is_null());
    EXPECT_TRUE(find("sim/modem/commands.log").is_null());
    fs::remove_all(outside);
}

TEST(ConsoleApi, IndicatorsFollowTheirNodes) {
    Handset h;
    Api api(h.dir());
    ASSERT_TRUE(api.started());
    // The cases build on one another, as nodes keep their values. Red 200 is c8 in hex and blue
    // 100 is 64; once blue's maximum is 100, the same level becomes ff while green stays at 255,
    // hence #00ffff. Backlight 100 of 200 gives 0.5. The vibrator's 60000 is in milliseconds, long
    // enough to be still running when the state is read.
    struct Case {
        const char *what;
        std::vector<std::pair<std::string, std::string>> nodes;
        const char *pointer;  // JSON pointer under indicators
        // Null means that the handset has no such hardware, as opposed to hardware that is off.
        json expect;
    } cases[] = {
        {"all LEDs off", {}, "/led/color", "#000000"},
        {"red lit", {{"sys/class/leds/red/brightness", "200"}}, "/led/color", "#c80000"},
        {"green and blue, red off",
         {{"sys/class/leds/red/brightness", "0"},
          {"sys/class/leds/green/brightness", "255"},
          {"sys/class/leds/blue/brightness", "100"}},
         "/led/color",
         "#00ff64"},
        {"LED level scaled to its maximum",
         {{"sys/class/leds/blue/max_brightness", "100"}},
         "/led/color",
         "#00ffff"},
        {"no backlight node", {}, "/backlight", nullptr},
        {"backlight at half",
         {{"sys/class/backlight/vlmr_backlight/max_brightness", "200"},
          {"sys/class/backlight/vlmr_backlight/brightness", "100"}},
         "/backlight/fraction",
         0.5},
        {"a backlight level of -1 is dark",
         {{"sys/class/backlight/vlmr_backlight/brightness", "-1"}},
         "/backlight/fraction",
         0.0},
        {"no vibrator node", {}, "/vibrator", nullptr},
        {"vibrator started now",
         {{"sys/class/timed_output/vibrator/enable", "60000"}},
         "/vibrator/running",
         true},
        {"vibrator stopped",
         {{"sys/class/timed_output/vibrator/enable", "0"}},
         "/vibrator/running",
         false},
    };
    std::string token;
    for (const Case &c : cases) {
        for (const auto &[path, value] : c.nodes)
            h.set_node(path, value);
        const json state = api.get_json("/api/state");
        ASSERT_TRUE(state.is_object()) << c.what;
        EXPECT_EQ(state["indicators"][json::json_pointer(c.pointer)], c.expect) << c.what;
        // The page waits on the token, so a changed node must change it. Cases that write nothing
        // are left out, as their token may stay the same.
        if (!c.nodes.empty()) {
            EXPECT_NE(state["token"], token) << c.what << ": the page would not see the change";
        }
        token = state["token"];
    }
}

// A result file from a production line next to a board file that disables one case.
TEST(ConsoleApi, ResultsDecodedWithTheProgramsCatalogue) {
    vhs::Profile p;
    p.options["case.5"] = "0";  // backlight off on this board
    p.options["case.1"] = "2";  // listed, never counts
    Handset h(p);
    Api api(h.dir());
    ASSERT_TRUE(api.started());

    // 64 records of four bytes: 1, the case id, the enabled flag, the verdict. The verdict of case
    // 44 is thus at 44 * 4 + 3 = 179. All flags are 1 here, unlike the board file's 0 for case 5
    // and 2 for case 1, so the rows below show that the reported flag comes from the board file.
    std::string block(256, '\0');
    for (int i = 0; i < 64; i++) {
        block[4 * i] = 1;
        block[4 * i + 1] = (char)i;
        block[4 * i + 2] = 1;
    }
    block[44 * 4 + 3] = 1;  // LED passed
    block[3 * 4 + 3] = 2;   // keys failed
    block[2 * 4 + 3] = 3;   // multi-touch unsupported
    block[4 * 4 + 3] = 7;   // vibrator: not a code
    block[24 * 4 + 3] = 2;  // RTC failed: never counts
    // The last byte of record 63 (63 * 4 + 3) holds the overall verdict, 2 for fail.
    block[255] = 2;
    h.write_file("productinfo/PCBAtest.txt", block);

    const json r = api.get_json("/api/results");
    ASSERT_TRUE(r.is_object());
    EXPECT_TRUE(r["present"]);
    EXPECT_EQ(r["overall"]["name"], "fail");
    EXPECT_TRUE(r["problems"].empty()) << r["problems"].dump();
    ASSERT_EQ(r["cases"].size(), 27u);
    // A verdict outside the known codes shows the text of an untested case but is named "unknown".
    // The counts field does not follow the enabled flag: it is true for cases 5 and 1, whose flags
    // are 0 and 2, and false for cases 24 and 26, which are enabled.
    struct Row {
        int id;
        const char *title;
        int enabled;
        const char *text;
        const char *name;
        bool counts;
    } rows[] = {
        {44, "- LED指示灯", 1, "成功", "pass", true},
        {3, "- 按键", 1, "失败", "fail", true},
        {2, "- 多点触摸", 1, "不支持", "unsupported", true},
        {4, "- 震动", 1, "未测", "unknown", true},
        {5, "- 背光", 0, "未测", "untested", true},
        {1, "- 触摸屏", 2, "未测", "untested", true},
        {24, "- 实时时钟", 1, "失败", "fail", false},
        {26, "- 电话测试", 1, "未测", "untested", false},
    };
    for (const Row &row : rows) {
        // Looked up by id because the list is not in id order; it stays null when the id is
        // missing, and the assertion then names that id.
        json c;
        for (const auto &e : r["cases"])
            if (e["id"] == row.id)
                c = e;
        ASSERT_TRUE(c.is_object()) << row.id;
        EXPECT_EQ(c["title"], row.title) << row.id;
        EXPECT_EQ(c["enabled"], row.enabled) << row.id;
        EXPECT_EQ(c["text"], row.text) << row.id;
        EXPECT_EQ(c["name"], row.name) << row.id;
        EXPECT_EQ(c["counts"], row.counts) << row.id;
    }

    // A short file: its records decode, the rest is missing, and the bench says so.
    h.write_file("productinfo/PCBAtest.txt", block.substr(0, 20));
    const json s = api.get_json("/api/results");
    EXPECT_EQ(s["size"], 20);
    EXPECT_EQ(s["overall"]["name"], "undecided");
    ASSERT_EQ(s["problems"].size(), 1u);
    EXPECT_NE(s["problems"][0].get<std::string>().find("20 bytes"), std::string::npos);
    // Positions follow the catalogue, not the record number: entry 6 is case 3, whose record
    // (bytes 12 to 15) survives the cut, while entry 5 is case 44, whose record would start at
    // byte 176.
    EXPECT_EQ(s["cases"][6]["id"], 3);
    EXPECT_EQ(s["cases"][6]["text"], "失败");
    EXPECT_TRUE(s["cases"][5]["record"].is_null());  // LED, record 44
}

TEST(ConsoleApi, LogsOfProgramModemAndSupervisor) {
    Handset h;
    ASSERT_TRUE(h.start());
    Api api(h.dir());
    ASSERT_TRUE(api.started());
    // Polls, as the lines appear while the handset is still booting. An answer other than 200
    // fails the test at once through get_json, even if a later reading succeeds.
    auto log_has = [&](const char *name, const std::string &text) {
        return wait_until([&] {
            const json l = api.get_json(std::string("/api/log?name=") + name);
            for (const auto &line : l["lines"])
                if (line.get<std::string>().find(text) != std::string::npos)
                    return true;
            return false;
        });
    };
    EXPECT_TRUE(log_has("modem", "stty_w1\tAT+CGMR"));
    EXPECT_TRUE(log_has("supervisor", "boot 1 pid "));
    EXPECT_TRUE(log_has("program", "FACTORY"));

    // Relies on the check above having seen a supervisor line, so there is one to return.
    const json one = api.get_json("/api/log?name=supervisor&lines=1");
    EXPECT_EQ(one["lines"].size(), 1u);
    EXPECT_EQ(one["path"], "sim/supervisor.log");
    // No audio test has run in this session; the answer must still be 200 with an array, even an
    // empty one.
    const json audio = api.get_json("/api/log?name=audio");
    EXPECT_TRUE(audio["lines"].is_array());
    auto r = api.get("/api/log?name=passwd");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 400);
}

}  // namespace
