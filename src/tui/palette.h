#pragma once
#include <array>
#include <cstdint>

enum ColourRole : int {
    ROLE_EDITOR_DATA,
    ROLE_EDITOR_FRAME,
    ROLE_EDITOR_BLOCK,
    ROLE_EDITOR_HINTS,
    ROLE_WARNING,
    ROLE_QUESTION,
    ROLE_ERROR,
    ROLE_EDITOR_HINT_KEY,
    ROLE_EDITOR_TITLE,
    ROLE_EDITOR_TYPE,
    ROLE_EDITOR_NOTICE,
    ROLE_SCREEN,
    ROLE_OPERATION,
    ROLE_MENU_HOTKEY,
    ROLE_MENU_TEXT,
    ROLE_MENU_BAR,
    ROLE_NAME_ENTRY,
    ROLE_FILE_LIST,
    ROLE_FILE_LIST_BAR,
    ROLE_DIALOG_BAR,
    ROLE_DIALOG_TEXT,
    ROLE_DIALOG_HOTKEY,
    ROLE_DIALOG_BOX,
    ROLE_CREDIT,
    ROLE_COUNT
};

// Sub-menus of the main menu draw with the menu roles one step up in both colours.
constexpr std::uint8_t SUBMENU_SHIFT = 0x11;

struct Palette {
    std::array<std::uint8_t, ROLE_COUNT> attr;
    std::uint8_t operator[](ColourRole role) const { return attr[static_cast<std::size_t>(role)]; }
    static Palette colour();
    static Palette monochrome();
};
