/*
 * Runs TermiosLine against the slave end of a pseudo-terminal while the test plays the device on
 * the master end. A test creates a Pty, hands its path to TermiosLine::open and checks either the
 * line that comes back or the error text beside it. Bytes written to the master come out of
 * receive, and bytes given to send or send_all are collected with read_master. The timing tests
 * measure with the steady clock or let a second thread write while the line is waiting.
 */
#include "platform/serial_termios.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

// Owns both descriptors and closes those that are not negative. A test that closes the master
// early has to set it to -1, or the destructor would close the number a second time. A copy would
// lead to the same double close, so the object is used in place.
struct Pty {
    int master = -1;
    int slave = -1;
    std::string path;
    Pty() {
        char name[256] = {};
        // The path stays empty when openpty fails, and that is how a test can tell.
        if (openpty(&master, &slave, name, nullptr, nullptr) == 0) path = name;
    }
    ~Pty() {
        if (master >= 0) close(master);
        if (slave >= 0) close(slave);
    }
    // Gathers at least n bytes, or fewer once two seconds pass without data or the read fails, so
    // a lost byte gives a short result and not a hang. One read may take up to 512 bytes, so
    // surplus bytes can also show up in the comparison.
    std::vector<std::uint8_t> read_master(std::size_t n) const {
        std::vector<std::uint8_t> got;
        while (got.size() < n) {
            pollfd p{master, POLLIN, 0};
            if (poll(&p, 1, 2000) <= 0) break;
            std::uint8_t buf[512];
            ssize_t r = read(master, buf, sizeof buf);
            if (r <= 0) break;
            got.insert(got.end(), buf, buf + r);
        }
        return got;
    }
};

// The values 0 to 255 include those a terminal outside raw mode acts on, such as 0x03 (interrupt),
// 0x0D (carriage return), 0x11 and 0x13 (flow control).
std::vector<std::uint8_t> every_byte() {
    std::vector<std::uint8_t> v(256);
    for (std::size_t i = 0; i < v.size(); ++i) v[i] = static_cast<std::uint8_t>(i);
    return v;
}

TEST(TermiosLine, RawEightDataTwoStopBitsAtTheGivenSpeed) {
    Pty pty;
    ASSERT_FALSE(pty.path.empty());
    TermiosLine::Opened o = TermiosLine::open(pty.path, 19200);
    ASSERT_TRUE(o.line) << o.error;

    // Settings belong to the terminal and not to a descriptor, so the fixture's own slave
    // descriptor sees what the line set through its own.
    termios t{};
    ASSERT_EQ(tcgetattr(pty.slave, &t), 0);
    EXPECT_EQ(cfgetospeed(&t), B19200);
    EXPECT_EQ(cfgetispeed(&t), B19200);
    EXPECT_EQ(t.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    EXPECT_NE(t.c_cflag & CSTOPB, 0u);
    EXPECT_EQ(t.c_cflag & (PARENB | CRTSCTS), 0u);
    EXPECT_EQ(t.c_cflag & (CLOCAL | CREAD), static_cast<tcflag_t>(CLOCAL | CREAD));
    // Input flags left on would change or swallow data: ICRNL turns 0x0D into 0x0A, ISTRIP clears
    // the top bit, and IXON takes 0x11 and 0x13 for itself.
    EXPECT_EQ(t.c_iflag & (IXON | IXOFF | ICRNL | INLCR | ISTRIP), 0u);
    EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0u);
    EXPECT_EQ(t.c_oflag & OPOST, 0u);

    EXPECT_EQ(o.line->set_speed(57600), "");
    ASSERT_EQ(tcgetattr(pty.slave, &t), 0);
    EXPECT_EQ(cfgetospeed(&t), B57600);
    // A refused speed is reported as the text of EINVAL, in the same words open uses for 300
    // below.
    EXPECT_EQ(o.line->set_speed(1200), "Invalid argument");
}

