#pragma once
// Dialogs of items that carry a value with limits and a step, changed with Left and Right.
#include <cstdint>
#include <span>
#include <string>

#include "platform/speaker.h"
#include "tui/toolkit.h"

struct FieldItem {
    std::int16_t x, y;  // as for PlacedItem: 0 repeats, -1 adds one, resolved and written back
    std::string text;   // CP866
    // Columns between the text and the value; <= 0 aligns the value under the previous value
    // item's and is replaced by the gap that does so when the dialog opens.
    std::int16_t gap;
    std::int32_t value, min, max, step;  // thousandths
    // > 0: a value item, shown in this display kind (VALUE_*); <= 0: a plain item, Enter returns
    // it.
    std::int16_t kind;
};

// The limit signal: 90 Hz for 150 ms.
void limit_beep(Speaker& speaker);

// Runs the dialog (item 0 the title) in a pop-up box of interior w by h; `current` is the
// caller's current item, kept up to date on every move. Returns the kind of the item Enter
// was pressed on, or -1 for Esc.
std::int16_t run_field_dialog(Toolkit& tk, Speaker& speaker, std::span<FieldItem> items,
                              std::int16_t& current, int w, int h);
