#include "platform/cell_screen.h"

#include <algorithm>
#include <cstdio>

#include "platform/cp866.h"

Cell CellScreen::cell(int col, int row) const {
    if (col < 0 || col >= COLS || row < 0 || row >= ROWS) return Cell{};
    return cells_[static_cast<std::size_t>(col + COLS * row)];
}

void CellScreen::set_cell(int col, int row, Cell c) {
    if (col < 0 || col >= COLS || row < 0 || row >= ROWS) return;
    cells_[static_cast<std::size_t>(col + COLS * row)] = c;
    ++generation_;
}

// A null attr keeps the colour already in the cell, so put_char() can write over a painted area
// without changing its colours.
void CellScreen::write_cell(int offset, std::uint8_t ch, const std::uint8_t* attr) {
    if (offset < 0 || offset >= CELLS) return;
    Cell& c = cells_[static_cast<std::size_t>(offset)];
    c.ch = ch;
    if (attr) c.attr = *attr;
    ++generation_;
}

void CellScreen::put_char(std::uint8_t ch) {
    // The offset advances even when the write is dropped: text started two cells before the screen
    // shows its third character in cell 0.
    write_cell(out_offset_++, ch, nullptr);
}

void CellScreen::put_char_attr(std::uint8_t ch, std::uint8_t attr) {
    write_cell(out_offset_++, ch, &attr);
}

void CellScreen::put_text(std::string_view text) {
    for (char c : text) put_char(static_cast<std::uint8_t>(c));
}

void CellScreen::put_text_attr(std::string_view text, std::uint8_t attr) {
    for (char c : text) put_char_attr(static_cast<std::uint8_t>(c), attr);
}

void CellScreen::window(int left, int top, int right, int bottom) {
    // A DOS console ignores a window that does not fit on the screen.
    if (left < 1 || top < 1 || right > COLS || bottom > ROWS || left > right || top > bottom)
        return;
    win_left_ = left;
    win_top_ = top;
    win_right_ = right;
    win_bottom_ = bottom;
    // An accepted window sends the cursor home, as the old position might lie outside it; a
    // refused one leaves window and cursor alone.
    cur_x_ = 1;
    cur_y_ = 1;
}

void CellScreen::gotoxy(int x, int y) {
    if (x < 1 || y < 1 || x > win_right_ - win_left_ + 1 || y > win_bottom_ - win_top_ + 1) return;
    cur_x_ = x;
    cur_y_ = y;
}

void CellScreen::clrscr() {
    for (int r = win_top_; r <= win_bottom_; ++r)
        for (int c = win_left_; c <= win_right_; ++c) set_cell(c - 1, r - 1, Cell{' ', text_attr_});
    cur_x_ = 1;
    cur_y_ = 1;
}

void CellScreen::scroll_window() {
    // Going from the top down, each row is read before it is overwritten. A window one row high
    // skips this loop and is just blanked.
    for (int r = win_top_; r < win_bottom_; ++r)
        for (int c = win_left_; c <= win_right_; ++c) set_cell(c - 1, r - 1, cell(c - 1, r));
    for (int c = win_left_; c <= win_right_; ++c)
        set_cell(c - 1, win_bottom_ - 1, Cell{' ', text_attr_});
}

void CellScreen::cputc(std::uint8_t ch) {
    const int width = win_right_ - win_left_ + 1;
    const int height = win_bottom_ - win_top_ + 1;
    switch (ch) {
        case '\n':
            ++cur_y_;
            break;
        case '\r':
            cur_x_ = 1;
            break;
        case '\b':
            if (cur_x_ > 1) --cur_x_;
            break;
        case '\a':
            break;
        default:
            set_cell(cursor_col(), cursor_row(), Cell{ch, text_attr_});
            // The wrap comes as soon as the last column is filled. In a window 10 wide and 3 high,
            // a character at (10, 3) moves the cursor to (1, 4), so the check below scrolls and
            // returns it to row 3.
            if (++cur_x_ > width) {
                cur_x_ = 1;
                ++cur_y_;
            }
            break;
    }
    if (cur_y_ > height) {
        scroll_window();
        cur_y_ = height;
    }
}

void CellScreen::cputs(std::string_view text) {
    for (char c : text) cputc(static_cast<std::uint8_t>(c));
}

std::string CellScreen::text(int col, int row, int length) const {
    std::string bytes;
    for (int i = 0; i < length; ++i) bytes.push_back(static_cast<char>(cell(col + i, row).ch));
    return cp866::decode_glyphs(bytes);
}

std::string CellScreen::row_text(int row) const {
    return text(0, row, COLS);
}

std::string CellScreen::to_text() const {
    std::string out;
    for (int r = 0; r < ROWS; ++r) {
        out += row_text(r);
        out += '\n';
    }
    return out;
}

std::string CellScreen::row_attrs(int row) const {
    std::string out;
    char buf[3];
    for (int c = 0; c < COLS; ++c) {
        std::snprintf(buf, sizeof buf, "%02X", cell(c, row).attr);
        out += buf;
    }
    return out;
}
