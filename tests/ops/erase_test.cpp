/*
 * Runs the whole-chip erase and the flash block menu with queued keys, then checks what was sent
 * and what is left on the screen. Both ask for a yes before any request goes out. After it they
 * set the address just past the end of the chip and write one byte, whose value tells what to
 * erase. The menu only picks that value, and a key outside F1 to F5 closes it.
 */
#include <gtest/gtest.h>

#include "ops/ops_fixture.h"

using namespace ops_test;

namespace {

using Strings = std::vector<std::string>;

// Both letter cases count as yes. Two keys are needed, one for the question and one to close the
// Ok box.
TEST(EraseProm, WholeChipAfterAYes) {
    for (KeyCode yes : {KeyCode{'Y'}, KeyCode{'y'}}) {
        Bench b("28c256");
        b.install(0, pattern(32768));
        b.keys.answer({yes, key::ENTER});
        b.ops.erase_prom(ERASE_ALL);
        // 0x008000 is 32768, the size of the chip and so one past its last address. The single
        // byte written there starts the erase and is not stored as data.
        EXPECT_EQ(b.transfers(), (Strings{"set-address 0x008000", "write 1 (0xFF)"}));
        EXPECT_EQ(b.firmware.contents(0)[100], 0xFF);
        ASSERT_EQ(b.keys.waits, 2);
        EXPECT_EQ(message_of(b.shot(0), 32, 6), "Вы хотите очистить PROM? [Y/N] ");
        EXPECT_EQ(message_attr(b.shot(0), 32, 6), 0x28);
        EXPECT_EQ(message_of(b.shot(1), 8, 7), "  Ok   ");
        EXPECT_TRUE(shows(b.shot(1), "Очистка PROM"));
        EXPECT_FALSE(shows(b.screen, "Очистка PROM"));
        EXPECT_EQ(b.word(0), IDLE);  // as the link check left it
        EXPECT_EQ(b.tones(), 0);
    }
}

TEST(EraseProm, AnyOtherAnswerSendsNothing) {
    // Enter is not taken as a default yes, so a stray key press cannot erase the chip.
    for (KeyCode no : {KeyCode{'N'}, key::ENTER, key::ESC, KeyCode{164} /* д */}) {
        Bench b("28c256");
        b.install(0, pattern(32768));
        b.keys.answer({no});
        b.ops.erase_prom(ERASE_ALL);
        // The list covers all requests, not just transfers, so even the link check waits for the
        // yes.
        EXPECT_TRUE(b.requests().empty()) << no;
        EXPECT_EQ(b.keys.waits, 1);
        EXPECT_FALSE(shows(b.screen, "Вы хотите"));
    }
}

// The block menu's lines: window column 30 from row 5, and the key lines at column 5.
std::string menu_line(const CellScreen& s, int col, int row, int len) {
    // Column and row count within the window. The 51, 9 and 0 are the menu's width, height and
    // vertical offset, and have to follow any change of its box.
    return popup_text(s, 51, 9, 0, col, row, len);
}

TEST(FlashBlockMenu, BottomBootPartShowsItsAddressesAndF1ErasesEverything) {
    Bench b("28f001bx-b");
    b.install(0, pattern(131072));
    b.keys.answer({key::F1, 'Y', key::ENTER});
    b.ops.flash_block_menu();
    const CellScreen& menu = b.shot(0);
    EXPECT_EQ(menu_line(menu, 5, 3, 35), "              Очистка FLASH памяти:");
    EXPECT_EQ(menu.attr_at(15, 7), 0x5E);
    EXPECT_EQ(menu_line(menu, 30, 5, 25), "АДРЕС  (hex)  Размер (Кб)");
    const Strings keys = {"F1 - ВСЮ ОБЛАСТЬ        ", "F2 - Блок загрузки      ",
                          "F3 - Блок параметров    ", "F4 - Блок параметров    ",
                          "F5 - Первый главный блок"};
    // Sizes follow from the inclusive ranges: 04000 to 1FFFF is 0x1C000 bytes, or 112 Kb. The four
    // blocks add up to the whole part: 8 + 4 + 4 + 112 = 128.
    const Strings addresses = {"00000 - 1FFFF    128", "00000 - 01FFF      8",
                               "02000 - 02FFF      4", "03000 - 03FFF      4",
                               "04000 - 1FFFF    112"};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(menu_line(menu, 5, 6 + i, 24), keys[static_cast<std::size_t>(i)]);
        EXPECT_EQ(menu_line(menu, 30, 6 + i, 20), addresses[static_cast<std::size_t>(i)]);
    }
    EXPECT_EQ(b.transfers(), (Strings{"set-address 0x020000", "write 1 (0x01)"}));
    // The waits are the menu, the question and the result box.
    EXPECT_EQ(b.keys.waits, 3);
    EXPECT_FALSE(shows(b.screen, "Очистка FLASH"));
}

// For this part the ranges are written from the high address down, and the main block lies at the
// bottom, 1BFFF to 00000. No chip is installed, as the menu opens without contacting the
// programmer.
TEST(FlashBlockMenu, TopBootPartAddresses) {
    Bench b("28f001bx-t");
    b.keys.answer({key::ESC});
    b.ops.flash_block_menu();
    EXPECT_EQ(menu_line(b.shot(0), 30, 6, 20), "1FFFF - 00000    128");
    EXPECT_EQ(menu_line(b.shot(0), 30, 10, 20), "1BFFF - 00000    112");
    EXPECT_TRUE(b.requests().empty());
}

TEST(FlashBlockMenu, OtherPartsShowOnlyTheKeysAndF2SendsItsMask) {
    Bench b("28f002bx-t");
    b.install(0, pattern(262144));
    b.keys.answer({key::F2, 'Y', key::ENTER});
    b.ops.flash_block_menu();
    EXPECT_EQ(menu_line(b.shot(0), 5, 7, 18), "F2 - Блок загрузки");
    // The address column stays blank for this type, though the keys work the same.
    EXPECT_EQ(menu_line(b.shot(0), 30, 6, 20), std::string(20, ' '));
    // The address is again the chip size, 262144. F2 writes 0x02 where F1 writes 0x01.
    EXPECT_EQ(b.transfers(), (Strings{"set-address 0x040000", "write 1 (0x02)"}));
}

// F6 is the first function key past the valid range, and the digit 1 does not stand in for F1. The
// single wait shows that no question followed.
TEST(FlashBlockMenu, KeysOtherThanF1ToF5CloseItWithoutAQuestion) {
    for (KeyCode k : {key::ESC, key::F6, KeyCode{'1'}}) {
        Bench b("28f001bx-b");
        b.keys.answer({k});
        b.ops.flash_block_menu();
        EXPECT_EQ(b.keys.waits, 1);
        EXPECT_TRUE(b.requests().empty());
        EXPECT_FALSE(shows(b.screen, "Очистка FLASH"));
    }
}

}  // namespace
