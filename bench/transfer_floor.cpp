/*
 * Times a whole-chip read or program over a tty, one request at a time. floor_read and
 * floor_program each hand run a loop over their blocks; run opens the tty as a Host, sends
 * set-type and address 0, then calls that loop. Requests are built by frame and go through
 * Host::exchange, which returns once the whole answer is in or something has failed. The first
 * failure ends the run, and its text passes from the Host into the FloorRun.
 */
#include "transfer_floor.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <utility>
#include <vector>

#include "line_settings.h"
#include "wire/wire_protocol.h"

namespace {

using Frame = std::vector<std::uint8_t>;

// The checksum adds start, command and each payload byte once, before doubling, and is itself
// doubled if it equals FRAME_START. Start and command go out undoubled. A 65-byte payload with
// nothing to double makes a frame of 68 bytes.
Frame frame(std::uint8_t command, std::span<const std::uint8_t> payload) {
    Frame f = {FRAME_START, command};
    std::uint32_t sum = FRAME_START + command;
    auto put = [&f](std::uint8_t b) {
        f.push_back(b);
        if (b == FRAME_START) f.push_back(b);
    };
    for (std::uint8_t b : payload) {
        put(b);
        sum += b;
    }
    put(checksum_of_sum(sum));
    return f;
}

class Host {
  public:
    Host(const std::string& path, int baud) {
        // Non-blocking, so that reads and writes return at once and the waiting is done in poll,
        // which has a time limit.
        fd_ = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (fd_ < 0) {
            error_ = path + ": " + std::strerror(errno);
            return;
        }
        termios t{};
        tcgetattr(fd_, &t);
        cfmakeraw(&t);
        t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | CRTSCTS);
        t.c_cflag |= CS8 | CSTOPB | CLOCAL | CREAD;
        t.c_cc[VMIN] = 0;
        t.c_cc[VTIME] = 0;
        cfsetispeed(&t, promsim::speed_code(baud));
        cfsetospeed(&t, promsim::speed_code(baud));
        if (tcsetattr(fd_, TCSANOW, &t) != 0) error_ = std::strerror(errno);
        // Drops bytes queued from before; exchange would take them for the start of the first
        // answer and reject them.
        tcflush(fd_, TCIOFLUSH);
    }
    ~Host() {
        if (fd_ >= 0) ::close(fd_);
    }
    Host(const Host&) = delete;
    Host& operator=(const Host&) = delete;

    const std::string& error() const { return error_; }

    // One request and its answer: an acknowledge, then `data` bytes and a checksum if asked.
    bool exchange(const Frame& request, std::size_t data, bool with_data) {
        for (std::size_t at = 0; at < request.size();) {
            const ssize_t n = ::write(fd_, request.data() + at, request.size() - at);
            if (n > 0) {
                at += static_cast<std::size_t>(n);
            } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
                return fail("write failed");
            } else {
                // The line took nothing: wait for room, then go on from `at`, which also carries
                // the loop over partial writes.
                pollfd p{fd_, POLLOUT, 0};
                ::poll(&p, 1, 1000);
            }
        }
        // Start and code of the acknowledge, then of the data reply, then data and checksum;
        // after the codes a doubled 0x03 stands for one.
        const std::array<std::uint8_t, 4> head = {FRAME_START, REPLY_ACK, FRAME_START, REPLY_DATA};
        const std::size_t head_len = with_data ? 4 : 2;
        const std::size_t body = with_data ? data + 1 : 0;
        std::size_t in_head = 0, in_body = 0;
        // Lives across reads, since a pair may be split between two of them. A pair counts once,
        // at its second byte: 41 03 03 07 counts as three bytes, and a checksum of 03 is not
        // complete until its twin has come.
        bool half_pair = false;
        while (in_head < head_len || in_body < body) {
            // Bytes left over from the last read are used up first. The second allowed below is
            // for silence, not for the whole answer: it starts anew at each poll.
            if (at_ == got_) {
                pollfd p{fd_, POLLIN, 0};
                if (::poll(&p, 1, 1000) <= 0) return fail("no answer within a second");
                const ssize_t n = ::read(fd_, buf_.data(), buf_.size());
                if (n <= 0) continue;
                at_ = 0;
                got_ = static_cast<std::size_t>(n);
            }
            const std::uint8_t b = buf_[at_++];
            if (in_head < head_len) {
                if (b != head[in_head]) return fail("unexpected reply byte");
                ++in_head;
            } else if (half_pair || b != FRAME_START) {
                half_pair = false;
                ++in_body;
            } else {
                half_pair = true;
            }
        }
        return true;
    }

  private:
    bool fail(const char* why) {
        error_ = why;
        return false;
    }

    int fd_ = -1;
    std::string error_;
    std::array<std::uint8_t, 4096> buf_{};
    std::size_t at_ = 0, got_ = 0;
};

