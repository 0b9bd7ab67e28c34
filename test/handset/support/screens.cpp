/*
 * Builds the shared waits and boards of the handset tests on top of Handset. The waits judge
 * progress by text lines on screen or by markers in the log buffer, and the boards switch cases
 * through "case.N" options.
 */
#include "screens.h"

namespace handset {

bool open_test_menu(Handset &h) {
    // The chain stops at the first failure, so the key is sent only once the root menu shows.
    return h.wait_text(ROOT_TITLE) && h.key("VOLUMEUP") && h.wait_text(" 手机测试项");
}

int log_count(const Handset &h, std::string_view text) {
    const std::string log = h.read_file("dev/log/main");
    int n = 0;
    // Advances one byte per match, so overlapping occurrences count too.
    for (size_t at = 0; (at = log.find(text, at)) != std::string::npos; at++)
        n++;
    return n;
}

int prompts(const Handset &h) {
    return log_count(h, "mmitest waite key");
}

bool wait_title(Handset &h, const std::string &title) {
    return h.wait_screen(
        [&](const vhs::Screen &s) {
            for (const vhs::TextLine &l : s.lines)
                if (l.y == 57 && l.text == title)
                    return true;
            return false;
        },
        DEFAULT_TIMEOUT, title);
}

bool wait_menu_of_boot(Handset &h, int boot) {
    return h
        .wait_file("dev/log/main",
                   [boot](const std::string &log) {
                       // Steps past boot start markers, then looks for a menu behind the last:
                       // boot 2 ignores menus logged before the second marker.
                       size_t at = 0;
                       for (int i = 0; i < boot; i++) {
                           at = log.find("==== factory test start ====", at);
                           if (at == std::string::npos)
                               return false;
                           at++;
                       }
                       return log.find("mmitest uishow", at) != std::string::npos;
                   })
        .has_value();
}

vhs::Profile only_cases(std::initializer_list<std::pair<int, const char *>> cases) {
    vhs::Profile p;
    // Ids 0 to 63 are switched off first; the listed ones must follow to override them.
    for (int id = 0; id < 64; id++)
        p.options["case." + std::to_string(id)] = "0";
    for (const auto &[id, flag] : cases)
        p.options["case." + std::to_string(id)] = flag;
    return p;
}

vhs::Profile only_cases(std::initializer_list<int> ids) {
    // The typed empty list picks the pair overload; a bare {} would fit both.
    vhs::Profile p = only_cases(std::initializer_list<std::pair<int, const char *>>{});
    for (int id : ids)
        p.options["case." + std::to_string(id)] = "1";
    return p;
}

}  // namespace handset
