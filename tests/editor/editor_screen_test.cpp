/*
 * Checks how the editor draws its screen and moves its cursor, for hex and octal display, for
 * 8-bit and 4-bit types and for small and large images. Each case sets up an EditorBench, places
 * the cursor as {page, row, column} and runs a key script; the position is then read from the
 * editor state and the picture from the shots taken at each key wait. A column counts characters
 * within the row's data area, so the same number means different bytes in hex and octal.
 * check_moves carries the navigation tables.
 */
#include <gtest/gtest.h>

#include "editor/editor_fixture.h"

using namespace editor_test;

namespace {

std::string repeat(const std::string& s, int n) {
    std::string r;
    for (int i = 0; i < n; ++i) r += s;
    return r;
}

// Header and rows take 71 columns, 5 to 75, in both radixes. Hex uses 5 for the address and 16 * 3
// for the bytes, and needs 18 blanks to fill up; octal uses 7 + 16 * 4 = 71 exactly.
TEST(EditorScreen, LayoutInBothRadixes) {
    struct Case {
        bool hex;
        std::string header;
        std::string row0;
        int cursor_col;  // screen column of cursor_col 0
    };
    const Case cases[] = {
        {true,
         " ADDR" + std::string(" 00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F") +
             std::string(18, ' '),
         "00000 12 AB 07" + repeat(" FF", 13) + std::string(18, ' '), 11},
        {false, "  ADDR  000 001 002 003 004 005 006 007 010 011 012 013 014 015 016 017",
         "0000000 022 253 007" + repeat(" 377", 13), 13},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.hex ? "hex" : "octal");
        EditorBench b("2716");
        b.hex_display = c.hex;
        b.image()[0] = 0x12;
        b.image()[1] = 0xAB;
        b.image()[2] = 0x07;
        b.run({});
        const CellScreen& s = b.last();
        const Palette& p = b.tk.palette;
        EXPECT_EQ(s.text(30, 0, 14), " ROM Редактор ");
        EXPECT_EQ(s.attr_at(30, 0), p[ColourRole::editor_title]);
        EXPECT_EQ(s.text(7, 0, 11), " Тип 2716  ");
        EXPECT_EQ(s.attr_at(7, 0), p[ColourRole::editor_type]);
        EXPECT_EQ(s.attr_at(45, 0), p[ColourRole::editor_notice]);
        EXPECT_EQ(s.cell(0, 1), Cell{});  // the notice stays on its line
        EXPECT_EQ(s.attr_at(3, 1), p[ColourRole::editor_frame]);
        EXPECT_EQ(s.attr_at(76, 19), p[ColourRole::editor_frame]);
        EXPECT_EQ(s.text(5, 2, 71), c.header);
        EXPECT_EQ(s.text(5, 3, 71), c.row0);
        EXPECT_EQ(s.text(5, 18, 7).substr(0, c.hex ? 5 : 7), c.hex ? "000F0" : "0000360");
        EXPECT_EQ(s.attr_at(5, 3), p[ColourRole::editor_frame]);
        EXPECT_EQ(s.attr_at(c.cursor_col, 3), p[ColourRole::editor_data]);
        EXPECT_EQ(s.cursor_col(), c.cursor_col);
        EXPECT_EQ(s.cursor_row(), 3);
        // Hint box
        EXPECT_EQ(s.attr_at(3, 20), p[ColourRole::editor_hints]);
        EXPECT_EQ(s.text(5, 21, 44), "PgUp,PgDn,Home,End,Enter,Ctrl/PgUp,Ctrl/PgDn");
        EXPECT_EQ(s.text(27, 22, 20), "F10 - Очистить буфер");
        EXPECT_EQ(s.attr_at(27, 22), p[ColourRole::editor_hint_key]);
        EXPECT_EQ(s.attr_at(31, 22), p[ColourRole::editor_hints]);
        EXPECT_EQ(s.text(69, 23, 6), "editor");
        EXPECT_EQ(s.attr_at(69, 23), p[ColourRole::editor_hints]);
        EXPECT_FALSE(b.store.holdings().editing);
    }
}

