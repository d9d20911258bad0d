#pragma once
// Where the entries of a framed text menu stand, and how one is drawn: the main menu and the
// sub-menu lists share both.
#include <cstdint>
#include <string>
#include <vector>

#include "tui/toolkit.h"

struct MenuColours {
    std::uint8_t bar, text, hotkey;
};

// One column when the entries fit between the top and bottom of the interior, else two.
// Positions are 1-based in the window that spans the frame and the interior.
struct MenuLayout {
    int count, rows, col1, col2;
    bool two_columns() const { return rows < count; }
    int column_of(int j) const { return j <= rows ? col1 : col2; }
    int row_of(int j) const { return j <= rows ? j + 2 : j - rows + 2; }
};

// `texts` holds the title first, then the entries; x1..y2 is the interior (1-based screen).
MenuLayout menu_layout(const std::vector<std::string>& texts, int x1, int y1, int x2, int y2);

// The last entry (1..) whose first character is `key`, or 0 when none is.
int last_entry_with_hotkey(const std::vector<std::string>& texts, int key);

// Entry j: wholly in the bar colour when highlighted, else its first character (the hot key)
// in the hot-key colour and the rest in the text colour.
void draw_menu_entry(Toolkit& tk, const MenuLayout& layout, int j, const std::string& text,
                     bool highlighted, const MenuColours& colours);
