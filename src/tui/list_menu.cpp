/*
 * Shows a framed list over the current screen, lets the keys move a highlight through it and puts
 * the covered cells back on the way out. The layout is computed once per run; the key loop then
 * redraws just the entry left and the entry reached. Colours and rectangle travel in the menu
 * description, while the current entry belongs to the caller and changes as the highlight moves.
 * The socket chooser builds its texts, runs the list on a local copy of the selection and stores
 * the result after Enter alone.
 */
#include "tui/list_menu.h"

#include <algorithm>

#include "platform/cp866.h"
#include "tui/menu_layout.h"

namespace {

constexpr std::string_view AUTHOR_LINE = " tavix: programmer software team ";
constexpr int AUTHOR_COL = 38;
constexpr int AUTHOR_ROW = 15;

MenuLayout layout_of(const ListMenu& m) {
    return menu_layout(m.texts, m.rect.x1, m.rect.y1, m.rect.x2, m.rect.y2);
}

// The window spans interior and frame, so entry rows and columns count from the frame's corner.
// Drawing relies on it, so it must be set again after anything that may have changed the window.
void set_list_window(Toolkit& tk, const ListMenu& m) {
    tk.screen().window(m.rect.x1 - 1, m.rect.y1 - 1, m.rect.x2 + 1, m.rect.y2 + 1);
    tk.screen().text_attr(m.text);
}

void draw_entry(Toolkit& tk, const ListMenu& m, const MenuLayout& l, int j, bool highlighted) {
    draw_menu_entry(tk, l, j, m.texts[static_cast<std::size_t>(j)], highlighted,
                    {m.bar, m.text, m.hotkey});
}

void draw_entries(Toolkit& tk, const ListMenu& m, const MenuLayout& l, int current) {
    CellScreen& s = tk.screen();
    const int width = m.rect.x2 - m.rect.x1;
    const int title_len = static_cast<int>(m.texts[0].size());
    s.text_attr(m.text);
    // Centres the title in the width; one wider than the list starts in column 1 instead of left
    // of the window.
    s.gotoxy(std::max(1, (width - title_len) >> 1), m.title_row);
    s.cputs(m.texts[0]);
    for (int j = 1; j <= l.count; ++j) draw_entry(tk, m, l, j, j == current);
}

}  // namespace

ListMenu submenu(Toolkit& tk, std::vector<std::string> texts, ListRect rect) {
    ListMenu m;
    m.texts = std::move(texts);
    m.rect = rect;
    // The shift adds one to each half of the attribute byte: 0x17 would become 0x28.
    m.bar = static_cast<std::uint8_t>(tk.attr(ColourRole::menu_bar) + SUBMENU_SHIFT);
    m.text = static_cast<std::uint8_t>(tk.attr(ColourRole::menu_text) + SUBMENU_SHIFT);
    m.hotkey = static_cast<std::uint8_t>(tk.attr(ColourRole::menu_hotkey) + SUBMENU_SHIFT);
    return m;
}

int run_list_menu(Toolkit& tk, const ListMenu& m, int& current, const ListEnter& on_enter) {
    const MenuLayout l = layout_of(m);
    // Brings a stale selection into range; std::clamp needs its bounds in order, so the list must
    // hold at least one entry.
    current = std::clamp(current, 1, l.count);
    const ListRect& r = m.rect;
    ScreenSave save;
    // Saving and frame drawing count cells from 0 and the rectangle from 1, so x1 - 2 is the frame
    // column just left of x1.
    if (m.save_screen) save = tk.save_screen_rect(r.x1 - 2, r.y1 - 2, r.x2, r.y2);
    set_list_window(tk, m);
    tk.screen().clrscr();
    tk.draw_frame(r.x1 - 2, r.y1 - 2, r.x2, r.y2, m.text);
    draw_entries(tk, m, l, current);

    // The author line reaches past the list's own rectangle; what it covers comes back too.
    ScreenSave under_credit;
    // The author line was saved while the list was showing, so its cells may hold parts of the
    // list. They go back first and the cells from before the list last; the other order would
    // leave list fragments behind.
    auto leave = [&](int result) {
        tk.restore_screen_rect(std::move(under_credit));
        tk.restore_screen_rect(std::move(save));
        return result;
    };
    KeyCode previous_key = 0;
    for (;;) {
        const KeyCode k = tk.read_key();
        const int before = current;
        switch (k) {
            case key::ENTER:
                if (!on_enter || on_enter(current)) return leave(current);
                // The handler may have opened windows of its own, and the redraw below needs the
                // list's.
                set_list_window(tk, m);
                break;
            case key::ESC:
                return leave(-current);
            case key::HOME:
                current = 1;
                break;
            case key::END:
                current = l.count;
                break;
            case key::UP:
                if (current > 1)
                    --current;
                else if (m.wrap)
                    current = l.count;
                break;
            case key::DOWN:
                if (current < l.count)
                    ++current;
                else if (m.wrap)
                    current = 1;
                break;
            case key::ALT_F5:
                // Works only when Alt-F6 was the key read immediately before; any key in between
                // breaks the pair.
                if (previous_key == key::ALT_F6) {
                    // Saved even for a list that is not: nothing else redraws these cells.
                    if (!under_credit)
                        under_credit = tk.save_screen_rect(
                            AUTHOR_COL, AUTHOR_ROW,
                            AUTHOR_COL + static_cast<int>(AUTHOR_LINE.size()) - 1, AUTHOR_ROW);
                    tk.move_to(AUTHOR_COL, AUTHOR_ROW);
                    tk.put_text_attr(AUTHOR_LINE, tk.attr(ColourRole::credit));
                    draw_entries(tk, m, l, current);
                }
                break;
            default:
                // A hot key only moves the highlight; Enter is still needed to choose.
                if (int j = last_entry_with_hotkey(m.texts, k)) current = j;
                break;
        }
        previous_key = k;
        // Old entry first, then the new one: when the key moved nothing both are the same entry,
        // and it must end up highlighted.
        draw_entry(tk, m, l, before, false);
        draw_entry(tk, m, l, current, true);
    }
}

std::int16_t choose_socket(Toolkit& tk, int count, std::int16_t& socket_sel) {
    std::vector<std::string> texts = {" Выбор колодки "_cp, "0  Мастер  "_cp, "1  Колодка "_cp,
                                      "2  Колодка "_cp,     "3  Колодка "_cp, "4  Колодка "_cp,
                                      "5  Колодка "_cp,     "6  Все     "_cp};
    // Keeps the resize below to dropping the last entry or nothing: 6 leaves the title and six
    // entries, 7 all of them.
    count = std::clamp(count, SOCKET_LIST_READ, SOCKET_LIST_COMPARE);
    texts.resize(static_cast<std::size_t>(count) + 1);
    ListMenu m = submenu(tk, std::move(texts), {25, 7, 55, 15});
    // "All sockets" left over from a compare run is not in the six-entry list: start on the
    // master socket, the one a single-socket read most often means.
    int current = socket_sel >= 1 && socket_sel <= count ? socket_sel : 1;
    const int result = run_list_menu(tk, m, current, {});
    if (result > 0) socket_sel = static_cast<std::int16_t>(result);
    return static_cast<std::int16_t>(result);
}
