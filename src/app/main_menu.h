#pragma once
// run_menu: the two-column menu of the main screen.
#include <string>
#include <vector>

#include "tui/toolkit.h"

struct MenuRect {
    int x1, y1, x2, y2;  // interior, 1-based screen cells
};
constexpr MenuRect MAIN_MENU_RECT{10, 6, 70, 14};

// What the menu does with the keys that act without leaving it.
class MenuHooks {
  public:
    virtual ~MenuHooks() = default;
    // Hints drawn after the items when the menu is drawn whole.
    virtual void draw_hints() = 0;
    // A function key; returns true when the whole menu must be drawn again.
    virtual bool function_key(KeyCode key) = 0;
};

struct MenuSpec {
    std::vector<std::string> items;  // title first, then the items (CP866)
    MenuRect rect = MAIN_MENU_RECT;
    ColourRole bar = ColourRole::menu_bar, text = ColourRole::menu_text,
               hotkey = ColourRole::menu_hotkey;
};

// Returns the chosen item on Enter, its negation on Esc. A negative start item -n draws the
// menu with item n highlighted and returns n at once.
int run_menu(Toolkit& tk, const MenuSpec& menu, int start, bool redraw, MenuHooks* hooks);

// The main menu's title and ten items.
MenuSpec main_menu_spec();
