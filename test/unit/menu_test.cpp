// The menu engine driven by key presses through the input thread, as an operator drives
// it: the paging state machine over a long list, touches on rows, leaving and not leaving,
// and the colours of result rows read back from the framebuffer.
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "ui/input.h"
#include "ui/menu.h"
#include "ui/ui.h"
#include "ui/vkeys.h"
#include "ui_screen.h"

namespace {

using namespace uitest;

constexpr int DOWN = KEY_VOLUMEDOWN;
constexpr int SELECT = KEY_VOLUMEUP;
constexpr int POWER = KEY_POWER;

struct MenuState {
    int sel = -1, active = 0, loaded = 0, change = -1, page = -1;
    std::string row1;
};

MenuState menu_state() {
    std::lock_guard<std::mutex> lock(ui_lock);
    return {menu_sel, menu_active, menu_loaded, (int)menu_change, (int)page_shown, menu_rows[1]};
}

std::vector<std::string> numbered(int n) {
    std::vector<std::string> items;
    for (int i = 0; i < n; i++)
        items.push_back("item " + std::to_string(i));
    return items;
}

// ui_show_menu running on its own thread, as the main thread of the program runs it.
class MenuRun {
  public:
    MenuRun(std::vector<std::string> items, int is_root, int initial)
        : items_(std::move(items)), is_root_(is_root) {
        for (const std::string &s : items_)
            ptrs_.push_back(s.c_str());
        ptrs_.push_back(nullptr);
        auto future = result_.get_future();
        thread_ = std::thread([this, initial] {
            const int r = ui_show_menu("菜单", ptrs_.data(), is_root_, initial, (int)items_.size());
            // Marked done before the result is out, so the clean-up never presses a key
            // that the next menu would take.
            done_ = true;
            result_.set_value(r);
        });
        future_ = std::move(future);
        // The menu empties the key queue before it shows itself: keys count from here.
        started_ = wait_until([] { return menu_state().active == 1; });
    }
    ~MenuRun() {
        // A failed test may leave the menu waiting: end it the way its kind allows.
        if (!done_) {
            ui_set_text_visible(1);
            wait_until([this] {
                if (!done_)
                    press(is_root_ ? SELECT : POWER);
                return done_.load();
            });
        }
        thread_.join();
    }
    bool started() const { return started_; }
    std::optional<int> result() {
        if (future_.wait_for(10s) != std::future_status::ready)
            return std::nullopt;
        return future_.get();
    }

