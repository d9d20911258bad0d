/*
 * Checks menus whose items sit at freely chosen cells, in three layers: painting a single item,
 * running a whole menu in a pop-up box, and the rule that picks the target of a movement key. The
 * painting tests draw straight onto the patterned screen, so untouched cells can be recognised;
 * the menu tests read the screens stored at each key. Movement is also tested without a screen,
 * since it needs only the item table, the current index and the key.
 */
#include "tui/placed_menu.h"

#include <gtest/gtest.h>

#include "tui/menu_keys.h"

namespace {

constexpr std::uint8_t BAR = 0x7F, TEXT = 0x1E, HOTKEY = 0x1F;

struct Painting : ::testing::Test, ScreenFixture {
    // With the origin at 0, 0 item coordinates equal screen coordinates.
    ItemPainter painter{tk, 0, 0};
};

TEST_F(Painting, BackStepWritesTheLabelLeftOfTheValue) {
    std::string text = "12.75v ";
    text += BACK_STEP;
    // The byte after BACK_STEP is the number of columns to go back. The value fills columns 36 to
    // 42 and leaves the position at 43; 43 - 39 = 4, where the 31-character label starts.
    text += static_cast<char>(39);
    text += " 2716 (573rf2,rf5) - 2k*8  Upr=";
    painter.set_item_attr(BAR);
    painter.move_to_item(36, 3);
    painter.draw_item_text(text);
    EXPECT_EQ(screen.text(4, 3, 31), " 2716 (573rf2,rf5) - 2k*8  Upr=");
    // The label ends at column 34, so column 35 must keep the background pattern: the back step
    // skips cells without painting them.
    EXPECT_EQ(screen.cell(35, 3), before.cell(35, 3));
    EXPECT_EQ(screen.text(36, 3, 7), "12.75v ");
    EXPECT_EQ(screen.attr_at(4, 3), BAR);
    EXPECT_EQ(screen.attr_at(42, 3), BAR);
    EXPECT_EQ(screen.cell(43, 3), before.cell(43, 3));
}

TEST_F(Painting, HotKeyUnlessTheSecondCharacterIsADigit) {
    painter.move_to_item(0, 1);
    painter.draw_item("FLASH Menu", HOTKEY, TEXT);
    EXPECT_EQ(screen.text(0, 1, 10), "FLASH Menu");
    EXPECT_EQ(screen.attr_at(0, 1), HOTKEY);
    EXPECT_EQ(screen.attr_at(1, 1), TEXT);
    EXPECT_EQ(screen.attr_at(9, 1), TEXT);

    painter.move_to_item(0, 2);
    // The second character is the digit 2, so the leading blank gets no hot key colour and the
    // item is drawn in one colour.
    painter.draw_item(" 27c512", HOTKEY, TEXT);
    EXPECT_EQ(screen.attr_at(0, 2), TEXT);
    EXPECT_EQ(screen.attr_at(6, 2), TEXT);
}

// Origin of a 20x5 pop-up box: column (73 - 20) >> 1, row (20 - 5) >> 1.
constexpr int OX = 26, OY = 7;

// Entry 0 is the title; the last number of each item is the result for choosing it. Two labels
// start with 'A' and two with 'B', so the hot key rule has something to decide.
std::vector<PlacedItem> small_menu() {
    return {
        {8, 1, " Title ", 0}, {4, 3, "Alpha", 10},
        {14, 3, "Beta", 20},  {0, -1, "Bravo", 30},  // resolves to 14, 4
        {9, 5, "Amber", 40},
    };
}

struct SmallMenu : ::testing::Test, ScreenFixture {
    std::vector<PlacedItem> items = small_menu();
    int current = 1;
    int run(std::initializer_list<KeyCode> script) {
        keys.push(script);
        return run_placed_menu(tk, items, current, 20, 5);
    }
};

TEST_F(SmallMenu, DrawsAtResolvedCellsAndWritesThemBack) {
    current = 3;
    EXPECT_EQ(run({key::ESC}), -1);
    EXPECT_TRUE(restored());
    // The resolved position replaces 0, -1 in the caller's table: column 14 from Beta, and the row
    // after Beta's row 3.
    EXPECT_EQ(items[3].x, 14);
    EXPECT_EQ(items[3].y, 4);
    const CellScreen& s = keys.shots.at(0);
    EXPECT_EQ(s.text(OX + 2, OY + 1, 1), "┌");
    EXPECT_EQ(s.text(OX + 8, OY + 1, 7), " Title ");  // on the frame's top line
    EXPECT_EQ(s.text(OX + 4, OY + 3, 5), "Alpha");
    EXPECT_EQ(s.text(OX + 14, OY + 4, 5), "Bravo");
    EXPECT_EQ(s.attr_at(OX + 14, OY + 4), BAR);
    EXPECT_EQ(s.attr_at(OX + 4, OY + 3), HOTKEY);
    EXPECT_EQ(s.attr_at(OX + 5, OY + 3), TEXT);
}

TEST_F(SmallMenu, EnterEscAndHotKeys) {
    // The three runs share the table and the current index, so each starts where the one before
    // stopped.
    EXPECT_EQ(run({key::RIGHT, key::ENTER}), 20);
    EXPECT_EQ(current, 2);
    EXPECT_EQ(run({'A'}), 40);  // the last item starting with 'A', at once
    EXPECT_EQ(current, 4);
    EXPECT_EQ(keys.remaining(), 0u);
    // Neither key matches an item, so the menu stays open until Esc.
    EXPECT_EQ(run({' ', 'Z', key::ESC}), -1);  // the title's blank is no hot key
    EXPECT_TRUE(restored());
}

TEST_F(SmallMenu, MovesRedrawOldAndNewItem) {
    // Shot 1 is taken after Down has been handled and before Esc is read.
    run({key::DOWN, key::ESC});
    const CellScreen& s = keys.shots.at(1);
    EXPECT_EQ(s.attr_at(OX + 4, OY + 3), HOTKEY);  // Alpha back to normal
    EXPECT_EQ(s.attr_at(OX + 14, OY + 4),
              BAR);  // Down from (4,3): Bravo (80 + 10) beats Amber (160 + 5)
}

TEST(PlacedMenuMove, TiesGoToTheFirstInTableOrder) {
    // Two items one row up, five columns either side of the current one.
    const std::vector<PlacedItem> items = {
        {1, 1, "t", 0}, {5, 3, "a", 1}, {15, 3, "b", 2}, {10, 4, "c", 3}, {5, 5, "d", 4}};
    // From c at 10, 4 both a and b cost 80 + 5 = 85, so table order decides and a wins.
    EXPECT_EQ(placed_menu_move(items, 3, key::UP), 1);
    // From b at 15, 3 the cost is 80 + 5 to c and 160 + 10 to d.
    EXPECT_EQ(placed_menu_move(items, 2, key::DOWN), 3);
    // Home: 80 * 2 + 4 for a, 80 * 2 + 14 for b; End: the lowest row, rightmost.
    EXPECT_EQ(placed_menu_move(items, 4, key::HOME), 1);
    EXPECT_EQ(placed_menu_move(items, 1, key::END), 4);
    // A key with no movement rule gives back the current index.
    EXPECT_EQ(placed_menu_move(items, 3, key::PGUP), 3);
}

}  // namespace
