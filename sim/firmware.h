#pragma once
// The programmer's firmware: six sockets, an address counter and the six commands, fed the
// bytes the host sends and giving back the bytes it answers. No I/O and no clock: a reply says
// how long the device works before each part of it, and the caller moves the bytes.
#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "chip.h"
#include "faults.h"
#include "wire.h"

namespace promsim {

constexpr int SOCKET_COUNT = 6;
constexpr std::size_t IDENT_RECORD_SIZE = 40;
constexpr std::size_t IDENT_TEXT_OFFSET = 16;
constexpr std::size_t IDENT_TEXT_MAX = IDENT_RECORD_SIZE - IDENT_TEXT_OFFSET - 1;
// The host shows record byte 29 (text offset 13) as a blank, so the default text has one there.
constexpr std::string_view DEFAULT_IDENT_TEXT = "promsim 1.0 - simulator";

// Mask bit of socket k (0 master, 1..5 copy sockets).
constexpr std::uint8_t socket_mask_bit(int k) {
    return static_cast<std::uint8_t>(1u << (k + 2));
}

// Part of a reply: `delay` passes (the device working) before `bytes` start to leave.
struct ReplySegment {
    std::chrono::nanoseconds delay{0};
    std::vector<std::uint8_t> bytes;
};
using Response = std::vector<ReplySegment>;

// All bytes of a response in order, for tests that ignore timing.
std::vector<std::uint8_t> flatten(const Response& r);

class Firmware {
  public:
    explicit Firmware(ChipGeometry geometry, FaultConfig faults = {});

    // Takes one byte from the host; returns the answer once a request is complete (usually
    // empty).
    Response feed(std::uint8_t byte);
    Response feed(std::span<const std::uint8_t> bytes);
    // A byte from the host as the line delivers it to the device: false when it is lost, or
    // changed in place. Callers that parse themselves pass each byte through here first.
    bool arrives(std::uint8_t& byte);
    // Answers one complete frame; for callers that parse themselves.
    Response handle(const FrameParser::Frame& frame);
    // A request that arrived while the line settings would have garbled it.
    void note_refused() { ++counts_.refused; }

    // Sockets. Contents shorter than the chip are filled up with blank; longer ones are
    // refused (false).
    bool install(int socket, std::vector<std::uint8_t> contents);
    void install_blank(int socket);
    void remove(int socket);
    bool installed(int socket) const {
        return sockets_.at(static_cast<std::size_t>(socket)).installed;
    }
    std::uint8_t installed_mask() const;
    // Cells of an installed chip (empty for an empty socket); writable for test set-up.
    std::span<std::uint8_t> contents(int socket);
    std::span<const std::uint8_t> contents(int socket) const;
    // A socket whose chip never takes data (a dead chip or a bad contact).
    void set_never_takes(int socket, bool never);
    // A socket whose chip has data bit 0 stuck at blank although the device verifies each
    // write as taken (a marginal cell that passes at the programming voltage).
    void set_stuck_bit(int socket, bool stuck);
    // A worn cell of the chip in `socket`: each read of it gives a value other than the read
    // before (drawn from the fault seed), framed with a right checksum; its contents, as
    // programming and the blank check see them, stay what they are. With a `bias`, a read gives
    // the contents with that probability and otherwise the contents with the cell's one weak
    // data bit flipped (the bit, too, drawn from the seed).
    void add_weak_cell(int socket, std::uint32_t address,
                       std::optional<double> bias = std::nullopt);
    // A fault of the device's socket sensing: every write reply flags socket K as not having
    // taken the data while it holds no chip.
    void set_flags_when_empty(int socket, bool flags);

    const ChipGeometry& geometry() const { return geometry_; }
    std::uint32_t address() const { return address_; }
    // Payload of the last set-type request.
    const std::optional<std::array<std::uint8_t, SET_TYPE_PAYLOAD>>& last_set_type() const {
        return set_type_;
    }
    void set_ident_text(std::string_view text);
    std::array<std::uint8_t, IDENT_RECORD_SIZE> identify_record() const;

    // Every request received with a good checksum, answered or not.
    const std::vector<Request>& requests() const { return log_; }
    void clear_requests() { log_.clear(); }

    FaultConfig& faults() { return faults_; }
    // Reseeds and forgets what was injected.
    void reset_faults(FaultConfig faults);
    const FaultCounts& counts() const { return counts_; }

    // Receives a line for each request ("request 7: read 256 socket 0x04") and each fault.
    std::function<void(const std::string&)> on_log;

  private:
    struct WeakCell {
        std::uint32_t address = 0;
        std::optional<double> bias;
        std::optional<std::uint8_t> last_read;
    };
    struct Socket {
        bool installed = false;
        bool never_takes = false;
        bool stuck_bit = false;
        bool flags_when_empty = false;
        std::vector<std::uint8_t> cells;
        std::vector<WeakCell> weak;
    };
    struct Answer {
        std::uint8_t code = REPLY_ACK;
        std::optional<std::vector<std::uint8_t>> data;
    };
    Answer execute(const Request& r);
    std::vector<std::uint8_t> write_block(std::span<const std::uint8_t> data);
    std::vector<std::uint8_t> erase(std::uint8_t mask);
    std::uint8_t not_blank_mask() const;
    std::uint8_t read_weak(int socket, WeakCell& cell);
    // The one data bit of a biased weak cell that reads wrong.
    std::uint8_t weak_bit(int socket, std::uint32_t address) const;
    bool inject(FaultKind kind, std::uint64_t request, double scale = 1.0);
    // The fault of `kind` scheduled for `request`, if there is one.
    const FaultConfig::Scheduled* scheduled(FaultKind kind, std::uint64_t request) const;
    // Sends `r` only up to a byte: the scheduled one, else one drawn inside the data reply.
    void cut(Response& r, const FaultConfig::Scheduled* at, std::uint64_t request);
    void note(const std::string& line);
    // The log line of request `n`.
    void note_request(std::uint64_t n, const Request& request);
    // Counts and logs a fault injected into request `n`; `what` says where, when it matters.
    void note_fault(FaultKind kind, std::uint64_t n, const std::string& what);
    // The data reply of request `n`, with a wrong checksum or a delay when those are drawn.
    ReplySegment data_segment(const std::vector<std::uint8_t>& data, std::uint64_t n);
    // Line faults on the reply's bytes: dropped and corrupted ones.
    void damage_bytes(Response& r, std::uint64_t n);
    // Stale bytes before the reply's first segment.
    void add_stale_bytes(ReplySegment& first, std::uint64_t n);

    ChipGeometry geometry_;
    FaultConfig faults_;
    Rng rng_;
    // Apart from rng_, so a weak cell reads the same values whatever line faults are drawn.
    Rng weak_rng_;
    FaultCounts counts_;
    FrameParser parser_;
    std::array<Socket, SOCKET_COUNT> sockets_{};
    std::uint32_t address_ = 0;
    std::optional<std::array<std::uint8_t, SET_TYPE_PAYLOAD>> set_type_;
    std::string ident_text_{DEFAULT_IDENT_TEXT};
    std::vector<Request> log_;
};

}  // namespace promsim
