/*
 * Works out the column and row of each menu entry from the text lengths and the interior size,
 * finds an entry by its first character and draws one entry in its colours. Lengths are bytes,
 * which equal columns for CP866 text.
 */
#include "tui/menu_layout.h"

#include <algorithm>
#include <string_view>

MenuLayout menu_layout(const std::vector<std::string>& texts, int x1, int y1, int x2, int y2) {
    const int count = static_cast<int>(texts.size()) - 1;
    int longest = 0;
    for (int j = 1; j <= count; ++j)
        longest = std::max(longest, static_cast<int>(texts[static_cast<std::size_t>(j)].size()));
    const int width = x2 - x1;
    if (count < y2 - y1) return {count, count, ((width - longest) >> 1) + 1, 0};
    // The spare width is split into three gaps: left, middle and right. With width 30 and longest
    // text 11 the gap is 2, so the columns start at 3 and 16; nine entries take five rows, the odd
    // one going to the left.
    const int gap = (width - 2 * longest) / 3;
    return {count, (count + 1) >> 1, gap + 1, 2 * gap + longest + 1};
}

int last_entry_with_hotkey(const std::vector<std::string>& texts, int key) {
    int found = 0;
    for (std::size_t j = 1; j < texts.size(); ++j)
        if (!texts[j].empty() && static_cast<unsigned char>(texts[j][0]) == key)
            found = static_cast<int>(j);
    return found;
}

void draw_menu_entry(Toolkit& tk, const MenuLayout& layout, int j, const std::string& text,
                     bool highlighted, const MenuColours& colours) {
    CellScreen& s = tk.screen();
    const std::string_view t = text;
    s.gotoxy(layout.column_of(j), layout.row_of(j));
    if (highlighted) {
        s.text_attr(colours.bar);
        s.cputs(t);
    } else {
        // An empty text has no hot key, and substr past its end would throw.
        const std::size_t hot = std::min<std::size_t>(1, t.size());
        s.text_attr(colours.hotkey);
        s.cputs(t.substr(0, hot));
        s.text_attr(colours.text);
        s.cputs(t.substr(hot));
    }
    s.text_attr(colours.text);
}
