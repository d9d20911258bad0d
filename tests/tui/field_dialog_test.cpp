/*
 * Runs the field dialog on scripted keys and checks the screen, the edited values, the returned
 * code and the beeps. Each key read first stores a copy of the screen, so shot 0 is the dialog as
 * first drawn and shot i shows the effect of the first i keys, even though the dialog has closed
 * by the time the checks run. The dialog changes the item table and the current index in place, so
 * every table case starts from a fresh copy.
 */
#include "tui/field_dialog.h"

#include <gtest/gtest.h>

#include "tui/menu_keys.h"
#include "tui/value_format.h"

namespace {

constexpr std::uint8_t BAR = 0x7F, TEXT = 0x1E, HOTKEY = 0x1F;
// Box origin of an interior of 30 by 6: (73 - 30) >> 1, (20 - 6) >> 1.
constexpr int OX = 21, OY = 7;
constexpr int VALUE_COL = OX + 15;  // item 1: x 4 + 10 characters + gap 1

// Entry 0 is the title and is never selected. The numbers after the text are gap, value, minimum,
// maximum, step and kind; a plain item has a negative kind, which Enter returns as the result. A
// row of -1 puts the item one row below its predecessor, in the same column.
std::vector<FieldItem> test_items() {
    return {
        {6, 1, " Test ", 0, 0, 0, 0, 0, 0},
        {4, 3, "1 Level = ", 1, 10000, 9000, 12000, 250, VALUE_HUNDREDTHS},
        {0, -1, "2 Lo = ", 0, 5000, 4500, 6000, 500, VALUE_TENTHS},  // aligned under item 1
        {0, -1, "3 Go", 0, 0, 0, 0, 0, -7},
        {0, -1, "3 Again", 0, 0, 0, 0, 0, -9},
    };
}

struct FieldDialog : ::testing::Test, ScreenFixture {
    RecordingSpeaker speaker;
    std::vector<FieldItem> items = test_items();
    std::int16_t current = 1;
    // Scripts should end with a key that closes the dialog. Once the keys run out, the source
    // answers Esc and counts an overrun.
    int run(std::initializer_list<KeyCode> script) {
        keys.push(script);
        return run_field_dialog(tk, speaker, items, current, 30, 6);
    }
};

TEST_F(FieldDialog, DrawsTextsAndAlignedValues) {
    run({key::ESC});
    EXPECT_TRUE(restored());
    // The resolved layout is written back into the table. Item 2 starts at column 4 and has 7
    // characters, so a gap of 4 brings its value to column 15, under that of item 1 (4 + 10 + 1).
    EXPECT_EQ(items[2].gap, 4);
    EXPECT_EQ(items[3].y, 5);
    const CellScreen& s = keys.shots.at(0);
    EXPECT_EQ(s.text(OX + 6, OY + 1, 6), " Test ");
    EXPECT_EQ(s.text(OX + 4, OY + 3, 10), "1 Level = ");
    EXPECT_EQ(s.text(VALUE_COL, OY + 3, 5), "10.00");
    EXPECT_EQ(s.text(VALUE_COL, OY + 4, 3), "5.0");
    EXPECT_EQ(s.attr_at(OX + 4, OY + 3), BAR);  // item 1 highlighted
    // A value differs from its label by one in the attribute: one below the bar colour when
    // highlighted, one above the text colour otherwise.
    EXPECT_EQ(s.attr_at(VALUE_COL, OY + 3), BAR - 1);
    EXPECT_EQ(s.attr_at(OX + 4, OY + 4), HOTKEY);
    EXPECT_EQ(s.attr_at(OX + 5, OY + 4), TEXT);
    EXPECT_EQ(s.attr_at(VALUE_COL, OY + 4), TEXT + 1);
}

TEST_F(FieldDialog, ShorterValueIsWrittenOverBlanks) {
    // One step left takes 10000 to 9750, so the text shrinks from five characters to four. The
    // fifth cell must be blanked, or "9.75" would be followed by the last 0 of "10.00".
    run({key::LEFT, key::DOWN, key::ESC});
    EXPECT_EQ(items[1].value, 9750);
    const CellScreen& s = keys.shots.at(1);
    EXPECT_EQ(s.text(VALUE_COL, OY + 3, 5), "9.75 ");
    // The blank cell has the normal text colour even while the item is highlighted, so the bar
    // does not stretch past the value.
    EXPECT_EQ(s.attr_at(VALUE_COL + 4, OY + 3), TEXT);
    EXPECT_EQ(s.attr_at(VALUE_COL, OY + 3), BAR - 1);
    const CellScreen& after_down = keys.shots.at(2);
    // Moving away must repaint the value as well as the label, and give the first character its
    // hot key colour back.
    EXPECT_EQ(after_down.attr_at(VALUE_COL, OY + 3), TEXT + 1);
    EXPECT_EQ(after_down.attr_at(OX + 4, OY + 3), HOTKEY);
    EXPECT_EQ(after_down.attr_at(OX + 4, OY + 4), BAR);
}

struct KeyCase {
    const char* name;
    std::int32_t start_value;  // of item 1
    std::vector<KeyCode> keys;
    int result;
    std::int16_t current_after;
    std::int32_t value_after;
    std::size_t beeps;
};

TEST(FieldDialogKeys, Table) {
    // A step is refused with a beep only if it would leave the range in the direction of travel.
    // From 11500 two steps of 250 reach 12000 and the third beeps. A start value outside the range
    // is not clamped: 13000 refuses Right, then Left gives 12750, still above the maximum. A hot
    // key only moves the bar, so '3' needs Enter before -7 is returned.
    const KeyCase cases[] = {
        {"Up from item 1 wraps to the last", 10000, {key::UP, key::ENTER}, -9, 4, 10000, 0},
        {"Down from the last wraps to item 1",
         10000,
         {key::END, key::DOWN, key::ENTER},
         2,
         1,
         10000,
         0},
        {"Home", 10000, {key::END, key::HOME, key::ESC}, -1, 1, 10000, 0},
        {"hot key takes the first match", 10000, {'3', key::ENTER}, -7, 3, 10000, 0},
        {"plain items always beep", 10000, {'3', key::LEFT, key::RIGHT, key::ESC}, -1, 3, 10000, 2},
        {"up to the maximum, then a beep",
         11500,
         {key::RIGHT, key::RIGHT, key::RIGHT, key::ESC},
         -1,
         1,
         12000,
         1},
        {"down to the minimum, then a beep",
         9250,
         {key::LEFT, key::LEFT, key::ESC},
         -1,
         1,
         9000,
         1},
        {"above the maximum: only downwards",
         13000,
         {key::RIGHT, key::LEFT, key::ESC},
         -1,
         1,
         12750,
         1},
        {"below the minimum: only upwards",
         8000,
         {key::LEFT, key::RIGHT, key::ESC},
         -1,
         1,
         8250,
         1},
        {"Enter on a value item returns its kind", 10000, {key::RIGHT, key::ENTER}, 2, 1, 10250, 0},
    };
    for (const KeyCase& c : cases) {
        SCOPED_TRACE(c.name);
        ScreenFixture f;
        RecordingSpeaker speaker;
        std::vector<FieldItem> items = test_items();
        items[1].value = c.start_value;
        std::int16_t current = 1;
        // push takes an initializer list, so the vector is handed over one key at a time.
        for (KeyCode k : c.keys) f.keys.push({k});
        EXPECT_EQ(run_field_dialog(f.tk, speaker, items, current, 30, 6), c.result);
        EXPECT_EQ(current, c.current_after);
        EXPECT_EQ(items[1].value, c.value_after);
        EXPECT_EQ(speaker.tones.size(), c.beeps);
        for (const Tone& t : speaker.tones) EXPECT_EQ(t, (Tone{90, 150}));
        // An exhausted script answers Esc, which could hide a dialog that failed to close on the
        // expected key; the overrun count exposes it.
        EXPECT_EQ(f.keys.overruns, 0);
        EXPECT_TRUE(f.restored());
    }
}

TEST_F(FieldDialog, ReopensOnTheCallersItem) {
    // The index passed in picks the first highlight; the dialog must not fall back to item 1.
    current = 2;
    run({key::ESC});
    EXPECT_EQ(keys.shots.at(0).attr_at(OX + 4, OY + 4), BAR);
    EXPECT_EQ(keys.shots.at(0).attr_at(OX + 4, OY + 3), HOTKEY);
}

}  // namespace
