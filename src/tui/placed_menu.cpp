/*
 * Runs a pop-up menu whose items stand at individual cells instead of in regular columns. Opening
 * the menu first turns relative coordinates into fixed ones, in table order, because drawing and
 * movement both work on resolved positions. Each movement key gives every item a distance score
 * and the lowest wins, with a second search for wrapping round. Enter or a hot key returns the
 * item's value, and every way out first restores the cells under the box.
 */
#include "tui/placed_menu.h"

#include <algorithm>
#include <climits>
#include <cstdlib>

// Each coordinate is resolved on its own: after (5, 3), the pair (0, -1) becomes (5, 4). The
// result becomes the base for the next item, so items must be passed in table order.
void resolve_position(std::int16_t& x, std::int16_t& y, int& prev_x, int& prev_y) {
    auto resolve = [](std::int16_t& v, int& prev) {
        if (v == SAME_AS_PREVIOUS)
            v = static_cast<std::int16_t>(prev);
        else if (v == NEXT_AFTER_PREVIOUS)
            v = static_cast<std::int16_t>(prev + 1);
        prev = v;
    };
    resolve(x, prev_x);
    resolve(y, prev_y);
}

ItemPainter ItemPainter::for_popup(Toolkit& tk) {
    // The window counts from 1 and direct output from 0. Call this while the pop-up's window is
    // still the current one, or the items land relative to another box.
    return ItemPainter(tk, tk.screen().win_left() - 1, tk.screen().win_top() - 1);
}

void ItemPainter::draw_item_text(std::string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == BACK_STEP && i + 1 < text.size()) {
            // The count byte is consumed here, so no value of it is drawn or taken for another
            // marker. With a count of 2 after "AB", the next character overwrites the A. A marker
            // at the very end of the text has no count and is drawn as a character.
            const int n = static_cast<unsigned char>(text[++i]);
            tk_.move_to(tk_.out_column() - n, tk_.out_row());
            continue;
        }
        tk_.put_char_attr(static_cast<std::uint8_t>(text[i]), item_attr_);
    }
}

void ItemPainter::draw_item(std::string_view text, std::uint8_t hotkey, std::uint8_t text_attr) {
    if (text.size() >= 2 && text[1] >= '0' && text[1] <= '9') {
        set_item_attr(text_attr);
        draw_item_text(text);
        return;
    }
    set_item_attr(hotkey);
    draw_item_text(text.substr(0, 1));
    set_item_attr(text_attr);
    // The min keeps an empty text from making substr throw.
    draw_item_text(text.substr(std::min<std::size_t>(1, text.size())));
}

void ItemPainter::draw_at(int x, int y, std::string_view text, bool highlighted, const Colours& c) {
    move_to_item(x, y);
    if (highlighted) {
        set_item_attr(c.bar);
        draw_item_text(text);
    } else {
        draw_item(text, c.hotkey, c.text);
    }
}

namespace {

int position(const PlacedItem& item) {
    // Reading order on an 80-column screen: one row down outweighs any step within a row.
    return 80 * item.y + item.x;
}

constexpr long EXCLUDED = LONG_MAX;

// The item (1..) minimising `score`, ties to the first in table order; 0 when every item
// scores EXCLUDED.
template <typename Score>
int best_item(std::span<const PlacedItem> items, Score score) {
    int best = 0;
    long best_score = EXCLUDED;
    // Starts at 1 because item 0 is the title, which also frees 0 to mean that nothing was found.
    for (std::size_t i = 1; i < items.size(); ++i) {
        const long s = score(items[i]);
        if (s < best_score) {
            best_score = s;
            best = static_cast<int>(i);
        }
    }
    return best;
}

int home_item(std::span<const PlacedItem> items) {
    // Distance from the top-left corner, with a row costing as much as 80 columns.
    return best_item(items, [](const PlacedItem& it) -> long {
        const long v = 80L * (it.y - 1) + std::abs(it.x - 1);
        return v > 0 ? v : EXCLUDED;
    });
}

int end_item(std::span<const PlacedItem> items) {
    // The largest negative value is the smallest of its negation.
    return best_item(items, [](const PlacedItem& it) -> long {
        // Measured from column 80 of row 25, so the lowest row wins and then the rightmost item in
        // it.
        const long v = 80L * (it.y - 25) - std::abs(it.x - 80);
        return v < 0 ? -v : EXCLUDED;
    });
}

}  // namespace

