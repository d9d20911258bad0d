/*
 * Runs program_prom against the simulated programmer and checks what was sent, what the chips then
 * hold and what the user is told. The image goes out in chunks that end on multiples of 64 bytes,
 * blank chunks are left out, and a socket that fails is marked while the remaining ones are still
 * programmed. Most tests install chips, set faults on the firmware, fill the image and then
 * compare the request list, the panel words, the tones and the OpResult. Types too large for
 * memory take their image from the temp file, which has its own tests here.
 */
#include <gtest/gtest.h>

#include "ops/ops_fixture.h"

using namespace ops_test;

namespace {

using Strings = std::vector<std::string>;

// Copies the pattern to the same offsets in the image, with `to` exclusive and at most 65536.
// Pattern bytes run from 1 to 251, so no filled chunk of a 2764 is blank (0xFF) and none is
// skipped.
void fill_image(Bench& b, std::uint32_t from, std::uint32_t to) {
    const Bytes p = pattern(65536);
    std::copy(p.begin() + from, p.begin() + to, b.image().begin() + from);
}

// Chunks 0x0040 to 0x00FF are blank and not sent. The device would go on at 0x0040 after the first
// write, so a new set-address must come before the data for 0x0100. The first set-address belongs
// to the link check.
TEST(ProgramProm, BlankChunksAreSkippedAndTheAddressSetAfterAGap) {
    Bench b("2764");
    b.install_blank(0);
    fill_image(b, 0x0000, 0x0040);
    fill_image(b, 0x0100, 0x0140);
    // The panel is idle again after a successful run, so the word has to be caught while a write
    // is being logged.
    std::string word_while_writing;
    b.firmware.on_log = [&](const std::string& line) {
        if (line.find(": write") != std::string::npos) word_while_writing = b.word(0);
    };
    b.ops.program_prom(0, 8192);
    EXPECT_EQ(b.transfers(),
              (Strings{"set-address 0x000000", "write 64", "set-address 0x000100", "write 64"}));
    // Comparing all 8192 bytes also proves that the skipped parts stayed blank and that nothing
    // was written at a wrong address.
    EXPECT_TRUE(
        std::equal(b.image().begin(), b.image().begin() + 8192, b.firmware.contents(0).begin()));
    EXPECT_EQ(word_while_writing, " Запись     ");
    EXPECT_TRUE(b.success_signalled());
    EXPECT_EQ(b.word(0), IDLE);
    EXPECT_EQ(b.keys.waits, 0);
}

// The first chunk only fills up to the next multiple of 64: 100 to 128 is 28 bytes. Then come 128
// to 192 and 192 to 256, and 256 to 300 leaves 44.
TEST(ProgramProm, RangeFromAddress100StartsWithA28ByteChunk) {
    Bench b("2764");
    b.install_blank(0);
    fill_image(b, 0, 8192);
    b.ops.program_prom(100, 300);
    EXPECT_EQ(b.transfers(),
              (Strings{"set-address 0x000064", "write 28", "write 64", "write 64", "write 44"}));
}

TEST(ProgramProm, BlankImageWritesNothingAndSucceeds) {
    Bench b("2764");
    b.install_blank(0);
    b.ops.program_prom(0, 8192);
    // This one request is the link check's; the operation adds none of its own.
    EXPECT_EQ(b.transfers(), (Strings{"set-address 0x000000"}));
    EXPECT_TRUE(b.success_signalled());
    EXPECT_EQ(b.word(0), IDLE);
}

TEST(ProgramProm, FourBitChipSendsTheImageBytesAsTheyStand) {
    Bench b("556rt4");  // blank 0x00
    b.install_blank(0);
    // Blank is 0x00 for this type, so the image is cleared to it first. Only the first chunk, with
    // the byte set below, is then left to send.
    std::fill(b.image().begin(), b.image().begin() + 256, 0x00);
    b.image()[0] = 0xF3;
    b.ops.program_prom(0, 256);
    // Set-type, set-address and a single write.
    ASSERT_EQ(b.firmware.requests().size(), 3u);
    // The data starts at payload[1], after one leading byte, which also makes 64 data bytes a
    // payload of 65. The upper four bits of 0xF3 must arrive unmasked although the chip is only
    // four bits wide.
    EXPECT_EQ(b.firmware.requests()[2].payload[1], 0xF3);
    EXPECT_EQ(b.firmware.requests()[2].payload.size(), 65u);
}

TEST(ProgramProm, FailedSocketTurnsRedAndTheOthersGoOn) {
    Bench b("2764");
    b.install_blank(0);
    b.install_blank(1);
    b.install(2, Bytes(8192, 0x00));  // programmed where the image wants blank bits
    b.firmware.set_never_takes(1, true);
    fill_image(b, 0, 8192);
    b.ops.program_prom(0, 8192);
    // One set-address and 8192 / 64 = 128 writes.
    EXPECT_EQ(b.transfers().size(), 129u);  // every chunk went out
    // After a run with failures the panel is not reset: the good socket keeps its writing word,
    // and the two bad ones show different reasons.
    EXPECT_EQ(b.words(),
              (Strings{" Запись     ", " Не пишется ", " Не чистая  ", EMPTY, EMPTY, EMPTY}));
    EXPECT_EQ(b.word_attr(0), 0x1B);
    EXPECT_EQ(b.word_attr(1), 0x4E);
    EXPECT_EQ(b.word_attr(2), 0x4E);
    EXPECT_EQ(b.frame.sockets.not_written & 0x08, 0x08);
    EXPECT_TRUE(b.error_signalled_once());
    EXPECT_TRUE(
        std::equal(b.image().begin(), b.image().begin() + 8192, b.firmware.contents(0).begin()));

    // The words stay until the next operation's link check.
    b.ops.read_prom(SOCKET_MASTER, 0, 32);
    // Reading 32 bytes from the master is enough, because the link check at its start finds all
    // the installed chips anew and sets their words to idle.
    EXPECT_EQ(b.words(), (Strings{IDLE, IDLE, IDLE, EMPTY, EMPTY, EMPTY}));
}

// A write reply may flag a socket that holds no chip (a device fault the checksum lets
// through): it is kept apart and never marks a chip as failed.
TEST(ProgramProm, WriteFlagsOfEmptySocketsJudgeNoChip) {
    struct Case {
        const char* name;
        bool copy_fails;
        Outcome outcome;
        SocketMask failed;
    } cases[] = {
        {"only the empty socket flagged", false, Outcome::ok, 0},
        {"and a chip fails", true, Outcome::not_written, 0x08},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bench b("2764");
        b.install_blank(0);
        b.install_blank(1);
        // Socket 3 is empty but raises its flag, 0x20, in write replies. That bit may appear in
        // stray only.
        b.firmware.set_flags_when_empty(3, true);
        if (c.copy_fails) b.firmware.set_never_takes(1, true);
        fill_image(b, 0, 8192);
        const OpResult r = b.ops.program_prom(0, 8192);
        EXPECT_EQ(r.outcome, c.outcome);
        // In the second case the failure of socket 1 (0x08) must still be seen next to the stray
        // flag.
        EXPECT_EQ(r.failed, c.failed);
        EXPECT_EQ(r.not_written, c.failed);
        EXPECT_EQ(r.stray, 0x20);
        EXPECT_EQ(b.word(3), EMPTY);
        EXPECT_TRUE(c.copy_fails ? b.error_signalled_once() : b.success_signalled());
    }
}

// Both chips refuse the first chunk, so no socket is left to program and the other 127 chunks are
// not sent.
TEST(ProgramProm, StopsWhenEverySocketHasFailed) {
    Bench b("2764");
    b.install_blank(0);
    b.install_blank(1);
    b.firmware.set_never_takes(0, true);
    b.firmware.set_never_takes(1, true);
    fill_image(b, 0, 8192);
    // Answers the message box that a run with no working socket leaves on the screen.
    b.keys.answer({key::ENTER});
    b.ops.program_prom(0, 8192);
    EXPECT_EQ(b.transfers(), (Strings{"set-address 0x000000", "write 64"}));
    ASSERT_EQ(b.keys.waits, 1);
    EXPECT_EQ(message_of(b.shot(0), 42, 8), "Ошибки во всех установленных микросхемах ");
    EXPECT_TRUE(b.error_signalled_once());
    EXPECT_EQ(b.word(0), " Не пишется ");
    EXPECT_EQ(b.word(1), " Не пишется ");
    // The operation's own box must be gone too once the key has been pressed.
    EXPECT_FALSE(shows(b.screen, "Программирование PROM"));
}

TEST(ProgramProm, FuseMapTypeWritesNothing) {
    Bench b("1556hl8");
    b.install_blank(0);
    // The image is filled so that the missing writes come from the chip type and not from skipped
    // blank chunks.
    fill_image(b, 0, 512);
    b.ops.program_prom(0, 512);
    EXPECT_EQ(b.transfers(), (Strings{"set-address 0x000000"}));
    EXPECT_TRUE(b.success_signalled());
    EXPECT_EQ(b.word(0), IDLE);
}

// Once a socket has failed, every later way out leaves its word on the panel; only the
// link failure sounds the error signal, Esc gives none.
TEST(ProgramProm, FailureWordsOutlastAStopAfterAFailedSocket) {
    struct Case {
        const char* name;
        bool esc;
        std::uint64_t silent_from;  // 0: never
        int tones;
    } cases[] = {{"esc", true, 0, 0}, {"link failure", false, 6, 3}};
    // The link failure case is silent from request 6 on: set-type, set-address and three writes
    // are answered first. Socket 1 has failed by then, so its word is already on the panel.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bench b("2764");
        b.install_blank(0);
        b.install_blank(1);
        b.firmware.set_never_takes(1, true);
        fill_image(b, 0, 8192);
        // The condition is tested at each key poll, so Esc arrives at the first poll after the
        // progress has reached 25 %.
        if (c.esc) b.keys.press_when([&] { return b.frame.last_percent == 25; }, key::ESC);
        if (c.silent_from) b.go_silent_from(c.silent_from);
        b.keys.answer({key::ENTER});
        b.ops.program_prom(0, 8192);
        // One error signal is three tones.
        EXPECT_EQ(b.tones(), c.tones);
        EXPECT_EQ(b.words(), (Strings{" Запись     ", " Не пишется ", EMPTY, EMPTY, EMPTY, EMPTY}));
        EXPECT_EQ(b.frame.sockets.not_written, 0x08);
        EXPECT_FALSE(shows(b.screen, "Программирование PROM"));
    }
}

