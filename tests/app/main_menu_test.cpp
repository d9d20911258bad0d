/*
 * Runs run_menu against a cell screen and a queue of scripted keys, then reads back cells, colours
 * and the returned item number. The keys are queued before the call, since nothing can type while
 * the menu runs. Items count from 1: items 1 to 5 stand at x = 12 and items 6 to 10 at x = 39,
 * both on rows 6 to 10. ENTER returns the highlighted number and ESC its negative, while the hooks
 * record which function keys were passed on and how often the hints were drawn.
 */
#include "app/main_menu.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {

struct RecordingHooks : MenuHooks {
    std::vector<KeyCode> keys;
    int hint_draws = 0;
    bool redraw_on_key = false;
    void draw_hints() override { ++hint_draws; }
    bool function_key(KeyCode k) override {
        keys.push_back(k);
        return redraw_on_key;
    }
};

// screen and keys must stay ahead of tk: members are initialised in declaration order, and tk is
// built from both.
struct MenuFixture : ::testing::Test {
    CellScreen screen;
    ScriptedKeys keys;
    Toolkit tk{screen, keys};
    RecordingHooks hooks;
    MenuSpec menu = main_menu_spec();

    int run(int start, std::initializer_list<KeyCode> script) {
        for (KeyCode k : script) keys.push(k);
        return run_menu(tk, menu, start, true, &hooks);
    }
};

}  // namespace

TEST_F(MenuFixture, DrawsBoxTitleAndTwoColumns) {
    run(-1, {});
    EXPECT_EQ(screen.text(8, 4, 1), "┌");
    EXPECT_EQ(screen.text(70, 14, 1), "┘");
    EXPECT_EQ(screen.text(29, 5, 16), "  Главное меню: ");
    EXPECT_EQ(screen.text(12, 6, 23), "1  Выбор типа          ");
    EXPECT_EQ(screen.text(12, 10, 23), "5  Сравнение PROM      ");
    EXPECT_EQ(screen.text(39, 6, 23), "6  Загрузить файл      ");
    EXPECT_EQ(screen.text(39, 10, 23), "A  Печать буфера       ");
    EXPECT_EQ(screen.attr_at(12, 6), 0x1F);  // highlighted item in the bar role
    EXPECT_EQ(screen.attr_at(34, 6), 0x1F);
    EXPECT_EQ(screen.attr_at(12, 7), 0x60);  // hot key
    EXPECT_EQ(screen.attr_at(13, 7), 0x67);  // text
    EXPECT_EQ(screen.attr_at(8, 4), 0x67);
    EXPECT_EQ(hooks.hint_draws, 1);
}

// A negative start highlights item -start and returns it without reading a key, so '9' stays
// queued. Item 4 is on row 6 + 3 = 9.
TEST_F(MenuFixture, NegativeStartReturnsAtOnce) {
    EXPECT_EQ(run(-4, {'9'}), 4);
    EXPECT_EQ(keys.remaining(), 1u);
    EXPECT_EQ(screen.attr_at(12, 9), 0x1F);
}

// LEFT and RIGHT move by 5 and stop at the outer columns, TAB swaps columns (2 to 7 and back), and
// DOWN runs on from 5 to 6.
TEST_F(MenuFixture, Navigation) {
    struct Case {
        int start;
        std::vector<KeyCode> keys;
        int result;
    } cases[] = {
        {5, {key::RIGHT, key::ENTER}, 10},
        {7, {key::LEFT, key::ENTER}, 2},
        {7, {key::LEFT, key::TAB, key::ENTER}, 7},
        {3, {key::TAB, key::TAB, key::ENTER}, 3},
        {1, {key::UP, key::ENTER}, 1},
        {10, {key::DOWN, key::ENTER}, 10},
        {5, {key::DOWN, key::ENTER}, 6},
        {3, {key::HOME, key::ENTER}, 1},
        {3, {key::END, key::ENTER}, 10},
        {2, {key::LEFT, key::ENTER}, 2},
        {8, {key::RIGHT, key::ENTER}, 8},
        {1, {'7', key::ENTER}, 7},
        {1, {'a', key::ENTER}, 10},
        {1, {'z', key::ENTER}, 1},
        {6, {key::ESC}, -6},
        {1, {key::DOWN, key::DOWN, key::ESC}, -3},
    };
    for (const Case& c : cases) {
        for (KeyCode k : c.keys) keys.push(k);
        EXPECT_EQ(run_menu(tk, menu, c.start, true, &hooks), c.result) << c.start;
        // The cases share one queue, so a key left over here would be read by the next case.
        EXPECT_EQ(keys.remaining(), 0u);
    }
}

TEST_F(MenuFixture, HotKeyHighlightsWithoutRunning) {
    keys.push('7');
    keys.push(key::F1);  // waits after '7': the hook sees the next key
    keys.push(key::ENTER);
    EXPECT_EQ(run_menu(tk, menu, 1, true, &hooks), 7);
    EXPECT_EQ(hooks.keys, std::vector<KeyCode>{key::F1});
    EXPECT_EQ(screen.attr_at(39, 7), 0x1F);
    EXPECT_EQ(screen.attr_at(12, 6), 0x60);
}

TEST_F(MenuFixture, FunctionKeyAskingForRedrawDrawsTheMenuAgain) {
    hooks.redraw_on_key = true;
    EXPECT_EQ(run(2, {key::F4, key::F2, key::ENTER}), 2);
    // One draw at the start and one after each of F4 and F2 make 3.
    EXPECT_EQ(hooks.hint_draws, 3);
    EXPECT_EQ((std::vector<KeyCode>{key::F4, key::F2}), hooks.keys);
}

TEST_F(MenuFixture, WithoutTheRedrawFlagOnlyTheItemsAreDrawn) {
    // The caller drew the box: neither the first call nor F4 clears it or draws the hints.
    screen.move_to(8, 4);
    screen.put_text_attr("#", 0x4F);
    hooks.redraw_on_key = true;
    keys.push(key::F4);
    keys.push(key::DOWN);
    keys.push(key::ENTER);
    EXPECT_EQ(run_menu(tk, menu, 1, false, &hooks), 2);
    EXPECT_EQ(hooks.keys, std::vector<KeyCode>{key::F4});
    EXPECT_EQ(hooks.hint_draws, 0);
    EXPECT_EQ(screen.text(8, 4, 1), "#");
    EXPECT_EQ(screen.attr_at(12, 7), 0x1F);
    EXPECT_EQ(screen.attr_at(12, 6), 0x60);
}
