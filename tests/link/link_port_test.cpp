/*
 * Runs SerialPort on fake lines and a fake clock to pin down when a receive gives up, which path
 * and speed are used, and when a line is kept, replaced or found dead. Each test builds the clock,
 * then the opener, then the port, since the later ones refer to the earlier. No line exists until
 * port_init() has run, so `opener.last` is used only after it. A new speed index or port number
 * reaches the line at the next port_init(), while direct_uart already affects the next send.
 */
#include "link/link_port.h"

#include <gtest/gtest.h>

#include "link/link_fakes.h"

namespace {

// Counts how often the port looks at the clock.
class CountingClock : public TickClock {
  public:
    // Only the port is given this clock. The fake lines use the inner one directly, so their own
    // use of time is not counted.
    explicit CountingClock(FakeTickClock& inner) : inner_(inner) {}
    int reads = 0;
    std::uint32_t now() override {
        ++reads;
        return inner_.now();
    }
    std::chrono::nanoseconds until_tick(std::uint32_t tick) override {
        ++reads;
        return inner_.until_tick(tick);
    }

  private:
    FakeTickClock& inner_;
};

TEST(SerialPort, ReceiveGivesUpAtTheStartOfTheTickAfterTheDeadline) {
    struct Case {
        std::uint32_t ticks;
        std::int64_t phase_ns;  // where inside a tick the wait starts
    };
    // The waits start on a tick boundary, in mid-tick, just before the next tick and a little into
    // a later one, then comes a long wait.
    const Case cases[] = {
        {1, 0}, {1, ticks_ns(1) / 2}, {1, ticks_ns(1) - 1}, {1, ticks_ns(5) + 17}, {18, 12345},
    };
    for (const Case& c : cases) {
        FakeTickClock clock;
        FakeOpener opener(clock);
        SerialPort port(opener, clock);
        port.port_init();
        clock.advance(std::chrono::nanoseconds(c.phase_ns));
        const std::uint32_t start_tick = clock.now();
        const std::int64_t start_ns = clock.elapsed_ns();

        EXPECT_EQ(port.port_recv_byte(c.ticks), -1);
        // The tick of the deadline must be over: a wait of 1 begun anywhere in tick 0 ends as tick
        // 2 starts, so between one and two ticks of real length go by.
        EXPECT_EQ(clock.now(), start_tick + c.ticks + 1) << c.phase_ns;
        const std::int64_t waited = clock.elapsed_ns() - start_ns;
        EXPECT_GE(waited, ticks_ns(c.ticks)) << c.phase_ns;
        // The extra nanosecond makes up for ticks_ns rounding down.
        EXPECT_LE(waited, ticks_ns(c.ticks + 1) + 1) << c.phase_ns;
    }
}

TEST(SerialPort, WaitingByteIsReturnedWithoutReadingTheClock) {
    FakeTickClock fake;
    CountingClock clock(fake);
    FakeOpener opener(fake);
    SerialPort port(opener, clock);
    port.port_init();
    // With no delay the byte is due at once, so the port can take it before working out any
    // deadline.
    opener.last->arrive({0x5A});
    EXPECT_EQ(port.port_recv_byte(18), 0x5A);
    EXPECT_EQ(clock.reads, 0);
    EXPECT_EQ(fake.elapsed_ns(), 0);

    opener.last->arrive({0xA5}, ticks_ns(3));  // arrives during the wait
    EXPECT_EQ(port.port_recv_byte(18), 0xA5);
    EXPECT_GT(clock.reads, 0);
    // The wait ends at the byte's arrival and not at the 18-tick deadline.
    EXPECT_EQ(fake.elapsed_ns(), ticks_ns(3));
}

TEST(SerialPort, PortNumberUsesTheLowBitOfNMinusOne) {
    // For 3, (3 - 1) & 1 is 0 and selects the first port; for 4, 3 & 1 is 1 and selects the
    // second.
    const std::pair<int, int> cases[] = {{1, 1}, {2, 2}, {3, 1}, {4, 2}};
    for (auto [n, number] : cases) {
        FakeTickClock clock;
        FakeOpener opener(clock);
        SerialPort port(opener, clock, {"/dev/first", "/dev/second"});
        port.set_port_number(n);
        EXPECT_EQ(port.port_number(), number) << n;
        port.port_init();
        ASSERT_EQ(opener.calls.size(), 1u);
        EXPECT_EQ(opener.calls[0].path, number == 1 ? "/dev/first" : "/dev/second") << n;
    }
}

TEST(SerialPort, DefaultPathsAreTheFirstTwoSerialPorts) {
    FakeTickClock clock;
    FakeOpener opener(clock);
    SerialPort port(opener, clock);
    EXPECT_EQ(port.device_path(), "/dev/ttyS0");
    port.set_port_number(2);
    EXPECT_EQ(port.device_path(), "/dev/ttyS1");
    // Changing the path of the selected port shows at once, without a port_init().
    port.set_device_path(2, "/tmp/promsim-pty");
    EXPECT_EQ(port.device_path(), "/tmp/promsim-pty");
}

TEST(SerialPort, InitSetsTheTableSpeed) {
    const std::pair<std::int16_t, int> cases[] = {
        {6, 4800}, {7, 9600}, {8, 19200}, {9, 38400}, {10, 57600}};
    for (auto [index, baud] : cases) {
        FakeTickClock clock;
        FakeOpener opener(clock);
        SerialPort port(opener, clock);
        port.link_port.speed_index = index;
        port.port_init();
        EXPECT_EQ(opener.last->baud, baud) << index;
    }
}

TEST(SerialPort, SpeedChangeKeepsTheLineAndPortChangeReopensIt) {
    FakeTickClock clock;
    FakeOpener opener(clock);
    SerialPort port(opener, clock, {"/dev/a", "/dev/b"});
    EXPECT_FALSE(port.is_open());
    port.port_init();
    FakeLine* first = opener.last;
    EXPECT_EQ(first->baud, 19200);

    port.link_port.speed_index = 10;  // F1
    port.port_init();
    // The path is the same, so the open line only gets a set_speed() and no second open.
    EXPECT_EQ(opener.calls.size(), 1u);
    EXPECT_EQ(first->speed_changes, (std::vector<int>{57600}));

    port.set_port_number(2);  // F2
    // This destroys the first line, so `first` must not be used from here on.
    port.port_init();
    ASSERT_EQ(opener.calls.size(), 2u);
    EXPECT_EQ(opener.calls[1].path, "/dev/b");
    // The speed index chosen for the old port carries over to the new one.
    EXPECT_EQ(opener.calls[1].baud, 57600);
    EXPECT_EQ(opener.calls[1].lines_alive, 0);  // the old port was let go first
    EXPECT_EQ(opener.alive, 1);
}

TEST(SerialPort, BiosSendsCanFailDirectSendsCannot) {
    FakeTickClock clock;
    FakeOpener opener(clock);
    SerialPort port(opener, clock);
    port.port_init();
    FakeLine& line = *opener.last;
    line.bounded_sends_left = 0;

    EXPECT_EQ(port.port_send_byte(0x03), SEND_TIMED_OUT);
    EXPECT_TRUE(line.last_send_bounded);
    port.link_port.direct_uart = 1;
    EXPECT_EQ(port.port_send_byte(0x03), 0);
    EXPECT_FALSE(line.last_send_bounded);
    // Just one byte, from the direct send: the refused one never reached the wire.
    EXPECT_EQ(line.sent, Bytes{0x03});
}

TEST(SerialPort, PortThatCannotBeOpenedIsASilentLine) {
    FakeTickClock clock;
    FakeOpener opener(clock);
    opener.refuse["/dev/ttyS0"] = "Permission denied";
    SerialPort port(opener, clock);
    port.port_init();

    EXPECT_FALSE(port.is_open());
    EXPECT_EQ(port.open_error(), "Permission denied");
    // Taking the notice empties it, while open_error() goes on giving the reason.
    EXPECT_EQ(port.take_open_error_notice(), "Permission denied");
    EXPECT_EQ(port.take_open_error_notice(), "");
    port.port_init();  // F1 on the same dead port: already told
    // The second port_init() did try the device again; only the repeated notice is held back.
    EXPECT_EQ(opener.calls.size(), 2u);
    EXPECT_EQ(port.take_open_error_notice(), "");

    const std::uint32_t start = clock.now();
    EXPECT_EQ(port.port_recv_byte(18), -1);
    EXPECT_EQ(clock.now(), start + 19);  // the time-out really passed
    EXPECT_NE(port.port_send_byte(0x03), 0);
    port.link_port.direct_uart = 1;
    // The silent line refuses this send as well, so the 0 comes from the port, which reports
    // success for direct sends whatever the line says.
    EXPECT_EQ(port.port_send_byte(0x03), 0);

    opener.refuse.clear();  // the port becomes available
    port.port_init();
    EXPECT_TRUE(port.is_open());
    EXPECT_EQ(port.open_error(), "");
    opener.refuse["/dev/ttyS1"] = "No such file or directory";
    port.set_port_number(2);
    port.port_init();
    // A failure on another port after a good open is announced again.
    EXPECT_EQ(port.take_open_error_notice(), "No such file or directory");
}

}  // namespace

