/*
 * Draws a framed menu and moves a highlight through it until Enter or Esc ends it. The layout is
 * worked out once per call from the items and the rectangle; after that a key changes only the
 * item number, and the loop redraws the item left and the item reached. F1 to F4 go to the hooks,
 * which may ask for the whole menu again. Entry 0 of the list is the title, so item numbers start
 * at 1 and index the list directly.
 */
#include "app/main_menu.h"

#include <algorithm>

#include "platform/cp866.h"
#include "tui/menu_layout.h"

namespace {

MenuLayout layout_of(const MenuSpec& m) {
    return menu_layout(m.items, m.rect.x1, m.rect.y1, m.rect.x2, m.rect.y2);
}

// The window reaches one cell beyond the interior on each side: MAIN_MENU_RECT, 10,6 to 70,14,
// gives 9,5 to 71,15.
void set_menu_window(Toolkit& tk, const MenuRect& r) {
    tk.screen().window(r.x1 - 1, r.y1 - 1, r.x2 + 1, r.y2 + 1);
}

void draw_menu_item(Toolkit& tk, const MenuSpec& m, const MenuLayout& l, int j, int highlighted) {
    draw_menu_entry(tk, l, j, m.items[static_cast<std::size_t>(j)], j == highlighted,
                    {tk.attr(m.bar), tk.attr(m.text), tk.attr(m.hotkey)});
}

void draw_whole_menu(Toolkit& tk, const MenuSpec& m, const MenuLayout& l, int highlighted,
                     MenuHooks* hooks) {
    CellScreen& s = tk.screen();
    const MenuRect& r = m.rect;
    s.text_attr(tk.attr(m.text));
    s.clrscr();
    tk.draw_frame(r.x1 - 2, r.y1 - 2, r.x2, r.y2, tk.attr(m.text));
    // Centres the title by its byte count, which in CP866 is also its cell count: 16 characters
    // between 10 and 70 give (60 - 16) >> 1 = 22.
    s.gotoxy((r.x2 - r.x1 - static_cast<int>(m.items[0].size())) >> 1, 2);
    s.cputs(m.items[0]);
    for (int j = 1; j <= l.count; ++j) draw_menu_item(tk, m, l, j, highlighted);
    if (hooks) hooks->draw_hints();
    set_menu_window(tk, r);
}

// The item a movement key or a hotkey leads to from `current`; `current` for any other key.
int item_after_key(const MenuSpec& m, const MenuLayout& l, int current, KeyCode k) {
    // With 5 rows and 9 items, Left from item 7 gives 2, and Right from item 5 would give 10 but
    // is held to 9.
    const bool in_second = l.two_columns() && current > l.rows;
    const int in_first = in_second ? current - l.rows : current;
    const int across =
        l.two_columns() && !in_second ? std::min(current + l.rows, l.count) : current;
    switch (k) {
        case key::UP:
            return current > 1 ? current - 1 : current;
        case key::DOWN:
            return current < l.count ? current + 1 : current;
        case key::HOME:
            return 1;
        case key::END:
            return l.count;
        case key::LEFT:
            return in_first;
        case key::RIGHT:
            return across;
        case key::TAB:
            return in_second ? in_first : across;
        default:
            break;
    }
    // A hotkey only moves the highlight, Enter still has to confirm it; 0 means that no entry has
    // this key.
    if (int j = last_entry_with_hotkey(m.items, k)) return j;
    return current;
}

}  // namespace

int run_menu(Toolkit& tk, const MenuSpec& m, int start, bool redraw, MenuHooks* hooks) {
    const bool return_at_once = start < 0;
    int current = std::abs(start);
    const MenuLayout l = layout_of(m);
    // A start of 0 or past the end is brought into range; std::clamp needs a menu of at least one
    // item for this.
    current = std::clamp(current, 1, l.count);
    set_menu_window(tk, m.rect);
    if (redraw) draw_whole_menu(tk, m, l, current, hooks);
    int previous = current;
    for (;;) {
        // The item left is drawn first and loses the bar, unless it is still the current one.
        draw_menu_item(tk, m, l, previous, current);
        draw_menu_item(tk, m, l, current, current);
        if (return_at_once) return current;
        previous = current;
        const KeyCode k = tk.read_key();
        if (k == key::ENTER) return current;
        if (k == key::ESC) return -current;
        if (k >= key::F1 && k <= key::F4) {
            // A redraw request starts over from the window; the box itself is drawn again only
            // for a caller that had it drawn here.
            const bool again = hooks && hooks->function_key(k);
            set_menu_window(tk, m.rect);
            if (again && redraw) draw_whole_menu(tk, m, l, current, hooks);
            continue;
        }
        current = item_after_key(m, l, current, k);
    }
}

MenuSpec main_menu_spec() {
    MenuSpec m;
    // The order here fixes the numbers run_menu returns: "A" is item 10. The items are padded to
    // one width, 23 cells.
    m.items = {
        "  Главное меню: "_cp,        "1  Выбор типа          "_cp, "2  Редактирование      "_cp,
        "3  Чтение PROM         "_cp, "4  Запись PROM         "_cp, "5  Сравнение PROM      "_cp,
        "6  Загрузить файл      "_cp, "7  Сохранить файл      "_cp, "8  Проверка на чистоту "_cp,
        "9  Тест на запись      "_cp, "A  Печать буфера       "_cp};
    return m;
}
