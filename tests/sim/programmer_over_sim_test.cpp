// The host's link layer against the in-process device, on the fake clock.
#include <gtest/gtest.h>

#include <algorithm>

#include "host_frames.h"
#include "link/programmer.h"
#include "ops/chip_type_link.h"
#include "support/sim_line.h"

namespace {

using namespace promsim;

struct Bench {
    FakeTickClock clock;
    Firmware fw{*geometry_for_type("2764")};
    SimSerialLine line{fw, clock};
    SimLineOpener opener{line, clock};
    SerialPort port{opener, clock};
    ChipState chip;
    Programmer prog{port};

    Bench() {
        chip.current_type = static_cast<std::int16_t>(find_type_by_name("2764"));
        chip.select_chip_type();
        port.port_init();
    }
    std::vector<std::string> log() const {
        std::vector<std::string> out;
        for (const Request& r : fw.requests()) out.push_back(describe(r));
        return out;
    }
};

TEST(ProgrammerOverSim, EveryCommandAgainstTheDevice) {
    Bench b;
    b.fw.install_blank(0);
    b.fw.install_blank(1);
    ASSERT_EQ(b.opener.opened().size(), 1u);

    const DeviceReply set_type = send_chip_type(b.prog, b.chip);
    ASSERT_EQ(set_type.status, LinkResult::ok);
    EXPECT_EQ(set_type.installed, 0x0C);
    EXPECT_EQ(b.fw.last_set_type()->at(1), 0x03);

    Bytes data(64);
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i + 0x80);
    data[5] = 0x03;  // stuffed on the way
    ASSERT_EQ(b.prog.cmd_set_address(0x100), LinkResult::ok);
    const DeviceReply written = b.prog.cmd_write_block(data);
    ASSERT_EQ(written.status, LinkResult::ok);
    EXPECT_EQ(written.not_written, 0);
    EXPECT_EQ(written.not_blank, 0);

    ASSERT_EQ(b.prog.cmd_set_address(0x100), LinkResult::ok);
    Bytes back(256);
    ASSERT_EQ(b.prog.cmd_read_block(2, back), LinkResult::ok);  // copy socket 1
    EXPECT_EQ(Bytes(back.begin(), back.begin() + 64), data);
    EXPECT_EQ(back[64], 0xFF);
    EXPECT_EQ(b.prog.saved_address, b.fw.address());

    const DeviceReply blank = b.prog.cmd_blank_check();
    EXPECT_EQ(blank.status, LinkResult::ok);
    EXPECT_EQ(blank.not_blank, 0x0C);
    std::array<std::uint8_t, 40> rec{};
    ASSERT_EQ(b.prog.cmd_identify(rec), LinkResult::ok);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(rec.data() + 16)), DEFAULT_IDENT_TEXT);

    EXPECT_EQ(b.log(),
              (std::vector<std::string>{"set-type code 0x03", "set-address 0x000100", "write 64",
                                        "set-address 0x000100", "read 256 socket 0x08",
                                        "blank-check", "identify 40"}));
}

TEST(ProgrammerOverSim, LostRepliesAreRetriedWithoutSleeping) {
    Bench b;
    b.fw.install_blank(0);
    FaultConfig f;
    f.scheduled = {{FaultKind::Silence, 2}, {FaultKind::Corrupt, 4}};
    b.fw.reset_faults(f);
    ASSERT_EQ(b.prog.cmd_set_address(0), LinkResult::ok);
    ASSERT_EQ(b.prog.cmd_write_block(Bytes(8, 0x11)).status,
              LinkResult::ok);  // request 2 lost, sent again as 4
    EXPECT_GE(b.fw.requests().size(), 4u);
    EXPECT_EQ(b.fw.contents(0)[7], 0x11);
    EXPECT_EQ(b.fw.contents(0)[8], 0xFF);
    EXPECT_EQ(b.fw.counts()[FaultKind::Silence], 1u);
    EXPECT_EQ(b.fw.counts()[FaultKind::Corrupt], 1u);
    EXPECT_GT(b.clock.elapsed_ns(), 0);  // the time-outs ran on the fake clock
}

TEST(ProgrammerOverSim, TheRestOfABrokenReplyIsNotTakenForTheAcknowledge) {
    // Every other data byte is 03, doubled on the wire: a lost half makes the next byte end the
    // reply, and the tail holds "03 03 41" over and over, which reads as a reply code 41.
    // At the line speed the tail is still coming when the set-address of the retry goes out.
    Bench b;
    b.line.set_paced(true);
    Bytes chip(b.fw.geometry().size);
    for (std::size_t i = 0; i < chip.size(); ++i) chip[i] = i % 2 ? 0x41 : 0x03;
    ASSERT_TRUE(b.fw.install(0, chip));
    FaultConfig f;
    f.seed = 1;  // drops byte 109, the second half of a doubled 03
    f.scheduled = {{FaultKind::Drop, 2}};
    b.fw.reset_faults(f);
    std::vector<std::string> notes;
    b.fw.on_log = [&](const std::string& s) { notes.push_back(s); };

    ASSERT_EQ(b.prog.cmd_set_address(0x200), LinkResult::ok);
    Bytes back(256);
    ASSERT_EQ(b.prog.cmd_read_block(SOCKET_MASTER, back), LinkResult::ok);
    EXPECT_EQ(back, Bytes(chip.begin() + 0x200, chip.begin() + 0x300));
    EXPECT_EQ(b.log(), (std::vector<std::string>{"set-address 0x000200", "read 256 socket 0x04",
                                                 "set-address 0x000200", "read 256 socket 0x04"}));
    EXPECT_EQ(b.fw.counts()[FaultKind::Drop], 1u);
    EXPECT_NE(std::find(notes.begin(), notes.end(), "fault on request 2: drop byte 109 (0x03)"),
              notes.end());
}

}  // namespace
