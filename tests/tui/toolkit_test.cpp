/*
 * Exercises the toolkit on an in-memory screen: pop-up boxes, saved screen areas, key reading, the
 * cursor and the colour table. Opening a box returns a save object that holds what was underneath;
 * moving it back into the toolkit restores those cells, so nested boxes must be undone from the
 * inside out. Keys are queued before the call that reads them.
 */
#include "tui/toolkit.h"

#include <gtest/gtest.h>

#include "platform/cp866.h"

namespace {

// The toolkit is built from the screen and the keys, so it has to be declared after them; members
// are constructed in declaration order.
struct ToolkitFixture : ::testing::Test {
    CellScreen screen;
    ScriptedKeys keys;
    Toolkit tk{screen, keys};
};

}  // namespace

TEST_F(ToolkitFixture, PopupGeometryAndMessagePlacement) {
    ScreenSave save = tk.open_popup("Title"_cp, 29, 4, ColourRole::operation, 4);
    // Stops the test when there is no save, because the next lines dereference it.
    ASSERT_TRUE(save);
    EXPECT_EQ(save->left, 22);
    EXPECT_EQ(save->top, 12);
    // The box adds 6 columns and 4 rows to the interior: 29 + 6 = 35 and 4 + 4 = 8. On 80 columns
    // that puts the left edge at (80 - 35) >> 1 = 22, and the inclusive right edge at 22 + 34 =
    // 56.
    EXPECT_EQ(save->right, 56);   // 35 columns
    EXPECT_EQ(save->bottom, 19);  // 8 rows
    // Frame from (L+2, T+1) to (R-2, B-1), interior exactly 29 by 4.
    EXPECT_EQ(screen.text(24, 13, 1), "┌");
    EXPECT_EQ(screen.text(54, 18, 1), "┘");
    // The message starts one blank into the interior, and the remaining 23 columns of the 29 are
    // cleared: 6 + 23.
    EXPECT_EQ(screen.text(25, 14, 29), " Title" + std::string(23, ' '));
    EXPECT_EQ(screen.attr_at(22, 12), 0x71);
    EXPECT_EQ(screen.attr_at(21, 12), 0x07);  // outside the box untouched
}

TEST_F(ToolkitFixture, RestoringAPopupBringsBackTheCells) {
    screen.move_to(30, 14);
    screen.put_text_attr("under", 0x3F);
    std::string before = screen.to_text();
    ScreenSave save = tk.open_popup("msg", 10, 1, ColourRole::error, 0);
    // Shows that the box really changed the screen; otherwise the comparison after the restore
    // would prove nothing.
    EXPECT_NE(screen.to_text(), before);
    tk.restore_screen_rect(std::move(save));
    EXPECT_EQ(screen.to_text(), before);
    EXPECT_EQ(screen.attr_at(30, 14), 0x3F);
}

TEST_F(ToolkitFixture, OperationBoxLinesAndProgressWindow) {
    ScreenSave save = tk.open_operation_box("       Чтение PROM"_cp, "2716");
    // Title on interior row 1, chip name centred on row 2, Esc hint on row 4.
    EXPECT_EQ(screen.text(26, 14, 18), "       Чтение PROM");
    // For the 4-character name this is 22 + 12 + 4 = column 38; a longer name starts further left,
    // by one column for every two characters.
    EXPECT_EQ(screen.text(22 + ((28 - 4) >> 1) + 4, 15, 4), "2716");
    EXPECT_EQ(screen.text(31, 17, 18), "[ ESC - Прервать ]");
    EXPECT_EQ(screen.win_left(), 39);
    EXPECT_EQ(screen.win_right(), 57);
    // Top and bottom are equal, so progress output is confined to a single row, 19 columns wide
    // from 39 to 57.
    EXPECT_EQ(screen.win_top(), 17);
    EXPECT_EQ(screen.win_bottom(), 17);
}

TEST_F(ToolkitFixture, CloseAfterKeyWaitsForAKeyAndRestoresBoth) {
    // Queued first, since closing waits for a key and nothing else could supply one.
    keys.push('x');
    ScreenSave outer = tk.open_operation_box("t", "n");
    ScreenSave inner = tk.open_popup("m", 8, 1, ColourRole::question, 7);
    // The inner save was taken with the outer box on the screen. Where the boxes overlap it holds
    // cells of the outer one, so it has to go back first, or parts of the outer box would
    // reappear.
    tk.close_after_key(std::move(outer), std::move(inner));
    EXPECT_EQ(keys.remaining(), 0u);
    EXPECT_EQ(screen.row_text(14), std::string(80, ' '));
}

TEST_F(ToolkitFixture, ReadKeyFoldsLatinLettersOnly) {
    const std::string de = "д"_cp;
    // The cast keeps the code at 164 where char is signed; a plain conversion would make it
    // negative.
    const KeyCode cyrillic = static_cast<unsigned char>(de[0]);
    struct Case {
        KeyCode in, out;
    } cases[] = {{'q', 81},
                 {'Q', 81},
                 {'a', 'A'},
                 {'z', 'Z'},
                 {cyrillic, 164},
                 {key::F1, 571},
                 {key::SHIFT_TAB, 527},
                 {'1', '1'}};
    // All inputs are queued before the first read, so the second loop also relies on keys coming
    // back in the order they were pushed.
    for (const Case& c : cases) keys.push(c.in);
    for (const Case& c : cases) EXPECT_EQ(tk.read_key(), c.out) << c.in;
}

TEST_F(ToolkitFixture, CursorOnBeforeOffDoesNothingAndOffRemembersTheShapeOnce) {
    screen.set_cursor_visible(false);
    // No shape has been remembered yet, so there is nothing to bring back and the hidden cursor
    // must stay hidden.
    tk.cursor_on();
    EXPECT_FALSE(screen.cursor_visible());
    screen.set_cursor_visible(true);
    tk.cursor_off();
    EXPECT_FALSE(screen.cursor_visible());
    // The second off finds the cursor already hidden. If it stored that state, the following on
    // would restore a hidden cursor. Calls do not nest: one on undoes both offs.
    tk.cursor_off();
    tk.cursor_on();
    EXPECT_TRUE(screen.cursor_visible());
}

TEST_F(ToolkitFixture, PaletteSetsAndTwoToneHints) {
    EXPECT_EQ(tk.attr(ColourRole::screen), 0x3F);
    // The argument selects one of two colour sets, and a later call replaces the earlier choice:
    // error goes from 0x4F to 0x7F.
    tk.init_palette(false);
    EXPECT_EQ(tk.attr(ColourRole::error), 0x4F);
    tk.init_palette(true);
    EXPECT_EQ(tk.attr(ColourRole::screen), 0x07);
    EXPECT_EQ(tk.attr(ColourRole::error), 0x7F);
    EXPECT_EQ(tk.attr(ColourRole::credit), 0x0F);
    tk.move_to(0, 0);
    tk.put_two_tone("F1 - Help", 0x74, 0x71);
    // The colour changes at the dash: "F1 " in columns 0 to 2 takes the first attribute, and
    // everything from column 3 on takes the second.
    EXPECT_EQ(screen.attr_at(2, 0), 0x74);
    EXPECT_EQ(screen.attr_at(3, 0), 0x71);
    EXPECT_EQ(screen.attr_at(8, 0), 0x71);
}

TEST(HasWildcard, StarOrQuestionMark) {
    EXPECT_TRUE(has_wildcard("*.rf2"));
    EXPECT_TRUE(has_wildcard("a?.bin"));
    EXPECT_FALSE(has_wildcard("image.bin"));
}
