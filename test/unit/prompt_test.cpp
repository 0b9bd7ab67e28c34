// The verdict prompt: which keys end it with which answer under each set of captions and
// flags, keys injected by a test's worker, and the buttons it presents.
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "ui/input.h"
#include "ui/prompt.h"
#include "ui/ui.h"
#include "ui/vkeys.h"
#include "ui_screen.h"

namespace {

using namespace uitest;

// The line the prompt logs once it is ready for keys. PromptRun counts it in the log, so the text
// has to match the logged one to the letter, odd spelling included; otherwise started() stays
// false and each test stops there.
const char *const WAITING = "ui_handle_button: mmitest waite key";

// ui_handle_button on its own thread, as a test's main thread waits in it.
class PromptRun {
  public:
    // The worker captures the caption pointers, not copies of the text, so they must stay valid
    // until the thread is joined. The literals and nulls used in these tests do.
    PromptRun(const char *pass, const char *middle, const char *fail) {
        // Counted before the thread starts, so that a line left in the log by an earlier prompt is
        // not taken for this one's.
        const int before = log_count(WAITING);
        future_ = result_.get_future();
        // The thread starts in the constructor body, when done_ is already initialised although it
        // is declared after thread_. Starting it in an initialiser list would let the worker touch
        // done_ too early.
        thread_ = std::thread([this, pass, middle, fail] {
            const int r = ui_handle_button(pass, middle, fail);
            // Marked done before the result is out, so the clean-up never presses a key
            // that the next prompt would take.
            done_ = true;
            result_.set_value(r);
        });
        // The prompt empties the key queue before it logs that it waits.
        started_ = wait_until([&] { return log_count(WAITING) > before; });
    }
    ~PromptRun() {
        // Back is accepted whatever the captions and flags: a failed test ends it so.
        wait_until([this] {
            // Pressed again on each poll, because a key that arrives before the prompt empties its
            // queue is lost. Checking done_ first keeps a finished prompt from leaving a stray key
            // behind.
            if (!done_)
                press(KEY_BACK);
            return done_.load();
        });
        // A std::thread destroyed while joinable terminates the program, and the worker uses
        // members of this object, so they must outlive it.
        thread_.join();
    }
    bool started() const { return started_; }
    // Call it once per run: get() uses up the future. After 10 seconds without an answer it gives
    // nullopt, which equals no button value, so the comparison fails instead of the test hanging.
    std::optional<int> result() {
        if (future_.wait_for(10s) != std::future_status::ready)
            return std::nullopt;
        return future_.get();
    }

