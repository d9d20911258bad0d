/*
 * Scripts keys into the editor and checks what its editing and block commands do to the image
 * buffer, the block state, the screen and the chip transfers. A test fills the image and places
 * the cursor, then EditorBench::run feeds the keys and a closing Esc. The results are read from
 * the buffer, from the saved block state and from the screen shots taken at each key wait. Block
 * state outlives a run, so several tests mark a block in one run and use or change it in the next.
 */
#include <gtest/gtest.h>

#include <numeric>

#include "editor/editor_fixture.h"

using namespace editor_test;

namespace {

// A digit replaces only its own bits, and the cursor then skips the separator. The leading octal
// digit of a byte has two bits, so 7 becomes 3 and is stored as 3 << 6 = 0xC0. On a 4-bit type the
// second octal digit has one bit, so 5 becomes 1 and is stored as 1 << 3 = 0x08. A rejected key
// leaves the byte, the display and the cursor as they were.
TEST(EditorDigits, EntryInBothRadixes) {
    struct Case {
        const char* name;
        std::string type;
        bool hex;
        int col;  // cursor column on byte 0 of row 0
        std::uint8_t before;
        KeyCode key;
        std::uint8_t after;
        char shown;
        int col_after;
    };
    const Case cases[] = {
        {"hex first digit", "2716", true, 0, 0x12, '7', 0x72, '7', 1},
        {"hex second digit", "2716", true, 1, 0x12, 'C', 0x1C, 'C', 3},
        {"hex lower case", "2716", true, 1, 0x12, 'a', 0x1A, 'A', 3},
        {"hex ignores a non-digit", "2716", true, 1, 0x12, 'G' + 1, 0x12, '2', 1},
        {"octal first digit keeps two bits", "2716", false, 0, 0x00, '7', 0xC0, '3', 1},
        {"octal third digit", "2716", false, 2, 0x00, '5', 0x05, '5', 4},
        {"octal ignores 8", "2716", false, 2, 0x00, '8', 0x00, '0', 2},
        {"4-bit octal second digit keeps one bit", "556rt4", false, 1, 0x00, '5', 0x08, '1', 2},
        {"4-bit hex keeps the stored high digit", "556rt4", true, 1, 0xA3, 'F', 0xAF, 'F', 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EditorBench b(c.type);
        b.hex_display = c.hex;
        b.image()[0] = c.before;
        b.place({0, 0, c.col});
        b.run({c.key});
        EXPECT_EQ(b.image()[0], c.after);
        // Byte 0 starts at screen column 11 in hex and 13 in octal, after the row address. The
        // digit is looked up where it was typed, not where the cursor went.
        const int screen_col = 4 + (c.hex ? 7 : 9) + c.col;
        EXPECT_EQ(b.last().cell(screen_col, 3).ch, static_cast<std::uint8_t>(c.shown));
        EXPECT_EQ(b.pos().col, c.col_after);
    }
}

// Column 45 is 3 * 15, the first digit of the row's last byte. Two digits fill byte 15, the cursor
// moves to the next row, and the other two fill byte 16 and stop at column 3, on byte 17.
TEST(EditorDigits, TypingRunsOnAcrossBytes) {
    EditorBench b("2716");
    b.place({0, 0, 45});
    b.run({'1', '2', '3', '4'});
    EXPECT_EQ(b.image()[15], 0x12);
    EXPECT_EQ(b.image()[16], 0x34);
    EXPECT_EQ(b.pos(), (Pos{0, 1, 3}));
}

TEST(EditorCommands, WholeImageAndRowCommands) {
    struct Case {
        const char* name;
        std::string type;
        Pos at;
        std::vector<KeyCode> keys;
        // expected image from the original one
        std::function<void(Bytes&)> change;
    };
    // The cursor address is page + 16 * row + column / 3. So {0, 1, 39} is byte 29, from which F7
    // fills 29 to 31, and {1792, 15, 39} is byte 2045, from which F8 fills 2045 to 2047. With the
    // cursor on the last byte of the range there is nothing left to fill and the image stays the
    // same.
    const Case cases[] = {
        {"F4 twice restores an 8-bit image", "2716", {0, 0, 0}, {key::F4, key::F4}, [](Bytes&) {}},
        {"F4 complements",
         "2716",
         {0, 0, 0},
         {key::F4},
         [](Bytes& m) {
             for (auto& x : m) x = static_cast<std::uint8_t>(~x);
         }},
        {"F4 twice on a 4-bit type clears the upper bits",
         "556rt4",
         {0, 0, 1},
         {key::F4, key::F4},
         [](Bytes& m) {
             // Complementing keeps only the low four bits, so the upper ones are lost on the first
             // pass: 0xA3 becomes 0x0C and then 0x03, not 0xA3 again.
             for (auto& x : m) x &= 0x0F;
         }},
        {"F5 complements the cursor row",
         "2716",
         {32, 2, 5},
         {key::F5},
         [](Bytes& m) {
             // Page 32 plus two rows of 16 is address 64, and the row ends before 80.
             for (std::size_t i = 64; i < 80; ++i) m[i] = static_cast<std::uint8_t>(~m[i]);
         }},
        {"F6 reverses",
         "155re3",
         {0, 0, 0},
         {key::F6},
         [](Bytes& m) { std::reverse(m.begin(), m.end()); }},
        {"F7 fills the rest of the row",
         "2716",
         {0, 1, 3 * 13},
         {key::F7},
         [](Bytes& m) { std::fill(m.begin() + 29, m.begin() + 32, m[29]); }},
        {"F7 on the row's last byte", "2716", {0, 1, 45}, {key::F7}, [](Bytes&) {}},
        {"F8 fills to the image end",
         "2716",
         {1792, 15, 3 * 13},
         {key::F8},
         [](Bytes& m) { std::fill(m.begin() + 2045, m.end(), m[2045]); }},
        {"F8 on the image's last byte", "2716", {1792, 15, 45}, {key::F8}, [](Bytes&) {}},
        {"F10 clears to the blank byte 0xFF",
         "2716",
         {0, 0, 0},
         {key::F10},
         [](Bytes& m) { std::fill(m.begin(), m.end(), 0xFF); }},
        {"F10 clears to the blank byte 0x00",
         "556rt4",
         {0, 0, 1},
         {key::F10},
         [](Bytes& m) { std::fill(m.begin(), m.end(), 0x00); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EditorBench b(c.type);
        const std::size_t n = b.chip.cur_size;
        Bytes original = pattern(n);
        std::copy(original.begin(), original.end(), b.image().begin());
        b.image()[n] = 0x5A;  // past the image: never touched
        b.place(c.at);
        b.run(c.keys);
        Bytes expected = original;
        c.change(expected);
        // The buffer is longer than the image, so only the first n bytes are compared; the byte
        // just after them is checked separately.
        EXPECT_EQ(Bytes(b.image().begin(), b.image().begin() + static_cast<long>(n)), expected);
        EXPECT_EQ(b.image()[n], 0x5A);
    }
}

TEST(EditorCommands, F5RedrawsTheRow) {
    EditorBench b("2716");
    b.image()[0] = 0x0F;
    b.run({key::F5});
    EXPECT_EQ(b.last().text(5, 3, 11), "00000 F0 00");
}

// --- blocks

TEST(EditorBlock, MarkingOrderAndHiding) {
    EditorBench b("2716");
    const Palette& p = b.tk.palette;
    // 0x20..0x22 is the block; the goto puts its row on top, bytes 0..2.
    b.run(mark(0x20, 0x22));
    EXPECT_EQ(b.st().block_flags, BLOCK_COMPLETE);
    EXPECT_EQ(b.st().block_begin, 0x20);
    EXPECT_EQ(b.st().block_end, 0x22);
    const CellScreen& s = b.last();
    EXPECT_EQ(s.attr_at(10, 3), p[ColourRole::editor_block]);  // blank before byte 0
    EXPECT_EQ(s.attr_at(17, 3), p[ColourRole::editor_block]);  // byte 2
    EXPECT_EQ(s.attr_at(19, 3), p[ColourRole::editor_data]);   // byte 3
    EXPECT_EQ(s.attr_at(5, 3), p[ColourRole::editor_frame]);
    EXPECT_EQ(s.text(0, 0, 1), " ");
    EXPECT_EQ(s.attr_at(0, 0), p[ColourRole::screen]);

    // Hide, then E again at the same place shows it again.
    b.run({key::F3, 'h'});
    // Hiding drops the block from view but keeps both ends, so setting one end again is enough to
    // complete it.
    EXPECT_EQ(b.st().block_flags, BLOCK_BEGIN_SET | BLOCK_END_SET);
    EXPECT_EQ(b.last().attr_at(10, 3), p[ColourRole::editor_data]);
    b.run(go(0x22) + std::vector<KeyCode>{key::F3, 'E'});
    EXPECT_EQ(b.st().block_flags, BLOCK_COMPLETE);
    EXPECT_EQ(b.last().attr_at(10, 3), p[ColourRole::editor_block]);

    // B above E: not ordered, nothing shown, the commands do nothing.
    std::fill(b.image().begin(), b.image().begin() + 0x100, 0x11);
    b.run(go(0x30) +
          std::vector<KeyCode>{key::F3, 'B', key::F3, 'F', key::F3, 'I', key::CTRL_PGUP});
    EXPECT_EQ(b.st().block_flags, BLOCK_BEGIN_SET | BLOCK_END_SET);
    EXPECT_EQ(b.last().attr_at(10, 5), p[ColourRole::editor_data]);
    EXPECT_EQ(b.image()[0x22], 0x11);
    EXPECT_EQ(b.image()[0x30], 0x11);
}

TEST(EditorBlock, PendingMarkShowsUntilTheSecondKey) {
    EditorBench b("2716");
    b.run({key::F3, 'X'});
    // Shot 0 is the wait for F3 and shot 1 the wait for the key after it. X is no block command,
    // so it only ends the pending state.
    const CellScreen& pending = b.shot(1);
    EXPECT_EQ(pending.text(0, 0, 1), "B");
    EXPECT_EQ(pending.attr_at(0, 0), b.tk.palette[ColourRole::editor_data]);
    EXPECT_EQ(b.last().text(0, 0, 1), " ");
    EXPECT_EQ(b.st().block_flags, 0);
}

// After a copy the block's ends move to the destination, while the source bytes stay unless the
// destination covers them. A copy that would run past the image is cut: from 0x7F6 only 10 of the
// 256 bytes fit, so the new end is 0x7FF.
TEST(EditorBlock, CopyMovesTheBlock) {
    struct Case {
        const char* name;
        std::uint32_t begin, end, cursor;
        std::uint32_t new_end;
    };
    const Case cases[] = {
        {"overlapping, destination above", 0x100, 0x1FF, 0x180, 0x27F},
        {"overlapping, destination below", 0x180, 0x27F, 0x100, 0x1FF},
        {"clipped at the image end", 0x000, 0x0FF, 0x7F6, 0x7FF},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EditorBench b("2716");
        const Bytes original = pattern(2048);
        std::copy(original.begin(), original.end(), b.image().begin());
        b.run(mark(c.begin, c.end) + go(c.cursor) + std::vector<KeyCode>{key::F3, 'C'});
        EXPECT_EQ(b.st().block_begin, static_cast<std::int32_t>(c.cursor));
        EXPECT_EQ(b.st().block_end, static_cast<std::int32_t>(c.new_end));
        Bytes expected = original;
        // The expected bytes come from the untouched original, so an overlapping copy that read
        // bytes it had already overwritten would fail here.
        std::copy(original.begin() + c.begin,
                  original.begin() + c.begin + (c.new_end - c.cursor + 1),
                  expected.begin() + c.cursor);
        EXPECT_EQ(Bytes(b.image().begin(), b.image().begin() + 2048), expected);
    }
}

TEST(EditorBlock, FillAndComplement) {
    EditorBench b("2716");
    const Bytes original = pattern(2048);
    std::copy(original.begin(), original.end(), b.image().begin());
    // The fill value is the byte under the cursor, here at 0x400, outside the block. The end mark
    // is inclusive, so 0x2F is filled too.
    b.run(mark(0x10, 0x2F) + go(0x400) + std::vector<KeyCode>{key::F3, 'F'});
    Bytes expected = original;
    std::fill(expected.begin() + 0x10, expected.begin() + 0x30, original[0x400]);
    EXPECT_EQ(Bytes(b.image().begin(), b.image().begin() + 2048), expected);
    // This run sets no marks: it works on the block left by the run before.
    b.run({key::F3, 'I'});
    for (std::size_t i = 0x10; i < 0x30; ++i) expected[i] = static_cast<std::uint8_t>(~expected[i]);
    EXPECT_EQ(Bytes(b.image().begin(), b.image().begin() + 2048), expected);

    EditorBench n("556rt4");
    n.image()[5] = 0xA3;
    n.run(mark(5, 5) + std::vector<KeyCode>{key::F3, 'I'});
    // ~0xA3 is 0x5C, and the 4-bit mask leaves 0x0C.
    EXPECT_EQ(n.image()[5], 0x0C);
}

// The sum is kept to 16 bits: 258 * 255 = 65790, and 65790 - 65536 = 254, shown as 00FE or 000376.
// The stored bytes are summed without the 4-bit mask, so 0xAB counts in full.
TEST(EditorBlock, Checksum) {
    struct Case {
        const char* name;
        std::string type;
        bool hex;
        std::uint32_t begin, end;
        std::uint8_t value;
        int width;
        std::string shown;
    };
    const Case cases[] = {
        {"258 bytes of 0xFF wrap, hex", "2716", true, 0, 257, 0xFF, 19, "Check summ : 00FE"},
        {"258 bytes of 0xFF wrap, octal", "2716", false, 0, 257, 0xFF, 21, "Check summ : 000376"},
        {"one byte", "2716", true, 0x40, 0x40, 0x9C, 19, "Check summ : 009C"},
        {"4-bit type counts all 8 bits", "556rt4", true, 0x40, 0x40, 0xAB, 19, "Check summ : 00AB"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EditorBench b(c.type);
        b.hex_display = c.hex;
        std::fill(b.image().begin() + c.begin, b.image().begin() + c.end + 1, c.value);
        // mark() speaks hex; build the octal entries by hand.
        auto goto_keys = [&](std::uint32_t a) {
            char t[16];
            std::snprintf(t, sizeof t, c.hex ? "%X" : "%o", a);
            std::vector<KeyCode> k{'G'};
            for (const char* q = t; *q; ++q) k.push_back(*q);
            k.push_back(key::ENTER);
            return k;
        };
        const std::vector<KeyCode> script = goto_keys(c.begin) +
                                            std::vector<KeyCode>{key::F3, 'B'} + goto_keys(c.end) +
                                            std::vector<KeyCode>{key::F3, 'E', key::F3, 'S', 'X'};
        b.run(script);
        // The last shot is the wait for the closing Esc; the one before it was taken while the
        // pop-up waited for X.
        const CellScreen& s = b.shot(b.shots.size() - 2);  // waiting under the pop-up
        EXPECT_EQ(message_of(s, c.width, 3).substr(0, c.shown.size()), c.shown);
        EXPECT_EQ(message_attr(s, c.width, 3), b.tk.palette[ColourRole::question]);
        EXPECT_FALSE(shows(b.last(), "Check summ"));
    }
}

// Changing the chip type keeps the block, so its ends can lie past the new image. The 2716 ends at
// 0x7FF, and a block of 0x700 to 0x900 is therefore filled only up to there. Ctrl/PgUp and Home
// put the cursor on byte 0, which supplies the fill value 0x22.
TEST(EditorBlock, ABlockLeftByALargerTypeStopsAtTheImageEnd) {
    EditorBench b("27512");
    b.run(mark(0x700, 0x900));
    b.chip.current_type = static_cast<std::int16_t>(row_of("2716"));
    // The image size follows the new type only after this call, so it must come after current_type
    // is set.
    b.chip.select_chip_type();
    std::fill(b.image().begin(), b.image().begin() + 0x1000, 0x11);
    b.image()[0] = 0x22;
    b.run({key::CTRL_PGUP, key::HOME, key::F3, 'F'});
    EXPECT_EQ(b.image()[0x6FF], 0x11);
    EXPECT_EQ(b.image()[0x700], 0x22);
    EXPECT_EQ(b.image()[0x7FF], 0x22);
    EXPECT_EQ(b.image()[0x800], 0x11);

    // Wholly beyond: nothing happens.
    EditorBench w("27512");
    w.run(mark(0x9000, 0x9100));
    w.chip.current_type = static_cast<std::int16_t>(row_of("2716"));
    w.chip.select_chip_type();
    std::fill(w.image().begin(), w.image().end(), 0x11);
    w.image()[0] = 0x22;
    w.run({key::F3, 'F', key::F3, 'I', key::F3, 'C'});
    // The buffer has 65536 bytes and byte 0 was set to 0x22, so this count means that no command
    // changed anything. The unmoved block begin shows that the copy did not take place either.
    EXPECT_EQ(std::count(w.image().begin(), w.image().end(), 0x11), 65535);
    EXPECT_EQ(w.st().block_begin, 0x9000);
}

TEST(EditorBlock, ReadHandsTheExactRangeToTheOperation) {
    EditorBench b("2716");
    const Bytes chip = pattern(2048);
    b.install(0, chip);
    b.run(mark(0x123, 0x224) + std::vector<KeyCode>{key::F3, 'R'});
    // The inclusive range 0x123 to 0x224 holds 258 bytes. The first read takes 221 and reaches
    // 0x200, the second takes the other 37, and the address is set only once.
    EXPECT_EQ(b.transfers(),
              (std::vector<std::string>{"set-address 0x000123", "read 221 socket 0x04",
                                        "read 37 socket 0x04"}));
    for (std::uint32_t a = 0; a < 2048; ++a) {
        const std::uint8_t want = a >= 0x123 && a <= 0x224 ? chip[a] : 0xFF;
        ASSERT_EQ(b.image()[a], want) << a;
    }
    EXPECT_FALSE(b.store.holdings().editing);
}

TEST(EditorBlock, ProgramCompareAndWriteTestTakeTheBlockToo) {
    struct Case {
        KeyCode key;
        std::vector<KeyCode> answers;  // to the operation's own boxes
        std::vector<std::string> transfers;
    };
    const Case cases[] = {
        {'W', {}, {"set-address 0x000040", "write 64"}},
        {'V', {key::ESC}, {"set-address 0x000040", "read 64 socket 0x04"}},
        {'T', {'X'}, {"set-address 0x000040", "read 64 socket 0x04"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<char>(c.key));
        EditorBench b("2716");
        b.install_blank(0);
        std::fill(b.image().begin() + 0x40, b.image().begin() + 0x80, 0x3C);
        b.run(mark(0x40, 0x7F) + std::vector<KeyCode>{key::F3, c.key} + c.answers);
        std::vector<std::string> t = b.transfers();
        // Only the leading transfers are compared, since an operation may go on to others. Taking
        // the smaller size keeps resize from padding a short list with empty strings.
        t.resize(std::min(t.size(), c.transfers.size()));
        EXPECT_EQ(t, c.transfers);
    }
}

}  // namespace
