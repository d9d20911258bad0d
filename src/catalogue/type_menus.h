#pragma once
// The chip type selection: the EPROM menu (a grid of part number against programming voltage,
// plus the 27C parts) and the FLASH menu, each with an item that switches to the other.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "tui/placed_menu.h"

// Item values: catalogue row + 1, or one of the switches.
constexpr std::int16_t MENU_TO_FLASH = -6;
constexpr std::int16_t MENU_TO_EPROM = -4;

constexpr int EPROM_MENU_W = 60, EPROM_MENU_H = 15;
constexpr int FLASH_MENU_W = 57, FLASH_MENU_H = 11;

// Fresh copies of the two tables, coordinates as stored (0 and -1 not yet resolved).
std::vector<PlacedItem> eprom_menu_items();
std::vector<PlacedItem> flash_menu_items();

enum class TypeMenu { eprom, flash };

// What the type selection keeps between calls.
struct TypeMenuState {
    std::vector<PlacedItem> eprom_menu = eprom_menu_items();
    std::vector<PlacedItem> flash_menu = flash_menu_items();
    TypeMenu menu = TypeMenu::eprom;
    int type_menu_item = 1;
};

// The catalogue row of the first item of either menu whose part name (its first word, such
// as "27c512") equals `name` without regard to case; -1 when none does.
int find_type_by_menu_name(std::string_view name);
// The part names of both menus' items, in menu order (a name may repeat).
std::vector<std::string> type_menu_names();

// Runs the type selection starting on the item of value v (current row + 1). Returns the
// chosen row + 1, or -1 for Esc. A type in neither menu opens the menu and item last left
// (at first the EPROM menu's first cell).
std::int16_t select_type_menu(Toolkit& tk, TypeMenuState& state, int v);