  private:
    std::vector<std::string> items_;
    std::vector<const char *> ptrs_;
    int is_root_;
    std::promise<int> result_;
    std::future<int> future_;
    std::thread thread_;
    std::atomic<bool> done_{false};
    bool started_ = false;
};

// A 720 x 1280 screen with eight menu rows per page, as a 480 x 854 screen has.
class Menu : public ::testing::Test {
  protected:
    void SetUp() override {
        start_ui();
        ASSERT_FALSE(HasFatalFailure());
        saved_rows_ = text_tp_rows;
        saved_page_num_ = page_num;
        text_tp_rows = 8;
        page_num = 8;
        menu_change = 0;
        page_shown = 0;
        ui_set_text_visible(1);
    }
    void TearDown() override {
        text_tp_rows = saved_rows_;
        page_num = saved_page_num_;
    }
    int saved_rows_ = 0, saved_page_num_ = 0;
};

TEST_F(Menu, KeyActions) {
    struct Case {
        int key, visible, action;
    };
    const Case cases[] = {
        {1, 1, 1},
        {8, 1, 8},
        {9, 1, NO_ACTION},  // past text_tp_rows
        {0, 1, NO_ACTION},
        {VKEY_FAIL, 1, GO_HOME},
        {VKEY_NEXT_PAGE, 1, KEY_VIR_NEXT_PAGE},
        {108, 1, NO_ACTION},
        {113, 1, NO_ACTION},
        {KEY_VOLUMEDOWN, 1, HIGHLIGHT_DOWN},
        {KEY_VOLUMEUP, 1, SELECT_ITEM},
        {KEY_POWER, 1, GO_BACK},
        {VKEY_PASS, 1, NO_ACTION},
        {KEY_BACK, 1, NO_ACTION},
        {117, 1, NO_ACTION},
        {-3, 1, NO_ACTION},
        {KEY_VOLUMEUP, 0, NO_ACTION},
        {3, 0, NO_ACTION},
        {KEY_POWER, 0, NO_ACTION},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(device_handle_key(c.key, c.visible), c.action)
            << "key " << c.key << " visible " << c.visible;
    }
}

struct Expect {
    int sel, change, page;
    const char *row1;
    int loaded;
};

bool reaches(const Expect &e) {
    return wait_until([&] {
        const MenuState s = menu_state();
        return s.sel == e.sel && s.change == e.change && s.page == e.page && s.row1 == e.row1 &&
               s.loaded == e.loaded;
    });
}

std::string describe(const MenuState &s) {
    return "sel " + std::to_string(s.sel) + " state " + std::to_string(s.change) + " page " +
           std::to_string(s.page) + " row1 '" + s.row1 + "' loaded " + std::to_string(s.loaded);
}

// Whether the presented screen highlights menu row k (the bar's right end holds no text).
bool highlights(int k) {
    return wait_until([k] {
        const uitest::Page p = shown();
        for (int row = 1; row <= 8; row++) {
            if ((p.at(W - 1, 80 * row + 40) == HIGHLIGHT) != (row == k))
                return false;
        }
        return true;
    });
}

// 23 items in pages 0..7, 8..15, 16..22, walked with volume down from item 0 past the end.
TEST_F(Menu, VolumeDownPagesThroughALongListAndWraps) {
    MenuRun run(numbered(23), 0, -1);
    ASSERT_TRUE(run.started());
    ASSERT_TRUE(reaches({0, 0, 0, "item 0", 23})) << describe(menu_state());
    EXPECT_TRUE(highlights(1));

    struct Span {
        int first, last;  // items of a page
        int change;
        const char *row1;
        int loaded;  // a later page loads every remaining item
    };
    const Span spans[] = {
        {1, 7, 2, "item 0", 23}, {8, 15, 2, "item 8", 15}, {16, 22, 3, "item 16", 7}};
    for (const Span &sp : spans) {
        for (int item = sp.first; item <= sp.last; item++) {
            press(DOWN);
            const Expect e{item % 8, sp.change, item / 8, sp.row1, sp.loaded};
            ASSERT_TRUE(reaches(e)) << "item " << item << ": " << describe(menu_state());
            EXPECT_TRUE(highlights(item % 8 + 1)) << "item " << item;
        }
    }
    press(DOWN);  // past item 22: back to the first page
    ASSERT_TRUE(reaches({0, 1, 0, "item 0", 23})) << describe(menu_state());
    EXPECT_TRUE(highlights(1));
    press(DOWN);
    ASSERT_TRUE(reaches({1, 2, 0, "item 0", 23})) << describe(menu_state());
    press(SELECT);
    EXPECT_EQ(run.result(), 1);
}

struct Sequence {
    const char *name;
    int items, is_root, initial;
    std::vector<int> keys;
    int result;
    int change, page;  // paging state left behind
};

void PrintTo(const Sequence &c, std::ostream *os) {
    *os << c.name;
}

class MenuKeys : public Menu, public ::testing::WithParamInterface<Sequence> {};

TEST_P(MenuKeys, ChoosesOrGoesBack) {
    const Sequence &c = GetParam();
    MenuRun run(numbered(c.items), c.is_root, c.initial);
    ASSERT_TRUE(run.started());
    press_all(c.keys);
    EXPECT_EQ(run.result(), c.result);
    const MenuState s = menu_state();
    EXPECT_EQ(s.active, 0) << "the menu is off the screen when it returns";
    EXPECT_EQ(s.change, c.change);
    EXPECT_EQ(s.page, c.page);
}

const int NEXT = VKEY_NEXT_PAGE;
const int HOME = VKEY_FAIL;

INSTANTIATE_TEST_SUITE_P(
    Cases, MenuKeys,
    ::testing::Values(
        Sequence{"SelectFirst", 23, 0, -1, {SELECT}, 0, 0, 0},
        Sequence{"SelectAfterNineDowns",
                 23,
                 0,
                 -1,
                 {DOWN, DOWN, DOWN, DOWN, DOWN, DOWN, DOWN, DOWN, DOWN, SELECT},
                 9,
                 2,
                 1},
        Sequence{"TouchRow3OnPage1", 23, 0, -1, {NEXT, 3}, 10, 2, 1},
        // Page 2 holds seven items: row 8 is empty and ignored, row 1 is item 16.
        Sequence{"TouchOnEmptyRowIgnored", 23, 0, -1, {NEXT, NEXT, 8, 1}, 16, 3, 2},
        Sequence{"NextPageWrapsFromLastPage", 23, 0, -1, {NEXT, NEXT, NEXT, SELECT}, 0, 1, 0},
        Sequence{"NextPageThenDown", 23, 0, -1, {NEXT, DOWN, SELECT}, 9, 2, 1},
        Sequence{
            "ShortListDownWraps", 5, 0, -1, {DOWN, DOWN, DOWN, DOWN, DOWN, DOWN, SELECT}, 1, 0, 0},
        Sequence{"ShortListNextPageDoesNothing", 5, 0, 2, {NEXT, DOWN, SELECT}, 3, 0, 0},
        Sequence{"ShortListTouchPastLastItemIgnored", 5, 0, -1, {6, 8, 5}, 4, 0, 0},
        Sequence{
            "BackAndLeftSquareDoNothing", 5, 0, -1, {KEY_BACK, VKEY_PASS, DOWN, SELECT}, 1, 0, 0},
        Sequence{"PowerLeavesSubmenu", 23, 0, -1, {DOWN, POWER}, -1, 0, 0},
        Sequence{"RightSquareLeavesSubmenu", 23, 0, -1, {NEXT, HOME}, -1, 0, 0},
        Sequence{"RootCannotBeLeft", 5, 1, -1, {POWER, HOME, DOWN, SELECT}, 1, 0, 0},
        // In the root menu the right square on a later page goes back to the first page.
        Sequence{"RootRightSquareReturnsToFirstPage", 23, 1, -1, {NEXT, HOME, SELECT}, 0, 0, 0},
        Sequence{
            "RootRightSquareOnFirstPageDoesNothing", 23, 1, -1, {DOWN, HOME, SELECT}, 1, 0, 0}),
    [](const ::testing::TestParamInfo<Sequence> &info) { return info.param.name; });

// The test list passes the item chosen last time: a large selection reopens on the page the
// paging state left, and going back restores the page the call found.
TEST_F(Menu, LargeSelectionReopensWherePagingLeftIt) {
    page_shown = 2;
    menu_change = 3;
    MenuRun run(numbered(23), 0, 17);
    ASSERT_TRUE(run.started());
    ASSERT_TRUE(reaches({17, 3, 2, "item 16", 7})) << describe(menu_state());
    EXPECT_TRUE(highlights(2));
    press(DOWN);
    ASSERT_TRUE(reaches({2, 3, 2, "item 16", 7})) << describe(menu_state());
    press(POWER);
    EXPECT_EQ(run.result(), -1);
    EXPECT_EQ((int)page_shown, 2);
    EXPECT_EQ((int)menu_change, 0);
}

TEST_F(Menu, KeyPressedBeforeTheMenuIsDiscarded) {
    ui_push_key(1);  // volume down, queued before the menu shows
    MenuRun run(numbered(5), 0, -1);
    ASSERT_TRUE(run.started());
    press(SELECT);
    EXPECT_EQ(run.result(), 0);
}

TEST_F(Menu, KeysDoNothingBeforeTextIsVisible) {
    ui_set_text_visible(0);
    const int before = log_count("ui_show_menu: mmitest NO_ACTION");
    MenuRun run(numbered(5), 0, -1);
    ASSERT_TRUE(run.started());
    // Only the background is drawn while the text is not visible.
    EXPECT_TRUE(wait_until([] { return shown().count(BACKGROUND, 0, 0, W, H) == W * H; }));
    press_all({SELECT, POWER, 1});
    EXPECT_TRUE(
        wait_until([&] { return log_count("ui_show_menu: mmitest NO_ACTION") == before + 3; }));
    EXPECT_EQ(menu_state().active, 1);
    ui_set_text_visible(1);
    press(POWER);
    EXPECT_EQ(run.result(), -1);
}

// Row colours follow the verdict after the first ':' (within 15 bytes); the highlighted row
// is drawn in the highlight text colour whatever it says.
TEST_F(Menu, ResultRowColours) {
    const std::vector<std::string> items = {
        "- 按键: 成功",      // row 1
        "- 背光: 失败",      // row 2
        "- 震动",            // row 3: no ':'
        "- 耳机: 成功",      // row 4, highlighted
        "成功: 未测试",      // row 5: "成功" before the ':' does not count
        "x: 123456789成功",  // row 6: "成功" ends one byte past the 15 after the ':'
        "y: 失败 成功",      // row 7: "成功" is looked for first
        "z: 12345678成功",   // row 8: "成功" ends on the 15th byte
    };
    const Rgb want[] = {GREEN, RED, WHITE, HIGHLIGHT_TEXT, WHITE, WHITE, GREEN, GREEN};
    MenuRun run(items, 0, 3);
    ASSERT_TRUE(run.started());
    ASSERT_TRUE(highlights(4));
    const uitest::Page p = shown();
    const Rgb inks[] = {GREEN, RED, WHITE, HIGHLIGHT_TEXT};
    for (int row = 1; row <= 8; row++) {
        for (const Rgb &ink : inks) {
            const int n = p.count(ink, 0, 80 * row, W, 80 * row + 80);
            if (ink == want[row - 1]) {
                EXPECT_GT(n, 0) << "row " << row << " lacks " << ink;
            } else {
                EXPECT_EQ(n, 0) << "row " << row << " has " << ink;
            }
        }
    }
    // A one-pixel line under the last row, the title bar and the two menu buttons.
    EXPECT_EQ(p.count(WHITE, 0, 720, W, 721), W);
    EXPECT_EQ(p.at(W - 1, 721), BACKGROUND);
    EXPECT_EQ(p.at(W - 1, 0), TITLE_BAR);
    EXPECT_EQ(p.at(300, H - 1), BLUE);
    EXPECT_EQ(p.at(W - 1, H - 1), RED);
    EXPECT_EQ(p.at(0, H - 1), BACKGROUND);
    press(POWER);
    EXPECT_EQ(run.result(), -1);
    // Leaving takes the menu off the screen.
    EXPECT_TRUE(wait_until([] { return shown().count(BACKGROUND, 0, 0, W, H) == W * H; }));
}

}  // namespace
