// key, touch, swipe and the single finger steps: driving the keys and the touch screen.
#include <cstdio>

#include "vhs.h"

namespace {

int fail(const char *cmd, const std::string &error) {
    fprintf(stderr, "vhandset %s: %s\n", cmd, error.c_str());
    return 1;
}

// Parses args[from..] as integers; false (and usage) on a wrong count or anything else.
bool numbers(const std::vector<std::string> &args, size_t from, std::vector<int> &out,
             const char *usage, size_t min_args, size_t max_args) {
    // Both limits count the directory too, so "touch DIR X Y" passes 3 and 3. Callers index the
    // result without further checks and rely on this test.
    if (args.size() < min_args || args.size() > max_args) {
        fprintf(stderr, "usage: vhandset %s\n", usage);
        return false;
    }
    // On a bad argument the numbers before it are already in out, so callers must drop the vector
    // when the result is false.
    for (size_t i = from; i < args.size(); i++) {
        int v = 0;
        if (!vhs::parse_int(args[i], v)) {
            fprintf(stderr, "usage: vhandset %s ('%s' is not a number)\n", usage, args[i].c_str());
            return false;
        }
        out.push_back(v);
    }
    return true;
}

int key(const std::vector<std::string> &args) {
    if (args.size() != 2) {
        fprintf(stderr, "usage: vhandset key DIR NAME|CODE\n");
        return 2;
    }
    std::string error;
    // The second argument goes on as text, since it may be a key name or a code.
    return vhs::key(args[0], args[1], &error) == 0 ? 0 : fail("key", error);
}

int touch(const std::vector<std::string> &args) {
    std::vector<int> n;
    // Starting at 1 skips the directory, so n[0] is X and n[1] is Y.
    if (!numbers(args, 1, n, "touch DIR X Y", 3, 3))
        return 2;
    std::string error;
    return vhs::tap(args[0], n[0], n[1], &error) == 0 ? 0 : fail("touch", error);
}

int swipe(const std::vector<std::string> &args) {
    std::vector<int> n;
    if (!numbers(args, 1, n, "swipe DIR X1 Y1 X2 Y2 [MS]", 5, 6))
        return 2;
    std::string error;
    // The duration is the optional fifth number: five arguments give four numbers and 300 ms, six
    // give five numbers and n[4] is used.
    const int ms = n.size() == 5 ? n[4] : 300;
    // The vhs:: prefix is needed, because a bare swipe would find this function.
    return vhs::swipe(args[0], n[0], n[1], n[2], n[3], ms, &error) == 0 ? 0 : fail("swipe", error);
}

// One step of a gesture spread over several runs of the tool: touch-down, any number of
// touch-move, then touch-up with the same SLOT. A second finger uses the other slot. The slot
// number is not checked here but passed on.
int down(const std::vector<std::string> &args) {
    std::vector<int> n;
    if (!numbers(args, 1, n, "touch-down DIR SLOT X Y", 4, 4))
        return 2;
    std::string error;
    return vhs::touch_down(args[0], n[0], n[1], n[2], &error) == 0 ? 0 : fail("touch-down", error);
}

int move(const std::vector<std::string> &args) {
    std::vector<int> n;
    if (!numbers(args, 1, n, "touch-move DIR SLOT X Y", 4, 4))
        return 2;
    std::string error;
    return vhs::touch_move(args[0], n[0], n[1], n[2], &error) == 0 ? 0 : fail("touch-move", error);
}

// Needs no position, only the slot, so two arguments leave a single number in n.
int up(const std::vector<std::string> &args) {
    std::vector<int> n;
    if (!numbers(args, 1, n, "touch-up DIR SLOT", 2, 2))
        return 2;
    std::string error;
    return vhs::touch_up(args[0], n[0], &error) == 0 ? 0 : fail("touch-up", error);
}

// The calls are joined by &&, so a registration that returned false would keep the ones after it
// from running.
const bool registered =
    vhs::register_command(
        {"key", "key DIR NAME|CODE   press and release (POWER, VOLUMEUP, VOLUMEDOWN, BACK, ...)",
         &key}) &&
    vhs::register_command({"touch", "touch DIR X Y       tap at screen pixel (X, Y)", &touch}) &&
    vhs::register_command(
        {"swipe", "swipe DIR X1 Y1 X2 Y2 [MS]  drag one finger (default 300 ms)", &swipe}) &&
    vhs::register_command(
        {"touch-down", "touch-down DIR SLOT X Y  finger SLOT (0, 1) down", &down}) &&
    vhs::register_command({"touch-move", "touch-move DIR SLOT X Y  finger SLOT moves", &move}) &&
    vhs::register_command({"touch-up", "touch-up DIR SLOT   finger SLOT lifts", &up});

}  // namespace
