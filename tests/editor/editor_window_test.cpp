/*
 * Runs the editor on a test bench with scripted keys, then compares its temporary file with bytes
 * worked out in memory. The editor sees the image through a small window into that file, so many
 * cases cross a window edge or leave edits pending when the window moves. Hooks on the key wait
 * record the screen or the window start, and recorded screens are searched for a message or a hex
 * row. Where a test seeds the file, it does so before the run that uses it.
 */
#include <gtest/gtest.h>

#include "editor/editor_fixture.h"

using namespace editor_test;

namespace {

Bytes slice(const Bytes& b, std::size_t from, std::size_t n) {
    return Bytes(b.begin() + static_cast<long>(from), b.begin() + static_cast<long>(from + n));
}

// What a copy through a spare buffer leaves.
void copy_bytes(Bytes& m, std::size_t from, std::size_t n, std::size_t to) {
    // Taking the whole source first matters when the ranges overlap: with from 0x100, n 0x1000 and
    // to 0x900, a direct loop would reach 0x900 after 0x800 bytes and read back what it had just
    // written.
    const Bytes o = slice(m, from, n);
    for (std::size_t i = 0; i < n; ++i) m[to + i] = o[i];
}

TEST(EditorWindow, EntryMakesTheTempFileAsLongAsTheImage) {
    {
        EditorBench b("27010");
        b.run({});
        EXPECT_EQ(read_file(b.temp_path()), Bytes(131072, 0xFF));
        EXPECT_FALSE(b.store.holdings().file_open);
        EXPECT_FALSE(b.store.holdings().editing);
    }
    {
        // A short file keeps its bytes and is extended blank; a long one is not shortened.
        EditorBench b("27010");
        write_file(b.temp_path(), pattern(5000));
        b.run({});
        const Bytes f = read_file(b.temp_path());
        ASSERT_EQ(f.size(), 131072u);
        EXPECT_EQ(slice(f, 0, 5000), pattern(5000));
        EXPECT_EQ(slice(f, 5000, 131072 - 5000), Bytes(131072 - 5000, 0xFF));
        write_file(b.temp_path(), pattern(200000));
        b.run({});
        EXPECT_EQ(read_file(b.temp_path()), pattern(200000));
    }
}

TEST(EditorWindow, TempFileThatCannotBeOpenedEndsTheEditor) {
    EditorBench b("27010");
    // A folder at that path cannot be opened for writing, so the open fails even when root runs
    // the test.
    std::filesystem::create_directory(b.temp_path());
    b.keys.answer({'X'});
    b.editor.run_editor();
    EXPECT_EQ(b.keys.waits, 1);
    EXPECT_EQ(popup_text(b.shot(0), 32, 1, 3, 5, 3, 32), "Ошибка открытия временного файла");
    EXPECT_EQ(message_attr(b.shot(0), 32, 3), b.tk.palette[ColourRole::error]);
    EXPECT_FALSE(b.store.holdings().editing);
    EXPECT_FALSE(b.store.holdings().file_open);
}

TEST(EditorWindow, AFailedReadIsReportedAndTheEditorGoesOn) {
    EditorBench b("27010");
    b.keys.on_wait = [&] {
        b.shots.push_back(b.screen);
        // The cut comes at the first key wait, when entry has already brought the file to full
        // length. After it a read at 0x10000 finds nothing, as the file ends at byte 100.
        if (b.shots.size() == 1) std::filesystem::resize_file(b.temp_path(), 100);
    };
    b.run(go(0x10000) + std::vector<KeyCode>{'X', key::DOWN});
    bool seen = false;
    for (const CellScreen& s : b.shots)
        seen = seen || (popup_text(s, 30, 1, 3, 5, 3, 30) == "Ошибка чтения временного файла" &&
                        message_attr(s, 30, 3) == b.tk.palette[ColourRole::error]);
    EXPECT_TRUE(seen);
    EXPECT_EQ(b.pos(), (Pos{0x10000, 1, 0}));
}

TEST(EditorWindow, PagingMovesTheWindowForwardThenCentresIt) {
    EditorBench b("27010");
    std::vector<std::uint32_t> starts;  // window_start at each key wait
    b.keys.on_wait = [&] {
        b.shots.push_back(b.screen);
        // Sampled before the key is taken, so starts[i] is the window after the first i keys; 32
        // keys give 33 samples.
        starts.push_back(b.editor.window().window_start);
    };
    // With the cursor on the bottom row, the later DOWN has to scroll the page instead of just
    // moving the cursor.
    b.place({0, 15, 0});
    std::vector<KeyCode> keys(15, key::PGDN);  // to page 3840, rows up to 4095
    keys.push_back(key::DOWN);                 // row 4096 comes on screen
    keys.insert(keys.end(), 15, key::UP);      // to row 0, no scrolling
    keys.push_back(key::UP);                   // row 3840 lies below the window
    b.run(keys);
    ASSERT_EQ(starts.size(), 33u);
    EXPECT_EQ(b.editor.window().window_size, 4096u);
    EXPECT_EQ(starts[15], 0u);     // page 3840 still inside [0, 4096)
    EXPECT_EQ(starts[16], 4096u);  // moved to start at the new row
    EXPECT_EQ(starts[31], 4096u);
    // The window is put half its size in front of the page, at [1792, 5888), which leaves room to
    // scroll either way.
    EXPECT_EQ(starts[32], 3840u - 2048u);
    EXPECT_EQ(b.pos(), (Pos{3840, 0, 0}));
}

TEST(EditorWindow, ShowsTheFileAndWritesEditsBack) {
    EditorBench b("27010");
    const Bytes original = pattern(131072);
    write_file(b.temp_path(), original);
    // Each pair of digits sets one byte, high half first. The jumps to 0x1F000 and back are far
    // longer than a window, so an edit not written back before the window moves would be lost.
    b.run(std::vector<KeyCode>{'A', '5'} + go(0x1F000) + std::vector<KeyCode>{'C', '3'} + go(0x20) +
          std::vector<KeyCode>{'7', '7'});
    // The screen at the goto to 0x20 showed the far page, with the edit.
    char row[64];
    std::snprintf(row, sizeof row, "1F000 C3 %02X %02X", original[0x1F001], original[0x1F002]);
    bool seen = false;
    for (const CellScreen& s : b.shots) seen = seen || s.text(5, 3, 14) == row;
    EXPECT_TRUE(seen) << row;
    Bytes expected = original;
    expected[0] = 0xA5;
    expected[0x1F000] = 0xC3;
    expected[0x20] = 0x77;
    EXPECT_EQ(read_file(b.temp_path()), expected);
}

// Commands over the file with a 1 KB window, checked against the same commands in memory.
TEST(EditorWindow, BlockAndImageCommandsInTheFile) {
    struct Case {
        const char* name;
        std::vector<KeyCode> keys;
        std::function<void(Bytes&)> change;
    };
    const std::uint32_t size = 131072;
    // The second argument of mark is the last address inside the block, so 0x100 to 0x10FF is
    // 0x1000 bytes, four windows. In the first two cases source and destination overlap by 0x800
    // bytes, once in each direction, so a copy taking its pieces in the wrong order would read
    // bytes it had already replaced. In the clipped case only 10 of the 4096 marked bytes fit
    // before the end.
    const Case cases[] = {
        {"copy upward across windows",
         mark(0x100, 0x10FF) + go(0x900) + std::vector<KeyCode>{key::F3, 'C'},
         [](Bytes& m) { copy_bytes(m, 0x100, 0x1100 - 0x100, 0x900); }},
        {"copy downward across windows",
         mark(0x900, 0x18FF) + go(0x100) + std::vector<KeyCode>{key::F3, 'C'},
         [](Bytes& m) { copy_bytes(m, 0x900, 0x1900 - 0x900, 0x100); }},
        {"copy clipped at the end",
         mark(0, 0xFFF) + go(size - 10) + std::vector<KeyCode>{key::F3, 'C'},
         [](Bytes& m) { copy_bytes(m, 0, 10, m.size() - 10); }},
        {"fill", mark(0x3F0, 0xC10) + go(0x2000) + std::vector<KeyCode>{key::F3, 'F'},
         [](Bytes& m) { std::fill(m.begin() + 0x3F0, m.begin() + 0xC11, m[0x2000]); }},
        {"complement a block", mark(0x3F0, 0xC10) + std::vector<KeyCode>{key::F3, 'I'},
         [](Bytes& m) {
             // The bound is inclusive, like the mark. The block lies in four 1024-byte pieces of
             // the file, split at 0x400, 0x800 and 0xC00.
             for (std::size_t a = 0x3F0; a <= 0xC10; ++a) m[a] = static_cast<std::uint8_t>(~m[a]);
         }},
        {"F4",
         {key::F4},
         [](Bytes& m) {
             for (auto& x : m) x = static_cast<std::uint8_t>(~x);
         }},
        {"F6", {key::F6}, [](Bytes& m) { std::reverse(m.begin(), m.end()); }},
        {"F8", go(0x1F123) + std::vector<KeyCode>{key::F8},
         [](Bytes& m) { std::fill(m.begin() + 0x1F123, m.end(), m[0x1F123]); }},
        {"F10", {key::F10}, [](Bytes& m) { std::fill(m.begin(), m.end(), 0xFF); }},
        {"F5 and F7 in the window", go(0x5008) + std::vector<KeyCode>{key::F7, key::F5},
         [](Bytes& m) {
             std::fill(m.begin() + 0x5008, m.begin() + 0x5010, m[0x5008]);
             for (std::size_t a = 0x5000; a < 0x5010; ++a) m[a] = static_cast<std::uint8_t>(~m[a]);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EditorBench b("27010", true);
        const Bytes original = pattern(size);
        write_file(b.temp_path(), original);
        b.run(c.keys);
        EXPECT_EQ(b.editor.window().window_size, 1024u);
        Bytes expected = original;
        c.change(expected);
        EXPECT_EQ(read_file(b.temp_path()), expected);
    }
}

TEST(EditorWindow, EntryPutsTheWindowOverThePage) {
    struct Case {
        std::int32_t page;
        std::uint32_t start;
    };
    // The window starts at the page itself if it fits. From the last page, 130816, it would run
    // past the end of the image, so the start is pulled back to 131072 - 4096 = 126976.
    const Case cases[] = {{0x5010, 0x5010}, {131072 - 256, 131072 - 4096}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.page);
        EditorBench b("27010");
        const Bytes original = pattern(131072);
        write_file(b.temp_path(), original);
        b.place({c.page, 0, 0});
        std::uint32_t start = 0;
        b.keys.on_wait = [&] {
            b.shots.push_back(b.screen);
            start = b.editor.window().window_start;
        };
        b.run({});
        EXPECT_EQ(start, c.start);
        char row[32];
        // The bottom row of the page, 15 rows of 16 bytes down. The first row is drawn at screen
        // row 3, so this one is at 18.
        const auto a = static_cast<std::uint32_t>(c.page) + 0xF0;
        std::snprintf(row, sizeof row, "%05X %02X %02X", a, original[a], original[a + 1]);
        EXPECT_EQ(b.last().text(5, 18, 11), row);
    }
}

// Edits still in the window reach the file before a block command reads it.
TEST(EditorWindow, BlockCommandsSeeTheEditsInTheWindow) {
    EditorBench b("27010");
    write_file(b.temp_path(), Bytes(131072, 0x00));
    // The rest of the file is zero, so a checksum of 0012 can come only from the digits typed just
    // before, with no move to another window in between. X answers the result message.
    b.run(std::vector<KeyCode>{'1', '2'} + mark(0, 0) + std::vector<KeyCode>{key::F3, 'S', 'X'} +
          go(0x3000) + std::vector<KeyCode>{key::F3, 'C'});
    bool seen = false;
    for (const CellScreen& s : b.shots)
        seen = seen || message_of(s, 19, 3).substr(0, 17) == "Check summ : 0012";
    EXPECT_TRUE(seen);
    const Bytes f = read_file(b.temp_path());
    EXPECT_EQ(f[0], 0x12);
    EXPECT_EQ(f[0x3000], 0x12);
}

// Page 0xF80 drawn from a window at 0 leaves the window at 0x1000, below the cursor row.
TEST(EditorWindow, CommandsOnARowBelowTheWindowMoveItBack) {
    struct Case {
        const char* name;
        std::vector<KeyCode> keys;
        std::function<void(Bytes&)> change;
    };
    // The page runs from 0xF80 to 0x107F, so drawing its lower half moves the window while the
    // cursor row stays at 0xF80. A command must bring the window back first, as 0xF80 - 0x1000 is
    // no offset into it. After END the cursor is on the last byte of the row, so F7 fills that
    // byte with itself and nothing changes.
    const Case cases[] = {
        {"digits", {'1', '2'}, [](Bytes& m) { m[0xF80] = 0x12; }},
        {"F5",
         {key::F5},
         [](Bytes& m) {
             for (std::size_t a = 0xF80; a < 0xF90; ++a) m[a] = static_cast<std::uint8_t>(~m[a]);
         }},
        {"F7", {key::END, key::F7}, [](Bytes&) {}},
        {"F7 from the row start",
         {key::F7},
         [](Bytes& m) { std::fill(m.begin() + 0xF80, m.begin() + 0xF90, m[0xF80]); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EditorBench b("27010");
        const Bytes original = pattern(131072);
        write_file(b.temp_path(), original);
        b.run(go(0xF80) + c.keys);
        Bytes expected = original;
        c.change(expected);
        EXPECT_EQ(read_file(b.temp_path()), expected);
    }
}

TEST(EditorWindow, ChecksumOverTheFile) {
    EditorBench b("27010", true);
    Bytes f(131072, 0x00);
    // 258 * 0xFF is 0x100FE, so the expected 00FE also shows that only the low 16 bits are kept.
    // The run starts on the last byte of the first 1024-byte window and has 257 bytes in the next.
    std::fill(f.begin() + 0x3FF, f.begin() + 0x3FF + 258, 0xFF);
    write_file(b.temp_path(), f);
    b.run(mark(0x3FF, 0x3FF + 257) + std::vector<KeyCode>{key::F3, 'S', 'X'});
    // The last shot is taken after X has closed the message, so the one before it still shows the
    // sum.
    EXPECT_EQ(message_of(b.shot(b.shots.size() - 2), 19, 3).substr(0, 17), "Check summ : 00FE");
}

TEST(EditorWindow, BlockReadAcrossAWindowBoundaryLandsInTheFile) {
    EditorBench b("27080");
    const Bytes chip = pattern(1048576);
    b.install(0, chip);
    // The marking leaves page 0x1070 on screen and the window at [0x1000, 0x2000).
    b.run(mark(0xF80, 0x107F) + std::vector<KeyCode>{key::F3, 'R'} + go(0xF80));
    const Bytes f = read_file(b.temp_path());
    ASSERT_EQ(f.size(), 1048576u);
    EXPECT_EQ(slice(f, 0xF80, 0x100), slice(chip, 0xF80, 0x100));
    EXPECT_EQ(f[0xF7F], 0xFF);
    EXPECT_EQ(f[0x1080], 0xFF);
    // Right after the read the window was reloaded from the file.
    char row[32];
    std::snprintf(row, sizeof row, "01070 %02X %02X", chip[0x1070], chip[0x1071]);
    bool seen = false;
    for (const CellScreen& s : b.shots) seen = seen || s.text(5, 3, 11) == row;
    EXPECT_TRUE(seen) << row;
    // Row 0x1000 is screen row 8, past the window that held the page's first rows.
    std::snprintf(row, sizeof row, "01000 %02X %02X", chip[0x1000], chip[0x1001]);
    EXPECT_EQ(b.last().text(5, 11, 11), row);
    std::snprintf(row, sizeof row, "00F80 %02X %02X", chip[0xF80], chip[0xF81]);
    EXPECT_EQ(b.last().text(5, 3, 11), row);
}

}  // namespace