  private:
    std::promise<int> result_;
    std::future<int> future_;
    std::thread thread_;
    std::atomic<bool> done_{false};
    bool started_ = false;
};

class Prompt : public ::testing::Test {
  protected:
    void SetUp() override {
        start_ui();
        // A fatal failure inside start_ui only returns from that function. This check turns it
        // into a failure of SetUp, and gtest then skips the test body.
        ASSERT_FALSE(HasFatalFailure());
        // The flags are globals shared by the tests in this process, so each test starts from zero
        // whatever the one before it set.
        pass_blocked = 0;
        vkeys_blocked = 0;
        pass_button_off = 0;
    }
    // pass_blocked is not reset here: the tests expect the prompt itself to have cleared it on
    // return, and SetUp clears it anyway.
    void TearDown() override {
        vkeys_blocked = 0;
        pass_button_off = 0;
    }
};

const char *const PASS = "成功";
const char *const NEXT = "下一页";
const char *const FAIL = "失败";

// One prompt and its expected answer. A null caption means that button is not offered.
struct Case {
    const char *name;
    const char *pass, *middle, *fail;
    // Rows fill these three by position, and a swapped pair would still compile: 0, 1, 0 means
    // only the squares are blocked.
    int pass_blocked, vkeys_blocked, pass_button_off;
    std::vector<int> keys;  // pressed in order; the prompt takes the first it accepts
    int result;
};

// gtest finds this by argument-dependent lookup, so it must stay in the namespace of Case. Without
// it a failing row is printed as raw bytes.
void PrintTo(const Case &c, std::ostream *os) {
    *os << c.name;
}

class PromptKeys : public Prompt, public ::testing::WithParamInterface<Case> {};

TEST_P(PromptKeys, Answers) {
    const Case &c = GetParam();
    // Set before the worker starts, so the prompt sees the flags from its first key on and the two
    // threads do not race on them.
    pass_blocked = c.pass_blocked;
    vkeys_blocked = c.vkeys_blocked;
    pass_button_off = c.pass_button_off;
    PromptRun run(c.pass, c.middle, c.fail);
    // Leaving early here is fine: the destructor of run still ends the prompt and joins its
    // thread.
    ASSERT_TRUE(run.started());
    // Keys pressed before started() could be thrown away when the prompt empties the queue.
    press_all(c.keys);
    EXPECT_EQ(run.result(), c.result);
    // Read after result(), when the prompt has returned. The other two flags must come back just
    // as the row set them.
    EXPECT_EQ(pass_blocked, 0) << "the prompt releases the pass keys when it returns";
    EXPECT_EQ(vkeys_blocked, c.vkeys_blocked);
    EXPECT_EQ(pass_button_off, c.pass_button_off);
}

// Ignored keys stand before an accepted one, so the prompt still ends. In PassBlockedStillFails
// volume down and the left square are passed over and power gives BUTTON_FAIL; had either been
// taken, the answer would be BUTTON_PASS. Row names become test names, so they must be unique and
// hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, PromptKeys,
    ::testing::Values(
        Case{"VolumeDownPasses", PASS, nullptr, FAIL, 0, 0, 0, {KEY_VOLUMEDOWN}, BUTTON_PASS},
        Case{"LeftSquarePasses", PASS, nullptr, FAIL, 0, 0, 0, {VKEY_PASS}, BUTTON_PASS},
        Case{"PowerFails", PASS, nullptr, FAIL, 0, 0, 0, {KEY_POWER}, BUTTON_FAIL},
        Case{"RightSquareFails", PASS, nullptr, FAIL, 0, 0, 0, {VKEY_FAIL}, BUTTON_FAIL},
        Case{"BackGoesBack", PASS, nullptr, FAIL, 0, 0, 0, {KEY_BACK}, BUTTON_BACK},
        Case{"NoMiddleIgnoresVolumeUpAndMiddleSquare",
             PASS,
             nullptr,
             FAIL,
             0,
             0,
             0,
             {KEY_VOLUMEUP, VKEY_NEXT_PAGE, KEY_BACK},
             BUTTON_BACK},
        Case{"OtherKeysIgnored",
             PASS,
             nullptr,
             FAIL,
             0,
             0,
             0,
             {1, 108, KEY_HOME, 117, KEY_POWER},
             BUTTON_FAIL},
        Case{"MiddleSquareNextPage", PASS, NEXT, FAIL, 0, 0, 0, {VKEY_NEXT_PAGE}, BUTTON_NEXT_PAGE},
        Case{"VolumeUpMiddle", PASS, NEXT, FAIL, 0, 0, 0, {KEY_VOLUMEUP}, BUTTON_MIDDLE},
        Case{"NoPassCaptionIgnoresLeftSquare",
             nullptr,
             NEXT,
             FAIL,
             0,
             0,
             0,
             {VKEY_PASS, KEY_VOLUMEDOWN},
             BUTTON_PASS},
        Case{"NoFailCaptionIgnoresRightSquare",
             PASS,
             NEXT,
             nullptr,
             0,
             0,
             0,
             {VKEY_FAIL, KEY_POWER},
             BUTTON_FAIL},
        Case{"NoCaptionsSideKeysOnlyPower",
             nullptr,
             nullptr,
             nullptr,
             0,
             0,
             0,
             {VKEY_PASS, VKEY_FAIL, VKEY_NEXT_PAGE, KEY_VOLUMEUP, KEY_POWER},
             BUTTON_FAIL},
        Case{"NoCaptionsSideKeysOnlyVolumeDown",
             nullptr,
             nullptr,
             nullptr,
             0,
             0,
             0,
             {VKEY_PASS, VKEY_FAIL, VKEY_NEXT_PAGE, KEY_VOLUMEUP, KEY_VOLUMEDOWN},
             BUTTON_PASS},
        Case{"PassBlockedStillFails",
             PASS,
             nullptr,
             FAIL,
             1,
             0,
             0,
             {KEY_VOLUMEDOWN, VKEY_PASS, KEY_POWER},
             BUTTON_FAIL},
        Case{"PassBlockedStillGoesBack",
             PASS,
             nullptr,
             FAIL,
             1,
             0,
             0,
             {KEY_VOLUMEDOWN, KEY_BACK},
             BUTTON_BACK},
        Case{"VkeysBlockedIgnoresAllSquares",
             PASS,
             NEXT,
             FAIL,
             0,
             1,
             0,
             {VKEY_PASS, VKEY_FAIL, VKEY_NEXT_PAGE, KEY_VOLUMEDOWN},
             BUTTON_PASS},
        Case{"VkeysBlockedKeepsVolumeUp",
             PASS,
             NEXT,
             FAIL,
             0,
             1,
             0,
             {VKEY_NEXT_PAGE, KEY_VOLUMEUP},
             BUTTON_MIDDLE},
        Case{"PassButtonOffIgnoresLeftSquare",
             PASS,
             nullptr,
             FAIL,
             0,
             0,
             1,
             {VKEY_PASS, VKEY_FAIL},
             BUTTON_FAIL},
        Case{"PassButtonOffKeepsVolumeDown",
             PASS,
             nullptr,
             FAIL,
             0,
             0,
             1,
             {KEY_VOLUMEDOWN},
             BUTTON_PASS}),
    [](const ::testing::TestParamInfo<Case> &info) { return info.param.name; });