TEST(TermiosLine, EveryByteValuePassesBothWays) {
    Pty pty;
    TermiosLine::Opened o = TermiosLine::open(pty.path, 57600);
    ASSERT_TRUE(o.line) << o.error;
    TermiosLine& line = *o.line;
    const std::vector<std::uint8_t> all = every_byte();

    // The 256 bytes fit into the kernel's buffer for the terminal, so they can all be sent before
    // the master reads any.
    for (std::uint8_t b : all) ASSERT_TRUE(line.send(b, true));
    EXPECT_EQ(pty.read_master(all.size()), all);

    EXPECT_FALSE(line.byte_waiting());
    EXPECT_EQ(line.receive(20ms), -1);
    ASSERT_EQ(write(pty.master, all.data(), all.size()), 256);
    std::vector<std::uint8_t> got;
    // The size is tested first, so no receive is started after the last byte, where it would wait
    // out its 2 s. The result is an int so that the byte 0xFF, 255, stays distinct from -1 for a
    // timeout.
    for (int b; got.size() < all.size() && (b = line.receive(2s)) >= 0;)
        got.push_back(static_cast<std::uint8_t>(b));
    EXPECT_EQ(got, all);

    const std::uint8_t one = 0x49;
    ASSERT_EQ(write(pty.master, &one, 1), 1);
    // A written byte may need a moment to reach the slave, so byte_waiting is asked up to 200
    // times at 10 ms, 2 s in all. Only then can a receive with no waiting time be expected to find
    // it.
    for (int i = 0; i < 200 && !line.byte_waiting(); ++i) std::this_thread::sleep_for(10ms);
    EXPECT_TRUE(line.byte_waiting());
    EXPECT_EQ(line.receive(0ns), 0x49);
}

TEST(TermiosLine, ByteArrivingDuringTheWaitIsReceived) {
    Pty pty;
    TermiosLine::Opened o = TermiosLine::open(pty.path, 19200);
    ASSERT_TRUE(o.line) << o.error;
    const std::uint8_t reply = 0x40;
    // The 100 ms delay lets receive begin its wait before the byte exists. The thread uses pty and
    // reply by reference, so it is joined before they go out of scope.
    std::thread device([&] {
        std::this_thread::sleep_for(100ms);
        ASSERT_EQ(write(pty.master, &reply, 1), 1);
    });
    EXPECT_EQ(o.line->receive(2s), 0x40);
    device.join();
}

TEST(TermiosLine, SecondOpenerIsRefusedUntilTheFirstLetsGo) {
    Pty pty;
    auto first = TermiosLine::open(pty.path, 9600);
    ASSERT_TRUE(first.line) << first.error;
    // The fixture holds the slave open all along and the first open still succeeded, so this
    // refusal comes from the first line's claim and not from the device merely being in use.
    auto second = TermiosLine::open(pty.path, 9600);
    EXPECT_FALSE(second.line);
    EXPECT_EQ(second.error, "Device or resource busy");
    first.line.reset();
    auto third = TermiosLine::open(pty.path, 9600);
    EXPECT_TRUE(third.line) << third.error;
}

TEST(TermiosLine, OpenFailuresCarryTheReason) {
    EXPECT_EQ(TermiosLine::open("/nonexistent/ttyS9", 9600).error, "No such file or directory");
    // mkstemp writes the chosen name into this array, so it cannot be a string literal. The file
    // is left in place after the close so that open finds something that exists but is no
    // terminal.
    char file[] = "/tmp/tavix-notatty-XXXXXX";
    int fd = mkstemp(file);
    ASSERT_GE(fd, 0);
    close(fd);
    EXPECT_EQ(TermiosLine::open(file, 9600).error, "Inappropriate ioctl for device");
    unlink(file);
    Pty pty;
    // The device here is a working terminal, so the speed alone causes the error.
    EXPECT_EQ(TermiosLine::open(pty.path, 300).error, "Invalid argument");
}

TEST(TermiosLine, HungUpLineTimesOutAndRefusesSends) {
    Pty pty;
    auto o = TermiosLine::open(pty.path, 19200);
    ASSERT_TRUE(o.line) << o.error;
    // Closing the master hangs up the slave, after which a poll on it returns at once instead of
    // sleeping. The lower time limit below catches a receive that gives up early for that reason.
    close(pty.master);
    pty.master = -1;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(o.line->receive(30ms), -1);
    EXPECT_GE(std::chrono::steady_clock::now() - start, 30ms);  // waited, as a silent line does
    EXPECT_FALSE(o.line->send(0x03, true));
}

