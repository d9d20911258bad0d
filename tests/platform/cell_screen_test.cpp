/*
 * Checks the text-mode screen by writing to it and reading cells back, in two writing styles:
 * direct writes, which run on over the whole screen, and console writes, which stay inside the
 * current window. The last test covers the CP866 conversion that turns Cyrillic literals into
 * single bytes.
 */
#include "platform/cell_screen.h"

#include <gtest/gtest.h>

#include "platform/cp866.h"

TEST(CellScreen, DirectWritesWrapToNextRowAndDropPastTheEnd) {
    CellScreen s;
    s.move_to(75, 5);
    s.put_text("ABCDEFGHIJ");
    EXPECT_EQ(s.text(75, 5, 5), "ABCDE");
    EXPECT_EQ(s.text(0, 6, 5), "FGHIJ");
    s.move_to(78, 24);
    s.put_text_attr("XYZW", 0x1E);
    EXPECT_EQ(s.text(78, 24, 2), "XY");
    EXPECT_EQ(s.attr_at(79, 24), 0x1E);
    EXPECT_EQ(s.out_column(), 2);  // position moved on although nothing was written
}

TEST(CellScreen, PutTextKeepsAttributes) {
    CellScreen s;
    s.move_to(0, 0);
    s.put_text_attr("ab", 0x4F);
    s.move_to(0, 0);
    s.put_text("Тип"_cp);
    EXPECT_EQ(s.text(0, 0, 3), "Тип");
    EXPECT_EQ(s.attr_at(0, 0), 0x4F);
    EXPECT_EQ(s.attr_at(2, 0), 0x07);
}

TEST(CellScreen, ConsoleWritesWrapAndScrollInsideTheWindow) {
    CellScreen s;
    // The window takes inclusive coordinates from 1, while text and attr_at count from 0: columns
    // 11 to 14 are read as 10 to 13, rows 3 and 4 as 2 and 3. Ten letters need three rows of four,
    // so the window scrolls once and "abcd" is lost.
    s.window(11, 3, 14, 4);  // 4 columns by 2 rows
    s.text_attr(0x70);
    s.clrscr();
    s.cputs("abcdefghij");
    EXPECT_EQ(s.text(10, 2, 4), "efgh");
    EXPECT_EQ(s.text(10, 3, 4), "ij  ");
    EXPECT_EQ(s.text(9, 2, 1), " ");
    EXPECT_EQ(s.attr_at(9, 2), 0x07);
    EXPECT_EQ(s.attr_at(10, 3), 0x70);
    // Positions count from the window's corner: column 11 + 4 - 1 = 14, which is 13 when counted
    // from 0.
    s.gotoxy(4, 1);
    EXPECT_EQ(s.cursor_col(), 13);
    EXPECT_EQ(s.cursor_row(), 2);
}

TEST(Cp866, RoundTripsRussianTextAndBoxCharacters) {
    std::string bytes = "Вы хотите завершить работу ? [Y/N]"_cp;
    EXPECT_EQ(static_cast<unsigned char>(bytes[0]), 0x82);
    EXPECT_EQ(cp866::decode(bytes), "Вы хотите завершить работу ? [Y/N]");
    EXPECT_EQ(static_cast<unsigned char>("д"_cp[0]), 164);
    EXPECT_EQ(static_cast<unsigned char>("Д"_cp[0]), 132);
    EXPECT_EQ(cp866::decode_glyphs("\xDA\xC4\xBF\xB2"), "┌─┐▓");
    EXPECT_EQ(cp866::from_unicode(U'ё'), 0xF1);
    EXPECT_EQ(cp866::from_unicode(U'\u4E00'), -1);
    for (int b = 0x80; b < 256; ++b)
        EXPECT_EQ(cp866::from_unicode(cp866::to_unicode(static_cast<std::uint8_t>(b))), b);
}
