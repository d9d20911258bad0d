#pragma once
// The six commands of the gang programmer, with their retries and resynchronisation.
// Error contract of the link: a command returns LinkResult::ok or LinkResult::failed (not_sent
// stays inside the framing, where the line took nothing and a retry cannot help), and what the
// device replied comes back with it.
#include <array>
#include <cstdint>
#include <span>

#include "link/framing.h"
#include "link/link_port.h"
#include "link/link_result.h"

// A mask of sockets as the device reports them: master 0x04, copy sockets 0x08..0x80.
using SocketMask = std::uint8_t;

// The socket an operation addresses: 1 master, 2..6 copy sockets 1..5, 7 each installed one.
using SocketSel = std::int16_t;
constexpr SocketSel SOCKET_MASTER = 1;
constexpr SocketSel SOCKET_ALL = 7;

// Mask bit of a socket: master 0x04, copy sockets 0x08..0x80.
constexpr SocketMask socket_bit(SocketSel s) {
    return static_cast<SocketMask>(1u << (s + 1));
}
// The mask bits of copy sockets 1..5.
constexpr SocketMask COPY_SOCKETS = 0xF8;
// The sockets in `mask`; the two low bits name none.
constexpr int socket_count(SocketMask mask) {
    int n = 0;
    for (SocketSel s = SOCKET_MASTER; s < SOCKET_ALL; ++s) n += (mask & socket_bit(s)) ? 1 : 0;
    return n;
}

// How long the device may stay silent after the acknowledge before its data reply begins, in
// ticks.
constexpr std::uint32_t SHORT_REPLY_TICKS = 18;
constexpr std::uint32_t BLANK_CHECK_TICKS = 1800;
constexpr std::uint32_t WRITE_BLOCK_TICKS = 2880;

// The masks of a 3-byte reply and whether the command got one: ok, or failed once its
// attempts were used up (the masks are then 0).
struct DeviceReply {
    LinkResult status = LinkResult::failed;
    SocketMask not_written = 0;
    SocketMask not_blank = 0;
    SocketMask installed = 0;

    bool ok() const { return status == LinkResult::ok; }
    friend bool operator==(const DeviceReply&, const DeviceReply&) = default;
};

class Programmer {
  public:
    explicit Programmer(SerialPort& port);

    // The chip address the device is believed to point at.
    std::uint32_t saved_address = 0;

    // Each returns ok (a reply its status), or failed once its attempts are used up.
    // The payload is the chip type's, built by the catalogue; the reply names the installed
    // sockets.
    DeviceReply cmd_set_type(std::span<const std::uint8_t> payload);
    LinkResult cmd_set_address(std::uint32_t address);
    // 1..256 bytes from the chip in `socket` (SOCKET_MASTER..6) into `dest`.
    LinkResult cmd_read_block(SocketSel socket, std::span<std::uint8_t> dest);
    // 1..64 bytes; the reply names the sockets that did not take them or were not blank.
    DeviceReply cmd_write_block(std::span<const std::uint8_t> data);
    // The reply's not_blank is 0 when every installed chip is blank.
    DeviceReply cmd_blank_check();
    // An identification record of dest.size() (at most 255) bytes; `dest` is left alone on failure.
    LinkResult cmd_identify(std::span<std::uint8_t> dest);

  private:
    enum class Attempt { Ok, Failed, BadChecksum };
    // One request with a data reply; `dest` is written only when the attempt succeeds.
    Attempt attempt(std::uint8_t command, std::span<const std::uint8_t> payload,
                    std::uint32_t reply_ticks, std::span<std::uint8_t> dest);
    // Attempts of a block transfer, each failure followed by resynchronising the address.
    LinkResult block_transfer(std::uint8_t command, std::span<const std::uint8_t> payload,
                              std::uint32_t reply_ticks, std::span<std::uint8_t> dest,
                              std::size_t n);

    // The masks of a 3-byte reply, in the order the device sends them.
    static DeviceReply reply_of(const std::array<std::uint8_t, 3>& bytes);

    SerialPort& port_;
    Framing framing_;
};
