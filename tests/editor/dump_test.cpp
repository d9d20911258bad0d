/*
 * Drives the buffer dump over the operations bench and checks the text it emits, its return value,
 * the keys it uses and the state of the screen afterwards. DumpBench::run opens a box, or saves
 * the whole screen, and passes it to the dump with a sink that appends to Capture; lines() then
 * cuts the collected text into rows. The radix, the image or temp file and the scripted keys must
 * all be set before run, because the whole dump happens inside that one call.
 */
#include "editor/dump.h"

#include <gtest/gtest.h>
#include <stdio.h>

#include <cstdlib>

#include "files/print_target.h"
#include "ops/ops_fixture.h"

using namespace ops_test;

namespace {

// What the dump writes, kept.
class Capture {
  public:
    DumpOutput output() {
        // The sink holds a pointer to this Capture, so the object must stay in place for as long
        // as the sink is used. Appending joins the pieces, so the tests do not depend on how the
        // dump splits its writes.
        return [this](std::string_view text) { data_.append(text); };
    }
    const std::string& text() const { return data_; }

  private:
    std::string data_;
};

struct DumpBench : Bench {
    explicit DumpBench(const std::string& type) : Bench(type) {}
    // The constructor arguments are members of the Bench base, which is built before this member.
    BufferDump dump{tk, chip, store, frame, hex_display};
    Capture out;
    // Runs the dump through the operation box (to a device) or over a whole-screen save.
    int run(bool to_device) {
        // The box is kept in a member so that it outlives the call.
        box = to_device ? tk.open_operation_box("   Печатается буфер"_cp, chip.cur_name)
                        : tk.save_screen_rect(0, 0, 79, 24);
        return dump.print_if_allowed(out.output(), box, to_device);
    }
    std::vector<std::string> lines() {
        std::vector<std::string> result;
        std::string text = out.text();
        std::size_t from = 0;
        // Each newline ends one entry, so "\nA\n" gives "" and "A" with no empty entry after the
        // last newline. Text left without a newline becomes a final entry, which is how a row cut
        // short by a read error can be examined.
        for (std::size_t nl; (nl = text.find('\n', from)) != std::string::npos; from = nl + 1)
            result.push_back(text.substr(from, nl - from));
        if (from < text.size()) result.push_back(text.substr(from));
        return result;
    }
    ScreenSave box;
};

// 32 bytes make two rows of 16. The second row starts at byte 16, printed as 00010 in hex and
// 0000020 in octal.
TEST(Dump, WholeTextOfA32ByteTypeInBothModes) {
    struct Case {
        bool hex;
        const char* text;
    } cases[] = {
        {true,
         "\n"
         "-----------------------------------------------------------\n"
         "|  adr  | 0  1  2  3  4  5  6  7  8  9  A  B  C  D  E  F  |\n"
         "|---------------------------------------------------------|\n"
         "| 00000 | FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF |\n"
         "| 00010 | 00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F |\n"
         "-----------------------------------------------------------\n"},
        {false,
         "\n"
         "-----------------------------------------------------------------------------\n"
         "|  adr    | 00  01  02  03  04  05  06  07  10  11  12  13  14  15  16  17  |\n"
         "|---------------------------------------------------------------------------|\n"
         "| 0000000 | 377 377 377 377 377 377 377 377 377 377 377 377 377 377 377 377 |\n"
         "| 0000020 | 000 001 002 003 004 005 006 007 010 011 012 013 014 015 016 017 |\n"
         "-----------------------------------------------------------------------------\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.hex ? "hex" : "octal");
        DumpBench b("155re3");
        b.hex_display = c.hex;
        std::fill_n(b.image().begin(), 16, 0xFF);
        for (int i = 0; i < 16; ++i)
            b.image()[16 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i);
        b.image()[32] = 0x55;  // past the chip: not printed
        EXPECT_EQ(b.run(true), 0);
        EXPECT_EQ(b.out.text(), c.text);
        EXPECT_EQ(b.screen.text(38, 16, 5), "100 %");
        EXPECT_EQ(b.keys.waits, 0);
    }
}

TEST(Dump, FourBitTypesMaskTheHighNibble) {
    for (bool hex : {true, false}) {
        DumpBench b("556rt4");
        b.hex_display = hex;
        b.image()[0] = 0xFF;
        b.image()[1] = 0xA5;
        ASSERT_EQ(b.run(true), 0);
        // Entry 0 is the empty line and 1 to 3 are the header, so 4 is the first data row. Its
        // third byte was not set here: it is the bench's 0xFF, masked to 0F or 017.
        const std::string row = b.lines().at(4);
        EXPECT_TRUE(row.starts_with(hex ? "| 00000 | 0F 05 0F " : "| 0000000 | 017 005 017 "))
            << row;
    }
}

TEST(Dump, PagesOf64RowsWithAFormFeedOnlyToADevice) {
    for (bool to_device : {true, false}) {
        SCOPED_TRACE(to_device ? "device" : "screen");
        DumpBench b("2716");  // 128 rows, two pages
        b.keys.answer({'x'});
        ASSERT_EQ(b.run(to_device), 0);
        const auto l = b.lines();
        // Page: empty line, 3 header lines, 64 rows, closing rule.
        // The second page's form feed shares the line of its top rule.
        ASSERT_EQ(l.size(), to_device ? 138u : 139u);
        EXPECT_EQ(l[0], "");
        // Index 67 is four lines of page head plus row 63, and 63 * 16 = 0x3f0.
        EXPECT_EQ(l[67], "| 003f0 | FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF |");
        EXPECT_EQ(l[68], std::string(59, '-'));
        EXPECT_EQ(l[69], "");
        EXPECT_EQ(l[70], to_device ? std::string("\f") + std::string(59, '-') : "");
        EXPECT_EQ(l[to_device ? 71 : 72].substr(0, 9), "|  adr  |");
        EXPECT_EQ(l.back(), std::string(59, '-'));
        EXPECT_EQ(b.keys.waits, to_device ? 0 : 1);  // the screen dump waits for its key
    }
}

TEST(Dump, LargeImageReadThroughTheTempFile) {
    struct Case {
        const char* name;
        std::size_t file_size;
        int result;
        std::size_t data_rows;
    } cases[] = {
        {"whole file", 131072, 0, 8192},
        {"file ends at 4 KB", 4096, -1, 256},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DumpBench b("27010");
        Bytes image = pattern(131072);
        image.resize(c.file_size);
        write_file(b.temp_path(), image);
        const std::string before = b.screen.to_text();
        b.keys.answer({'x'});  // the read error's key
        EXPECT_EQ(b.run(true), c.result);
        const auto l = b.lines();
        std::size_t rows = 0, form_feeds = 0;
        for (const auto& line : l) {
            // A full hex row is 10 characters of address, 16 * 3 of data and a closing bar, 59 in
            // all. The third character tells it from the column heading, which has a blank there,
            // and the length leaves out a row that was cut short.
            if (line.size() == 59 && line.starts_with("| ") && line[2] != ' ') ++rows;
            if (line.starts_with("\f")) ++form_feeds;
        }
        EXPECT_EQ(rows, c.data_rows);
        EXPECT_FALSE(b.store.holdings().file_open);
        if (c.result == 0) {
            // 8192 rows at 64 a page are 128 pages, with a form feed between pages but none before
            // the first.
            EXPECT_EQ(form_feeds, 127u);
            char last[80];
            std::snprintf(last, sizeof last, "| 1fff0 | %02X ", image[0x1fff0]);
            EXPECT_EQ(l[l.size() - 2].substr(0, 13), last);
            EXPECT_EQ(b.screen.text(38, 16, 5), "100 %");
        } else {
            EXPECT_EQ(l.back(), "| 01000 | ");      // the address comes before the failed read
            EXPECT_EQ(b.screen.to_text(), before);  // the error closed the box
        }
    }
}

TEST(Dump, EscStopsBeforeTheNextLineAndClosesTheBox) {
    for (bool to_device : {true, false}) {
        SCOPED_TRACE(to_device ? "device" : "screen");
        DumpBench b("27010");
        write_file(b.temp_path(), pattern(131072));
        const std::string before = b.screen.to_text();
        // Esc becomes available when the poll count reaches 3, and by then two rows are out. The
        // lambda refers to the bench, which is still alive because the dump runs within this test.
        b.keys.press_when([&b] { return b.keys.polls == 3; }, key::ESC);
        EXPECT_EQ(b.run(to_device), -1);
        const auto l = b.lines();
        ASSERT_EQ(l.size(), 6u);  // empty line, header and rows 0 and 1: no closing rule
        EXPECT_TRUE(l[5].starts_with("| 00010 | ")) << l[5];
        EXPECT_EQ(b.screen.to_text(), before);
        EXPECT_FALSE(b.store.holdings().file_open);
        EXPECT_EQ(b.keys.waits, 0);
    }
}

TEST(Dump, OnTheScreenTheDumpStaysUntilAKey) {
    DumpBench b("155re3");
    const std::string before = b.screen.to_text();
    PrintTarget con(b.tk, b.reporter);
    ASSERT_TRUE(con.open("Con"));
    ScreenSave whole = b.tk.save_screen_rect(0, 0, 79, 24);
    b.screen.window(1, 1, 80, 25);
    // The cleared window puts the dump's first line on screen row 0, which the row numbers checked
    // below rely on.
    b.screen.clrscr();
    b.keys.answer({'x'});
    EXPECT_EQ(
        b.dump.print_if_allowed([&con](std::string_view text) { con.write(text); }, whole, false),
        0);
    // At the key wait: the empty line, the header, both rows and the closing rule.
    const CellScreen& shown = b.shot(0);
    EXPECT_EQ(shown.row_text(0), std::string(80, ' '));
    EXPECT_EQ(shown.row_text(1), std::string(59, '-') + std::string(21, ' '));
    EXPECT_EQ(shown.text(0, 5, 60), "| 00010 | FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF | ");
    EXPECT_EQ(shown.text(0, 6, 60), std::string(59, '-') + " ");
    // The save was taken before the window was cleared, so restoring it brings back the screen
    // compared at the end.
    b.tk.restore_screen_rect(std::move(whole));
    EXPECT_EQ(con.close(), 0);
    EXPECT_EQ(b.screen.to_text(), before);
}

TEST(Dump, FuseMapTypesPrintNothing) {
    DumpBench b("1556hl8");
    // A type with nothing to dump counts as success, not as a cancelled or failed run.
    EXPECT_EQ(b.run(true), 0);
    EXPECT_EQ(b.out.text(), "");
    EXPECT_EQ(b.keys.waits, 0);
}

}  // namespace