// Blanks written as characters only keep the colour the main screen gave those cells.
TEST(EditorScreen, TitleLineAndHeaderBlanksKeepTheirColour) {
    EditorBench b("2716");
    // Marking the line with a character and a colour the editor does not use separates three kinds
    // of cell. Those it never writes keep X, the gaps around the title turn blank but keep 0x42,
    // and the labels take their own colours.
    for (int c = 0; c < 80; ++c) b.screen.set_cell(c, 0, Cell{'X', 0x42});
    b.run({});
    const CellScreen& s = b.last();
    const Palette& p = b.tk.palette;
    EXPECT_EQ(s.text(0, 0, 7), "XXXXXXX");
    EXPECT_EQ(s.text(17, 0, 13), std::string(13, ' '));
    EXPECT_EQ(s.text(44, 0, 1), " ");
    EXPECT_EQ(s.text(74, 0, 6), "XXXXXX");
    for (int c : {0, 17, 29, 44, 79}) EXPECT_EQ(s.attr_at(c, 0), 0x42) << c;
    EXPECT_EQ(s.attr_at(16, 0), p[ColourRole::editor_type]);
    EXPECT_EQ(s.attr_at(43, 0), p[ColourRole::editor_title]);
    // Header: the blank before each label and the 18 trailing blanks keep the data colour.
    for (int c : {10, 13, 58, 75}) EXPECT_EQ(s.attr_at(c, 2), p[ColourRole::editor_data]) << c;
    EXPECT_EQ(s.attr_at(11, 2), p[ColourRole::editor_frame]);
    EXPECT_EQ(s.attr_at(57, 2), p[ColourRole::editor_frame]);
}

TEST(EditorScreen, ThirtyTwoByteTypeHasTwoRowsAtLineSix) {
    EditorBench b("155re3");
    b.place({0, 5, 7});  // left from a larger type
    b.image()[31] = 0x5C;
    b.run({key::PGDN, key::PGDN, key::PGUP});
    const CellScreen& s = b.last();
    const Palette& p = b.tk.palette;
    EXPECT_EQ(s.text(30, 3, 14), " ROM Редактор ");
    EXPECT_EQ(s.attr_at(3, 4), p[ColourRole::editor_frame]);
    EXPECT_EQ(s.attr_at(3, 8), p[ColourRole::editor_frame]);
    EXPECT_EQ(s.text(5, 5, 8), " ADDR 00");
    EXPECT_EQ(s.text(5, 6, 5), "00000");
    EXPECT_EQ(s.text(5, 7, 53), "00010" + repeat(" FF", 15) + " 5C");
    EXPECT_EQ(s.attr_at(3, 9), p[ColourRole::editor_hints]);
    EXPECT_EQ(s.attr_at(3, 13), p[ColourRole::editor_hints]);
    EXPECT_EQ(s.text(5, 12, 18), "F6 - Инверт. адрес");
    EXPECT_EQ(b.pos(), (Pos{0, 1, 7}));
    EXPECT_EQ(s.cursor_row(), 7);
}

// Page 0xFF00 is far past the 2048 bytes of this type. When the page itself does not fit, row and
// column are reset along with it.
TEST(EditorScreen, EntryBringsThePageBackIntoASmallerImage) {
    EditorBench b("2716");
    b.place({0xFF00, 9, 7});
    b.run({});
    EXPECT_EQ(b.pos(), (Pos{0, 0, 0}));
}

struct Move {
    const char* name;
    Pos from;
    std::vector<KeyCode> keys;
    Pos to;
};

// Each move gets a fresh bench, so no position or image carries over. The radix is set before the
// run because the columns in the table are only right for one radix.
void check_moves(const std::string& type, bool hex, const std::vector<Move>& moves) {
    for (const Move& m : moves) {
        SCOPED_TRACE(m.name);
        EditorBench b(type);
        b.hex_display = hex;
        b.place(m.from);
        b.run(m.keys);
        EXPECT_EQ(b.pos(), m.to);
    }
}