// A test's worker decides the verdict with ui_push_key while the prompt waits.
TEST_F(Prompt, InjectedKeysEndThePrompt) {
    struct Injected {
        int blocked;
        // Arguments for ui_push_key, in order: 1 asks for pass, 2 for fail, 0 for back. At least
        // one is needed, as the failure message reads the first.
        std::vector<int> pushes;
        int result;
    };
    const Injected cases[] = {
        {0, {1}, BUTTON_PASS},    {0, {2}, BUTTON_FAIL}, {0, {0}, BUTTON_BACK},
        {0, {7, 2}, BUTTON_FAIL},  // 7 queues nothing; the prompt goes on waiting
        {1, {1, 2}, BUTTON_FAIL},  // pass held back until the condition is met
    };
    for (const Injected &c : cases) {
        pass_blocked = c.blocked;
        // Built inside the loop, so each prompt is joined before the next row starts and two never
        // compete for the same queue.
        PromptRun run(nullptr, nullptr, nullptr);
        ASSERT_TRUE(run.started());
        for (int which : c.pushes)
            ui_push_key(which);
        EXPECT_EQ(run.result(), c.result) << "first push " << c.pushes[0];
        // The row that starts at 1 must end at 0 too, though its answer is a fail.
        EXPECT_EQ(pass_blocked, 0);
    }
}

TEST_F(Prompt, KeyPressedBeforeThePromptIsDiscarded) {
    // Were this key kept, the answer would be BUTTON_PASS; the power key pressed later gives
    // BUTTON_FAIL, so the result tells which one was taken.
    ui_push_key(1);
    PromptRun run(PASS, nullptr, FAIL);
    ASSERT_TRUE(run.started());
    press(KEY_POWER);
    EXPECT_EQ(run.result(), BUTTON_FAIL);
}

TEST_F(Prompt, PresentsTheCaptionedButtons) {
    // Presents a blank page first, so that the pixels outside the squares have a known colour.
    ui_clear_screen();
    fb_flip();
    PromptRun run(PASS, nullptr, FAIL);
    ASSERT_TRUE(run.started());
    const uitest::Page p = shown();
    // Samples on the bottom row: the left corner belongs to pass, the right corner to fail, and
    // the centre stays background because the middle caption is null.
    EXPECT_EQ(p.at(0, H - 1), GREEN);
    EXPECT_EQ(p.at(W - 1, H - 1), RED);
    EXPECT_EQ(p.at(W / 2, H - 1), BACKGROUND);
    EXPECT_EQ(p.at(W / 2, H / 2), BACKGROUND);
    // Captions in white on their squares.
    EXPECT_GT(p.count(WHITE, 0, H - 160, 160, H), 0);
    // Only the presence of white is checked, not the shape of the glyphs.
    EXPECT_GT(p.count(WHITE, W - 160, H - 160, W, H), 0);
    press(KEY_VOLUMEDOWN);
    EXPECT_EQ(run.result(), BUTTON_PASS);
}

TEST_F(Prompt, WithoutCaptionsNothingIsPresented) {
    ui_clear_screen();
    fb_flip();
    // Both the page number and its pixels are kept: a flip to an identical picture would show only
    // in the first, drawing into the visible page only in the second.
    const int page = pan_page();
    const uitest::Page before = shown();
    // Drawn but not presented: the prompt must not show it either.
    ui_fill_screen(255, 255, 0);
    PromptRun run(nullptr, nullptr, nullptr);
    ASSERT_TRUE(run.started());
    EXPECT_EQ(pan_page(), page);
    EXPECT_TRUE(shown() == before);
    press(KEY_BACK);
    EXPECT_EQ(run.result(), BUTTON_BACK);
}

}  // namespace
