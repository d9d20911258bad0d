#pragma once
// The 80x25 text screen of the PC: cells of a CP866 character and an attribute, written
// directly at a position or through a DOS-style console window.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

struct Cell {
    std::uint8_t ch = ' ';
    std::uint8_t attr = 0x07;
    bool operator==(const Cell&) const = default;
};

class CellScreen {
  public:
    static constexpr int COLS = 80;
    static constexpr int ROWS = 25;
    static constexpr int CELLS = COLS * ROWS;

    // --- cells (0-based); positions outside the screen read as a blank and are not written
    Cell cell(int col, int row) const;
    void set_cell(int col, int row, Cell c);

    // --- direct output: a position that advances one cell per write; a write past column 79
    // continues at column 0 of the next row, writes beyond the last cell are dropped.
    void move_to(int col, int row) { out_offset_ = col + COLS * row; }
    int out_column() const { return out_offset_ % COLS; }
    int out_row() const { return out_offset_ / COLS; }
    void put_char(std::uint8_t ch);
    void put_char_attr(std::uint8_t ch, std::uint8_t attr);
    void put_text(std::string_view text);
    void put_text_attr(std::string_view text, std::uint8_t attr);

    // --- console window (1-based inclusive screen corners) with cursor and attribute
    void window(int left, int top, int right, int bottom);
    // Narrows the window to columns left..right and rows top..bottom of the current window
    // (1-based, window-relative), as a field or list area inside a pop-up.
    void inner_window(int left, int top, int right, int bottom) {
        window(win_left_ + left - 1, win_top_ + top - 1, win_left_ + right - 1,
               win_top_ + bottom - 1);
    }
    int win_left() const { return win_left_; }
    int win_top() const { return win_top_; }
    int win_right() const { return win_right_; }
    int win_bottom() const { return win_bottom_; }
    void text_attr(std::uint8_t attr) { text_attr_ = attr; }
    std::uint8_t text_attr() const { return text_attr_; }
    // Cursor inside the window, 1-based and window-relative; out-of-window positions are ignored.
    void gotoxy(int x, int y);
    void clrscr();
    // Console writes: wrap at the window's right edge and scroll the window at its bottom.
    // '\n' moves down a line, '\r' to the window's first column, '\b' one column back.
    void cputc(std::uint8_t ch);
    void cputs(std::string_view text);

    // --- text cursor visibility (the hardware cursor sits at the console cursor)
    void set_cursor_visible(bool visible) { cursor_visible_ = visible; }
    bool cursor_visible() const { return cursor_visible_; }
    int cursor_col() const { return win_left_ - 1 + cur_x_ - 1; }
    int cursor_row() const { return win_top_ - 1 + cur_y_ - 1; }

    // --- dumps for golden tests
    std::string row_text(int row) const;                   // UTF-8, 80 glyphs
    std::string text(int col, int row, int length) const;  // UTF-8 glyphs of a run of cells
    std::string to_text() const;                           // all rows, '\n' after each
    std::string row_attrs(int row) const;                  // two hex digits per cell
    std::uint8_t attr_at(int col, int row) const { return cell(col, row).attr; }

    // Counts every change, so a presenter can tell when to redraw.
    std::uint64_t generation() const { return generation_; }

  private:
    void write_cell(int offset, std::uint8_t ch, const std::uint8_t* attr);
    void scroll_window();

    std::array<Cell, CELLS> cells_{};
    int out_offset_ = 0;
    int win_left_ = 1, win_top_ = 1, win_right_ = COLS, win_bottom_ = ROWS;
    int cur_x_ = 1, cur_y_ = 1;
    std::uint8_t text_attr_ = 0x07;
    bool cursor_visible_ = true;
    std::uint64_t generation_ = 0;
};