// In hex, byte n has its digits at columns 3n and 3n + 1 and a separator at 3n + 2, so a row's
// last stop is 46. Moving past either end of the image stays on the same row and goes to its other
// end. Inside the image, leaving the top or bottom row scrolls by 16 bytes, and page moves are
// limited: 1600 + 256 would pass 1792, so the page stops there. Enter goes to the row start, or to
// the row end when already at the start.
TEST(EditorNavigation, HexEightBit) {
    // 2716: 2048 bytes, last page at 1792.
    check_moves("2716", true,
                {
                    {"right over a separator", {0, 0, 1}, {key::RIGHT}, {0, 0, 3}},
                    {"right off the row end", {0, 0, 46}, {key::RIGHT}, {0, 1, 0}},
                    {"right at the image end", {1792, 15, 46}, {key::RIGHT}, {1792, 15, 0}},
                    {"left over a separator", {0, 0, 3}, {key::LEFT}, {0, 0, 1}},
                    {"left at address 0", {0, 0, 0}, {key::LEFT}, {0, 0, 46}},
                    {"left off a row start scrolls", {32, 0, 0}, {key::LEFT}, {16, 0, 46}},
                    {"down at the image end", {1792, 15, 5}, {key::DOWN}, {1792, 15, 5}},
                    {"up at the image start", {0, 0, 5}, {key::UP}, {0, 0, 5}},
                    {"down scrolls a row", {0, 15, 5}, {key::DOWN}, {16, 15, 5}},
                    {"up scrolls a row", {32, 0, 5}, {key::UP}, {16, 0, 5}},
                    {"page down", {0, 4, 5}, {key::PGDN}, {256, 4, 5}},
                    {"page down stops at the last page", {1600, 4, 5}, {key::PGDN}, {1792, 4, 5}},
                    {"page up stops at 0", {128, 4, 5}, {key::PGUP}, {0, 4, 5}},
                    {"ctrl page down", {0, 3, 5}, {key::CTRL_PGDN}, {1792, 15, 5}},
                    {"ctrl page up", {512, 7, 5}, {key::CTRL_PGUP}, {0, 0, 5}},
                    {"enter to the row start", {0, 2, 5}, {key::ENTER}, {0, 2, 0}},
                    {"enter to the row end", {0, 2, 0}, {key::ENTER}, {0, 2, 46}},
                    {"home and end", {0, 2, 7}, {key::HOME, key::END}, {0, 2, 46}},
                    {"space to the next byte", {0, 2, 1}, {' '}, {0, 2, 3}},
                    {"space from the last byte", {0, 2, 45}, {' '}, {0, 3, 0}},
                    {"space at the image end", {1792, 15, 45}, {' '}, {1792, 15, 0}},
                });
}

// In octal each byte takes four columns: digits at 4n to 4n + 2, then a separator. The last stop
// is therefore 4 * 15 + 2 = 62, and Space from any digit of a byte goes to the first digit of the
// next one.
TEST(EditorNavigation, OctalEightBit) {
    check_moves("2716", false,
                {
                    {"right over a separator", {0, 0, 2}, {key::RIGHT}, {0, 0, 4}},
                    {"right off the row end", {0, 0, 62}, {key::RIGHT}, {0, 1, 0}},
                    {"left over a separator", {0, 0, 4}, {key::LEFT}, {0, 0, 2}},
                    {"left at address 0", {0, 0, 0}, {key::LEFT}, {0, 0, 62}},
                    {"space from the last byte", {0, 0, 61}, {' '}, {0, 1, 0}},
                    {"enter to the row end", {0, 0, 0}, {key::ENTER}, {0, 0, 62}},
                });
}

// The leading digit of a 4-bit value cannot be edited, so the cursor passes over it as well as the
// separator. In hex the stops are 3n + 1 only, which makes column 1 the row start and takes a move
// right from 1 to 4. A cursor left on a leading digit is moved on entry, even when no key is
// pressed.
TEST(EditorNavigation, FourBitTypesNeverStopOnTheFirstDigit) {
    // 556rt4: 256 bytes, one page.
    check_moves("556rt4", true,
                {
                    {"entry moves off the first digit", {0, 3, 6}, {}, {0, 3, 7}},
                    {"right skips separator and first digit", {0, 0, 1}, {key::RIGHT}, {0, 0, 4}},
                    {"left skips first digit and separator", {0, 0, 4}, {key::LEFT}, {0, 0, 1}},
                    {"left at address 0", {0, 0, 1}, {key::LEFT}, {0, 0, 46}},
                    {"right off the row end", {0, 0, 46}, {key::RIGHT}, {0, 1, 1}},
                    {"space from the last byte", {0, 0, 46}, {' '}, {0, 1, 1}},
                    {"space", {0, 0, 1}, {' '}, {0, 0, 4}},
                    {"home", {0, 0, 7}, {key::HOME}, {0, 0, 1}},
                    {"enter", {0, 0, 1}, {key::ENTER}, {0, 0, 46}},
                    {"pages keep page 0", {0, 0, 1}, {key::PGDN, key::CTRL_PGDN}, {0, 15, 1}},
                });
    // Octal needs two digits for four bits, up to 017, so each byte has two stops, at 4n + 1 and
    // 4n + 2.
    check_moves("556rt4", false,
                {
                    {"right", {0, 0, 1}, {key::RIGHT}, {0, 0, 2}},
                    {"right over separator and first digit", {0, 0, 2}, {key::RIGHT}, {0, 0, 5}},
                    {"left over first digit and separator", {0, 0, 5}, {key::LEFT}, {0, 0, 2}},
                    {"space", {0, 0, 1}, {' '}, {0, 0, 5}},
                });
}