TEST(ProgramProm, LinkFailureInConsoleModeComesBackAfterTheErrorSignal) {
    Bench b("2764");
    b.reporter.console_mode = true;
    b.install_blank(0);
    fill_image(b, 0, 8192);
    // Set-type, set-address and one write are answered, so the link breaks in the middle of the
    // data.
    b.go_silent_from(4);
    // The batch mode prints the fatal line and ends the program on this outcome.
    EXPECT_EQ(b.ops.program_prom(0, 8192).outcome, Outcome::link_failure);
    EXPECT_TRUE(b.error_signalled_once());
    EXPECT_FALSE(b.console().ends_with("\n"));
    EXPECT_EQ(b.console().find("fatal error"), std::string::npos);
}

TEST(ProgramProm, LongerTempFileOfAnEarlierTypeServesItsFirstBytes) {
    Bench b("27010");
    // The pattern depends only on the byte index, so the first half of this file equals
    // pattern(131072), the contents expected in the chip.
    write_file(b.temp_path(), pattern(262144));
    b.install_blank(0);
    b.ops.program_prom(0, 131072);
    const Bytes p = pattern(131072);
    EXPECT_TRUE(std::equal(p.begin(), p.end(), b.firmware.contents(0).begin()));
    // Programming only reads the file and must not cut it to the size of the current type.
    EXPECT_EQ(std::filesystem::file_size(b.temp_path()), 262144u);
    EXPECT_TRUE(b.success_signalled());
}

