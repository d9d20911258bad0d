/*
 * Builds the two chip menus as lists of placed items, looks part names up in them and runs the
 * selection dialog. An item's value carries its meaning: 0 for the title, catalogue row + 1 for a
 * part, a negative number for the switch to the other menu. The name lookup reads the same item
 * texts that the menus show, so a changed label also changes the names that are found.
 * select_type_menu keeps its place in the caller's TypeMenuState and loops until a result is not a
 * switch.
 */
#include "catalogue/type_menus.h"

#include <string_view>

namespace {

constexpr std::int16_t SAME = SAME_AS_PREVIOUS;
constexpr std::int16_t NEXT = NEXT_AFTER_PREVIOUS;

constexpr std::string_view GRID_LABELS[] = {
    " 2716 (573rf2,rf5) - 2k*8  Upr=", " 2732              - 4k*8  Upr=",
    " 2764 (573rf4,rf6) - 8k*8  Upr=", " 27128            - 16k*8  Upr=",
    " 27256 (573rf8)   - 32k*8  Upr=",
};

struct GridColumn {
    std::int16_t x;
    std::string_view value_text;
    std::string_view last_row_text;  // the 27256 row of the 18 V column reads "12.75v"
    // Equals x plus the text's length minus 4: 36 + 7 - 4 = 39 in the first column. value_text and
    // last_row_text share this step, so within a column they must be equally long.
    int back_step;
    std::int16_t rows[5];  // catalogue rows, label order
};

// The back steps bring every label to x 4, so highlighting a cell highlights its row label.
constexpr GridColumn GRID_COLUMNS[] = {
    {36, "12.75v ", "12.75v ", 39, {22, 75, 26, 30, 34}},
    {43, "18v   ", "12.75v", 45, {23, 76, 27, 31, 35}},
    {50, "21v ", "21v ", 50, {24, 77, 28, 32, 36}},
    {55, "23.75v ", "23.75v ", 58, {25, 78, 29, 33, 37}},
};

std::string grid_cell(std::string_view value_text, int back_step, std::string_view label) {
    std::string text(value_text);
    text += BACK_STEP;
    // The step travels as one raw character right after BACK_STEP, so it must fit a char;
    // menu_names skips both together.
    text += static_cast<char>(back_step);
    text += label;
    return text;
}

// The shift by one keeps 0 free for the titles, so catalogue row 0 could still be told from them.
std::int16_t row_value(int row) {
    return static_cast<std::int16_t>(row + 1);
}

}  // namespace

namespace {

struct MenuName {
    std::string_view name;
    int row;
};

// Each item's part name: a grid cell shows its voltage, steps back and then the row label,
// whose first word is the name.
std::vector<MenuName> menu_names() {
    // Static because the returned names are views into these items' texts; with local lists they
    // would dangle once the function returns.
    static const std::vector<PlacedItem> eprom = eprom_menu_items(), flash = flash_menu_items();
    std::vector<MenuName> names;
    for (const auto* items : {&eprom, &flash}) {
        for (const PlacedItem& item : *items) {
            // Leaves out the title (0) and the switch to the other menu (negative).
            if (item.value <= 0) continue;
            std::string_view text = item.text;
            if (const auto back = text.find(BACK_STEP); back != std::string_view::npos)
                text.remove_prefix(back + 2);
            const auto begin = text.find_first_not_of(' ');
            if (begin == std::string_view::npos) continue;
            text.remove_prefix(begin);
            // The name ends at the first space, so " 28c64 (573rr3)  -" gives "28c64" and the part
            // in parentheses is not found by name. Subtracting 1 undoes row_value.
            names.push_back({text.substr(0, text.find(' ')), item.value - 1});
        }
    }
    return names;
}

}  // namespace

int find_type_by_menu_name(std::string_view name) {
    auto same = [](std::string_view a, std::string_view b) {
        if (a.size() != b.size()) return false;
        for (std::size_t i = 0; i < a.size(); ++i) {
            // Folds the ASCII letters A to Z alone, independent of the locale; other characters
            // must match exactly.
            auto fold = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
            if (fold(a[i]) != fold(b[i])) return false;
        }
        return true;
    };
    // The first match wins, and the grid is listed column by column: "2716" stands in four columns
    // and gives row 22, the one of the 12.75v column.
    for (const MenuName& entry : menu_names())
        if (same(entry.name, name)) return entry.row;
    return -1;
}

std::vector<std::string> type_menu_names() {
    std::vector<std::string> names;
    for (const MenuName& entry : menu_names()) names.emplace_back(entry.name);
    return names;
}