TEST(EditorScreen, FourBitValuesAreMasked) {
    for (bool hex : {true, false}) {
        EditorBench b("556rt4");
        b.hex_display = hex;
        b.image()[0] = 0xAB;
        b.image()[1] = 0x3F;
        b.run({});
        // 0xAB shows as 0B or 013 and 0x3F as 0F or 017. The compared text is the address plus two
        // bytes: 5 + 6 columns in hex, 7 + 8 in octal.
        EXPECT_EQ(b.last().text(5, 3, hex ? 11 : 15), hex ? "00000 0B 0F" : "0000000 013 017");
    }
}

// Tab keeps the byte and, where the new radix has it, the digit. Hex has no third digit, so octal
// column 22 (byte 5, digit 2) becomes hex column 16 (digit 1), and going back gives 21, not 22.
// From the first digit the round trip loses nothing: 20, 15, 20.
TEST(EditorNavigation, TabTogglesTheRadixOnTheSameByte) {
    EditorBench b("2716");
    b.place({0, 1, 4 * 5 + 2});  // octal, byte 5, third digit
    b.hex_display = false;
    b.run({key::TAB});
    EXPECT_TRUE(b.hex_display);
    EXPECT_EQ(b.pos(), (Pos{0, 1, 3 * 5 + 1}));
    EXPECT_EQ(b.last().text(5, 2, 8), " ADDR 00");
    b.run({key::TAB});
    EXPECT_FALSE(b.hex_display);
    EXPECT_EQ(b.pos(), (Pos{0, 1, 4 * 5 + 1}));
    EXPECT_EQ(b.last().text(5, 2, 11), "  ADDR  000");
    b.place({0, 1, 4 * 5});
    b.run({key::TAB, key::TAB});
    EXPECT_EQ(b.pos(), (Pos{0, 1, 4 * 5}));
}

