// SIM test: a worker asks every modem channel for its SIM state, draws one line per SIM
// and injects the pass or fail key, which ends the prompt the main thread waits in.
#include "tests/sim_test.h"

#include <errno.h>
#include <limits.h>
#include <string.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "core/catalogue.h"
#include "core/results.h"
#include "modem/at.h"
#include "modem/modem.h"
#include "platform/log.h"
#include "tests/tests.h"
#include "ui/input.h"
#include "ui/prompt.h"
#include "ui/surface.h"
#include "ui/ui.h"

#define SIM_ANSWER_LEN 512

static const char *const sim_titles[MODEM_MAX_CHANNELS] = {"检测SIM卡1", "检测SIM卡2"};

// 1 while the test screen waits for its verdict; the worker stops before the next channel
// once the operator has left.
static std::atomic<int> sim_running{0};

static bool is_space(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

int at_skip_to_colon(std::string_view *cur) {
    size_t colon = cur->find(':');
    if (colon == std::string_view::npos)
        return -1;
    cur->remove_prefix(colon + 1);
    return 0;
}

int at_next_field(std::string_view *cur, std::string_view *field) {
    std::string_view s = *cur;
    while (!s.empty() && is_space(s.front()))
        s.remove_prefix(1);
    if (s.empty())
        return -1;
    if (s.front() == '"') {
        size_t close = s.find('"', 1);
        if (close == std::string_view::npos)
            return -1;
        *field = s.substr(1, close - 1);
        s.remove_prefix(close + 1);
        size_t comma = s.find(',');
        s.remove_prefix(comma == std::string_view::npos ? s.size() : comma + 1);
    } else {
        size_t comma = s.find(',');
        *field = s.substr(0, comma);
        s.remove_prefix(comma == std::string_view::npos ? s.size() : comma + 1);
    }
    *cur = s;
    return 0;
}

int at_next_int(std::string_view *cur, int *value) {
    std::string_view s = *cur, field;
    if (at_next_field(&s, &field) != 0)
        return -1;
    while (!field.empty() && is_space(field.front()))
        field.remove_prefix(1);
    bool negative = false;
    if (!field.empty() && (field.front() == '-' || field.front() == '+')) {
        negative = field.front() == '-';
        field.remove_prefix(1);
    }
    long long v = 0;
    size_t digits = 0;
    while (digits < field.size() && field[digits] >= '0' && field[digits] <= '9') {
        v = v * 10 + (field[digits] - '0');
        if (v > (long long)INT_MAX + 1)
            return -1;
        digits++;
    }
    if (digits == 0)
        return -1;
    if (negative)
        v = -v;
    if (v > INT_MAX || v < INT_MIN)
        return -1;
    *value = (int)v;
    *cur = s;
    return 0;
}

int sim_parse_state(std::string_view answer) {
    size_t at = answer.find("EUICC");
    if (at == std::string_view::npos)
        return -1;
    std::string_view cur = answer.substr(at);
    int state = -1;
    if (at_skip_to_colon(&cur) != 0 || at_next_int(&cur, &state) != 0)
        return -1;
    return state;
}

static int sim_query_state(int channel) {
    const int fd = modem_fd[channel].load();
    if (fd <= 0) {
        LOGE("%s: mmitest sim%d channel not open\n", __func__, channel + 1);
        return -1;
    }
    char answer[SIM_ANSWER_LEN + 1];
    int len = modem_send_at(fd, "AT+EUICC?", answer, SIM_ANSWER_LEN, 0);
    if (len < 0)
        return -1;
    answer[len] = '\0';
    int state = sim_parse_state(std::string_view(answer, (size_t)len));
    LOGD("%s: mmitest sim%d answer=%s state=%d\n", __func__, channel + 1, answer, state);
    return state;
}

static void sim_check_thread(void) {
    const int count = modem_count.load();
    // Only one or two channels are served; anything else has no SIM to check and must
    // not pass.
    const bool served = count == 1 || count == 2;
    int row = 5, passed = 0;
    for (int i = 0; served && i < count; i++) {
        if (sim_running.load() != 1)
            return;
        const int state = sim_query_state(i);
        ui_set_color(COLOR_WHITE);
        row = ui_show_text(row + 1, 0, sim_titles[i]);
        if (state == 0) {
            passed++;
            ui_set_color(COLOR_GREEN);
            row = ui_show_text(row, 0, "成功");
        } else {
            ui_set_color(COLOR_RED);
            row = ui_show_text(row, 0, "失败");
        }
    }
    const bool all_passed = served && passed == count;
    if (!served)
        LOGE("%s: mmitest no sim channel to check, modem_count=%d\n", __func__, count);
    ui_set_color(all_passed ? COLOR_GREEN : COLOR_RED);
    ui_show_text(row + 1, 0, all_passed ? "测试成功!" : "测试失败!");
    const int verdict_key = all_passed ? 1 : 2;
    ui_push_key(verdict_key);
    ui_clear_rows(4, 1);
    ui_set_color(COLOR_WHITE);
    ui_show_text(4, 0, "检测结果：");
    fb_flip();
    // The prompt empties the key queue when it starts, and the main thread may reach it
    // only after the key above was pushed (at once when there is nothing to query): repeat
    // the key until the test has taken it. The result stays up for a second in any case.
    const auto shown_until = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    while (sim_running.load() == 1 || std::chrono::steady_clock::now() < shown_until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        if (sim_running.load() == 1)
            ui_push_key(verdict_key);
    }
}

int test_sim_start(void) {
    ui_clear_screen();
    ui_show_title("- SIM卡");
    if (lte_enabled() && modem_ready.load() == 0) {
        ui_set_color(COLOR_WHITE);
        ui_show_text(2, 0, "后台正在打开SIM卡,请稍候测试");
        fb_flip();
        std::this_thread::sleep_for(std::chrono::seconds(1));
        return 0;
    }
    ui_set_color(COLOR_WHITE);
    ui_show_text(2, 0, "检测SIM卡中...");
    fb_flip();

    sim_running.store(1);
    std::thread worker(sim_check_thread);
    int ret = ui_handle_button(nullptr, nullptr, nullptr);
    sim_running.store(0);
    worker.join();
    save_result(CASE_SIM, ret);
    return ret;
}