// The set-type payload only has to be as long as the device expects: the simulator takes the
// chip's geometry from its own command line.
constexpr std::array<std::uint8_t, 12> SET_TYPE = {0x00, 0x06};
constexpr std::uint8_t MASTER_BIT = 0x04;
constexpr std::size_t MASK_BYTES = 3;  // the data of a set-type or write reply

// Low byte first, 24 bits: 0x012345 goes out as 45 23 01.
Frame set_address(std::uint32_t address) {
    const std::array<std::uint8_t, 3> a = {static_cast<std::uint8_t>(address),
                                           static_cast<std::uint8_t>(address >> 8),
                                           static_cast<std::uint8_t>(address >> 16)};
    return frame(CMD_SET_ADDRESS, a);
}

template <typename Blocks>
FloorRun run(const std::string& path, int baud, Blocks blocks) {
    FloorRun r;
    Host host(path, baud);
    if (!host.error().empty()) {
        r.error = host.error();
        return r;
    }
    // The clock starts after the tty is open and set up, so wall_s covers the exchanges alone.
    const auto start = std::chrono::steady_clock::now();
    // The order matters and && keeps it: the blocks carry no address of their own and count on the
    // address set here.
    r.ok = host.exchange(frame(CMD_SET_TYPE, SET_TYPE), MASK_BYTES, true) &&
           host.exchange(set_address(0), 0, false) && blocks(host);
    r.wall_s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!r.ok) r.error = host.error();
    return r;
}

}  // namespace

FloorRun floor_read(const std::string& path, int baud, std::size_t size) {
    return run(path, baud, [size](Host& host) {
        for (std::size_t at = 0; at < size; at += READ_BLOCK_MAX) {
            const std::size_t n = std::min(READ_BLOCK_MAX, size - at);
            // The length has one byte, so a full block of 256 is sent as 0.
            const std::array<std::uint8_t, 2> p = {static_cast<std::uint8_t>(n & 0xFF), MASTER_BIT};
            if (!host.exchange(frame(CMD_READ_BLOCK, p), n, true)) return false;
        }
        return true;
    });
}

FloorRun floor_program(const std::string& path, int baud, std::span<const std::uint8_t> image,
                       std::uint8_t blank) {
    return run(path, baud, [image, blank](Host& host) {
        bool gap = false;
        std::array<std::uint8_t, 1 + WRITE_BLOCK_MAX> p{};
        for (std::size_t at = 0; at < image.size(); at += WRITE_BLOCK_MAX) {
            const auto data = image.subspan(at, std::min(WRITE_BLOCK_MAX, image.size() - at));
            if (std::all_of(data.begin(), data.end(),
                            [blank](std::uint8_t b) { return b == blank; })) {
                gap = true;
                continue;
            }
            // The device is left to step from block to block by itself, so an address is needed
            // only after a skip. With blocks 1 and 2 blank, block 3 is preceded by
            // set_address(192); blanks at the end cost no exchange at all.
            if (std::exchange(gap, false) &&
                !host.exchange(set_address(static_cast<std::uint32_t>(at)), 0, false))
                return false;
            p[0] = static_cast<std::uint8_t>(data.size());
            std::copy(data.begin(), data.end(), p.begin() + 1);
            // Only the length byte and the data are sent, so a short last block is not padded.
            if (!host.exchange(frame(CMD_WRITE_BLOCK, std::span(p).first(1 + data.size())),
                               MASK_BYTES, true))
                return false;
        }
        return true;
    });
}
