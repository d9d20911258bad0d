// Blank check and write test.
#include <gtest/gtest.h>

#include "ops/ops_fixture.h"

using namespace ops_test;

namespace {

using Strings = std::vector<std::string>;

// One programmed byte is enough to make a chip count as not blank: socket 1 differs from 0xFF at
// address 5000 only. Result 1 stands for at least one such chip, even though socket 0 is blank.
TEST(BlankCheck, MixedSocketsShowTheirWordsWhileTheMessageIsUp) {
    Bench b("2764");
    b.install_blank(0);
    Bytes used(8192, 0xFF);
    used[5000] = 0x7F;
    b.install(1, used);
    // The hook samples the panel as the blank-check request is logged. After the call returns the
    // word is IDLE again, so it could not be read then.
    std::string word_while_checking;
    b.firmware.on_log = [&](const std::string& line) {
        if (line.find("blank-check") != std::string::npos) word_while_checking = b.word(1);
    };
    b.keys.answer({key::ENTER});
    EXPECT_EQ(blank_result(b.ops.blank_check()), 1);
    EXPECT_EQ(word_while_checking, " На чистоту ");
    ASSERT_EQ(b.keys.waits, 1);
    // The box and both verdict words are gone once blank_check returns, so they are read from the
    // screen saved at the wait. Socket n has its word on row 18 + n.
    const CellScreen& s = b.shot(0);
    EXPECT_EQ(message_of(s, 21, 7), "Есть не чистые PROM ");
    EXPECT_EQ(message_attr(s, 21, 7), 0x5E);
    EXPECT_EQ(s.text(67, 18, 12), " Чистая     ");
    EXPECT_EQ(s.text(67, 19, 12), " Не чистая  ");
    EXPECT_EQ(s.attr_at(67, 19), 0x4E);
    // Closing the message puts the panel back to what is installed: sockets 0 and 1 idle, the
    // other four empty.
    EXPECT_EQ(b.words(), (Strings{IDLE, IDLE, EMPTY, EMPTY, EMPTY, EMPTY}));
    EXPECT_EQ(b.tones(), 0);
    EXPECT_FALSE(shows(b.screen, "Проверка ROM"));
}

// Here 0 is the good result, the reverse of compare and write test, where 1 is.
TEST(BlankCheck, AllBlank) {
    Bench b("2764");
    b.install_blank(0);
    b.install_blank(5);
    b.keys.answer({key::ENTER});
    EXPECT_EQ(blank_result(b.ops.blank_check()), 0);
    EXPECT_EQ(message_of(b.shot(0), 21, 7), "  Все PROM чистые   ");
    EXPECT_EQ(message_attr(b.shot(0), 21, 7), 0x28);
    EXPECT_EQ(b.shot(0).text(67, 23, 12), " Чистая     ");
    // A single blank-check request covers both installed sockets, and no data is read.
    EXPECT_EQ(b.transfers(), (Strings{"set-address 0x000000", "blank-check"}));
}

// The only programmed byte is the last one, 2047, so a scan that ends a chunk early would call the
// chip blank. Each chip takes 2048 / 256 = 8 reads.
TEST(BlankCheck, EpldChipsAreReadAndComparedWithTheBlankByte) {
    Bench b("85c060");  // 2048 bytes, blank 0x00
    b.install_blank(0);
    Bytes used(2048, 0x00);
    used[2047] = 0x01;
    b.install(3, used);
    b.keys.answer({key::ENTER});
    EXPECT_EQ(blank_result(b.ops.blank_check()), 1);
    const Strings t = b.transfers();
    EXPECT_EQ(std::count(t.begin(), t.end(), "blank-check"), 0);
    EXPECT_EQ(std::count(t.begin(), t.end(), "read 256 socket 0x04"), 8);
    EXPECT_EQ(std::count(t.begin(), t.end(), "read 256 socket 0x20"), 8);
    // The first chip takes entries 0 to 8, its set-address and eight reads, so entry 9 is where
    // the second chip begins.
    EXPECT_EQ(t[9], "set-address 0x000000");  // the second chip is read from its start
    EXPECT_EQ(message_of(b.shot(0), 21, 7), "Есть не чистые PROM ");
    EXPECT_EQ(b.shot(0).text(67, 18, 12), " Чистая     ");
    EXPECT_EQ(b.shot(0).text(67, 21, 12), " Не чистая  ");

    // A second bench covers the good outcome of the same reading path: with every byte equal to
    // 0x00 the result is 0.
    Bench blank("85c060");
    blank.install_blank(0);
    blank.keys.answer({key::ENTER});
    EXPECT_EQ(blank_result(blank.ops.blank_check()), 0);
    EXPECT_EQ(message_of(blank.shot(0), 21, 7), "  Все PROM чистые   ");
}

// The chip is blank, yet stopping halfway gives 1, so an unfinished scan does not pass for a blank
// chip. No message box follows, hence no key wait.
TEST(BlankCheck, EpldScanStopsOnEsc) {
    Bench b("5ac312");  // 8192 bytes
    b.install_blank(0);
    b.keys.press_when([&] { return b.frame.last_percent == 50; }, key::ESC);
    EXPECT_EQ(blank_result(b.ops.blank_check()), 1);
    EXPECT_EQ(b.keys.waits, 0);
    EXPECT_EQ(b.word(0), IDLE);
    EXPECT_FALSE(shows(b.screen, "Проверка ROM"));
}

// One byte on the chip against one in the image (and its mask for the EPLDs).
TEST(WriteTest, ConflictRule) {
    // Programming can only move bits away from the blank state. A 2764 clears bits: 0xF0 to 0x30
    // works, but 0x38 needs bit 3 back at 1. The 155re3 sets bits: 0x01 to 0x03 works, but 0x02
    // needs bit 0 cleared. For the 85c220 a difference counts only under the mask: 0x0F against
    // 0x00 differs in 0x0F, and 0x0F & 0xF0 is 0, while 0x0F & 0x01 is not.
    struct Case {
        const char* type;
        std::uint8_t chip, image, mask;
        int possible;
    } cases[] = {
        {"2764", 0xF0, 0x30, 0, 1},      {"2764", 0xF0, 0x38, 0, 0},
        {"155re3", 0x01, 0x03, 0, 1},    {"155re3", 0x01, 0x02, 0, 0},
        {"85c220", 0x0F, 0x00, 0xF0, 1}, {"85c220", 0x0F, 0x00, 0x01, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.type) + " image " + std::to_string(c.image) + " mask " +
                     std::to_string(c.mask));
        Bench b(c.type);
        const std::uint8_t blank = b.chip.cur_blank;
        Bytes chip(b.chip.cur_size, blank);
        chip[7] = c.chip;
        b.install(0, chip);
        // Image and chip are both blank everywhere but at address 7, so that byte alone decides
        // the result.
        std::fill(b.image().begin(), b.image().begin() + b.chip.cur_size, blank);
        b.image()[7] = c.image;
        // The mask bytes follow the image directly: the mask for address a is at cur_size + a.
        b.image()[b.chip.cur_size + 7] = c.mask;
        b.keys.answer({key::ENTER});
        EXPECT_EQ(write_test_result(b.ops.write_test(SOCKET_MASTER, 0, b.chip.cur_size)),
                  c.possible);
        EXPECT_EQ(message_of(b.shot(0), c.possible ? 22 : 25, 8),
                  c.possible ? "Запись PROM возможна " : "Запись PROM не возможна ");
    }
}

