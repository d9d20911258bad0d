#pragma once
// Menus of items placed at given cells of a pop-up box (the chip type menus), and the item
// drawing the parameter dialogs share with them.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "tui/toolkit.h"

// In an item text: the byte BACK_STEP and a count n; what follows is written n columns to the
// left of the position reached, on the same row.
constexpr char BACK_STEP = 0x01;

// Coordinates count from the pop-up box's top-left cell as 0. A coordinate of 0 repeats the
// previous item's, -1 is the previous plus one (before the first item: 1, 1); they are
// resolved when the menu opens and written back.
constexpr std::int16_t SAME_AS_PREVIOUS = 0;
constexpr std::int16_t NEXT_AFTER_PREVIOUS = -1;

struct PlacedItem {
    std::int16_t x, y;
    std::string text;  // CP866, BACK_STEP allowed
    std::int16_t value;
};

// Resolves one coordinate pair against the previous resolved one.
void resolve_position(std::int16_t& x, std::int16_t& y, int& prev_x, int& prev_y);

// Direct-output drawing of items relative to an origin cell, with a current item attribute.
class ItemPainter {
  public:
    ItemPainter(Toolkit& tk, int origin_col, int origin_row)
        : tk_(tk), origin_col_(origin_col), origin_row_(origin_row) {}
    // The painter of the pop-up box the toolkit has just opened (its text window).
    static ItemPainter for_popup(Toolkit& tk);

    void move_to_item(int x, int y) { tk_.move_to(origin_col_ + x, origin_row_ + y); }
    void set_item_attr(std::uint8_t attr) { item_attr_ = attr; }
    // All characters in the item attribute, BACK_STEP honoured.
    void draw_item_text(std::string_view text);
    // First character in `hotkey`, the rest in `text_attr`; the whole text in `text_attr`
    // when the second character is a decimal digit (numbers have no hot key).
    void draw_item(std::string_view text, std::uint8_t hotkey, std::uint8_t text_attr);

    struct Colours {
        std::uint8_t hotkey, text, bar;
    };
    // An item at (x, y): highlighted wholly in the bar colour, else drawn normally.
    void draw_at(int x, int y, std::string_view text, bool highlighted, const Colours& c);

    int origin_col() const { return origin_col_; }
    int origin_row() const { return origin_row_; }

  private:
    Toolkit& tk_;
    int origin_col_, origin_row_;
    std::uint8_t item_attr_ = 0x07;
};

// Runs a placed menu (item 0 the title) in a pop-up box of interior w by h; `current` is the
// caller's current item, kept up to date on every move. Returns the value of the chosen item,
// or -1 for Esc.
int run_placed_menu(Toolkit& tk, std::span<PlacedItem> items, int& current, int w, int h);

// The item the arrow and Home/End keys move to from `current` (items 1.. of resolved ones).
int placed_menu_move(std::span<const PlacedItem> items, int current, KeyCode k);