// The target's row becomes the top row unless that would run past the image: 0x5A2F5 gives page
// 0x5A2F0 and column 3 * 5 = 15. Addresses at or past the end become the last byte, shown on the
// last full page. On the single page of a 4-bit type, 0x23 is row 2, byte 3, second digit: column
// 10. Digits that do not fit the field or the radix are dropped, so octal 1, 8, 9, 7 reads as 17,
// byte 15.
TEST(EditorGoto, LandsOnTheAddress) {
    struct Case {
        const char* name;
        std::string type;
        bool hex;
        std::vector<KeyCode> keys;
        Pos to;
    };
    const Case cases[] = {
        {"inside a 1 MB image", "27080", true, go(0x5A2F5), {0x5A2F0, 0, 15}},
        {"at the image end", "2716", true, go(0x800), {1792, 15, 45}},
        {"beyond the image end", "2716", true, go(0xFFFF), {1792, 15, 45}},
        {"a sixth hex digit is ignored",
         "27080",
         true,
         {'G', '1', '2', '3', '4', '5', '6', key::ENTER},
         {0x12340, 0, 15}},
        {"8 and 9 are ignored in octal",
         "2716",
         false,
         {'G', '1', '8', '9', '7', key::ENTER},
         {0, 0, 4 * 15}},
        {"lower-case hex", "2716", true, {'G', 'a', '3', key::ENTER}, {0xA0, 0, 9}},
        {"backspace removes the last digit",
         "2716",
         true,
         {'G', '1', '2', key::BACKSPACE, key::BACKSPACE, key::BACKSPACE, '4', '1', key::ENTER},
         {0x40, 0, 3}},
        {"esc changes nothing", "2716", true, {'G', '4', '1', key::ESC}, {16, 2, 3}},
        {"enter on an empty field changes nothing", "2716", true, {'G', key::ENTER}, {16, 2, 3}},
        {"4-bit type lands on the second digit", "556rt4", true, go(0x23), {0, 2, 10}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EditorBench b(c.type);
        b.hex_display = c.hex;
        // No successful jump in the table ends here, so a cursor still at this place means the
        // entry was abandoned or empty.
        b.place({16, 2, 3});
        b.run(c.keys);
        EXPECT_EQ(b.pos(), c.to);
    }
}

TEST(EditorGoto, PopupEchoesTheEntry) {
    EditorBench b("2716");
    b.run({'G', '7', 'F', 'Z', key::ENTER});
    // Waits: key loop, 'G' entry x4 (7, F, Z, Enter), Esc.
    const CellScreen& s = b.shot(3);
    // This shot was taken before Z was read. That Z is ignored shows in the final position, which
    // is that of 0x7F.
    EXPECT_TRUE(shows(s, "Перейти по адресу : 7F"));
    EXPECT_EQ(message_attr(s, 28, 3), b.tk.palette[ColourRole::question]);
    EXPECT_FALSE(shows(b.last(), "Перейти"));
    EXPECT_EQ(b.pos(), (Pos{0x70, 0, 45}));

    // Backspace takes the last character off the screen too.
    EditorBench e("2716");
    e.run({'G', '1', '2', key::BACKSPACE, key::ESC});
    // Shot 4 is the wait for Esc, after the backspace. The field is compared with its blanks, so a
    // 2 left on the screen would show.
    EXPECT_EQ(popup_text(e.shot(4), 28, 1, 3, 5, 3, 23), "Перейти по адресу : 1  ");

    // Octal: the wider pop-up, and no eighth digit.
    EditorBench o("27080");
    o.hex_display = false;
    o.run({'G', '1', '2', '3', '4', '5', '6', '7', '0', key::ENTER});
    // Shot 0 is the wait for G and shot k the wait for the k-th digit, so shot 8 shows seven
    // digits entered and the eighth still to come.
    const CellScreen& os = o.shot(8);
    EXPECT_EQ(popup_text(os, 30, 1, 3, 5, 3, 27), "Перейти по адресу : 1234567");
    EXPECT_EQ(message_attr(os, 30, 3), o.tk.palette[ColourRole::question]);
    // The leading 0 makes this an octal constant. The row starts at 1234560 and the last digit, 7,
    // selects byte 7 at column 4 * 7.
    EXPECT_EQ(o.pos(), (Pos{01234560, 0, 4 * 7}));
}

TEST(EditorScreen, HelpPopupListsTheBlockKeys) {
    EditorBench b("2716");
    b.run({key::F1, 'X'});
    const CellScreen& s = b.shot(1);
    // Box left 15, top 2: lines from column 19, line 6.
    EXPECT_EQ(s.text(19, 6, 19), "F3 B - Начало блока");
    EXPECT_EQ(s.attr_at(19, 6), b.tk.palette[ColourRole::editor_hint_key]);
    EXPECT_EQ(s.attr_at(24, 6), b.tk.palette[ColourRole::editor_hints]);
    EXPECT_EQ(s.text(19, 19, 20), " Tab - Режим Hex/Oct");
    // X only closes the pop-up: the screen is again the one from before F1, and the key does not
    // reach the editor.
    EXPECT_EQ(b.last().to_text(), b.shot(0).to_text());
}

TEST(EditorScreen, FuseMapTypesAreNotEdited) {
    EditorBench b("556rt1");
    ASSERT_TRUE(b.chip.is_fuse_map_type());
    const std::string before = b.screen.to_text();
    // Called directly because run would add an Esc that nobody reads and then fail its check for
    // unanswered keys.
    b.editor.edit_if_allowed();
    EXPECT_EQ(b.keys.waits, 0);
    EXPECT_EQ(b.screen.to_text(), before);
}

}  // namespace
