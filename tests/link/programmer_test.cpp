/*
 * Runs the programmer's commands against a scripted device on virtual time and checks the bytes
 * sent, the results, the retries and the saved address. A bench opens a port on a fake line and
 * hangs the device on it; each request frame the device receives uses up the next scripted reply,
 * and once the script is empty the device stays silent. The retry and time-out tests are tables
 * whose small wrappers turn each command's result into an int. Time moves only with the fake
 * clock, so waits of thousands of ticks cost nothing and their limits can be checked exactly.
 */
#include "link/programmer.h"
#include "catalogue/set_type_request.h"

#include <gtest/gtest.h>

#include <numeric>

#include "link/link_fakes.h"

namespace {

using Reply = ScriptedDevice::Reply;
using D = ScriptedDevice;

// The masks stand in the order of the three data bytes on the wire, so replied(0, 0x14, 0x1C)
// matches ack_data({0, 0x14, 0x1C}). The status is compared along with them.
DeviceReply replied(SocketMask not_written, SocketMask not_blank, SocketMask installed) {
    return {.status = LinkResult::ok,
            .not_written = not_written,
            .not_blank = not_blank,
            .installed = installed};
}

// The member order matters: the opener needs the clock, the port needs both, and the programmer
// needs the port, so each must be built before the next.
struct Bench {
    FakeTickClock clock;
    FakeOpener opener{clock};
    SerialPort port{opener, clock};
    FakeLine* line;
    std::unique_ptr<ScriptedDevice> device;
    ChipState chip;
    Programmer prog{port};

