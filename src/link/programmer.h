#pragma once
// The six commands of the gang programmer, with their retries and resynchronisation.
#include <array>
#include <cstdint>
#include <span>

#include "link/framing.h"
#include "link/link_port.h"
#include "link/status_sink.h"

// The socket an operation addresses: 1 master, 2..6 copy sockets 1..5, 7 each installed one.
using SocketSel = std::int16_t;
constexpr SocketSel SOCKET_MASTER = 1;
constexpr SocketSel SOCKET_ALL = 7;

// Mask bit of a socket: master 0x04, copy sockets 0x08..0x80.
constexpr SocketMask socket_bit(SocketSel s) {
    return static_cast<SocketMask>(1u << (s + 1));
}

// Reply-code time-outs in ticks.
constexpr std::uint32_t SHORT_REPLY_TICKS = 18;
constexpr std::uint32_t BLANK_CHECK_TICKS = 1800;
constexpr std::uint32_t WRITE_BLOCK_TICKS = 2880;

class Programmer {
  public:
    Programmer(SerialPort& port, StatusSink& status);

    // The chip address the device is believed to point at.
    std::uint32_t saved_address = 0;
    // Data of the last 3-byte reply: not-written mask, not-blank mask, installed mask.
    std::array<std::uint8_t, 3> reply_bytes{};
    SocketSel socket_sel = SOCKET_MASTER;

    // Each returns 0, or -1 once its attempts are used up.
    // The payload is the chip type's, built by the catalogue.
    int cmd_set_type(std::span<const std::uint8_t> payload);
    int cmd_set_address(std::uint32_t address);
    // 1..256 bytes from socket_sel into `dest`.
    int cmd_read_block(std::span<std::uint8_t> dest);
    // 1..64 bytes; the reply's masks land in reply_bytes.
    int cmd_write_block(std::span<const std::uint8_t> data);
    // The not-blank mask (0: every installed chip is blank), or -1.
    int cmd_blank_check();
    // An identification record of dest.size() (at most 255) bytes; `dest` is left alone on failure.
    int cmd_identify(std::span<std::uint8_t> dest);

  private:
    enum class Attempt { Ok, Failed, BadChecksum };
    // One request with a data reply; `dest` is written only when the attempt succeeds.
    Attempt attempt(std::uint8_t command, std::span<const std::uint8_t> payload,
                    std::uint32_t reply_ticks, std::span<std::uint8_t> dest);
    // Attempts of a block transfer, each failure followed by resynchronising the address.
    int block_transfer(std::uint8_t command, std::span<const std::uint8_t> payload,
                       std::uint32_t reply_ticks, std::span<std::uint8_t> dest, std::size_t n);

    SerialPort& port_;
    Framing framing_;
    StatusSink& status_;
};
