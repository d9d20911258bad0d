// The results the operations hand back: the outcome and which sockets it concerns.
#include "ops/op_result.h"

#include <gtest/gtest.h>

#include "ops/ops_fixture.h"

using namespace ops_test;

namespace {

// Each case fills a new bench, runs one operation and compares the whole OpResult, so a mask that
// should stay zero is checked as well.
TEST(OpResult, OutcomeAndSocketsOfEachOperation) {
    struct Case {
        const char* what;
        std::function<void(Bench&)> setup;
        std::function<OpResult(Bench&)> run;
        Outcome outcome;
        // Socket k has bit k + 2: the master is 0x04 and socket 5 is 0x80.
        SocketMask installed, failed, not_written, not_blank;
        std::uint32_t master_differences;
    } cases[] = {
        {"program, one socket not taking the data and one not blank (so not taking it either)",
         [](Bench& b) {
             b.install_blank(0);
             b.install_blank(1);
             // Socket 2 holds zeros where the pattern needs ones, so its bit 0x10 shows in failed,
             // not_written and not_blank. Socket 1 was blank and only refuses data, so 0x08 is
             // missing from not_blank.
             b.install(2, Bytes(8192, 0x00));
             b.firmware.set_never_takes(1, true);
             const Bytes p = pattern(8192);
             std::copy(p.begin(), p.end(), b.image().begin());
         },
         [](Bench& b) { return b.ops.program_prom(0, 8192); }, Outcome::not_written, 0x1C, 0x18,
         0x18, 0x10, 0},
        {"program into blank chips",
         [](Bench& b) {
             b.install_blank(0);
             b.install_blank(5);
             // One byte is enough to make a chunk that must be written; sockets 0 and 5 give 0x04
             // + 0x80 = 0x84.
             b.image()[100] = 0x12;
         },
         [](Bench& b) { return b.ops.program_prom(0, 8192); }, Outcome::ok, 0x84, 0, 0, 0, 0},
        {"compare with three differences",
         [](Bench& b) {
             Bytes chip(8192, 0xFF);
             // The image is still blank, so these three bytes are the differences. They lie in the
             // first, second and last 256-byte chunk, which shows that the count adds up across
             // chunks. The blank chip in socket 3 matches and stays out of failed.
             chip[1] = chip[300] = chip[8191] = 0;
             b.install(0, chip);
             b.install_blank(3);
         },
         [](Bench& b) { return b.ops.compare_prom(SOCKET_MASTER, 0, 8192); }, Outcome::differences,
         0x24, 0x04, 0, 0, 3},
        {"blank check with one used chip",
         [](Bench& b) {
             b.install_blank(0);
             Bytes used(8192, 0xFF);
             used[5] = 0;
             b.install(4, used);
         },
         [](Bench& b) { return b.ops.blank_check(); }, Outcome::not_blank, 0x44, 0x40, 0, 0x40, 0},
        {"write test against a programmed bit",
         [](Bench& b) {
             // Every bit of the chip is already zero, so the ones wanted by the image cannot be
             // written.
             b.install(0, Bytes(8192, 0x00));
             b.image()[7] = 0xFF;
         },
         [](Bench& b) { return b.ops.write_test(SOCKET_MASTER, 0, 8192); }, Outcome::not_possible,
         0x04, 0x04, 0, 0, 0},
        {"read without a chip", [](Bench&) {},
         [](Bench& b) { return b.ops.read_prom(SOCKET_MASTER, 0, 8192); }, Outcome::no_chip, 0, 0,
         0, 0, 0},
        {"read with no answer", [](Bench& b) { b.go_silent_from(1); },
         [](Bench& b) { return b.ops.read_prom(SOCKET_MASTER, 0, 8192); }, Outcome::no_answer, 0, 0,
         0, 0, 0},
        {"read cut off by the link",
         [](Bench& b) {
             b.install_blank(0);
             // Set-type, set-address and two reads are answered before the silence. The link check
             // has therefore passed, which makes this link_failure with the socket known, and not
             // no_answer with an empty mask.
             b.go_silent_from(5);
         },
         [](Bench& b) { return b.ops.read_prom(SOCKET_MASTER, 0, 8192); }, Outcome::link_failure,
         0x04, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bench b("2764");
        b.reporter.console_mode = true;  // no key waits
        c.setup(b);
        const OpResult r = c.run(b);
        EXPECT_EQ(r.outcome, c.outcome);
        EXPECT_EQ(r.installed, c.installed);
        EXPECT_EQ(r.failed, c.failed);
        EXPECT_EQ(r.not_written, c.not_written);
        EXPECT_EQ(r.not_blank, c.not_blank);
        EXPECT_EQ(r.differences_in(SOCKET_MASTER), c.master_differences);
        EXPECT_EQ(r.ok(), c.outcome == Outcome::ok);
        // The per-socket queries must agree with the masks for each single socket, the empty ones
        // included.
        for (SocketSel s = SOCKET_MASTER; s < SOCKET_ALL; ++s) {
            EXPECT_EQ(r.installed_in(s), (c.installed & socket_bit(s)) != 0);
            EXPECT_EQ(r.failed_in(s), (c.failed & socket_bit(s)) != 0);
        }
    }
}

}  // namespace
