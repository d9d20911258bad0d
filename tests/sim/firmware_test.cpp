#include "firmware.h"

#include <gtest/gtest.h>

#include "host_frames.h"

namespace {

using namespace promsim;

struct Device {
    Firmware fw;
    explicit Device(const char* type = "2764") : fw(*geometry_for_type(type)) {}
    Bytes send(const Bytes& frame) { return flatten(fw.feed(frame)); }
    // Sends a request and decodes its reply of n data bytes.
    Decoded ask(const Bytes& frame, std::size_t n) { return decode(send(frame), n); }
};

TEST(FirmwareWire, WorkedExamplesOfTheFraming) {
    Device d;
    d.fw.install_blank(0);
    // Checksum 0x03 is doubled on the wire.
    EXPECT_EQ(d.send({0x03, 0x02, 0xF8, 0x00, 0x00, 0x03, 0x03}), (Bytes{0x03, 0x40}));
    EXPECT_EQ(d.fw.address(), 0xF8u);
    // A write whose count byte is 0x03.
    Decoded w = d.ask({0x03, 0x10, 0x03, 0x03, 0xFF, 0xFF, 0xFF, 0xEA}, 3);
    EXPECT_EQ(w.ack, 0x40);
    ASSERT_TRUE(w.data);
    EXPECT_EQ(d.fw.requests().back().payload, (Bytes{0x03, 0xFF, 0xFF, 0xFF}));
    EXPECT_EQ(d.fw.address(), 0xFBu);
    // A data reply: 03 49, data, checksum.
    const Bytes abc{0x61, 0x62, 0x63};
    EXPECT_EQ(data_frame(abc), (Bytes{0x03, 0x49, 0x61, 0x62, 0x63, 0x8D}));
}

TEST(FirmwareWire, BadChecksumIsNeitherAnsweredNorCarriedOut) {
    Device d;
    d.fw.install_blank(0);
    Bytes f = set_address(0x123);
    f.back() ^= 0x01;
    EXPECT_TRUE(d.send(f).empty());
    EXPECT_EQ(d.fw.address(), 0u);
    EXPECT_EQ(d.fw.counts().bad_checksums, 1u);
    EXPECT_TRUE(d.fw.requests().empty());
    // The next good frame is answered.
    EXPECT_EQ(d.send(set_address(0x123)), (Bytes{0x03, 0x40}));
    EXPECT_EQ(d.fw.address(), 0x123u);
}

TEST(FirmwareWire, FallsBackIntoStepAfterNoiseAndBrokenFrames) {
    Device d;
    Bytes wire{0x55, 0xAA, 0x03, 0x03, 0x77};     // noise, doubled start bytes, an unknown command
    wire.insert(wire.end(), {0x03, 0x08, 0x10});  // a read cut short: its 0x03 below is not doubled
    const Bytes good = set_address(0x0100);
    wire.insert(wire.end(), good.begin(), good.end());
    EXPECT_EQ(d.send(wire), (Bytes{0x03, 0x40}));
    EXPECT_EQ(d.fw.address(), 0x0100u);
    ASSERT_EQ(d.fw.requests().size(), 1u);
    EXPECT_EQ(describe(d.fw.requests()[0]), "set-address 0x000100");
}

TEST(FirmwareWire, ReplyDataAndChecksumAreStuffed) {
    Device d;
    Bytes chip(8192, 0xFF);
    chip[0] = 0x03;
    chip[1] = 0x03;
    chip[2] = 0x10;
    d.fw.install(0, chip);
    const Bytes wire = d.send(read_block(3, 0x04));
    // 03 49 03 03 10 add up to 0x62: the checksum is 0x9E.
    EXPECT_EQ(wire, (Bytes{0x03, 0x40, 0x03, 0x49, 0x03, 0x03, 0x03, 0x03, 0x10, 0x9E}));
    EXPECT_EQ(decode(wire, 3).data, (Bytes{0x03, 0x03, 0x10}));
}

TEST(FirmwareCommands, SetTypeAnswersTheInstalledSockets) {
    Device d;
    d.fw.install_blank(0);
    d.fw.install_blank(1);
    Decoded r = d.ask(set_type(), 3);
    EXPECT_EQ(r.ack, 0x40);
    EXPECT_EQ(r.data, (Bytes{0x00, 0x00, 0x0C}));
    ASSERT_TRUE(d.fw.last_set_type());
    EXPECT_EQ((*d.fw.last_set_type())[1], 0x03);
    d.fw.remove(0);
    d.fw.install_blank(5);
    EXPECT_EQ(d.ask(set_type(), 3).data, (Bytes{0x00, 0x00, 0x88}));
}

TEST(FirmwareCommands, ReadBlocksAdvanceTheAddress) {
    Device d;
    Bytes chip(8192);
    for (std::size_t i = 0; i < chip.size(); ++i) chip[i] = static_cast<std::uint8_t>(i * 3 + 1);
    d.fw.install(0, chip);
    Bytes other(8192, 0x5A);
    d.fw.install(3, other);

    d.send(set_address(0x1F00));
    Decoded r = d.ask(read_block(256, 0x04), 256);  // count byte 0 means 256
    ASSERT_TRUE(r.data);
    EXPECT_EQ(*r.data, Bytes(chip.begin() + 0x1F00, chip.end()));
    EXPECT_EQ(d.fw.address(), 0x2000u);
    d.send(set_address(0x10));
    EXPECT_EQ(d.ask(read_block(2, 0x20), 2).data, (Bytes{0x5A, 0x5A}));
    // An empty socket and addresses past the chip read as a floating bus.
    EXPECT_EQ(d.ask(read_block(2, 0x08), 2).data, (Bytes{0xFF, 0xFF}));
    d.send(set_address(0x1FFF));
    EXPECT_EQ(d.ask(read_block(2, 0x04), 2).data, (Bytes{chip[0x1FFF], 0xFF}));
}

TEST(FirmwareCommands, IdentifyRecordDescribesTheSimulator) {
    Device d;
    d.fw.install_blank(0);
    Decoded r = d.ask(identify(40), 40);
    ASSERT_TRUE(r.data);
    const Bytes& rec = *r.data;
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(rec.data() + 16)), DEFAULT_IDENT_TEXT);
    EXPECT_EQ(rec[16 + DEFAULT_IDENT_TEXT.size()], 0);
    EXPECT_EQ(rec[7], 0x04);  // installed sockets

    d.fw.set_ident_text("a text far longer than the record has room for");
    const Bytes longer = *d.ask(identify(40), 40).data;
    EXPECT_EQ(longer[39], 0);  // cut to fit, still ended by a zero byte
    EXPECT_EQ(d.ask(identify(20), 20).data, Bytes(longer.begin(), longer.begin() + 20));
}