// The conflict lies in the first 256 bytes, so one read goes out instead of the 32 that 8192 bytes
// would take.
TEST(WriteTest, StopsAtTheFirstConflict) {
    Bench b("2764");
    b.install(0, Bytes(8192, 0x00));
    std::string word_while_testing;
    b.firmware.on_log = [&](const std::string& line) {
        if (line.find(": read") != std::string::npos) word_while_testing = b.word(0);
    };
    b.keys.answer({key::ENTER});
    EXPECT_EQ(write_test_result(b.ops.write_test(SOCKET_MASTER, 0, 8192)), 0);
    EXPECT_EQ(b.transfers(), (Strings{"set-address 0x000000", "read 256 socket 0x04"}));
    EXPECT_EQ(word_while_testing, " На запись  ");
    EXPECT_EQ(message_attr(b.shot(0), 25, 8), 0x5E);
    EXPECT_EQ(b.shot(0).text(67, 18, 12), " На запись  ");
    EXPECT_EQ(b.word(0), IDLE);
    // Leaving the loop early must still close the temp file.
    EXPECT_FALSE(b.store.holdings().file_open);
    EXPECT_EQ(b.tones(), 0);
}

// Only set-address is sent, so the image byte set to 0x00 over a chip of 0xFF has no effect on the
// result.
TEST(WriteTest, FuseMapTypeIsReportedPossibleWithoutReading) {
    Bench b("556rt1");
    b.install(0, Bytes(1024, 0xFF));
    b.image()[0] = 0x00;
    b.keys.answer({key::ENTER});
    EXPECT_EQ(write_test_result(b.ops.write_test(SOCKET_MASTER, 0, 1024)), 1);
    EXPECT_EQ(b.transfers(), (Strings{"set-address 0x000000"}));
    EXPECT_EQ(message_of(b.shot(0), 22, 8), "Запись PROM возможна ");
}

// The image of a chip this large comes from the temp file, which this test does not create. The
// failure gives 0, the same as a conflict, and only the message tells them apart.
TEST(WriteTest, MissingTempFileOfALargeImageIsShownAndTheBoxClosed) {
    Bench b("27010");
    b.install_blank(0);
    b.keys.answer({key::ENTER});
    EXPECT_EQ(write_test_result(b.ops.write_test(SOCKET_MASTER, 0, b.chip.cur_size)), 0);
    ASSERT_EQ(b.keys.waits, 1);
    EXPECT_EQ(message_of(b.shot(0), 25, 8), "Не открывается TMP файл ");
    EXPECT_FALSE(shows(b.screen, "Тест на возможность записи"));
    EXPECT_FALSE(b.store.holdings().file_open);
}

}  // namespace
