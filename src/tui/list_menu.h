#pragma once
// The framed one- or two-column list of the sub-menus (socket, algorithm, verification mode).
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "tui/toolkit.h"

struct ListRect {
    int x1, y1, x2, y2;  // interior, 1-based screen cells
};

struct ListMenu {
    std::vector<std::string> texts;  // title first, then the entries (CP866)
    ListRect rect{};
    std::uint8_t bar = 0, text = 0, hotkey = 0;
    bool save_screen = true;  // save the cells under the list and restore them on the way out
    int title_row = 1;        // window row of the title: 1 is the frame's top line
    bool wrap = true;  // Up on the first entry goes to the last, Down on the last to the first
};

// What Enter does: return true to leave the list with the entry, false to stay in it.
using ListEnter = std::function<bool(int entry)>;

// Runs the list with `current` (1..count) as the caller's current entry, kept up to date on
// every move. Returns the entry chosen with Enter, or -current for Esc.
int run_list_menu(Toolkit& tk, const ListMenu& menu, int& current, const ListEnter& on_enter);

// The sub-menu colours: the menu roles one step up in both colours.
ListMenu submenu(Toolkit& tk, std::vector<std::string> texts, ListRect rect);

constexpr int SOCKET_LIST_READ = 6;     // master and the five copy sockets
constexpr int SOCKET_LIST_COMPARE = 7;  // ... and "all installed sockets"

// The socket list " Выбор колодки " with `count` entries (6 or 7), starting on socket_sel.
// Enter stores the entry into socket_sel and returns it; Esc returns -current.
std::int16_t choose_socket(Toolkit& tk, int count, std::int16_t& socket_sel);