TEST(FirmwareCommands, BlankCheckCoversEveryInstalledChipWhole) {
    Device d;
    d.fw.install_blank(0);
    d.fw.install_blank(2);
    d.fw.install_blank(4);
    EXPECT_EQ(d.ask(blank_check(), 3).data, (Bytes{0, 0x00, 0x54}));
    d.fw.contents(2)[8191] = 0xFE;  // one bit at the very last address
    d.fw.contents(4)[0] = 0x7F;
    EXPECT_EQ(d.ask(blank_check(), 3).data, (Bytes{0, 0x50, 0x54}));

    Device prom("556rt4");  // 4-bit, blank 0x00: the upper bits are not cells
    prom.fw.install(0, Bytes(256, 0xF0));
    EXPECT_EQ(prom.ask(blank_check(), 3).data, (Bytes{0, 0x00, 0x04}));
}

TEST(FirmwareCommands, WritesOfNoneOrTooManyBytesAreRefused) {
    Device d;
    d.fw.install_blank(0);
    EXPECT_EQ(d.send(write_block({})), (Bytes{0x03, REPLY_REFUSED}));
    EXPECT_EQ(d.send(write_block(Bytes(65, 0x00))), (Bytes{0x03, REPLY_REFUSED}));
    EXPECT_EQ(d.fw.address(), 0u);
    EXPECT_TRUE(std::all_of(d.fw.contents(0).begin(), d.fw.contents(0).end(),
                            [](std::uint8_t c) { return c == 0xFF; }));
}

}  // namespace
