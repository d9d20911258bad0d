#pragma once
// The per-socket status panel at the bottom right of the main screen, and the socket masks
// it keeps.
#include "link/status_sink.h"
#include "tui/toolkit.h"

class StatusPanel : public StatusSink {
  public:
    explicit StatusPanel(Toolkit& tk) : tk_(tk) {}

    SocketMask installed_sockets = 0;
    SocketMask not_written_sockets = 0;
    SocketMask not_blank_sockets = 0;

    void update_status_panel(SocketMask mask, StatusEvent event) override;

  private:
    void write_word(int socket, std::string_view word, std::uint8_t attr);
    Toolkit& tk_;
};
