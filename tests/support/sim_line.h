#pragma once
// The firmware behind a serial line, in process, on virtual time: what the host sends reaches
// the firmware at once; the answer becomes receivable after the device's processing delay (plus
// any slow-device delay, plus 11 bits per byte at the line speed when paced). Waiting for a byte
// advances the fake clock instead of sleeping.
#include <chrono>
#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <vector>

#include "firmware.h"
#include "link/line_opener.h"
#include "platform/serial_termios.h"
#include "platform/tick_clock.h"
#include "reply_queue.h"

namespace promsim {

class SimSerialLine final : public PortLine {
  public:
    SimSerialLine(Firmware& firmware, FakeTickClock& clock) : fw_(firmware), clock_(clock) {}

    bool send(std::uint8_t byte, bool bounded) override;
    bool byte_waiting() override;
    int receive(std::chrono::nanoseconds timeout) override;
    std::string set_speed(int baud) override;

    Firmware& firmware() { return fw_; }
    int baud() const { return baud_; }
    // The device's work before it answers a request.
    void set_processing_delay(std::chrono::nanoseconds d) { processing_ = d; }
    // Bytes take their time on the line at the set speed, both ways.
    void set_paced(bool paced) { paced_ = paced; }

    // Every byte the host sent, in order.
    const std::vector<std::uint8_t>& sent_bytes() const { return sent_; }
    void clear_sent() { sent_.clear(); }
    // Bytes that arrive from the line now, as from noise or an earlier exchange.
    void inject(std::span<const std::uint8_t> bytes);
    // Answer bytes not yet received by the host.
    std::size_t pending() const { return queue_.size(); }

  private:
    std::int64_t byte_ns() const { return paced_ ? byte_time_ns(baud_) : 0; }

    Firmware& fw_;
    FakeTickClock& clock_;
    ReplyQueue queue_;
    std::vector<std::uint8_t> sent_;
    std::chrono::nanoseconds processing_ = std::chrono::microseconds(200);
    bool paced_ = false;
    int baud_ = 19200;
};

// Opens every path onto one SimSerialLine, so a SerialPort can be built over it; paths can be
// made to fail, as a missing or busy port would.
class SimLineOpener final : public LineOpener {
  public:
    SimLineOpener(SimSerialLine& line, FakeTickClock& clock) : line_(line), silent_(clock) {}

    Opened open(const std::string& path, int baud) override;
    SerialLine& silent_line() override { return silent_; }

    void fail_path(const std::string& path, std::string reason) {
        failing_[path] = std::move(reason);
    }
    const std::vector<std::string>& opened() const { return opened_; }

  private:
    class Silent final : public SerialLine {
      public:
        explicit Silent(FakeTickClock& clock) : clock_(clock) {}
        bool send(std::uint8_t, bool) override { return false; }
        bool byte_waiting() override { return false; }
        int receive(std::chrono::nanoseconds timeout) override;

      private:
        FakeTickClock& clock_;
    };

    SimSerialLine& line_;
    Silent silent_;
    std::map<std::string, std::string> failing_;
    std::vector<std::string> opened_;
};

}  // namespace promsim
