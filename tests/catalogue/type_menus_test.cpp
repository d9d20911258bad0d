/*
 * Tests the EPROM and FLASH type menus in three layers. The item tables are checked first, after
 * their positions have been resolved to cells inside the box. Key movement is then checked on
 * those resolved items alone, without a screen. Last, select_type_menu runs on scripted keys,
 * which covers drawing, highlighting, hot keys and switching between the menus. It returns the
 * chosen item's value, or -1 on Esc, and a TypeMenuState passed to successive calls keeps the
 * place where the menu was left.
 */
#include "catalogue/type_menus.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "tui/menu_keys.h"

namespace {

constexpr std::uint8_t BAR = 0x7F, TEXT = 0x1E;
// Box origins: EPROM (73 - 60) >> 1, (20 - 15) >> 1; FLASH (73 - 57) >> 1, (20 - 11) >> 1.
constexpr int EX = 6, EY = 2, FX = 8, FY = 4;

// Starts at 1 because entry 0 is the menu's title. An unknown value records a failure but still
// returns 1, so the caller has an index to go on with.
int index_of(const std::vector<PlacedItem>& items, int value) {
    for (std::size_t i = 1; i < items.size(); ++i)
        if (items[i].value == value) return static_cast<int>(i);
    ADD_FAILURE() << "no item of value " << value;
    return 1;
}

// Works on its own copy. One px, py pair runs through the whole table, so the items have to be
// resolved in table order, starting with the title.
std::vector<PlacedItem> resolved(std::vector<PlacedItem> items) {
    int px = 1, py = 1;
    for (PlacedItem& it : items) resolve_position(it.x, it.y, px, py);
    return items;
}

TEST(TypeMenuTables, ResolveToTheirCells) {
    const auto flash = resolved(flash_menu_items());
    ASSERT_EQ(flash.size(), 15u);
    const int cells[15][3] = {{24, 1, 0},  {3, 3, 55},  {3, 4, 56},  {3, 5, 57},  {3, 6, 58},
                              {32, 3, 46}, {32, 4, 51}, {32, 5, 52}, {32, 6, 53}, {32, 8, 45},
                              {32, 9, 47}, {3, 8, 48},  {3, 9, 49},  {3, 10, 50}, {4, 12, -4}};
    for (std::size_t i = 0; i < 15; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(flash[i].x, cells[i][0]);
        EXPECT_EQ(flash[i].y, cells[i][1]);
        EXPECT_EQ(flash[i].value, cells[i][2]);
    }

    const auto eprom = resolved(eprom_menu_items());
    ASSERT_EQ(eprom.size(), 28u);
    // Rows are chip types, columns the programming voltages, and an item's value is the number
    // here plus 1. The table runs column by column after the title: column 2, row 1 is entry 1 +
    // 10 + 1 = 12, value 78, at cell (50, 4).
    const int grid[5][4] = {
        {22, 23, 24, 25}, {75, 76, 77, 78}, {26, 27, 28, 29}, {30, 31, 32, 33}, {34, 35, 36, 37}};
    const int column_x[4] = {36, 43, 50, 55};
    for (int col = 0; col < 4; ++col)
        for (int row = 0; row < 5; ++row) {
            const PlacedItem& it = eprom[static_cast<std::size_t>(1 + 5 * col + row)];
            SCOPED_TRACE(it.value);
            EXPECT_EQ(it.x, column_x[col]);
            EXPECT_EQ(it.y, 3 + row);
            EXPECT_EQ(it.value, grid[row][col] + 1);
        }
    for (int i = 0; i < 6; ++i) {
        const PlacedItem& it = eprom[static_cast<std::size_t>(21 + i)];
        EXPECT_EQ(it.x, 4);
        EXPECT_EQ(it.y, 9 + i);
        EXPECT_EQ(it.value, 39 + i);
    }
    EXPECT_EQ(eprom[27].x, 5);
    EXPECT_EQ(eprom[27].y, 16);
    EXPECT_EQ(eprom[27].value, MENU_TO_FLASH);
}

struct MoveCase {
    const char* name;
    bool flash;
    int from;  // item value
    KeyCode key;
    int to;
};

TEST(TypeMenuNavigation, Table) {
    const auto eprom = resolved(eprom_menu_items());
    const auto flash = resolved(flash_menu_items());
    // Left and Right follow reading order on the screen, not table order: after 558PP4 the FLASH
    // table continues with 28c64, yet Right goes to 28c010 at the left of the next filled row. Up
    // and Down skip empty rows, as from 28f020 on row 6 to 28c010 on row 8.
    const MoveCase cases[] = {
        {"Up in the first grid row", false, 23, key::UP, MENU_TO_FLASH},
        {"Down from FLASH Menu", false, MENU_TO_FLASH, key::DOWN, 23},
        {"Right from 2716 at 23.75 V", false, 26, key::RIGHT, 76},
        {"Down from the 27256 row", false, 35, key::DOWN, 39},
        {"Up from 27c512 to the nearest column above", false, 39, key::UP, 35},
        {"Left from the first cell wraps", false, 23, key::LEFT, MENU_TO_FLASH},
        {"Right from the last item wraps", false, MENU_TO_FLASH, key::RIGHT, 23},
        {"Down within a grid column", false, 24, key::DOWN, 77},
        {"Left across a grid row", false, 78, key::LEFT, 77},
        {"End", false, 30, key::END, MENU_TO_FLASH},
        {"Home", false, 44, key::HOME, 23},
        {"FLASH: Down from 28f020 to 28c010", true, 58, key::DOWN, 48},
        {"FLASH: Right from 558PP4 reads on to 28c010", true, 53, key::RIGHT, 48},
        {"FLASH: Up from 28c64 to 558PP4", true, 45, key::UP, 53},
        {"FLASH: Down from EPROM Menu wraps to the top row", true, MENU_TO_EPROM, key::DOWN, 55},
    };
    for (const MoveCase& c : cases) {
        SCOPED_TRACE(c.name);
        const auto& items = c.flash ? flash : eprom;
        const int next = placed_menu_move(items, index_of(items, c.from), c.key);
        EXPECT_EQ(items[static_cast<std::size_t>(next)].value, c.to);
    }
}

// state lasts for the whole test, so a second run sees where the first one ended. keys.shots also
// keeps growing, and its indexes continue across runs.
struct TypeSelection : ::testing::Test, ScreenFixture {
    TypeMenuState state;
    int run(int v, std::initializer_list<KeyCode> script) {
        keys.push(script);
        return select_type_menu(tk, state, v);
    }
};

TEST_F(TypeSelection, Row75OpensOnTheHighlighted2732Cell) {
    EXPECT_EQ(run(76, {key::ESC}), -1);
    EXPECT_TRUE(restored());
    const CellScreen& s = keys.shots.at(0);
    EXPECT_EQ(s.text(EX + 30, EY + 1, 8), " Eprom: ");
    EXPECT_EQ(s.text(EX + 4, EY + 4, 38), " 2732              - 4k*8  Upr= 12.75v");
    EXPECT_EQ(s.attr_at(EX + 4, EY + 4), BAR);   // the row label
    // The first column's items are seven cells wide, 36 to 42, so this is the blank after 12.75v
    // and still lit. The next column starts at 43 and must not be.
    EXPECT_EQ(s.attr_at(EX + 42, EY + 4), BAR);  // the cell
    EXPECT_EQ(s.attr_at(EX + 43, EY + 4), TEXT);
    EXPECT_EQ(s.attr_at(EX + 4, EY + 3), TEXT);
    EXPECT_EQ(s.text(EX + 43, EY + 7, 6), "12.75v");  // 18 V column of the 27256 row
    EXPECT_EQ(s.text(EX + 5, EY + 16, 10), "FLASH Menu");
}

// Interior rows as drawn (x 3 on), one string per table row: catches a wrong text, cell
// position or back-step anywhere in the tables.
TEST_F(TypeSelection, MenusShowTheirWholeTables) {
    const std::string labels[5] = {
        " 2716 (573rf2,rf5) - 2k*8  Upr=", " 2732              - 4k*8  Upr=",
        " 2764 (573rf4,rf6) - 8k*8  Upr=", " 27128            - 16k*8  Upr=",
        " 27256 (573rf8)   - 32k*8  Upr="};
    std::vector<std::pair<int, std::string>> eprom;
    for (int r = 0; r < 5; ++r)
        eprom.push_back({3 + r, " " + labels[r] + " 12.75v " + (r == 4 ? "12.75v" : "18v   ") +
                                    " 21v  23.75v  "});
    const char* c_rows[6] = {" 27c512 Upr=12.75v -   64k*8 ", " 27c010 Upr=12.75v -  128k*8 ",
                             " 27c020 Upr=12.75v -  256k*8 ", " 27c040 Upr=12.75v -  512k*8 ",
                             " 27c080 Upr=12.75v - 1024k*8 ", " 27c100 Upr=12.75v -  128k*8 "};
    for (int i = 0; i < 6; ++i) eprom.push_back({9 + i, std::string(" ") + c_rows[i]});
    eprom.push_back({16, "  FLASH Menu"});
    EXPECT_EQ(run(23, {key::ESC}), -1);
    for (const auto& [y, text] : eprom) {
        SCOPED_TRACE(y);
        // Padding to the full interior width makes stray characters to the right of a text fail
        // too.
        std::string padded = text + std::string(60, ' ');
        padded.resize(60);
        // The last picture is used because both runs of this test add to the same list.
        EXPECT_EQ(keys.shots.back().text(EX + 3, EY + y, 60), padded);
    }

    const std::vector<std::pair<int, std::string>> flash = {
        {3, " 28f256        -    32k * 8   558PP2          -   2k * 8 "},
        {4, " 28f512        -    64k * 8   573PP2          -   2k * 8 "},
        {5, " 28f010        -   128k * 8   558PP3          -   8k * 8 "},
        {6, " 28f020        -   256k * 8   558PP4          -   8k * 8 "},
        {8, " 28c010          - 128k * 8   28c64 (573rr3)  -   8k * 8 "},
        {9, " 28c020          - 256k * 8   28c256          -  32k * 8 "},
        {10, " 28c040          - 512k * 8"},
        {12, " EPROM Menu"},
    };
    EXPECT_EQ(run(55, {key::ESC}), -1);
    for (const auto& [y, text] : flash) {
        SCOPED_TRACE(y);
        std::string padded = text + std::string(57, ' ');
        padded.resize(57);
        EXPECT_EQ(keys.shots.back().text(FX + 3, FY + y, 57), padded);
    }
}

TEST(TypeSelectionGrid, EachCellHighlightsItselfAndItsRowLabel) {
    const int column_x[4] = {36, 43, 50, 55};
    const int value_len[4] = {7, 6, 4, 7};
    const int grid[5][4] = {
        {22, 23, 24, 25}, {75, 76, 77, 78}, {26, 27, 28, 29}, {30, 31, 32, 33}, {34, 35, 36, 37}};
    for (int col = 0; col < 4; ++col)
        for (int row = 0; row < 5; ++row) {
            SCOPED_TRACE(grid[row][col]);
            ScreenFixture f;
            TypeMenuState state;
            f.keys.push({key::ESC});
            select_type_menu(f.tk, state, grid[row][col] + 1);
            const CellScreen& s = f.keys.shots.at(0);
            for (int x = 3; x <= 62; ++x) {
                // Two separate stretches are lit, the label at 4 to 34 and the cell itself, for
                // example 43 to 48 in the second column. The gap at 35 stays plain.
                const bool lit = (x >= 4 && x <= 34) ||
                                 (x >= column_x[col] && x < column_x[col] + value_len[col]);
                EXPECT_EQ(s.attr_at(EX + x, EY + 3 + row) == BAR, lit) << "x " << x;
            }
        }
}

struct HotCase {
    int v;
    KeyCode key;
    int result;
};

TEST(TypeSelectionHotKeys, ChooseTheLastMatchAtOnce) {
    // Matching goes by an item's first character, and the last match in table order wins. For '1'
    // that is entry 10, because the two columns after it hold 21v and 23.75v, which start with
    // '2'; the last of those is 38.
    const HotCase cases[] = {
        {23, '1', 36},  // the 27256 cell of the 18 V column
        {23, '2', 38},
        {23, ' ', 44},  // 27c100
        {55, ' ', 50},  // 28c040
    };
    for (const HotCase& c : cases) {
        SCOPED_TRACE(c.key);
        ScreenFixture f;
        TypeMenuState state;
        f.keys.push({c.key});
        EXPECT_EQ(select_type_menu(f.tk, state, c.v), c.result);
        // One picture means one key read: the hot key chooses without Enter.
        EXPECT_EQ(f.keys.shots.size(), 1u);
        EXPECT_TRUE(f.restored());
    }
}

TEST_F(TypeSelection, SwitchesBetweenTheMenus) {
    // 'F' switches menus by itself, so screen 2 already shows FLASH and Enter takes its first
    // item.
    EXPECT_EQ(run(23, {key::DOWN, 'F', key::ENTER}), 55);  // 28f256 current in the FLASH menu
    EXPECT_EQ(keys.shots.at(2).text(FX + 24, FY + 1, 17), " Flash & EEPROM: ");
    EXPECT_EQ(keys.shots.at(2).attr_at(FX + 3, FY + 3), BAR);
    EXPECT_TRUE(restored());

    // The run above had moved down from 23 before switching, yet 'E' lands on the first cell
    // again.
    EXPECT_EQ(run(58, {'E', key::ENTER}), 23);  // back on the 2716 12.75 V cell
    EXPECT_EQ(run(23, {key::END, key::ENTER, key::END, key::ENTER, key::ENTER}), 23);
    EXPECT_TRUE(restored());
}

TEST_F(TypeSelection, TypeInNeitherMenuOpensWhereTheMenuWasLeft) {
    EXPECT_EQ(run(1, {key::ENTER}), 23);  // first time: the EPROM menu's first cell
    // Two Downs go from 23 over 76 to 27. Esc returns -1 but the place is kept, so the next run's
    // Enter gives 27.
    EXPECT_EQ(run(1, {key::DOWN, key::DOWN, key::ESC}), -1);
    EXPECT_EQ(run(1, {key::ENTER}), 27);  // 2764 at 12.75 V, where Esc left it
    // The state remembers the menu as well as the item: Right goes from 28f256 to 558PP2 on the
    // same row, and the next run opens there.
    EXPECT_EQ(run(1, {'F', key::RIGHT, key::ESC}), -1);
    EXPECT_EQ(run(1, {key::ENTER}), 46);   // 558PP2 in the FLASH menu
    EXPECT_EQ(run(23, {key::ENTER}), 23);  // a type in a menu always starts on its own item
}

}  // namespace
