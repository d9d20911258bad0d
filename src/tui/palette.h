#pragma once
#include <array>
#include <cstdint>

enum class ColourRole : int {
    editor_data,
    editor_frame,
    editor_block,
    editor_hints,
    warning,
    question,
    error,
    editor_hint_key,
    editor_title,
    editor_type,
    editor_notice,
    screen,
    operation,
    menu_hotkey,
    menu_text,
    menu_bar,
    name_entry,
    file_list,
    file_list_bar,
    dialog_bar,
    dialog_text,
    dialog_hotkey,
    dialog_box,
    credit,
    count
};

// Sub-menus of the main menu draw with the menu roles one step up in both colours.
constexpr std::uint8_t SUBMENU_SHIFT = 0x11;

struct Palette {
    std::array<std::uint8_t, static_cast<std::size_t>(ColourRole::count)> attr;
    std::uint8_t operator[](ColourRole role) const { return attr[static_cast<std::size_t>(role)]; }
    static Palette colour();
    static Palette monochrome();
};
