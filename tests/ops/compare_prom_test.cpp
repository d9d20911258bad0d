/*
 * Compares a chip with an image that differs from it at known addresses and reads the outcome from
 * the screens saved at key waits. with_differences plants the differences, and page_of turns a
 * saved screen back into its entries and its prompt or total line. Chips and keys have to be set
 * up before the operation runs, one key for each box it will show. The traffic is checked as well:
 * one set-address, then reads of 256 bytes. The last test also covers the write test, because both
 * operations refuse an empty selected socket in the same way.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "ops/ops_fixture.h"

using namespace ops_test;

namespace {

using Strings = std::vector<std::string>;

// A 2764 in the master socket holding the image but for `n` bytes, every 100th from 10 on.
Bench& with_differences(Bench& b, int n) {
    const Bytes p = pattern(8192);
    std::copy(p.begin(), p.end(), b.image().begin());
    Bytes chip = p;
    // Flipping one bit makes the byte differ whatever the pattern holds there. The addresses are
    // 10, 110, 210 and so on, so n can be at most 82 (address 8110) before the index leaves the
    // 8192 bytes.
    for (int i = 0; i < n; ++i) chip[static_cast<std::size_t>(10 + 100 * i)] ^= 0x01;
    b.install(0, chip);
    return b;
}

// Full pages and the closing page share this type. On a closing page the header stays empty and
// the last field is the total line; on a full page it is the key prompt.
struct Page {
    bool full;
    std::string header;  // full pages
    Strings entries;
    std::string prompt_or_total;
};

// The difference page on the screen at a wait.
Page page_of(const CellScreen& s, bool hex = true) {
    // Octal entries take 32 characters against 28 in hex, so the box is four columns wider.
    const int w = hex ? 33 : 37;
    Page p;
    // A full page has h = 18 and yoff = 1: its header is on window line 3.
    const std::string header = popup_text(s, w, 18, 1, 5, 3, 28);
    p.full = header.find("difference's:") != std::string::npos;
    if (p.full) {
        p.header = header;
        for (int i = 0; i < 16; ++i)
            p.entries.push_back(popup_text(s, w, 18, 1, 6, i + 4, hex ? 28 : 32));
        p.prompt_or_total = popup_text(s, w, 18, 1, 4, 20, 31);
        return p;
    }
    // A closing page: the total line, with the entries on the lines right above it.
    const int left = (73 - w) >> 1;
    // The height of a closing page depends on its entry count, which is not known yet, so the
    // total line is searched for on every row.
    for (int row = 0; row < CellScreen::ROWS; ++row) {
        const std::string total = s.text(left + 3, row, w);
        if (total.find("Всего найдено различий:") == std::string::npos) continue;
        p.prompt_or_total = total;
        int first = row;
        while (first > 0 && s.text(left + 5, first - 1, 6) == "Адрес:") --first;
        // The count found by walking up must agree with the row of the total: 5 entries put it at
        // 7 + 9 - 2 + 5 + 2 = 21, none at 9 + 9 + 2 = 20.
        const int n = row - first;
        // Where the box of n entries puts its total line.
        EXPECT_EQ(row, ((20 - (n + 1)) >> 1) + 9 - n / 2 + n + 2);
        for (int r = first; r < row; ++r) p.entries.push_back(s.text(left + 5, r, hex ? 28 : 32));
        return p;
    }
    // The test is marked failed and goes on with an empty page, so later expectations on its
    // entries may fail too.
    ADD_FAILURE() << "no difference page";
    return p;
}

// With exactly 16 differences the full page takes them all, and the closing page still appears
// with the total and no entries. With 40, two full pages leave 8 for the closing one.
TEST(CompareProm, DifferencePagesByCount) {
    struct Case {
        int differences;
        std::vector<int> full_page_totals;
        std::size_t closing_entries;
    } cases[] = {{5, {}, 5}, {16, {16}, 0}, {40, {16, 32}, 8}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.differences);
        Bench b("2764");
        with_differences(b, c.differences);
        const std::size_t pages = c.full_page_totals.size() + 1;
        // Every page waits for its own key, the closing one included.
        for (std::size_t i = 0; i < pages; ++i) b.keys.answer({key::ENTER});
        EXPECT_EQ(compare_result(b.ops.compare_prom(SOCKET_MASTER, 0, 8192)), 0);
        ASSERT_EQ(b.shots.size(), pages);
        for (std::size_t i = 0; i + 1 < pages; ++i) {
            const Page p = page_of(b.shot(i));
            EXPECT_TRUE(p.full);
            char header[40];
            // The number in the header is the running total, not the count on that page: the
            // second full page says 32.
            std::snprintf(header, sizeof header, "      %d difference's:", c.full_page_totals[i]);
            EXPECT_EQ(p.header.substr(0, std::strlen(header)), header);
            EXPECT_EQ(p.prompt_or_total, "Нажмите клавишу; ESC - прервать");
        }
        const Page last = page_of(b.shot(pages - 1));
        EXPECT_FALSE(last.full);
        EXPECT_EQ(last.entries.size(), c.closing_entries);
        const std::string total = " Всего найдено различий: " + std::to_string(c.differences) + " ";
        EXPECT_EQ(last.prompt_or_total.substr(0, total.size()), total);
        EXPECT_TRUE(b.error_signalled_once());
        // One set-address and 8192 / 256 = 32 reads, however many differences or pages there are.
        EXPECT_EQ(b.transfers().size(), 33u);
        EXPECT_EQ(b.word(0), IDLE);
        EXPECT_FALSE(shows(b.screen, "Сравнение с PROM"));
    }
}

TEST(CompareProm, EntriesShowAddressImageByteAndChipByte) {
    Bench b("2764");
    // Seventeen is one more than a page holds, so the last difference, at 10 + 100 * 16 = 1610, is
    // alone on the closing page.
    with_differences(b, 17);
    b.keys.answer({key::ENTER, key::ENTER});
    b.ops.compare_prom(SOCKET_MASTER, 0, 8192);
    ASSERT_EQ(b.shots.size(), 2u);
    const Page first = page_of(b.shot(0));
    ASSERT_EQ(first.entries.size(), 16u);
    const Bytes p = pattern(8192);
    char line[64];
    // Entry 1 is address 110, printed as 0006E. The image byte comes first, then the chip byte
    // with its bit 0 flipped.
    std::snprintf(line, sizeof line, "Адрес:%05X Буфер:%02X PROM:%02X", 110u, unsigned{p[110]},
                  unsigned{p[110] ^ 1u});
    EXPECT_EQ(first.entries[1], line);
    EXPECT_EQ(page_of(b.shot(1)).entries, (Strings{[&] {
                  std::snprintf(line, sizeof line, "Адрес:%05X Буфер:%02X PROM:%02X", 1610u,
                                unsigned{p[1610]}, unsigned{p[1610] ^ 1u});
                  return std::string(line);
              }()}));
    // The full page is 18 lines high at offset 1: its box starts at row 2, column 20.
    EXPECT_EQ(b.shot(0).text(22, 3, 1), "┌");
    EXPECT_EQ(b.shot(0).text(56, 22, 1), "┘");
    EXPECT_EQ(b.shot(0).attr_at(22, 3), 0x5E);
}

TEST(CompareProm, OctalDisplayOfALargeChip) {
    Bench b("27010");
    b.hex_display = false;
    // The image of this large chip is taken from the temp file, so the difference is written
    // there, not into b.image().
    Bytes file(131072, 0xFF);
    file[131071] = 165;
    write_file(b.temp_path(), file);
    b.install_blank(0);
    b.keys.answer({key::ENTER});
    // The end of the range is exclusive: 130816 to 131072 is the last 256 bytes. Address 131071 is
    // 0377777 in octal, 165 is 245, and the blank 0xFF is 377.
    EXPECT_EQ(compare_result(b.ops.compare_prom(SOCKET_MASTER, 130816, 131072)), 0);
    const Page p = page_of(b.shot(0), false);
    EXPECT_EQ(p.entries, (Strings{"Адрес:0377777 Буфер:245 PROM:377"}));
    const std::string total = " Всего найдено различий: 1 ";
    EXPECT_EQ(p.prompt_or_total.substr(0, total.size()), total);
}

TEST(CompareProm, NoDifferenceIsGoodNews) {
    Bench b("2764");
    with_differences(b, 0);
    // The panel word has to be caught during a read, because it is back to IDLE when the call
    // returns.
    std::string word_while_comparing;
    b.firmware.on_log = [&](const std::string& line) {
        if (line.find(": read") != std::string::npos) word_while_comparing = b.word(0);
    };
    b.keys.answer({key::ENTER});
    EXPECT_EQ(compare_result(b.ops.compare_prom(SOCKET_MASTER, 0, 8192)), 1);
    EXPECT_EQ(word_while_comparing, " Сравнение  ");
    ASSERT_EQ(b.keys.waits, 1);
    EXPECT_EQ(message_of(b.shot(0), 21, 8), "Различий не найдено ");
    EXPECT_EQ(message_attr(b.shot(0), 21, 8), 0x28);
    EXPECT_TRUE(b.success_signalled());
    EXPECT_EQ(b.word(0), IDLE);
}

// No read is sent for this type, so the match does not depend on what the chip holds.
TEST(CompareProm, FuseMapTypeMatchesWithoutReading) {
    Bench b("556rt2");
    b.install(0, pattern(1024));
    b.keys.answer({key::ENTER});
    EXPECT_EQ(compare_result(b.ops.compare_prom(SOCKET_MASTER, 0, 1024)), 1);
    EXPECT_EQ(b.transfers(), (Strings{"set-address 0x000000"}));
    EXPECT_EQ(message_of(b.shot(0), 21, 8), "Различий не найдено ");
}

// No keys are queued: in console mode a full page does not pause, and the total does not wait
// either.
TEST(CompareProm, ConsoleFormListsEachDifferenceAndWaitsForNothing) {
    Bench b("2764");
    b.reporter.console_mode = true;
    with_differences(b, 17);
    EXPECT_EQ(compare_result(b.ops.compare_prom(SOCKET_MASTER, 0, 8192)), 0);
    EXPECT_EQ(b.keys.waits, 0);
    const std::string out = b.console();
    const Bytes p = pattern(8192);
    char line[64];
    std::snprintf(line, sizeof line, "\n  Адрес:%05X Буфер:%02X PROM:%02X", 1510u,
                  unsigned{p[1510]}, unsigned{p[1510] ^ 1u});
    // The 16th difference ends a page; the next chunk's output starts after a blank line.
    const std::size_t at = out.find(line);
    ASSERT_NE(at, std::string::npos);
    // The next progress figure is for seven chunks of 32: 7 * 100 / 32 gives 21.
    EXPECT_EQ(out.substr(at + std::strlen(line), 6), "\n\r21 %");
    EXPECT_TRUE(out.ends_with("\n    Всего найдено различий: 17 ")) << out;
    // Seventeen of the newlines start entries, one follows the full page and one starts the total
    // line.
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1 + 17 + 1 + 1);
}

// Esc ends the compare without a closing page, so there is just one wait, and the result is 0 as
// for any difference.
TEST(CompareProm, EscOnAFullPageStopsTheCompare) {
    Bench b("2764");
    with_differences(b, 40);
    b.keys.answer({key::ESC});
    EXPECT_EQ(compare_result(b.ops.compare_prom(SOCKET_MASTER, 0, 8192)), 0);
    EXPECT_EQ(b.keys.waits, 1);
    // The first page fills at address 1,510, in the sixth chunk.
    EXPECT_EQ(b.transfers().size(), 1u + 6u);
    EXPECT_EQ(b.word(0), IDLE);
    EXPECT_FALSE(shows(b.screen, "Сравнение с PROM"));
}

}  // namespace

namespace {

// An empty socket reads as blank: comparing or testing it would pass the blank for a chip.
TEST(EmptySelectedSocket, CompareAndWriteTestWarnInsteadOfReading) {
    struct Case {
        const char* name;
        OpResult (*run)(Bench&);
    } cases[] = {
        {"compare", [](Bench& b) { return b.ops.compare_prom(SOCKET_MASTER, 0, 8192); }},
        {"write test", [](Bench& b) { return b.ops.write_test(SOCKET_MASTER, 0, 8192); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bench b("2764");
        // The chip sits next to the selected socket, so the check has to look at the selected
        // socket's own bit. A test for any installed chip would let the operation run.
        b.install(1, pattern(8192));
        b.keys.answer({key::ENTER});
        const OpResult r = c.run(b);
        EXPECT_EQ(r.outcome, Outcome::empty_socket);
        EXPECT_EQ(r.installed, socket_bit(SOCKET_MASTER + 1));
        // The warning comes after set-address and before the first read.
        EXPECT_EQ(b.transfers(), (Strings{"set-address 0x000000"}));
        ASSERT_EQ(b.keys.waits, 1);
        EXPECT_EQ(message_of(b.shot(0), 29, 7), "Нет установленных микросхем ");
        EXPECT_FALSE(shows(b.screen, "Нет установленных микросхем"));
    }
}

}  // namespace
