#pragma once
// The status panel, as the programmer commands that report to it see it.
#include <cstdint>

using SocketMask = std::uint8_t;

enum StatusEvent : int {
    STATUS_DRAW_PANEL = 0,
    STATUS_RESET = 1,
    STATUS_READING = 2,
    STATUS_WRITING = 3,
    STATUS_NOT_WRITTEN = 4,
    STATUS_NOT_BLANK = 5,
    STATUS_COMPARING = 6,
    STATUS_WRITE_TESTING = 7,
    STATUS_BLANK_TESTING = 8,
    STATUS_BLANK = 9,
};

class StatusSink {
public:
    virtual ~StatusSink() = default;
    virtual void update_status_panel(SocketMask mask, int event) = 0;
};
