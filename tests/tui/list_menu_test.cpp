/*
 * Drives the socket list and the general list menu with scripted keys, then checks the stored
 * screens, the result and the caller's selection. Entries are numbered from 1 while the socket
 * labels start at 0, so label "2" is entry 3. Enter returns the highlighted entry and stores it in
 * the selection; Esc returns its negative and leaves the selection alone. Screens are looked up by
 * key index, shot i being taken just before key i is delivered.
 */
#include "tui/list_menu.h"

#include <gtest/gtest.h>

#include "tui/menu_keys.h"

namespace {

// The menus here use colours moved by a common shift, so the expected attributes are built from
// the same constant instead of fixed numbers.
constexpr std::uint8_t BAR = 0x1F + SUBMENU_SHIFT;
constexpr std::uint8_t TEXT = 0x67 + SUBMENU_SHIFT;
constexpr std::uint8_t HOTKEY = 0x60 + SUBMENU_SHIFT;
constexpr int ENTRY_COL = 32;  // window column 10 of the list
constexpr int FIRST_ROW = 7;   // entry 1; entry j on row 6 + j

struct SocketList : ::testing::Test, ScreenFixture {};

TEST_F(SocketList, DrawsSevenEntriesStartingOnSocketSel) {
    std::int16_t sel = 3;
    keys.push({key::ESC});
    // Esc gives the negative of the highlighted entry, here -3, so a caller can tell leaving from
    // choosing and still see where the bar stood.
    EXPECT_EQ(choose_socket(tk, SOCKET_LIST_COMPARE, sel), -3);
    EXPECT_EQ(sel, 3);
    EXPECT_TRUE(restored());

    const CellScreen& s = keys.shots.at(0);
    EXPECT_EQ(s.text(23, 5, 1), "┌");
    EXPECT_EQ(s.text(55, 15, 1), "┘");
    EXPECT_EQ(s.text(29, 5, 15), " Выбор колодки ");
    EXPECT_EQ(s.attr_at(29, 5), TEXT);
    EXPECT_EQ(s.text(ENTRY_COL, FIRST_ROW, 11), "0  Мастер  ");
    EXPECT_EQ(s.text(ENTRY_COL, FIRST_ROW + 2, 11), "2  Колодка ");
    EXPECT_EQ(s.text(ENTRY_COL, FIRST_ROW + 6, 11), "6  Все     ");
    EXPECT_EQ(s.attr_at(ENTRY_COL, FIRST_ROW + 2), BAR);
    // Labels are padded to 11 characters, so the bar runs from column 32 through 42 whatever the
    // length of the word.
    EXPECT_EQ(s.attr_at(ENTRY_COL + 10, FIRST_ROW + 2), BAR);
    EXPECT_EQ(s.attr_at(ENTRY_COL, FIRST_ROW), HOTKEY);
    EXPECT_EQ(s.attr_at(ENTRY_COL + 1, FIRST_ROW), TEXT);
    EXPECT_EQ(s.text(24, 14, 31), std::string(31, ' '));  // interior cleared
}

TEST_F(SocketList, SixEntriesLeaveOutAll) {
    std::int16_t sel = 1;
    keys.push({key::ESC});
    choose_socket(tk, SOCKET_LIST_READ, sel);
    EXPECT_EQ(keys.shots.at(0).text(ENTRY_COL, FIRST_ROW + 5, 11), "5  Колодка ");
    // The row that entry 7 would take must be blank, not just missing from the key handling.
    EXPECT_EQ(keys.shots.at(0).text(ENTRY_COL, FIRST_ROW + 6, 11), std::string(11, ' '));
}

struct KeyCase {
    const char* name;
    int count;
    std::int16_t sel;
    std::vector<KeyCode> keys;
    int result;
    std::int16_t sel_after;
};

TEST(SocketListKeys, Table) {
    // The result follows the bar, while the selection changes only on Enter: after '0' and Esc the
    // result is -1 but the selection stays 3. Label '5' is entry 6, hence the 6. A start entry
    // beyond the count falls back to entry 1 for the bar only, so Esc still leaves the caller's 7
    // in place.
    const KeyCase cases[] = {
        {"Enter chooses the start entry", 7, 5, {key::ENTER}, 5, 5},
        {"Up from master wraps to all", 7, 1, {key::UP, key::ENTER}, 7, 7},
        {"Down from all wraps to master", 7, 7, {key::DOWN, key::ENTER}, 1, 1},
        {"Down from the last of six wraps", 6, 6, {key::DOWN, key::ENTER}, 1, 1},
        {"Home and End", 7, 3, {key::END, key::HOME, key::DOWN, key::ENTER}, 2, 2},
        {"'0' makes master current without choosing", 7, 3, {'0', key::ESC}, -1, 3},
        {"hot key then Enter", 7, 1, {'5', key::ENTER}, 6, 6},
        {"no entry '6' among six", 6, 2, {'6', key::ENTER}, 2, 2},
        {"extended keys are not hot keys", 7, 2, {key::EXTENDED + '3', key::ENTER}, 2, 2},
        {"all is not in the six-entry list: start on master", 6, 7, {key::ENTER}, 1, 1},
        {"... and Esc there leaves SocketSel alone", 6, 7, {key::ESC}, -1, 7},
        {"the credit keys do not choose", 7, 4, {key::ALT_F6, key::ALT_F5, key::ENTER}, 4, 4},
    };
    for (const KeyCase& c : cases) {
        SCOPED_TRACE(c.name);
        ScreenFixture f;
        for (KeyCode k : c.keys) f.keys.push({k});
        std::int16_t sel = c.sel;
        EXPECT_EQ(choose_socket(f.tk, c.count, sel), c.result);
        EXPECT_EQ(sel, c.sel_after);
        // Without this check a menu that ignored Enter could go on to the Esc supplied after the
        // script and fail less clearly.
        EXPECT_EQ(f.keys.overruns, 0);
        EXPECT_TRUE(f.restored());
    }
}

TEST_F(SocketList, AuthorLineOnlyAfterAltF6ThenAltF5) {
    std::int16_t sel = 1;
    // The first Alt-F5 has no Alt-F6 before it, and the second is cut off from its Alt-F6 by Down.
    // Only the last pair is adjacent, so the text may first appear in shot 6.
    keys.push(
        {key::ALT_F5, key::ALT_F6, key::DOWN, key::ALT_F5, key::ALT_F6, key::ALT_F5, key::ESC});
    choose_socket(tk, SOCKET_LIST_COMPARE, sel);
    // Seven keys give seven shots. The check must stop the test on failure, because the shots
    // below are indexed without a bounds check.
    ASSERT_EQ(keys.shots.size(), 7u);
    // Alt-F5 alone, or not straight after Alt-F6, leaves the frame line as it was.
    EXPECT_EQ(keys.shots[1].text(38, 15, 1), "─");
    EXPECT_EQ(keys.shots[4].text(38, 15, 1), "─");
    const CellScreen& s = keys.shots[6];
    EXPECT_EQ(s.text(38, 15, 6), " tavix");
    EXPECT_EQ(s.attr_at(38, 15), 0x34);
    // Down was the only key that moved the bar, so it stands on entry 2.
    EXPECT_EQ(s.attr_at(ENTRY_COL, FIRST_ROW + 1), BAR);  // the list is still drawn and open
    EXPECT_TRUE(restored());
}

// Five entries do not fit between rows 5 and 8: two columns of three and two, spaced evenly.
TEST(ListMenuLayout, TwoColumnsWhenTheEntriesDoNotFit) {
    ScreenFixture f;
    // The first string is the title; entries count from 1, so the start value 4 is "d fou", the
    // top of the second column.
    ListMenu m =
        submenu(f.tk, {" Two ", "a one", "b two", "c thr", "d fou", "e fiv"}, {10, 5, 40, 8});
    // W = 30, e = 5: gap (30 - 10) / 3 = 6, col1 7, col2 18; the window starts at column 8.
    int current = 4;
    f.keys.push({key::DOWN, key::ENTER});
    EXPECT_EQ(run_list_menu(f.tk, m, current, {}), 5);
    EXPECT_TRUE(f.restored());
    const CellScreen& s = f.keys.shots.at(0);
    EXPECT_EQ(s.text(19, 3, 5), " Two ");  // window column (30 - 5) >> 1 = 12
    // Window columns count from 1, so window column 7 is screen column 8 + 7 - 1 = 14, and column
    // 18 is 25.
    EXPECT_EQ(s.text(14, 5, 5), "a one");
    EXPECT_EQ(s.text(14, 7, 5), "c thr");
    EXPECT_EQ(s.text(25, 5, 5), "d fou");
    EXPECT_EQ(s.text(25, 6, 5), "e fiv");
    EXPECT_EQ(s.attr_at(25, 5), BAR);
    EXPECT_EQ(s.attr_at(25, 6), HOTKEY);
    // Down leaves the top of the second column for the entry below it, without going back to the
    // first.
    EXPECT_EQ(f.keys.shots.at(1).attr_at(25, 6), BAR);
}

}  // namespace