    explicit Bench(std::vector<Reply> script = {}) {
        // The line exists only once the port is initialised; opener.last has to be read after this
        // call, and the device attached after that.
        port.port_init();
        line = opener.last;
        device = std::make_unique<ScriptedDevice>(*line);
        for (Reply& r : script) device->script.push_back(std::move(r));
    }
};

TEST(Programmer, SetTypeAfterStartUp) {
    Bench b({D::ack_data({0x00, 0x00, 0x0C})});
    b.chip.select_chip_type();  // as start-up does for row 22: its preset over the defaults
    // Master and copy socket 1 hold chips.
    EXPECT_EQ(b.prog.cmd_set_type(*set_type_payload(b.chip, 22)), replied(0x00, 0x00, 0x0C));
    // 0x0B counts the eleven bytes after it. The bytes before the checksum add up to 0x119, the
    // carry folds back to 0x1A, and the checksum is its negative, 0xE6.
    EXPECT_EQ(b.line->sent, (Bytes{0x03, 0x01, 0x0B, 0x01, 0x01, 0x00, 0x02, 0x0F, 0x40, 0x9C, 0x19,
                                   0x02, 0x00, 0x00, 0xE6}));
}

TEST(Programmer, SetTypePayloadComesFromTheCurrentParameters) {
    Bench b({D::ack_data({0, 0, 0})});
    b.chip.param_set.vcc_prog_mv = 4000;  // below the base: -1
    b.chip.param_set.vcc1_verify_mv = 4999;
    b.chip.param_set.vcc2_verify_mv = 6250;
    b.chip.param_set.vpp_mv = 21000;
    b.chip.param_set.algorithm = ALGO_QUICK;
    b.chip.param_set.verify_mode = 4;
    AlgoParams& a = b.chip.current_algo();
    a.pulse_us = 1010;  // truncated to 1000 us: 800 units of 1.25 us = 0x0320
    // Thousandths are cut off, not rounded: 15999 goes out as 15.
    a.max_pulses_x1000 = 15999;
    a.overprogram_k_x1000 = 0;
    EXPECT_EQ(b.prog.cmd_set_type(*set_type_payload(b.chip, 0)).status, LinkResult::ok);
    ASSERT_EQ(b.device->frames.size(), 1u);
    // 0xFF is the -1 from above as a byte, and the pulse 0x0320 goes low byte first. The device
    // records the payload with stuffing removed, so each 0x03 appears once here though it is
    // doubled on the wire.
    EXPECT_EQ(b.device->frames[0].payload, (Bytes{0x0B, chip_types[0].device_code, 0xFF, 0x00, 0x03,
                                                  0x30, 0x20, 0x03, 15, 0, 2, 3}));
    EXPECT_TRUE(b.device->frames[0].checksum_ok);
}

TEST(Programmer, EraseWholeChipIsAOneByteWrite) {
    Bench b({D::ack_data({0x00, 0x00, 0x0C})});
    b.prog.saved_address = 2048;
    const Bytes mask = {0xFF};
    EXPECT_EQ(b.prog.cmd_write_block(mask), replied(0x00, 0x00, 0x0C));
    EXPECT_EQ(b.line->sent, (Bytes{0x03, 0x10, 0x01, 0xFF, 0xEC}));
    // The erase moves the saved address on by one like any one-byte write.
    EXPECT_EQ(b.prog.saved_address, 2049u);
}

TEST(Programmer, ReadBlockSendsCountAndSocket) {
    struct Case {
        std::size_t n;
        SocketSel socket;
        Bytes payload;
    };
    // The count is a single byte, so 256 is sent as 0x00. The socket goes as a bit: socket 2 is
    // 0x08 and socket 6 is 0x80, that is 1 << (socket + 1).
    const Case cases[] = {
        {256, SOCKET_MASTER, {0x00, 0x04}}, {1, 6, {0x01, 0x80}}, {100, 2, {0x64, 0x08}}};
    for (const Case& c : cases) {
        Bytes data(c.n);
        std::iota(data.begin(), data.end(), std::uint8_t{0});  // 0x03 among them
        Bench b({D::ack_data(data)});
        b.prog.saved_address = 0x100;
        Bytes dest(c.n, 0xEE);
        EXPECT_EQ(b.prog.cmd_read_block(c.socket, dest), LinkResult::ok) << c.n;
        EXPECT_EQ(dest, data) << c.n;
        EXPECT_EQ(b.device->frames.at(0).payload, c.payload) << c.n;
        // A successful read leaves the saved address just past the block, 0x100 + 256 = 0x200 in
        // the first case.
        EXPECT_EQ(b.prog.saved_address, 0x100 + c.n);
    }
}

TEST(Programmer, FailedWriteIsResentAtItsOwnAddress) {
    Bytes first(64, 0x11), second(64, 0x22);
    Bench b({D::ack(),                   // set address
             D::ack_data({0, 0, 0x0C}),  // first block
             D::silence(),               // second block is lost
             D::ack(),                   // resync
             D::ack_data({0x08, 0, 0x0C})});
    // The start is chosen so that two blocks of 64 carry through the lower two address bytes:
    // 0x12FF80, 0x12FFC0, 0x130000.
    ASSERT_EQ(b.prog.cmd_set_address(0x12FF80), LinkResult::ok);
    ASSERT_EQ(b.prog.cmd_write_block(first), replied(0, 0, 0x0C));
    // The reply of the resent block is the one returned.
    ASSERT_EQ(b.prog.cmd_write_block(second), replied(0x08, 0, 0x0C));

    EXPECT_EQ(b.device->commands(), "02 10 10 02 10");
    const auto& f = b.device->frames;
    EXPECT_EQ(f[0].payload, (Bytes{0x80, 0xFF, 0x12}));
    // The address goes low byte first. A resync to the start would put the second block over the
    // first.
    EXPECT_EQ(f[3].payload, (Bytes{0xC0, 0xFF, 0x12}));  // start + 64, not the start
    EXPECT_EQ(f[4].payload, f[2].payload);
    EXPECT_EQ(b.prog.saved_address, 0x130000u);
}

// One row of the retry table. The result is an int because the commands return different types,
// and the command string includes the set-address frames sent to resynchronise.
struct AttemptCase {
    const char* what;
    std::function<int(Bench&)> run;
    std::vector<Reply> script;
    int result;
    std::string commands;  // frames the device received
};

// The link's 0 / -1, so that a table can hold them beside the not-blank mask.
int code(LinkResult r) {
    return static_cast<int>(r);
}
int set_type(Bench& b) {
    return code(b.prog.cmd_set_type(*set_type_payload(b.chip, 22)).status);
}
int set_address(Bench& b) {
    return code(b.prog.cmd_set_address(0x1234));
}
int read16(Bench& b) {
    Bytes d(16);
    return code(b.prog.cmd_read_block(SOCKET_MASTER, d));
}
int write4(Bench& b) {
    return code(b.prog.cmd_write_block(Bytes{1, 2, 3, 4}).status);
}
// The not-blank mask, or -1.
int blank(Bench& b) {
    const DeviceReply r = b.prog.cmd_blank_check();
    return r.ok() ? r.not_blank : -1;
}

std::vector<Reply> times(int n, const Reply& r) {
    return std::vector<Reply>(std::size_t(n), r);
}
// Joins two scripts in the order the device will play them.
std::vector<Reply> then(std::vector<Reply> a, const std::vector<Reply>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}
// Builds the same space-separated form that the device's commands() returns, with no space at the
// end.
std::string repeat(const std::string& s, int n) {
    std::string r;
    for (int i = 0; i < n; ++i) r += (i ? " " : "") + s;
    return r;
}

TEST(Programmer, AttemptsRetriesAndResynchronisation) {
    const Bytes masks = {0x00, 0x08, 0x0C};
    // Three kinds of damage follow a good acknowledge: a spoilt checksum, a 03 in the data that is
    // not doubled, and code 0x40 where the data code 0x49 belongs.
    const Reply bad_checksum = D::ack_then(D::data_reply(masks, 1));
    const Reply bad_stuffing = D::ack_then({0x03, 0x49, 0x00, 0x03, 0x08});
    const Reply no_data = D::ack();
    const Reply wrong_code = D::ack_then({0x03, 0x40});
    // Set type gets 20 attempts and set address three, each simply repeated. A failed read or
    // write is followed by a set address (02) that has three attempts of its own; if those fail,
    // the transfer ends. The resync follows even the third failed read, hence the final 02. Blank
    // check repeats up to three times without a resync, but a wrong checksum ends it at once.
    const AttemptCase cases[] = {
        {"set type: silent device", set_type, {}, -1, repeat("01", 20)},
        {"set type: answers on the 20th", set_type,
         then(times(19, D::silence()), {D::ack_data(masks)}), 0, repeat("01", 20)},
        {"set type: no data reply", set_type, times(20, no_data), -1, repeat("01", 20)},
        {"set address: no acknowledge", set_address, {}, -1, "02 02 02"},
        {"set address: 2nd acknowledged", set_address, {D::silence(), D::ack()}, 0, "02 02"},
        {"read: resync fails", read16, {}, -1, "08 02 02 02"},
        {"read: fails three times",
         read16,
         {no_data, D::ack(), wrong_code, D::ack(), bad_checksum, D::ack()},
         -1,
         "08 02 08 02 08 02"},
        {"read: second attempt",
         read16,
         {bad_stuffing, D::ack(), D::ack_data(Bytes(16, 7))},
         0,
         "08 02 08"},
        {"write: resync fails", write4, {no_data}, -1, "10 02 02 02"},
        {"blank: wrong checksum ends at once", blank, {bad_checksum}, -1, "20"},
        {"blank: time-outs are retried", blank, times(3, no_data), -1, "20 20 20"},
        {"blank: bad stuffing is retried",
         blank,
         {bad_stuffing, D::ack_data(masks)},
         0x08,
         "20 20"},
    };
    for (const AttemptCase& c : cases) {
        Bench b(c.script);
        EXPECT_EQ(c.run(b), c.result) << c.what;
        EXPECT_EQ(b.device->commands(), c.commands) << c.what;
    }
}

TEST(Programmer, ABrokenWriteReplyIsRetriedWithoutWaitingOutTheWriteTime) {
    const Bytes masks = {0x00, 0x00, 0x0C};
    Bytes damaged_start = D::data_reply(masks);
    // Without a valid start byte the code and data behind it cannot be recognised as a reply.
    damaged_start[0] = 0x01;
    struct Case {
        const char* what;
        Bytes broken;  // what comes after the acknowledge, 100 ticks of programming later
    };
    const Case cases[] = {
        {"damaged start byte", damaged_start},
        {"cut after its start byte", {0x03}},
        {"cut after its code", {0x03, 0x49}},
        {"cut in its data", {0x03, 0x49, 0x00, 0x00}},
    };
    for (const Case& c : cases) {
        // The middle acknowledge answers the resync; the last reply answers the repeated block.
        Bench b({D::ack_then(c.broken, ticks_ns(100)), D::ack(), D::ack_data(masks)});
        EXPECT_EQ(b.prog.cmd_write_block(Bytes{1, 2, 3, 4}), replied(0, 0, 0x0C)) << c.what;
        EXPECT_EQ(b.device->commands(), "10 02 10") << c.what;
        // The programming time, the broken reply's bytes and a few ticks to notice it ended.
        EXPECT_LT(b.clock.elapsed_ns(), ticks_ns(110)) << c.what;
    }
}

TEST(Programmer, SetAddressStopsWhenTheStartByteCannotBeSent) {
    Bench b({D::ack()});
    b.line->bounded_sends_left = 0;
    // An unsendable start byte is not retried: there is one send call, where a missing acknowledge
    // would bring three attempts. The saved address is already the new one, although the command
    // failed.
    EXPECT_EQ(b.prog.cmd_set_address(0x10), LinkResult::failed);
    EXPECT_EQ(b.line->send_calls, 1);
    EXPECT_EQ(b.prog.saved_address, 0x10u);

    Bench r;                         // a block transfer whose resync cannot be sent ends too
    r.line->bounded_sends_left = 5;  // the read frame goes out, then nothing
    Bytes d(4);
    EXPECT_EQ(r.prog.cmd_read_block(SOCKET_MASTER, d), LinkResult::failed);
    EXPECT_EQ(r.device->commands(), "08");
    EXPECT_EQ(r.line->send_calls, 6);  // 5-byte read frame, then the resync's start byte
}

TEST(Programmer, BlankCheckReportsTheNotBlankSockets) {
    // The not-blank mask 0x14 is bits 0x04 and 0x10, both among the installed 0x1C. Finding chips
    // that are not blank is still a successful command, so the status stays ok.
    Bench b({D::ack_data({0x00, 0x14, 0x1C})});
    EXPECT_EQ(b.prog.cmd_blank_check(), replied(0x00, 0x14, 0x1C));
    EXPECT_EQ(b.line->sent, (Bytes{0x03, 0x20, 0xDD}));

    Bench blank({D::ack_data({0x00, 0x00, 0x1C})});
    EXPECT_EQ(blank.prog.cmd_blank_check(), replied(0x00, 0x00, 0x1C));
}

TEST(Programmer, IdentifyLeavesTheBufferAloneUnlessItSucceeds) {
    Bytes record(40);
    std::iota(record.begin(), record.end(), std::uint8_t{0x30});
    {
        // The first reply has every byte but a wrong checksum, the second never comes.
        Bench b({D::ack_then(D::data_reply(record, 1)), D::silence()});
        Bytes buf(40, 0xAA);
        EXPECT_EQ(b.prog.cmd_identify(buf), LinkResult::failed);
        EXPECT_EQ(b.device->commands(), "40 40");
        EXPECT_EQ(buf, Bytes(40, 0xAA));
        // The one payload byte is the number of bytes wanted, taken from the buffer's size.
        EXPECT_EQ(b.device->frames[0].payload, Bytes{40});
    }
    {
        Bench b({D::silence(), D::ack_data(record)});
        Bytes buf(40, 0xAA);
        EXPECT_EQ(b.prog.cmd_identify(buf), LinkResult::ok);
        EXPECT_EQ(buf, record);
    }
}

TEST(Programmer, EachCommandWaitsItsOwnTimeForTheData) {
    struct Case {
        const char* what;
        std::function<int(Bench&)> run;
        std::int64_t ticks;
        std::size_t n;
    };
    const Case cases[] = {
        {"set type", set_type, 18, 3},
        {"read", read16, 18, 16},
        {"write", write4, 2880, 3},
        {"blank check", blank, 1800, 3},
        {"identify",
         [](Bench& b) {
             Bytes d(40);
             return code(b.prog.cmd_identify(d));
         },
         18, 40},
    };
    for (const Case& c : cases) {
        const Bytes data(c.n, 0x00);
        // Data arriving exactly at the limit must still be accepted.
        Bench in_time({D::ack_data(data, ticks_ns(c.ticks))});
        EXPECT_GE(c.run(in_time), 0) << c.what;

        // A wait may begin inside a tick and so last up to one tick longer than its count. The
        // late reply therefore comes at one tick and one nanosecond past the limit: 19 ticks + 1
        // ns for a wait of 18.
        Bench late({D::ack_data(data, ticks_ns(c.ticks + 1) + 1)});
        EXPECT_EQ(c.run(late), -1) << c.what;
        EXPECT_GE(late.device->frames.size(), 2u) << c.what;  // the first attempt timed out
    }
}

}  // namespace
