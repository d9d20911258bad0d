/*
 * Runs a modal popup of items, some carrying a number that Left and Right change in place. A first
 * pass fixes positions and value columns and paints everything; after that a loop reads a key,
 * updates the selection or value, and repaints. Edits go straight into the caller's items, so they
 * remain after Esc too. Enter returns the selected item's kind, Esc -1, and both put the saved
 * screen back first.
 */
#include "tui/field_dialog.h"

#include "tui/placed_menu.h"
#include "tui/value_format.h"

void limit_beep(Speaker& speaker) {
    speaker.tone(90, 150);
}

namespace {

int value_column(const FieldItem& it) {
    return it.x + static_cast<int>(it.text.size()) + it.gap;
}

}  // namespace

std::int16_t run_field_dialog(Toolkit& tk, Speaker& speaker, std::span<FieldItem> items,
                              std::int16_t& current, int w, int h) {
    ScreenSave save = tk.open_popup("", w, h, ColourRole::dialog_box, 0);
    ItemPainter painter = ItemPainter::for_popup(tk);
    const std::uint8_t hotkey = tk.attr(ColourRole::dialog_hotkey);
    const std::uint8_t text = tk.attr(ColourRole::dialog_text);
    const std::uint8_t bar = tk.attr(ColourRole::dialog_bar);
    const auto value_normal = static_cast<std::uint8_t>(text + 1);
    const auto value_bar = static_cast<std::uint8_t>(bar - 1);
    const int count = static_cast<int>(items.size());

    int prev_x = 1, prev_y = 1, column = 1;
    // An item with a positive gap sets the column for those after it that have none: x 3, ten
    // characters and gap 2 give 15, so a six-character text at x 3 gets gap 6. The gap is stored
    // because later redraws compute the column from it.
    for (FieldItem& it : items) {
        resolve_position(it.x, it.y, prev_x, prev_y);
        painter.move_to_item(it.x, it.y);
        painter.draw_item(it.text, hotkey, text);
        if (it.kind <= 0) continue;
        if (it.gap <= 0)
            it.gap = static_cast<std::int16_t>(column - static_cast<int>(it.text.size()) - it.x);
        else
            column = value_column(it);
        painter.move_to_item(column, it.y);
        painter.set_item_attr(value_normal);
        painter.draw_item_text(format_value(it.kind, it.value));
    }

    auto draw = [&](int i, bool highlighted) {
        const FieldItem& it = items[static_cast<std::size_t>(i)];
        painter.draw_at(it.x, it.y, it.text, highlighted, {hotkey, text, bar});
        if (it.kind <= 0) return;
        painter.move_to_item(value_column(it), it.y);
        // Blanks five cells first, as a shorter new value would leave the old one's tail behind.
        painter.set_item_attr(text);
        painter.draw_item_text("     ");
        painter.move_to_item(value_column(it), it.y);
        painter.set_item_attr(highlighted ? value_bar : value_normal);
        painter.draw_item_text(format_value(it.kind, it.value));
    };

    // Item 0 is painted but cannot be selected, so the list must hold at least two items.
    if (current < 1 || current >= count) current = 1;
    int shown = current;
    draw(current, true);
    for (;;) {
        const KeyCode k = tk.read_key();
        FieldItem& it = items[static_cast<std::size_t>(current)];
        switch (k) {
            case key::UP:
                current = static_cast<std::int16_t>(current > 1 ? current - 1 : count - 1);
                break;
            case key::DOWN:
                current = static_cast<std::int16_t>(current < count - 1 ? current + 1 : 1);
                break;
            case key::HOME:
                current = 1;
                break;
            case key::END:
                current = static_cast<std::int16_t>(count - 1);
                break;
            case key::LEFT:
                if (it.value > it.min)
                    it.value -= it.step;
                else
                    limit_beep(speaker);
                break;
            case key::RIGHT:
                if (it.value < it.max)
                    it.value += it.step;
                else
                    limit_beep(speaker);
                break;
            case key::ENTER:
                tk.restore_screen_rect(std::move(save));
                return it.kind;
            case key::ESC:
                tk.restore_screen_rect(std::move(save));
                return -1;
            default:
                // A plain character moves to the first item whose text starts with exactly that
                // byte, case included; it does not confirm the choice.
                for (int i = 1; i < count; ++i) {
                    const std::string& t = items[static_cast<std::size_t>(i)].text;
                    if (k < key::EXTENDED && !t.empty() && static_cast<unsigned char>(t[0]) == k) {
                        current = static_cast<std::int16_t>(i);
                        break;
                    }
                }
                break;
        }
        // The current item is repainted even when the selection stayed put, since its value may
        // have changed.
        if (current != shown) draw(shown, false);
        draw(current, true);
        shown = current;
    }
}
