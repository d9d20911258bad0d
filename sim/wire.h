#pragma once
// The device's view of the wire: request frames coming in, reply frames going out.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "wire/wire_protocol.h"

namespace promsim {

// Answer to a well-formed request the firmware cannot carry out (a write of 0 or more than 64
// bytes); the host takes anything but '@' as a failed attempt.
constexpr std::uint8_t REPLY_REFUSED = 0x3F;  // '?'

constexpr std::size_t SET_TYPE_PAYLOAD = 12;

struct Request {
    std::uint8_t command = 0;
    std::vector<std::uint8_t> payload;  // unstuffed
    bool operator==(const Request&) const = default;
};

// One line per request for logs and test failures: "set-address 0x000100", "write 64", ...
std::string describe(const Request& r);

// Splits the host's byte stream into requests. A 0x03 that is not doubled inside a frame starts
// a new frame, so the parser falls back into step after a broken request.
class FrameParser {
  public:
    struct Frame {
        Request request;
        bool checksum_ok = false;
    };
    // Takes one byte; returns a frame once its checksum byte has arrived.
    std::optional<Frame> feed(std::uint8_t byte);

  private:
    enum class State { Idle, Command, Payload, Checksum };
    std::optional<Frame> take(std::uint8_t byte);
    void start_command(std::uint8_t command);
    // Payload bytes the current command still needs (a write's count byte sets the rest).
    std::size_t payload_wanted() const;

    State state_ = State::Idle;
    bool pending_start_ = false;  // a 0x03 inside the frame, waiting for its double
    Request current_;
};

// Reply frames on the wire.
std::vector<std::uint8_t> ack_frame(std::uint8_t code);
// 0x03 'I', data and checksum, each 0x03 doubled; `checksum_error` is added to the right
// checksum (nonzero only to inject a wrong one).
std::vector<std::uint8_t> data_frame(std::span<const std::uint8_t> data,
                                     std::uint8_t checksum_error = 0);

}  // namespace promsim
