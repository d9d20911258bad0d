#include "link/framing.h"

#include <gtest/gtest.h>

#include "link/link_fakes.h"
#include "link/link_port.h"

namespace {

// A port on an open fake line with a scripted device at the far end.
struct FramingBench {
    // The order of these members matters: the opener, the port and the framing refer to members
    // declared above them.
    FakeTickClock clock;
    FakeOpener opener{clock};
    SerialPort port{opener, clock};
    FakeLine* line;
    std::unique_ptr<ScriptedDevice> device;
    Framing framing{port};

    FramingBench() {
        // The line exists only once the port has opened it, so opener.last is read after this
        // call, and the device, which needs the line, is built last.
        port.port_init();
        line = opener.last;
        device = std::make_unique<ScriptedDevice>(*line);
    }
};

TEST(Framing, ChecksumFoldsTheCarryBackIn) {
    // 0x03 + 0x20 is 0x23, which needs no fold, and its negation in eight bits is 0xDD. The
    // static_assert also requires the function to work at compile time.
    static_assert(frame_checksum(std::array<std::uint8_t, 2>{0x03, 0x20}) == 0xDD);
    // 0x313 folds to 0x16; a sum whose first fold carries again: 0x1FE -> 0xFF.
    EXPECT_EQ(frame_checksum(std::array<std::uint8_t, 6>{0x03, 0x10, 0x03, 0xFF, 0xFF, 0xFF}),
              0xEA);
    EXPECT_EQ(frame_checksum(std::array<std::uint8_t, 2>{0xFF, 0xFF}), 0x01);
    // 76 is 0x03 + 0x49, the start byte and the data reply's code, which count in the sum. The
    // total 0x172 folds to 0x73, and 0x73 + 0x8D gives 0x100, whose low byte is zero.
    EXPECT_TRUE(checksum_matches(76 + 0x61 + 0x62 + 0x63, 0x8D));
    EXPECT_FALSE(checksum_matches(76 + 0x61 + 0x62 + 0x63, 0x8C));
}

struct RequestCase {
    std::uint8_t command;
    Bytes payload;
    Bytes wire;
};

TEST(Framing, RequestsGoOutStuffedWithTheirChecksum) {
    // A 03 in the payload is doubled on the wire but counted once in the checksum. The second
    // request shows the checksum doubled as well: 0x03 + 0x02 + 0xF8 is 0xFD, which negates to
    // 0x03. The start byte itself stays single, which is how a receiver tells it from data.
    const RequestCase cases[] = {
        {0x10, {0x03, 0xFF, 0xFF, 0xFF}, {0x03, 0x10, 0x03, 0x03, 0xFF, 0xFF, 0xFF, 0xEA}},
        {0x02, {0xF8, 0x00, 0x00}, {0x03, 0x02, 0xF8, 0x00, 0x00, 0x03, 0x03}},
        {0x20, {}, {0x03, 0x20, 0xDD}},
    };
    for (const RequestCase& c : cases) {
        FramingBench b;
        b.device->script.push_back(ScriptedDevice::ack());
        EXPECT_EQ(b.framing.send_request(c.command, c.payload), REPLY_ACK);
        EXPECT_EQ(b.line->sent, c.wire) << "command " << int(c.command);
        EXPECT_EQ(b.line->writes, std::vector<Bytes>{c.wire}) << "one write per request";
        ASSERT_EQ(b.device->frames.size(), 1u);
        EXPECT_TRUE(b.device->frames[0].checksum_ok);
        EXPECT_EQ(b.device->frames[0].payload, c.payload);
    }
}

TEST(Framing, StartOrCommandByteThatCannotBeSentEndsTheRequest) {
    struct Case {
        int accepted;  // bounded sends the line takes before it times out
        int result;
        int send_calls;
    };
    // The refused send is the last one tried, hence one call more than were accepted. Start and
    // command bytes give -2; a lost payload byte gives -1, the same as no reply, although an ack
    // is scripted.
    const Case cases[] = {
        {0, -2, 1},  // start byte
        {1, -2, 2},  // command byte
        {2, -1, 3},  // a payload byte: not examined, but the frame stops there
    };
    for (const Case& c : cases) {
        FramingBench b;
        b.line->bounded_sends_left = c.accepted;
        b.device->script.push_back(ScriptedDevice::ack());
        EXPECT_EQ(b.framing.send_request(0x02, Bytes{1, 2, 3}), c.result) << c.accepted;
        EXPECT_EQ(b.line->send_calls, c.send_calls) << c.accepted;
    }
}

TEST(Framing, WhatWaitsBeforeARequestIsDropped) {
    Bytes long_tail;  // the rest of a broken 256-byte reply full of doubled 03s
    for (int i = 0; i < 200; ++i) long_tail.insert(long_tail.end(), {0x03, 0x03, 0x41});
    struct Case {
        Bytes stale;
        std::size_t payload_length;
    };
    // Left in place, 03 41 would be taken for the reply and hide the ack. The last case has 600
    // stale bytes, so dropping must not stop after a few.
    const Case cases[] = {
        {{0x03, 0x41}, 0},
        {{0x03, 0x41}, 1},
        {{0x03, 0x03, 0x41}, 1},
        {long_tail, 2},
    };
    for (const Case& c : cases) {
        FramingBench b;
        b.line->arrive(c.stale);
        b.device->script.push_back(ScriptedDevice::ack());
        Bytes payload(c.payload_length, 0x11);
        EXPECT_EQ(b.framing.send_request(0x20, payload), REPLY_ACK)
            << c.stale.size() << " stale, payload " << c.payload_length;
        EXPECT_EQ(b.line->queued(), 0u);
    }
}

TEST(Framing, ReplyCodeFollowsTheLastStartByte) {
    struct Case {
        Bytes wire;
        int code;
    };
    // Codes seen before a start byte do not count, and a repeated 03 just starts again: 40 49 03
    // 49 gives 0x49. A start byte with nothing after it times out.
    const Case cases[] = {
        {{0x03, 0x40}, 0x40},
        {{0x03, 0x03, 0x40}, 0x40},
        {{0x55, 0x03, 0x40}, 0x40},
        {{0x40, 0x49, 0x03, 0x49}, 0x49},
        {{0x03}, -1},
        {{0x55, 0x40}, -1},
        {{}, -1},
    };
    for (const Case& c : cases) {
        FramingBench b;
        b.line->arrive(c.wire);
        EXPECT_EQ(b.framing.wait_reply_code(1), c.code) << testing::PrintToString(c.wire);
    }
}

TEST(Framing, ReplyCodeLongWaitEndsWithTheFirstByte) {
    struct Case {
        std::uint32_t ticks;
        Bytes wire;  // the first byte after `first_ns`, each next one `gap_ns` later
        std::int64_t first_ns;
        std::int64_t gap_ns;
        int code;
    };
    const Case cases[] = {
        {1, {0x03, 0x40}, ticks_ns(1), ticks_ns(1), 0x40},
        {1, {0x03, 0x40}, ticks_ns(2) + 1, 0, -1},
        {18, {0x03, 0x40}, ticks_ns(18), ticks_ns(1), 0x40},
        {18, {0x03, 0x40}, ticks_ns(19) + 1, 0, -1},
        // Once a reply has begun, the long wait is over: a code byte two ticks after its start
        // byte, or a start byte two ticks after a damaged one, comes too late.
        {18, {0x03, 0x40}, ticks_ns(18), ticks_ns(2) + 1, -1},
        {2880, {0x03, 0x49}, ticks_ns(2880), ticks_ns(2) + 1, -1},
        {2880, {0x01, 0x03, 0x49}, ticks_ns(100), ticks_ns(2) + 1, -1},
        {2880, {0x01, 0x03, 0x49}, ticks_ns(100), ticks_ns(1), 0x49},
    };
    for (const Case& c : cases) {
        FramingBench b;
        b.clock.advance(std::chrono::nanoseconds(ticks_ns(7) / 3));  // somewhere inside a tick
        const auto start = b.clock.elapsed_ns();
        std::int64_t at = c.first_ns;
        for (std::uint8_t byte : c.wire) {
            b.line->arrive({byte}, at);
            at += c.gap_ns;
        }
        EXPECT_EQ(b.framing.wait_reply_code(c.ticks), c.code)
            << c.ticks << " " << testing::PrintToString(c.wire) << " " << c.gap_ns;
        if (c.code < 0 && c.first_ns <= ticks_ns(c.ticks)) {  // gave up soon after the first byte
            EXPECT_LT(b.clock.elapsed_ns() - start, c.first_ns + ticks_ns(4));
        }
    }
}

TEST(Framing, ABabblingLineDoesNotHoldTheWaitForEver) {
    FramingBench b;
    // Bytes that keep coming never let the time-out expire, so a separate limit on noise has to
    // end the wait.
    b.line->arrive(Bytes(5000, 0x55));
    EXPECT_EQ(b.framing.wait_reply_code(18), -1);
    EXPECT_GT(b.line->queued(), 0u);  // gave up before the noise ended

    // A fresh bench, because the first still has noise queued that would come before the valid
    // reply.
    FramingBench ok;
    Bytes noise(600, 0x55);  // longer than any stale reply, shorter than the limit
    noise.push_back(0x03);
    noise.push_back(0x40);
    ok.line->arrive(noise);
    EXPECT_EQ(ok.framing.wait_reply_code(18), 0x40);
}

TEST(Framing, DataReplyWorkedExample) {
    FramingBench b;
    b.line->arrive({0x03, 0x49, 0x61, 0x62, 0x63, 0x8D});
    ASSERT_EQ(b.framing.wait_reply_code(18), REPLY_DATA);
    // The frame carries no length: the size of dest tells read_data_reply how many data bytes to
    // expect before the checksum.
    Bytes dest(3);
    EXPECT_EQ(b.framing.read_data_reply(dest), Framing::DataResult::Ok);
    EXPECT_EQ(dest, (Bytes{0x61, 0x62, 0x63}));
}

TEST(Framing, DataReplyBytesChecksumAndStuffing) {
    using R = Framing::DataResult;
    struct Case {
        const char* what;
        Bytes wire;  // after 03 49
        std::size_t n;
        R result;
        Bytes data;  // expected data on success
    };
    // Broken covers a byte that never comes and a 03 without its twin; BadChecksum means the frame
    // was complete but the sum was wrong. With no data the checksum covers 0x4C alone, giving
    // 0xB4.
    const Case cases[] = {
        {"plain", {0x61, 0x62, 0x63, 0x8D}, 3, R::Ok, {0x61, 0x62, 0x63}},
        {"wrong checksum", {0x61, 0x62, 0x63, 0x8E}, 3, R::BadChecksum, {}},
        {"doubled data byte", {0x03, 0x03, 0x62, 0x63, 0xEB}, 3, R::Ok, {0x03, 0x62, 0x63}},
        {"03 then another byte", {0x61, 0x03, 0x62, 0x63, 0x8D}, 3, R::Broken, {}},
        // 03 would complete the data, and the next byte would pass for the checksum.
        {"undoubled last byte", {0x61, 0x03, 0x30}, 2, R::Broken, {}},
        {"doubled checksum", {0xB1, 0x03, 0x03}, 1, R::Ok, {0xB1}},
        {"undoubled checksum", {0xB1, 0x03}, 1, R::Broken, {}},
        {"short", {0x61, 0x62}, 3, R::Broken, {}},
        {"no data", {0xB4}, 0, R::Ok, {}},
    };
    for (const Case& c : cases) {
        FramingBench b;
        b.line->arrive(c.wire);
        Bytes dest(c.n, 0xEE);
        EXPECT_EQ(b.framing.read_data_reply(dest), c.result) << c.what;
        // dest is compared on success only; after a failure its contents are not relied on.
        if (c.result == R::Ok) {
            EXPECT_EQ(dest, c.data) << c.what;
        }
    }
}

TEST(Framing, DataReplyAllowsOneTickPerByte) {
    const Bytes reply = ScriptedDevice::data_reply({0x10, 0x20, 0x30});
    for (std::int64_t gap : {ticks_ns(1), ticks_ns(2) + 1}) {
        FramingBench b;
        // Starts at index 2 to skip 03 49, so the first data byte comes one gap after the start.
        // Four bytes a tick apart take four ticks in all, more than a single allowance for the
        // whole reply would permit.
        for (std::size_t i = 2; i < reply.size(); ++i)
            b.line->arrive({reply[i]}, gap * std::int64_t(i - 1));
        Bytes dest(3);
        EXPECT_EQ(b.framing.read_data_reply(dest),
                  gap == ticks_ns(1) ? Framing::DataResult::Ok : Framing::DataResult::Broken);
    }
}

TEST(Framing, StuffingDuplicatesHaveOneTickToo) {
    // 03 03 AE 03 03: a doubled data byte, a plain one, a checksum of 03 doubled.
    const Bytes wire = {0x03, 0x03, 0xAE, 0x03, 0x03};
    // Every position takes a turn as the late byte, including the second 03 of each pair. Bytes
    // before the split are there at once and the rest come after the delay; at 0 the whole reply
    // is late.
    for (std::size_t late = 0; late < wire.size(); ++late) {
        for (std::int64_t delay : {ticks_ns(1), ticks_ns(2) + 1}) {
            FramingBench b;
            const auto split = wire.begin() + static_cast<std::ptrdiff_t>(late);
            b.line->arrive(Bytes(wire.begin(), split));
            b.line->arrive(Bytes(split, wire.end()), delay);
            Bytes dest(2);
            const auto expected =
                delay == ticks_ns(1) ? Framing::DataResult::Ok : Framing::DataResult::Broken;
            EXPECT_EQ(b.framing.read_data_reply(dest), expected) << "byte " << late << " late";
            if (expected == Framing::DataResult::Ok) {
                EXPECT_EQ(dest, (Bytes{0x03, 0xAE}));
            }
        }
    }
}

TEST(Framing, BytesThatComeOnceTheFrameIsOutAreItsAnswer) {
    // 03 41 turns up as the frame goes out: it is read as the answer, whatever the payload.
    for (std::size_t length : {1u, 2u}) {
        FramingBench b;
        b.device->script.push_back(ScriptedDevice::ack());
        // The device's handler is copied before it is replaced, so the new one can still pass
        // bytes on; without that the device would not see the request.
        auto device = b.line->on_host_byte;
        b.line->on_host_byte = [&b, device](std::uint8_t byte) {
            // These bytes come after the stale input was dropped, so clearing the line again once
            // the frame is out would lose a real answer. They come ahead of the scripted ack,
            // hence 0x41.
            if (b.line->sent.size() == 3) b.line->arrive({0x03, 0x41});
            device(byte);
        };
        EXPECT_EQ(b.framing.send_request(0x20, Bytes(length, 0x11)), 0x41) << length;
    }
}

TEST(Framing, DrainingReadsUntilATickOfSilence) {
    struct Case {
        std::int64_t gap_ns;  // between the two halves of a broken reply's tail
        std::size_t left;     // bytes still queued afterwards
    };
    // A gap of one tick keeps the drain going and nothing is left. After a longer silence it
    // stops, and the three bytes of the second half remain for the next reader.
    const Case cases[] = {
        {ticks_ns(1), 0},
        {ticks_ns(2) + 1, 3},
    };
    for (const Case& c : cases) {
        FramingBench b;
        b.line->arrive({0x03, 0x03, 0x41});
        b.line->arrive({0x03, 0x03, 0x41}, c.gap_ns);
        b.framing.drain_reply();
        EXPECT_EQ(b.line->queued(), c.left) << c.gap_ns;
    }
}

}  // namespace