TEST(TermiosLine, AFrameGoesOutWhole) {
    Pty pty;
    TermiosLine::Opened o = TermiosLine::open(pty.path, 57600);
    ASSERT_TRUE(o.line) << o.error;
    const std::vector<std::uint8_t> all = every_byte();
    EXPECT_EQ(o.line->send_all(all, true), all.size());
    EXPECT_EQ(pty.read_master(all.size()), all);
}

TEST(TermiosLine, GatheredBytesKeepTheirOrderAcrossBufferRefills) {
    // More than the receive buffer holds, taken in part before each gathering wait.
    struct Case {
        bool trickle;  // one byte at a time, as a line delivers them, or all at once
        std::size_t total;
        std::size_t pause_after;  // the peer stops for a while after this many, as a device
                                  // that works before its data (0: never)
    };
    const Case cases[] = {{false, 10000, 0}, {true, 600, 0}, {true, 600, 2}};
    for (const Case& c : cases) {
        Pty pty;
        TermiosLine::Opened o = TermiosLine::open(pty.path, 57600);
        ASSERT_TRUE(o.line) << o.error;
        std::vector<std::uint8_t> sent(c.total);
        // The i / 256 term shifts each block of 256 against the one before: byte 0 is 0, while
        // byte 256 is 1792 + 1, which is 1 in eight bits. A lost or repeated block of 256
        // therefore changes the comparison.
        for (std::size_t i = 0; i < sent.size(); ++i)
            sent[i] = static_cast<std::uint8_t>(i * 7 + i / 256);
        std::thread peer([&] {
            const int flags = fcntl(pty.master, F_GETFL);
            // Writing 10000 bytes at once can outrun the reader. The write must then block,
            // because in nonblocking mode it would fail with EAGAIN and the peer would stop early.
            fcntl(pty.master, F_SETFL, flags & ~O_NONBLOCK);
            for (std::size_t at = 0; at < sent.size();) {
                const std::size_t n = c.trickle ? 1 : sent.size() - at;
                const ssize_t w = write(pty.master, sent.data() + at, n);
                if (w <= 0) return;
                at += static_cast<std::size_t>(w);
                // A byte with start bit, eight data bits and two stop bits is 11 bits, about 191
                // us at 57600 baud.
                if (c.trickle) std::this_thread::sleep_for(190us);
                if (at == c.pause_after) std::this_thread::sleep_for(30ms);
            }
        });
        std::vector<std::uint8_t> got;
        while (got.size() < sent.size()) {
            // The request is capped by what is still to come. With 50 bytes left it asks for 50
            // and not 300, which would never arrive and would cost the full 2 s.
            o.line->await_bytes(std::min<std::size_t>(sent.size() - got.size(), 300), 2s);
            const int b = o.line->receive(2s);
            if (b < 0) break;
            got.push_back(static_cast<std::uint8_t>(b));
            // One round takes at most 101 bytes although up to 300 were gathered, so the next wait
            // usually starts with bytes still in the buffer and has to keep them in front of the
            // new ones.
            for (int i = 0; i < 100 && o.line->byte_waiting(); ++i)
                got.push_back(static_cast<std::uint8_t>(o.line->receive(0ns)));
        }
        peer.join();
        EXPECT_EQ(got, sent) << (c.trickle ? "trickle" : "at once") << ", pause after "
                             << c.pause_after;
    }
}

TEST(TermiosLine, GatheringStopsAtItsLimitOnASilentLine) {
    Pty pty;
    TermiosLine::Opened o = TermiosLine::open(pty.path, 4800);
    ASSERT_TRUE(o.line) << o.error;
    const auto start = std::chrono::steady_clock::now();
    // 1000 bytes of 11 bits at 4800 baud give the 2.3 s, so finishing within 1 s shows that the 50
    // ms limit ended the wait and not the line time.
    o.line->await_bytes(1000, 50ms);  // 2.3 s of line time at this speed
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
    EXPECT_FALSE(o.line->byte_waiting());
}

}  // namespace
