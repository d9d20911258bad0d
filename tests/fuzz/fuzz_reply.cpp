// The programmer's replies as a broken or hostile line may deliver them: every command of the
// link layer, each answered from the input's bytes, a time-out wherever they run out.
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "link/line_opener.h"
#include "link/link_port.h"
#include "link/programmer.h"
#include "platform/tick_clock.h"

namespace {

class InputLine final : public PortLine {
  public:
    InputLine(std::span<const std::uint8_t> bytes, FakeTickClock& clock)
        : bytes_(bytes), clock_(clock) {}
    bool send(std::uint8_t, bool) override { return true; }
    bool byte_waiting() override { return next_ < bytes_.size(); }
    int receive(std::chrono::nanoseconds timeout) override {
        if (next_ < bytes_.size()) return bytes_[next_++];
        clock_.advance(timeout);
        return -1;
    }
    std::string set_speed(int) override { return {}; }

  private:
    std::span<const std::uint8_t> bytes_;
    std::size_t next_ = 0;
    FakeTickClock& clock_;
};

class InputOpener final : public LineOpener {
  public:
    InputOpener(std::span<const std::uint8_t> bytes, FakeTickClock& clock)
        : bytes_(bytes), clock_(clock) {}
    Opened open(const std::string&, int) override {
        return {std::make_unique<InputLine>(bytes_, clock_), {}};
    }
    SerialLine& silent_line() override { return silent_; }

  private:
    std::span<const std::uint8_t> bytes_;
    FakeTickClock& clock_;
    SilentLine silent_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FakeTickClock clock;
    InputOpener opener({data, size}, clock);
    SerialPort port(opener, clock);
    port.port_init();
    Programmer prog(port);
    std::array<std::uint8_t, 12> set_type{11, 0x20, 1, 2, 3, 4, 5, 6, 7, 8, 0, 0};
    std::array<std::uint8_t, 256> block{};
    std::array<std::uint8_t, 40> ident{};
    // Each command reads on where the last stopped, until the input is used up.
    for (std::size_t round = 0; round < 8 && port.byte_waiting(); ++round) {
        prog.cmd_set_type(set_type);
        prog.cmd_set_address(0x1234);
        prog.cmd_read_block(SOCKET_MASTER, std::span(block).first(1 + round * 37 % 256));
        prog.cmd_write_block(std::span(block).first(1 + round * 13 % 64));
        prog.cmd_blank_check();
        prog.cmd_identify(ident);
    }
    return 0;
}