// An aborted large read leaves the temp file short; the operations that later reach the part
// never read stop there.
TEST(LargeImage, AbortedReadLeavesWholeBlocksAndLaterOperationsStopAtItsEnd) {
    Bench b("27010");
    b.install(0, pattern(131072));
    // 10 % is first reached after 52 chunks: 13312 of 131072 bytes. The file receives whole
    // 4096-byte blocks only, so three of them, 12288 bytes, are kept and the last 1024 bytes are
    // not.
    b.keys.press_when([&] { return b.frame.last_percent == 10; }, key::ESC);
    b.ops.read_prom(SOCKET_MASTER, 0, 131072);
    ASSERT_EQ(std::filesystem::file_size(b.temp_path()), 12288u);

    // The cases share one bench on purpose, since each needs the short temp file left by the
    // aborted read. None of them may lengthen or remove it.
    struct Case {
        const char* name;
        std::function<Outcome()> run;
        std::size_t transfers;  // after the link check's set-address
    } cases[] = {
        // Program stops before sending the chunk at 12,288; the readers fetch it first.
        {"program", [&] { return b.ops.program_prom(0, 131072).outcome; }, 12288 / 64},
        {"compare", [&] { return b.ops.compare_prom(SOCKET_MASTER, 0, 131072).outcome; },
         12288 / 256 + 1},
        {"write test", [&] { return b.ops.write_test(SOCKET_MASTER, 0, 131072).outcome; },
         12288 / 256 + 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Requests, screen shots and waits add up over the life of the bench, so they are cleared
        // for each case to count from zero.
        b.firmware.clear_requests();
        b.shots.clear();
        b.keys.waits = 0;
        b.keys.answer({key::ENTER});
        EXPECT_EQ(c.run(), Outcome::temp_file_error);
        ASSERT_EQ(b.keys.waits, 1);
        EXPECT_EQ(message_of(b.shot(0), 25, 8), "Ошибка чтения TMP файла ");
        EXPECT_EQ(b.transfers().size(), 1 + c.transfers);
        // The error path has to close the temp file as well, or the next case would start with it
        // open.
        EXPECT_FALSE(b.store.holdings().file_open);
        EXPECT_FALSE(shows(b.screen, "PROM"));
        EXPECT_EQ(b.word(0), IDLE);
    }
}

}  // namespace

