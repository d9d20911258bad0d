#pragma once
// The per-socket status panel at the bottom right of the main screen. It draws the socket state
// an operation hands it and keeps none of its own.
#include "link/programmer.h"
#include "tui/toolkit.h"

enum class StatusEvent : int {
    draw_panel = 0,
    reset = 1,
    reading = 2,
    writing = 3,
    not_written = 4,
    not_blank = 5,
    comparing = 6,
    write_testing = 7,
    blank_testing = 8,
    blank = 9,
};

class StatusPanel {
  public:
    explicit StatusPanel(Toolkit& tk) : tk_(tk) {}

    // The word of `event` in each socket of `mask`; reset blanks the others first.
    void update_status_panel(SocketMask mask, StatusEvent event);

  private:
    void write_word(int socket, std::string_view word, std::uint8_t attr);
    Toolkit& tk_;
};
