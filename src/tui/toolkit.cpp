/*
 * Draws boxes and text on the cell screen, keeps copies of what they cover and reads keys for the
 * menus and dialogs. A pop-up saves its area, makes itself the current text window and hands the
 * save to the caller, who gives it back to remove the box. Overlapping boxes must be closed in the
 * reverse of their opening order.
 */
#include "tui/toolkit.h"

#include <cstdio>
#include <string>

#include "platform/cp866.h"

Toolkit::Toolkit(CellScreen& screen, KeySource& keys) : screen_(screen), keys_(keys) {}

void Toolkit::init_palette(bool monochrome) {
    if (monochrome) palette = Palette::monochrome();
}

ScreenSave Toolkit::save_screen_rect(int left, int top, int right, int bottom) {
    // An empty rectangle gives a null save, which restoring accepts and ignores.
    if (left > right || top > bottom) return nullptr;
    auto save = std::make_unique<ScreenRect>(ScreenRect{left, top, right, bottom, {}});
    save->cells.reserve(static_cast<std::size_t>((right - left + 1) * (bottom - top + 1)));
    for (int r = top; r <= bottom; ++r)
        for (int c = left; c <= right; ++c) save->cells.push_back(screen_.cell(c, r));
    return save;
}

// Takes ownership, so a save can be restored once; the cells are read back in the row order they
// were stored in.
void Toolkit::restore_screen_rect(ScreenSave save) {
    if (!save) return;
    std::size_t i = 0;
    for (int r = save->top; r <= save->bottom; ++r)
        for (int c = save->left; c <= save->right; ++c) screen_.set_cell(c, r, save->cells[i++]);
}

void Toolkit::put_format(const char* format, int value) {
    char text[80];
    // The format must take exactly one int; output beyond 79 characters is cut off.
    std::snprintf(text, sizeof text, format, value);
    put_text(text);
}

void Toolkit::put_two_tone(std::string_view text, std::uint8_t first, std::uint8_t second) {
    std::uint8_t attr = first;
    for (char c : text) {
        // The colour never switches back, so later dashes change nothing.
        if (c == '-') attr = second;
        put_char_attr(static_cast<std::uint8_t>(c), attr);
    }
}

void Toolkit::draw_frame(int left, int top, int right, int bottom, std::uint8_t attr) {
    auto at = [&](int c, int r, std::uint8_t ch) {
        screen_.move_to(c, r);
        screen_.put_char_attr(ch, attr);
    };
    // The edges stop short of the corners, which are written separately below.
    for (int c = left + 1; c < right; ++c) {
        at(c, top, 0xC4);
        at(c, bottom, 0xC4);
    }
    for (int r = top + 1; r < bottom; ++r) {
        at(left, r, 0xB3);
        at(right, r, 0xB3);
    }
    at(left, top, 0xDA);
    at(left, bottom, 0xC0);
    at(right, bottom, 0xD9);
    at(right, top, 0xBF);
}

ScreenSave Toolkit::open_popup(std::string_view message, int w, int h, ColourRole role, int yoff) {
    // The box is w + 6 columns by h + 4 rows, leaving a margin outside the frame. For w 29, h 4
    // and yoff 4 it covers columns 22 to 56 and rows 12 to 19.
    const int left = (73 - w) >> 1;
    const int right = left + w + 5;
    const int top = ((20 - h) >> 1) + yoff;
    const int bottom = top + h + 3;
    ScreenSave save = save_screen_rect(left, top, right, bottom);
    const std::uint8_t a = attr(role);
    // The window counts from 1, hence the added ones. It stays current on return, and callers
    // place their text relative to it.
    screen_.window(left + 1, top + 1, right + 1, bottom + 1);
    screen_.text_attr(a);
    screen_.clrscr();
    draw_frame(left + 2, top + 1, right - 2, bottom - 1, a);
    screen_.gotoxy(5, 3);
    screen_.cputs(message);
    return save;
}

ScreenSave Toolkit::open_operation_box(std::string_view title, std::string_view type_name) {
    ScreenSave save = open_popup(title, 29, 4, ColourRole::operation, 4);
    screen_.gotoxy(10, 6);
    screen_.cputs("[ ESC - Прервать ]"_cp);
    screen_.gotoxy(((28 - static_cast<int>(type_name.size())) >> 1) + 5, 4);
    screen_.cputs(type_name);
    // The progress field: box columns 17..35 of the third interior row.
    screen_.inner_window(17, 5, 35, 5);
    return save;
}

void Toolkit::close_after_key(ScreenSave outer, ScreenSave inner) {
    read_key();
    // The inner box was opened over the outer one, so its save contains outer-box cells and has to
    // go back first.
    restore_screen_rect(std::move(inner));
    restore_screen_rect(std::move(outer));
}

KeyCode Toolkit::read_key() {
    KeyCode k = read_raw_key();
    // Only Latin letters are folded; CP866 Cyrillic and extended keys pass unchanged.
    if (k >= 'a' && k <= 'z') return k - 'a' + 'A';
    return k;
}

void Toolkit::cursor_off() {
    // Only the first call records the visibility; a repeated call would otherwise record the
    // hidden state and cursor_on could not bring the cursor back.
    if (!cursor_remembered_) {
        remembered_cursor_visible_ = screen_.cursor_visible();
        cursor_remembered_ = true;
    }
    screen_.set_cursor_visible(false);
}

void Toolkit::cursor_on() {
    // Does nothing until cursor_off has recorded a state, and a cursor that was hidden then stays
    // hidden.
    if (cursor_remembered_) screen_.set_cursor_visible(remembered_cursor_visible_);
}

bool has_wildcard(std::string_view name) {
    return name.find_first_of("*?") != std::string_view::npos;
}