// Item 0 is the title, so the first selectable cell has index 1. The grid follows column by
// column: indexes 1 to 5 are the 12.75v cells, 6 to 10 the next column. Reordering the items
// changes which row a repeated name finds.
std::vector<PlacedItem> eprom_menu_items() {
    std::vector<PlacedItem> items;
    items.push_back({30, 1, " Eprom: ", 0});
    for (const GridColumn& c : GRID_COLUMNS)
        for (int r = 0; r < 5; ++r)
            items.push_back(
                {r == 0 ? c.x : SAME, r == 0 ? std::int16_t{3} : NEXT,
                 grid_cell(r == 4 ? c.last_row_text : c.value_text, c.back_step, GRID_LABELS[r]),
                 row_value(c.rows[r])});
    // Has coordinates of its own, since the item before it is the bottom cell of the last grid
    // column.
    items.push_back({4, 9, " 27c512 Upr=12.75v -   64k*8 ", row_value(38)});
    items.push_back({SAME, NEXT, " 27c010 Upr=12.75v -  128k*8 ", row_value(39)});
    items.push_back({SAME, NEXT, " 27c020 Upr=12.75v -  256k*8 ", row_value(40)});
    items.push_back({SAME, NEXT, " 27c040 Upr=12.75v -  512k*8 ", row_value(41)});
    items.push_back({SAME, NEXT, " 27c080 Upr=12.75v - 1024k*8 ", row_value(42)});
    items.push_back({SAME, NEXT, " 27c100 Upr=12.75v -  128k*8 ", row_value(43)});
    items.push_back({5, 16, "FLASH Menu", MENU_TO_FLASH});
    return items;
}

std::vector<PlacedItem> flash_menu_items() {
    return {
        {24, 1, " Flash & EEPROM: ", 0},
        {3, 3, " 28f256        -    32k * 8 ", row_value(54)},
        {SAME, NEXT, " 28f512        -    64k * 8 ", row_value(55)},
        {SAME, NEXT, " 28f010        -   128k * 8 ", row_value(56)},
        {SAME, NEXT, " 28f020        -   256k * 8 ", row_value(57)},
        {32, 3, " 558PP2          -   2k * 8 ", row_value(45)},
        {SAME, NEXT, " 573PP2          -   2k * 8 ", row_value(50)},
        {SAME, NEXT, " 558PP3          -   8k * 8 ", row_value(51)},
        {SAME, NEXT, " 558PP4          -   8k * 8 ", row_value(52)},
        {SAME, 8, " 28c64 (573rr3)  -   8k * 8 ", row_value(44)},
        {SAME, NEXT, " 28c256          -  32k * 8 ", row_value(46)},
        {3, 8, " 28c010          - 128k * 8 ", row_value(47)},
        {SAME, NEXT, " 28c020          - 256k * 8 ", row_value(48)},
        {SAME, NEXT, " 28c040          - 512k * 8 ", row_value(49)},
        {4, 12, "EPROM Menu", MENU_TO_EPROM},
    };
}

namespace {

// Returns the index of the item with value v, or 0 for none; index 0 can serve for that because it
// is the title, which the search skips.
int find_item(const std::vector<PlacedItem>& items, int v) {
    for (std::size_t i = 1; i < items.size(); ++i)
        if (items[i].value == v) return static_cast<int>(i);
    return 0;
}

}  // namespace

std::int16_t select_type_menu(Toolkit& tk, TypeMenuState& state, int v) {
    // When neither list holds v, both branches are passed over and the state keeps its earlier
    // menu and item.
    if (const int i = find_item(state.eprom_menu, v); i != 0) {
        state.menu = TypeMenu::eprom;
        state.type_menu_item = i;
    } else if (const int j = find_item(state.flash_menu, v); j != 0) {
        state.menu = TypeMenu::flash;
        state.type_menu_item = j;
    }
    for (;;) {
        const bool eprom = state.menu == TypeMenu::eprom;
        const int result = eprom ? run_placed_menu(tk, state.eprom_menu, state.type_menu_item,
                                                   EPROM_MENU_W, EPROM_MENU_H)
                                 : run_placed_menu(tk, state.flash_menu, state.type_menu_item,
                                                   FLASH_MENU_W, FLASH_MENU_H);
        // The switch values are used up here and lead to another round; any other result, Esc
        // included, goes back to the caller.
        if (result == MENU_TO_FLASH) {
            state.menu = TypeMenu::flash;
            // The old index belongs to the other list and may not exist in this one: item 20 is a
            // grid cell in the EPROM menu, while the FLASH list ends at 14.
            state.type_menu_item = 1;
        } else if (result == MENU_TO_EPROM) {
            state.menu = TypeMenu::eprom;
            state.type_menu_item = 1;
        } else {
            return static_cast<std::int16_t>(result);
        }
    }
}
