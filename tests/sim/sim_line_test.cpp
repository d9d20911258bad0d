/*
 * Drives the simulated line byte by byte and checks when and in what order the device's answers
 * come out. Sending feeds the firmware, receiving takes its reply, and both can move the shared
 * fake clock, so times compare exactly. Each Rig starts with its own clock and a blank chip in
 * socket 0.
 */
#include "support/sim_line.h"

#include <gtest/gtest.h>

#include "host_frames.h"

namespace {

using namespace promsim;
using namespace std::chrono_literals;

// line is built from fw and clock, so they must be declared before it.
struct Rig {
    FakeTickClock clock;
    Firmware fw{*geometry_for_type("2764")};
    SimSerialLine line{fw, clock};
    Rig() { fw.install_blank(0); }
    void send(const Bytes& b) {
        for (std::uint8_t x : b) line.send(x, true);
    }
    // Receives until the line stays quiet for `quiet`.
    Bytes drain(std::chrono::nanoseconds quiet = 10ms) {
        Bytes out;
        // Each byte restarts the wait; the final -1 costs one full quiet time on the fake clock,
        // which the pacing test adds as 10'000'000.
        for (int b; (b = line.receive(quiet)) >= 0;) out.push_back(static_cast<std::uint8_t>(b));
        return out;
    }
};

TEST(SimSerialLine, AnswersArriveAfterTheProcessingDelayOnTheFakeClock) {
    Rig r;
    r.line.set_processing_delay(2ms);
    r.send(set_address(0x40));
    EXPECT_FALSE(r.line.byte_waiting());
    EXPECT_EQ(r.line.receive(1ms), -1);  // too early: the wait runs out, the clock moves on
    EXPECT_EQ(r.clock.elapsed_ns(), 1'000'000);
    EXPECT_EQ(r.line.receive(5ms), 0x03);
    EXPECT_EQ(r.clock.elapsed_ns(), 2'000'000);  // woken when the byte came, not at the time-out
    EXPECT_TRUE(r.line.byte_waiting());
    EXPECT_EQ(r.line.receive(0ns), 0x40);
    EXPECT_EQ(r.fw.requests().size(), 1u);
    EXPECT_EQ(r.line.sent_bytes(), set_address(0x40));
}

TEST(SimSerialLine, SlowDeviceAndPacingTakeTheirTime) {
    Rig r;
    FaultConfig slow;
    slow[FaultKind::Slow] = 1.0;
    slow.slow_delay = 300ms;
    r.fw.reset_faults(slow);
    r.line.set_processing_delay(0ns);
    r.send(read_block(256, 0x04));
    const std::int64_t sent_at = r.clock.elapsed_ns();
    EXPECT_EQ(r.line.receive(0ns), 0x03);  // the acknowledge comes at once
    EXPECT_EQ(r.line.receive(0ns), 0x40);
    EXPECT_EQ(r.line.receive(1s), 0x03);
    EXPECT_EQ(r.clock.elapsed_ns() - sent_at, 300'000'000);

    Rig paced;
    paced.line.set_paced(true);
    ASSERT_TRUE(paced.line.set_speed(57600).empty());
    paced.line.set_processing_delay(0ns);
    const Bytes req = read_block(256, 0x04);
    paced.send(req);
    EXPECT_EQ(paced.clock.elapsed_ns(),
              static_cast<std::int64_t>(req.size()) * byte_time_ns(57600));
    const Bytes reply = paced.drain();
    // Two bytes of acknowledge, two leading the data, 256 cells and a checksum; the blank chip's
    // 0xFF cells hold no 0x03, which would be doubled on the wire.
    ASSERT_EQ(reply.size(), 2u + 2u + 256u + 1u);
    // The last byte left (requests + reply) byte times after the start, then one quiet wait.
    EXPECT_EQ(
        paced.clock.elapsed_ns(),
        static_cast<std::int64_t>(req.size() + reply.size()) * byte_time_ns(57600) + 10'000'000);
    EXPECT_FALSE(paced.line.set_speed(115200).empty());
}

TEST(SimSerialLine, RepliesLeaveInOrderAfterInjectedNoise) {
    Rig r;
    const Bytes noise{0x55, 0xAA};
    r.line.inject(noise);
    r.send(set_address(1));
    r.send(identify(2));
    // The last byte brings the identify reply to a sum of 0 modulo 256: 0x03 + 0x49 + 0x50 + 0x53
    // + 0x11 = 0x100.
    EXPECT_EQ(r.drain(), (Bytes{0x55, 0xAA, 0x03, 0x40, 0x03, 0x40, 0x03, 0x49, 'P', 'S', 0x11}));
}

}  // namespace
