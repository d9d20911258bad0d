#pragma once
// The status panel, as the programmer commands that report to it see it.
#include <cstdint>

using SocketMask = std::uint8_t;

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

class StatusSink {
  public:
    virtual ~StatusSink() = default;
    virtual void update_status_panel(SocketMask mask, StatusEvent event) = 0;
};