// Whatever set of sockets never takes data, each one is named: by its red word on the panel and
// in the outcome, which batch mode reads since it has no panel. The others are programmed.
TEST(ProgramProm, EveryFailingSocketIsReportedWhateverTheSet) {
    struct Case {
        const char* name;
        std::vector<int> installed;
        std::vector<int> never_take;
        // Tells whether never_take covers every installed socket, which ends the run early with a
        // message.
        bool all_failed;
    };
    const Case cases[] = {
        {"one copy", {0, 1, 2}, {2}, false},
        {"two copies", {0, 1, 2}, {1, 2}, false},
        {"every copy", {0, 1, 2, 3, 4, 5}, {1, 2, 3, 4, 5}, false},
        {"the master", {0, 1}, {0}, false},
        {"master and a copy", {0, 3, 5}, {0, 5}, false},
        {"the only socket", {4}, {4}, true},
        {"all of them", {0, 1, 2}, {0, 1, 2}, true},
    };
    // Console mode must give the same result masks as screen mode; only the way the messages are
    // shown differs.
    for (const bool console : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (console ? ", console" : ", screen"));
            Bench b("2764");
            b.reporter.console_mode = console;
            SocketMask installed = 0, failing = 0;
            for (int k : c.installed) {
                b.install_blank(k);
                // Socket k is bit k + 2, so the sockets {0, 3, 5} give 0x04 + 0x20 + 0x80 = 0xA4.
                installed |= static_cast<SocketMask>(1u << (k + 2));
            }
            for (int k : c.never_take) {
                b.firmware.set_never_takes(k, true);
                failing |= static_cast<SocketMask>(1u << (k + 2));
            }
            fill_image(b, 0, 8192);
            // A message waits for a key only on the screen and when all sockets have failed;
            // console mode reads no key.
            if (!console && c.all_failed) b.keys.answer({key::ENTER});
            const OpResult r = b.ops.program_prom(0, 8192);
            EXPECT_EQ(r.outcome, Outcome::not_written);
            EXPECT_EQ(r.installed, installed);
            EXPECT_EQ(r.failed, failing);
            EXPECT_EQ(r.not_written, failing);
            EXPECT_EQ(r.not_blank, 0);
            for (int k = 0; k < 6; ++k) {
                const bool in = installed & (1u << (k + 2));
                const bool fails = failing & (1u << (k + 2));
                // The panel words are checked in both modes. Sockets that took the data keep the
                // writing word because the run as a whole failed.
                EXPECT_EQ(b.word(k), !in ? EMPTY : fails ? " Не пишется " : " Запись     ") << k;
                if (fails) {
                    EXPECT_EQ(b.word_attr(k), 0x4E) << k;
                } else if (in) {
                    EXPECT_TRUE(std::equal(b.image().begin(), b.image().begin() + 8192,
                                           b.firmware.contents(k).begin()))
                        << k;
                }
            }
            // One signal for the run, however many sockets failed.
            EXPECT_TRUE(b.error_signalled_once());
            // The console line is expected for a total failure only; in screen mode nothing
            // reaches the console stream.
            EXPECT_EQ(b.console().find("Ошибки во всех") != std::string::npos,
                      console && c.all_failed);
        }
    }
}

TEST(ProgramProm, ResultOfARunWithoutFailures) {
    Bench b("2764");
    b.install_blank(0);
    b.install_blank(3);
    fill_image(b, 0, 8192);
    const OpResult r = b.ops.program_prom(0, 8192);
    EXPECT_EQ(r.outcome, Outcome::ok);
    EXPECT_EQ(r.installed, 0x24);
    EXPECT_EQ(r.failed, 0);
    EXPECT_TRUE(b.success_signalled());
}