TEST(SerialPort, LostLineIsOpenedAgainAndALiveOneIsKept) {
    FakeTickClock clock;
    FakeOpener opener(clock);
    opener.refuse["/dev/a"] = "No such file or directory";
    SerialPort port(opener, clock, {"/dev/a", "/dev/b"});
    port.link_port.speed_index = 10;
    port.port_init();
    ASSERT_FALSE(port.is_open());
    // This makes a real second attempt, with the same reason for failing, and it must not queue
    // another notice.
    port.reopen_if_lost();  // still not there
    EXPECT_FALSE(port.is_open());
    EXPECT_EQ(port.take_open_error_notice(), "No such file or directory");  // told once

    opener.refuse.clear();  // the device node has appeared
    port.reopen_if_lost();
    ASSERT_TRUE(port.is_open());
    FakeLine* first = opener.last;
    EXPECT_EQ(opener.calls.back().path, "/dev/a");
    // The speed index set before the failed opens still applies when the device turns up.
    EXPECT_EQ(first->baud, 57600);

    port.reopen_if_lost();  // a live line stays as it is
    // Two refused tries and one success make three; the call on the live line adds none.
    EXPECT_EQ(opener.calls.size(), 3u);
    EXPECT_EQ(opener.last, first);

    first->hangup = true;
    // A hang-up makes the port drop the line and open the same path again. `first` is destroyed
    // here, so the checks below go through opener.last.
    port.reopen_if_lost();
    ASSERT_EQ(opener.calls.size(), 4u);
    EXPECT_EQ(opener.calls.back().path, "/dev/a");
    EXPECT_EQ(opener.calls.back().lines_alive, 0);  // the dead line was closed first
    EXPECT_FALSE(opener.last->hangup);
    EXPECT_EQ(opener.alive, 1);
}
