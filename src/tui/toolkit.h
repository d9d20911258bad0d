#pragma once
// The text UI toolkit: palette, direct output, saved rectangles, frames, pop-ups, the
// operation box and the key reader, over the cell screen and a key source.
// Error contract of the tui: drawing cannot fail (writes past the screen are dropped), and a
// dialog or menu reports the user's choice as its result, a negative value for Esc.
#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include "platform/cell_screen.h"
#include "platform/key_source.h"
#include "tui/palette.h"

struct ScreenRect {
    int left, top, right, bottom;  // 0-based, inclusive
    std::vector<Cell> cells;       // row by row
};
// A null ScreenSave is an empty save: nothing was saved and nothing is restored.
using ScreenSave = std::unique_ptr<ScreenRect>;

class Toolkit {
  public:
    Toolkit(CellScreen& screen, KeySource& keys);

    CellScreen& screen() { return screen_; }
    KeySource& keys() { return keys_; }

    Palette palette = Palette::colour();

    // Loads the monochrome set on a screen without colours.
    void init_palette(bool monochrome);
    std::uint8_t attr(ColourRole role) const { return palette[role]; }

    ScreenSave save_screen_rect(int left, int top, int right, int bottom);
    void restore_screen_rect(ScreenSave save);

    // Direct output at a 0-based position.
    void move_to(int col, int row) { screen_.move_to(col, row); }
    void put_text(std::string_view text) { screen_.put_text(text); }
    void put_text_attr(std::string_view text, std::uint8_t attr) {
        screen_.put_text_attr(text, attr);
    }
    void put_char(std::uint8_t ch) { screen_.put_char(ch); }
    void put_char_attr(std::uint8_t ch, std::uint8_t attr) { screen_.put_char_attr(ch, attr); }
    // Formats one value (printf style, e.g. "%5u") and writes it with put_text.
    void put_format(const char* format, int value);
    // Characters before the first '-' in `first`, the '-' and the rest in `second`.
    void put_two_tone(std::string_view text, std::uint8_t first, std::uint8_t second);
    int out_column() const { return screen_.out_column(); }
    int out_row() const { return screen_.out_row(); }

    void draw_frame(int left, int top, int right, int bottom, std::uint8_t attr);

    ScreenSave open_popup(std::string_view message, int w, int h, ColourRole role, int yoff);
    ScreenSave open_operation_box(std::string_view title, std::string_view type_name);
    // Waits for a key; restores inner, then outer.
    void close_after_key(ScreenSave outer, ScreenSave inner);

    KeyCode read_raw_key() { return keys_.read_raw_key(); }
    // read_raw_key with Latin lower-case letters folded to upper case.
    KeyCode read_key();
    bool key_waiting() { return keys_.key_waiting(); }

    void cursor_off();
    void cursor_on();

  private:
    CellScreen& screen_;
    KeySource& keys_;
    bool cursor_remembered_ = false;
    bool remembered_cursor_visible_ = true;
};

bool has_wildcard(std::string_view name);
