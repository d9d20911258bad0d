#include <gtest/gtest.h>

#include "files/files_fixture.h"
#include "platform/cp866.h"

using namespace files_test;

namespace {

constexpr KeyCode L = key::LEFT, R = key::RIGHT, BS = key::BACKSPACE, DEL = key::DEL,
                  ENTER = key::ENTER, ESC = key::ESC;

// The field: screen columns 10..29 (1-based 11..30) of row 5, in attribute 0x0F.
constexpr int FIELD_COL = 10, FIELD_ROW = 5, FIELD_WIDTH = 20;
constexpr std::uint8_t FIELD_ATTR = 0x0F;

void open_field(Bench& b, int width = FIELD_WIDTH) {
    b.screen.window(FIELD_COL + 1, FIELD_ROW + 1, FIELD_COL + width, FIELD_ROW + 1);
    b.screen.text_attr(FIELD_ATTR);
    b.screen.clrscr();
}

std::string field_text(const Bench& b, int width = FIELD_WIDTH) {
    return b.screen.text(FIELD_COL, FIELD_ROW, width);
}

TEST(NameEntry, KeysEditTheProposedName) {
    struct Case {
        const char* proposed;
        std::vector<KeyCode> keys;
        bool add_extension;
        int result;
        const char* name;
    } cases[] = {
        // The first printable key replaces the proposal; letters keep the case typed.
        {"old.rf2", {'a', 'b', 'c', ENTER}, true, 0, "abc.rf2"},
        {"old.rf2", {'A', 'B', 'C', ENTER}, false, 0, "ABC"},
        {"old.rf2", {'O', 'u', 't', '.', 'B', 'I', 'N', ENTER}, true, 0, "Out.BIN"},
        {"old.rf2", {'P', 'r', 'O', 'g', ENTER}, true, 0, "PrOg.rf2"},
        // A cursor key makes it editable in place instead.
        {"old.rf2", {L, 'x', ENTER}, true, 0, "old.rfx2"},
        {"old.rf2", {R, 'x', ENTER}, true, 0, "old.rf2x"},
        // A blank or a Cyrillic letter erases the proposal and inserts nothing.
        {"old.rf2", {' ', ENTER}, false, 0, ""},
        {"old.rf2", {' ', ENTER}, true, 0, ".rf2"},
        {"old.rf2", {164, 'q', ENTER}, false, 0, "q"},
        // Control codes and extended keys are ignored and leave the proposal fresh.
        {"old.rf2", {key::F1, key::HOME, key::TAB, 1, 'a', ENTER}, false, 0, "a"},
        // A dot anywhere, also in a folder, means no default extension.
        {"dir.x/prog", {ENTER}, true, 0, "dir.x/prog"},
        {"prog", {ENTER}, true, 0, "prog.rf2"},
        // Esc keeps what was edited.
        {"old.rf2", {BS, ESC}, true, -1, "old.rf"},
        {"old.rf2", {'n', 'e', 'w', ESC}, true, -1, "new"},
        // Del takes the character under the cursor, Backspace the one before it.
        {"old.rf2", {L, L, L, DEL, BS, ENTER}, false, 0, "oldf2"},
        {"old.rf2", {L, L, L, DEL, BS, ENTER}, true, 0, "oldf2.rf2"},
        // At the ends the cursor keys and deletes do nothing.
        {"ab", {L, L, L, BS, 'x', R, R, R, R, DEL, 'y', ENTER}, false, 0, "xaby"},
        {"",
         {BS, DEL, 'x', '/', 'y', '_', '1', '.', 'B', 'I', 'N', '*', ENTER},
         false,
         0,
         "x/y_1.BIN*"},
    };
    for (const Case& c : cases) {
        std::string trace = c.proposed;
        for (KeyCode k : c.keys) trace.append(" ").append(std::to_string(k));
        SCOPED_TRACE(trace);
        Bench b("2716");
        open_field(b);
        b.keys.keys.assign(c.keys.begin(), c.keys.end());
        std::string name = c.proposed;
        EXPECT_EQ(b.files.edit_file_name(name, c.add_extension), c.result);
        EXPECT_EQ(name, c.name);
        EXPECT_EQ(b.keys.overruns, 0);
        EXPECT_TRUE(b.keys.keys.empty());
    }
}

TEST(NameEntry, NameStopsAtItsLimit) {
    Bench b("2716");
    open_field(b);
    b.keys.keys = {L, 'b', 'c', 'd', ENTER};
    std::string name(78, 'a');
    ASSERT_EQ(b.files.edit_file_name(name, false), 0);
    EXPECT_EQ(name, std::string(77, 'a') + "ba");
}

// The field on the screen and the cursor at each key read.
TEST(NameEntry, FieldFollowsTheEdits) {
    Bench b("2716");
    open_field(b);
    b.screen.move_to(FIELD_COL + FIELD_WIDTH, FIELD_ROW);
    b.screen.put_text_attr("|", 0x30);  // just past the field
    b.tk.cursor_off();                  // as the program runs: the cursor hidden
    struct Seen {
        std::string field;
        int cursor_col;
        bool cursor_visible;
    };
    std::vector<Seen> seen;
    b.keys.on_read = [&] {
        seen.push_back({field_text(b), b.screen.cursor_col(), b.screen.cursor_visible()});
    };
    b.keys.keys = {L, L, 'x', DEL, BS, 'z', R, R, 'q', ESC};
    std::string name = "old.rf2";
    ASSERT_EQ(b.files.edit_file_name(name, true), -1);
    const std::string pad(FIELD_WIDTH, ' ');
    auto f = [&](const std::string& s) { return s + pad.substr(s.size()); };
    const std::vector<std::pair<std::string, int>> expected = {
        {f("old.rf2"), 7}, {f("old.rf2"), 6},  {f("old.rf2"), 5}, {f("old.rxf2"), 6},
        {f("old.rx2"), 6}, {f("old.r2"), 5},   {f("old.rz2"), 6}, {f("old.rz2"), 7},
        {f("old.rz2"), 7}, {f("old.rz2q"), 8},
    };
    ASSERT_EQ(seen.size(), expected.size());
    for (std::size_t i = 0; i < seen.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(seen[i].field, expected[i].first);
        EXPECT_EQ(seen[i].cursor_col, FIELD_COL + expected[i].second);
        EXPECT_TRUE(seen[i].cursor_visible);
    }
    EXPECT_EQ(name, "old.rz2q");
    EXPECT_FALSE(b.screen.cursor_visible());
    EXPECT_EQ(b.screen.text(FIELD_COL + FIELD_WIDTH, FIELD_ROW, 1), "|");
    for (int c = FIELD_COL; c < FIELD_COL + FIELD_WIDTH; ++c)
        EXPECT_EQ(b.screen.attr_at(c, FIELD_ROW), FIELD_ATTR);
}

TEST(NameEntry, FirstKeyRubsOutTheProposalOnTheScreen) {
    Bench b("2716");
    open_field(b);
    std::vector<std::string> fields;
    std::vector<int> cursors;
    b.keys.on_read = [&] {
        fields.push_back(field_text(b));
        cursors.push_back(b.screen.cursor_col());
    };
    b.keys.keys = {' ', 'k', ENTER};
    std::string name = "old.rf2";
    ASSERT_EQ(b.files.edit_file_name(name, false), 0);
    const std::string pad(FIELD_WIDTH, ' ');
    EXPECT_EQ(fields, (std::vector<std::string>{std::string("old.rf2") + pad.substr(7), pad,
                                                std::string("k") + pad.substr(1)}));
    EXPECT_EQ(cursors, (std::vector<int>{FIELD_COL + 7, FIELD_COL, FIELD_COL + 1}));
    EXPECT_EQ(name, "k");
}

// A name longer than its field scrolls sideways so the cursor stays inside the field.
TEST(NameEntry, LongNameScrollsInTheField) {
    Bench b("2716");
    constexpr int width = 10;
    open_field(b, width);
    b.screen.move_to(FIELD_COL + width, FIELD_ROW);
    b.screen.put_text_attr("|", 0x30);
    std::vector<std::string> fields;
    std::vector<int> cursors;
    b.keys.on_read = [&] {
        fields.push_back(field_text(b, width + 1));
        cursors.push_back(b.screen.cursor_col() - FIELD_COL);
    };
    std::vector<KeyCode> keys(25, L);
    keys.push_back('-');
    keys.insert(keys.end(), 30, R);
    keys.push_back(ENTER);
    b.keys.keys.assign(keys.begin(), keys.end());
    std::string name = "abcdefghijklmnopqrstuvwxyz0123";
    ASSERT_EQ(b.files.edit_file_name(name, false), 0);
    EXPECT_EQ(name, "abcde-fghijklmnopqrstuvwxyz0123");
    ASSERT_EQ(fields.size(), keys.size());
    EXPECT_EQ(fields.front(), "vwxyz0123 |");
    EXPECT_EQ(cursors.front(), 9);
    EXPECT_EQ(fields[25], "fghijklmno|");  // 25 to the left: position 5 in the first column
    EXPECT_EQ(cursors[25], 0);
    EXPECT_EQ(fields[26], "-fghijklmn|");
    EXPECT_EQ(cursors[26], 1);
    EXPECT_EQ(fields.back(), "vwxyz0123 |");  // past the end: the field follows to the right
    EXPECT_EQ(cursors.back(), 9);
}

}  // namespace
