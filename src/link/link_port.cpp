#include "link/link_port.h"

#include <utility>

SerialPort::SerialPort(LineOpener& opener, TickClock& clock,
                       std::array<std::string, 2> device_paths)
    : opener_(opener), clock_(clock), paths_(std::move(device_paths)) {}

void SerialPort::set_device_path(int number, std::string path) {
    paths_[static_cast<std::size_t>((number - 1) & 1)] = std::move(path);
}

void SerialPort::port_init() {
    const std::string& path = device_path();
    const int baud = baud_for_speed_index(link_port.speed_index);
    if (open_ && open_path_ == path && open_->set_speed(baud).empty()) return;

    open_.reset();  // releases the old port's lock before anything is opened
    open_path_.clear();
    LineOpener::Opened o = opener_.open(path, baud);
    if (o.line) {
        open_ = std::move(o.line);
        open_path_ = path;
        open_error_.clear();
        last_noticed_.clear();
        return;
    }
    open_error_ = o.error.empty() ? std::string("cannot open") : std::move(o.error);
    std::string key = path + '\n' + open_error_;
    if (key != last_noticed_) {
        notice_ = open_error_;
        last_noticed_ = std::move(key);
    }
}

void SerialPort::reopen_if_lost() {
    if (open_ && !open_->hung_up()) return;
    open_.reset();
    open_path_.clear();
    port_init();
}

std::string SerialPort::take_open_error_notice() {
    return std::exchange(notice_, {});
}

int SerialPort::port_send_byte(std::uint8_t b) {
    if (link_port.direct_uart) {
        line().send(b, false);
        return 0;
    }
    return line().send(b, true) ? 0 : SEND_TIMED_OUT;
}

std::size_t SerialPort::port_send_bytes(std::span<const std::uint8_t> bytes) {
    if (link_port.direct_uart) {
        line().send_all(bytes, false);
        return bytes.size();
    }
    return line().send_all(bytes, true);
}

namespace {
// Whole ticks that cover `d` (at most one more than needed).
std::uint32_t ticks_to_cover(std::chrono::nanoseconds d) {
    if (d.count() <= 0) return 0;
    return ticks::from_nanoseconds(d.count()) + 1;
}
}  // namespace

int SerialPort::port_recv_byte(std::uint32_t ticks, std::size_t expected) {
    SerialLine& l = line();
    if (int b = l.take_held(); b >= 0) return b;  // most bytes of a reply
    if (l.byte_waiting()) {
        int b = l.receive(std::chrono::nanoseconds(0));
        if (b >= 0) return b;
    }
    if (before_wait) before_wait();
    // Gives up only once the count exceeds the deadline, i.e. at the start of tick deadline + 1.
    // The time-out runs from when what we sent is out on the line, as after a send that waits
    // for the transmitter.
    const std::uint32_t give_up = clock_.now() + ticks_to_cover(l.still_sending()) + ticks + 1;
    if (expected > 1) {
        l.await_bytes(expected, clock_.until_tick(give_up));
        if (l.byte_waiting()) {
            int b = l.receive(std::chrono::nanoseconds(0));
            if (b >= 0) return b;
        }
    }
    for (;;) {
        std::chrono::nanoseconds left = clock_.until_tick(give_up);
        if (left.count() <= 0) return -1;
        int b = l.receive(left);
        if (b >= 0) return b;
    }
}
