/*
 * Runs a modal box whose items may carry a number that Left and Right change. The opening pass
 * must come first: it settles each item's position and gap in the caller's array, and later
 * redraws of single items read them from there. After that each key either steps the current value
 * or moves the bar, and only the affected items are drawn again. Values change in the caller's
 * items at once, so they stay changed after Esc too.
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

struct FieldColours {
    std::uint8_t hotkey, text, bar;
    std::uint8_t value_normal, value_bar;
};

FieldColours field_colours(Toolkit& tk) {
    const std::uint8_t text = tk.attr(ColourRole::dialog_text);
    const std::uint8_t bar = tk.attr(ColourRole::dialog_bar);
    // Value colours are derived from the text and bar attributes, one up and one down, so they
    // follow a palette change.
    return {tk.attr(ColourRole::dialog_hotkey), text, bar, static_cast<std::uint8_t>(text + 1),
            static_cast<std::uint8_t>(bar - 1)};
}

// Every item and value as the dialog opens; positions and gaps are resolved on the way.
void draw_all(ItemPainter& painter, std::span<FieldItem> items, const FieldColours& c) {
    int prev_x = 1, prev_y = 1, column = 1;
    for (FieldItem& it : items) {
        resolve_position(it.x, it.y, prev_x, prev_y);
        painter.move_to_item(it.x, it.y);
        painter.draw_item(it.text, c.hotkey, c.text);
        if (it.kind <= 0) continue;
        // Plain items leave `column` alone, so alignment reaches past them. With x 2, 8 characters
        // and gap 3 the column is 13; a following item at x 2 with 5 characters and gap 0 gets gap
        // 6.
        if (it.gap <= 0)
            it.gap = static_cast<std::int16_t>(column - static_cast<int>(it.text.size()) - it.x);
        else
            column = value_column(it);
        painter.move_to_item(column, it.y);
        painter.set_item_attr(c.value_normal);
        painter.draw_item_text(format_value(it.kind, it.value));
    }
}

void draw_field(ItemPainter& painter, const FieldItem& it, bool highlighted,
                const FieldColours& c) {
    painter.draw_at(it.x, it.y, it.text, highlighted, {c.hotkey, c.text, c.bar});
    if (it.kind <= 0) return;
    painter.move_to_item(value_column(it), it.y);
    painter.set_item_attr(c.text);
    // Wipes the old value first, else "9.5" over "10.0" would leave a stray 0. The wipe covers
    // texts of up to five characters.
    painter.draw_item_text("     ");
    painter.move_to_item(value_column(it), it.y);
    painter.set_item_attr(highlighted ? c.value_bar : c.value_normal);
    painter.draw_item_text(format_value(it.kind, it.value));
}

// The item a movement key or an item's first letter leads to from `current`; `current` itself
// for any other key.
int item_after_key(KeyCode k, int current, std::span<const FieldItem> items) {
    const int count = static_cast<int>(items.size());
    switch (k) {
        case key::UP:
            return current > 1 ? current - 1 : count - 1;
        case key::DOWN:
            return current < count - 1 ? current + 1 : 1;
        case key::HOME:
            return 1;
        case key::END:
            return count - 1;
        default:
            break;
    }
    if (k >= key::EXTENDED) return current;
    for (int i = 1; i < count; ++i) {
        const std::string& t = items[static_cast<std::size_t>(i)].text;
        // The search starts at item 1, so of two items sharing a letter the first wins. The cast
        // lets CP866 letters above 0x7F match where char is signed.
        if (!t.empty() && static_cast<unsigned char>(t[0]) == k) return i;
    }
    return current;
}

// Left and Right step the value within its limits; at a limit they beep.
void step_value(FieldItem& it, KeyCode k, Speaker& speaker) {
    // The limit is tested before the step: from 4500 with step 100 and max 4700, Right works twice
    // and then beeps.
    if (k == key::LEFT && it.value > it.min)
        it.value -= it.step;
    else if (k == key::RIGHT && it.value < it.max)
        it.value += it.step;
    else
        limit_beep(speaker);
}

}  // namespace

std::int16_t run_field_dialog(Toolkit& tk, Speaker& speaker, std::span<FieldItem> items,
                              std::int16_t& current, int w, int h) {
    ScreenSave save = tk.open_popup("", w, h, ColourRole::dialog_box, 0);
    ItemPainter painter = ItemPainter::for_popup(tk);
    const FieldColours colours = field_colours(tk);
    draw_all(painter, items, colours);
    auto item = [&](int i) -> FieldItem& { return items[static_cast<std::size_t>(i)]; };

    const int count = static_cast<int>(items.size());
    // Item 0 is the title and can't be current.
    if (current < 1 || current >= count) current = 1;
    int shown = current;
    draw_field(painter, item(current), true, colours);
    for (;;) {
        const KeyCode k = tk.read_key();
        if (k == key::ENTER || k == key::ESC) {
            tk.restore_screen_rect(std::move(save));
            // A plain item of kind -1 would look like Esc to the caller.
            return k == key::ENTER ? item(current).kind : std::int16_t{-1};
        }
        if (k == key::LEFT || k == key::RIGHT)
            step_value(item(current), k, speaker);
        else
            current = static_cast<std::int16_t>(item_after_key(k, current, items));
        if (current != shown) draw_field(painter, item(shown), false, colours);
        // Redrawn even without a move, since its value may have changed.
        draw_field(painter, item(current), true, colours);
        shown = current;
    }
}