int placed_menu_move(std::span<const PlacedItem> items, int current, KeyCode k) {
    const PlacedItem& cur = items[static_cast<std::size_t>(current)];
    const int p = position(cur);
    int next = 0;
    switch (k) {
        case key::LEFT:
            // The nearest item earlier in reading order, which may be on a row above: from (2, 4),
            // position 322, an item at (60, 3), position 300, is 22 away. With none earlier it
            // wraps to the end item.
            next = best_item(items, [&](const PlacedItem& it) -> long {
                return position(it) < p ? p - position(it) : EXCLUDED;
            });
            if (next == 0) next = end_item(items);
            break;
        case key::RIGHT:
            next = best_item(items, [&](const PlacedItem& it) -> long {
                return position(it) > p ? position(it) - p : EXCLUDED;
            });
            if (next == 0) next = home_item(items);
            break;
        case key::UP:
            next = best_item(items, [&](const PlacedItem& it) -> long {
                if (it.y == cur.y) return EXCLUDED;
                // Rows weigh 80 and columns 1, so the nearest row above normally wins and the
                // column offset decides within it. From (10, 5), an item at (12, 4) scores 82 and
                // one at (10, 3) scores 160.
                const long v = 80L * (it.y - cur.y) - std::abs(it.x - cur.x);
                return v < 0 ? -v : EXCLUDED;
            });
            if (next == 0)
                next = best_item(items, [&](const PlacedItem& it) -> long {
                    // Nothing above: take the lowest row, nearest to the current column. The
                    // current row takes part here, so in a menu of one row above row 25 the
                    // current item scores best and the highlight stays.
                    const long v = 80L * (it.y - 25) - std::abs(it.x - cur.x);
                    return v < 0 ? -v : EXCLUDED;
                });
            break;
        case key::DOWN:
            next = best_item(items, [&](const PlacedItem& it) -> long {
                if (it.y == cur.y) return EXCLUDED;
                const long v = 80L * (it.y - cur.y) + std::abs(it.x - cur.x);
                return v > 0 ? v : EXCLUDED;
            });
            if (next == 0)
                next = best_item(items, [&](const PlacedItem& it) -> long {
                    // The mirror case: wraps to the topmost row, keeping as close as possible to
                    // the current column.
                    const long v = 80L * (it.y - 1) + std::abs(it.x - cur.x);
                    return v > 0 ? v : EXCLUDED;
                });
            break;
        case key::HOME:
            next = home_item(items);
            break;
        case key::END:
            next = end_item(items);
            break;
        default:
            break;
    }
    return next == 0 ? current : next;
}

int run_placed_menu(Toolkit& tk, std::span<PlacedItem> items, int& current, int w, int h) {
    // Opened before the painter is made, since the painter takes its origin from the window this
    // sets.
    ScreenSave save = tk.open_popup("", w, h, ColourRole::dialog_box, 0);
    ItemPainter painter = ItemPainter::for_popup(tk);
    const std::uint8_t hotkey = tk.attr(ColourRole::dialog_hotkey);
    const std::uint8_t text = tk.attr(ColourRole::dialog_text);
    const std::uint8_t bar = tk.attr(ColourRole::dialog_bar);
    const int count = static_cast<int>(items.size());

    auto draw = [&](int i, bool highlighted) {
        const PlacedItem& it = items[static_cast<std::size_t>(i)];
        painter.draw_at(it.x, it.y, it.text, highlighted, {hotkey, text, bar});
    };

    int prev_x = 1, prev_y = 1;
    for (PlacedItem& it : items) resolve_position(it.x, it.y, prev_x, prev_y);
    for (int i = 0; i < count; ++i) draw(i, false);
    // An out-of-range start falls back to the first item, so the table needs at least one besides
    // the title.
    if (current < 1 || current >= count) current = 1;
    draw(current, true);

    for (;;) {
        const KeyCode k = tk.read_key();
        switch (k) {
            case key::ENTER:
                tk.restore_screen_rect(std::move(save));
                return items[static_cast<std::size_t>(current)].value;
            case key::ESC:
                tk.restore_screen_rect(std::move(save));
                return -1;
            case key::LEFT:
            case key::RIGHT:
            case key::UP:
            case key::DOWN:
            case key::HOME:
            case key::END: {
                const int next = placed_menu_move(items, current, k);
                // Erase before highlighting: if the move found no other item, both calls draw the
                // same one and the highlight must win.
                draw(current, false);
                draw(next, true);
                current = next;
                break;
            }
            default: {
                int hit = 0;
                for (int i = 1; i < count; ++i) {
                    const std::string& t = items[static_cast<std::size_t>(i)].text;
                    // Extended key codes are kept out of the character comparison. The unsigned
                    // cast lets CP866 letters above 127 match; on duplicates the last item wins.
                    if (k < key::EXTENDED && !t.empty() && static_cast<unsigned char>(t[0]) == k)
                        hit = i;
                }
                if (hit != 0) {
                    // Unlike the arrows, a hot key chooses at once, so the highlight is not
                    // redrawn before the box disappears.
                    current = hit;
                    tk.restore_screen_rect(std::move(save));
                    return items[static_cast<std::size_t>(hit)].value;
                }
                break;
            }
        }
    }
}
