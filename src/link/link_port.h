#pragma once
// The serial port the programmer hangs on: settings, byte send and receive with a time-out in
// clock ticks, port number.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>

#include "link/line_opener.h"
#include "platform/serial_line.h"
#include "platform/tick_clock.h"

constexpr std::int16_t SPEED_INDEX_MIN = 6;
constexpr std::int16_t SPEED_INDEX_MAX = 10;
constexpr std::int16_t SPEED_INDEX_DEFAULT = 8;

// Baud by speed_index; indices below SPEED_INDEX_MIN are never used.
constexpr std::array<std::int32_t, 11> BAUD_TABLE = {0,    0,    0,     0,     0,    0,
                                                     4800, 9600, 19200, 38400, 57600};

// Baud of a speed index, an index outside the table taken as its nearest end.
constexpr std::int32_t baud_for_speed_index(int speed_index) {
    if (speed_index < SPEED_INDEX_MIN) speed_index = SPEED_INDEX_MIN;
    if (speed_index > SPEED_INDEX_MAX) speed_index = SPEED_INDEX_MAX;
    return BAUD_TABLE[static_cast<std::size_t>(speed_index)];
}

struct LinkPort {
    std::uint16_t port = 0;  // 0 = COM1, 1 = COM2
    std::int16_t speed_index = SPEED_INDEX_DEFAULT;
    std::uint16_t direct_uart = 0;  // nonzero: sends never fail (they wait as long as needed)
};

// Nonzero result of a failed BIOS-method send: the BIOS status word's time-out bit.
constexpr int SEND_TIMED_OUT = 0x8000;

class SerialPort {
  public:
    SerialPort(LineOpener& opener, TickClock& clock,
               std::array<std::string, 2> device_paths = {"/dev/ttyS0", "/dev/ttyS1"});

    LinkPort link_port;
    // Called before the port waits for a byte that has not come yet, so that what the program
    // drew reaches the terminal while the device works (empty: nothing to show).
    std::function<void()> before_wait;

    // (Re)opens the line when the port changed or is not open, else sets its speed.
    void port_init();
    // Opens the port's path again when its line has hung up or could not be opened before,
    // since the device (a restarted programmer, a re-plugged adapter) may be back there.
    void reopen_if_lost();
    // 0 on success; SEND_TIMED_OUT when a BIOS-method send gave up. Direct sends return 0.
    int port_send_byte(std::uint8_t b);
    // The bytes in order, as one write; returns how many went out (a direct send: all).
    std::size_t port_send_bytes(std::span<const std::uint8_t> bytes);
    // Next byte (0..255), or -1 once the tick count has passed now + ticks. `expected` is how
    // many bytes, this one included, the caller knows are on their way: the line may gather
    // them instead of waking for each, but never waits past the time-out of this one.
    int port_recv_byte(std::uint32_t ticks, std::size_t expected = 1);
    bool byte_waiting() { return line().byte_waiting(); }

    int port_number() const { return link_port.port + 1; }
    void set_port_number(int n) { link_port.port = static_cast<std::uint16_t>((n - 1) & 1); }

    // Device path of a port number (1 or 2); the change takes effect at the next port_init.
    void set_device_path(int number, std::string path);
    const std::string& device_path() const { return paths_[link_port.port & 1u]; }

    bool is_open() const { return open_ != nullptr; }
    // Why the line of the current port could not be opened; empty while it is open.
    const std::string& open_error() const { return open_error_; }
    // The same reason, but only the first time a given path fails with it, so the user is told
    // once; empty otherwise.
    std::string take_open_error_notice();

  private:
    SerialLine& line() { return open_ ? static_cast<SerialLine&>(*open_) : opener_.silent_line(); }

    LineOpener& opener_;
    TickClock& clock_;
    std::array<std::string, 2> paths_;
    std::unique_ptr<PortLine> open_;
    std::string open_path_;
    std::string open_error_;
    std::string notice_;
    std::string last_noticed_;
};
