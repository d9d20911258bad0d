#pragma once
// The main screen: header, type line, picture, notices, F-key hints, and the keys that act
// inside the main menu (speed, port, erase, settings).
#include <functional>

#include "app/main_menu.h"
#include "catalogue/chip_state.h"
#include "link/programmer.h"
#include "tui/toolkit.h"

// What F3 and F4 open; each may be empty while the feature is not wired.
struct MenuActions {
    std::function<void()> flash_block_menu;
    std::function<void()> erase_whole_chip;
    std::function<void()> edit_parameters;
};

// The maker's notices shown on the main screen (our own texts).
extern const char* const MAKER_NOTICE_LINE;
extern const char* const MAKER_NOTICE_COLUMN;

class MainScreen : public MenuHooks {
  public:
    MainScreen(Toolkit& tk, const ChipState& chip, SerialPort& port, Programmer& programmer,
               MenuActions actions)
        : tk_(tk),
          chip_(chip),
          port_(port),
          programmer_(programmer),
          actions_(std::move(actions)) {}

    // Title, programmer identification, speed, port, picture and the first notice.
    void draw_header();
    void draw_notice_column();
    void show_type_line();
    void show_f3_hint();
    void show_f4_hint();
    // Shows, once, why the port could not be opened; rubs that out once the port is open.
    void show_port_problem();

    void draw_hints() override;
    bool function_key(KeyCode key) override;

  private:
    void draw_picture();
    Toolkit& tk_;
    const ChipState& chip_;
    SerialPort& port_;
    Programmer& programmer_;
    MenuActions actions_;
    bool port_problem_shown_ = false;
};
