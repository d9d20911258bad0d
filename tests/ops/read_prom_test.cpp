/*
 * Runs read_prom against the simulated programmer and follows the data from the chosen socket into
 * the image. Each read starts with a link check, then fetches chunks that end on multiples of 256
 * bytes, with a progress and Esc poll along the way. A small image stays in memory, while that of
 * a 27010 goes through the temp file in whole blocks. The remaining tests cover the ways a read
 * can stop early, and what then remains of the image, the boxes and the panel.
 */
#include <gtest/gtest.h>

#include <set>

#include "ops/ops_fixture.h"

using namespace ops_test;

namespace {

using Strings = std::vector<std::string>;

TEST(ReadProm, WholeChipFromTheSelectedSocketAndEverythingClosed) {
    Bench b("2764");
    // The master holds other data than socket 2, so a read from the wrong socket shows up in the
    // image.
    b.install(0, Bytes(8192, 0x11));
    b.install(2, pattern(8192));
    // 0x14 is sockets 0 and 2, the ones installed. With the panel already right, the screen after
    // the read must equal this copy exactly.
    b.panel.update_status_panel(0x14, StatusEvent::reset);
    const std::string before = b.screen.to_text();
    std::string word_while_reading;
    b.firmware.on_log = [&](const std::string& line) {
        if (line.find(": read") != std::string::npos) word_while_reading = b.word(2);
    };

    b.ops.read_prom(3, 0, 8192);  // copy socket 2

    EXPECT_TRUE(std::equal(b.image().begin(), b.image().begin() + 8192, pattern(8192).begin()));
    // The byte after the chip's last one must stay untouched.
    EXPECT_EQ(b.image()[8192], 0xFF);
    const Strings t = b.transfers();
    // One set-address and 8192 / 256 = 32 reads.
    ASSERT_EQ(t.size(), 33u);
    EXPECT_EQ(t[0], "set-address 0x000000");
    EXPECT_EQ(t[1], "read 256 socket 0x10");
    EXPECT_EQ(word_while_reading, " Чтение     ");
    EXPECT_EQ(b.screen.to_text(), before);  // box gone, panel idle again
    EXPECT_EQ(b.words(), (Strings{IDLE, EMPTY, IDLE, EMPTY, EMPTY, EMPTY}));
    EXPECT_EQ(b.keys.waits, 0);
    EXPECT_EQ(b.tones(), 0);
    EXPECT_FALSE(std::filesystem::exists(b.temp_path()));
}

TEST(ReadProm, ChunksEndOnMultiplesOf256) {
    Bench c("27128");
    c.install(0, pattern(16384));
    // 7952 is 0x1F10, so 240 bytes lead to the multiple of 256 at 8192. A full chunk reaches 8448,
    // and 4 bytes are left up to 8452.
    c.ops.read_prom(SOCKET_MASTER, 7952, 8452);
    EXPECT_EQ(c.transfers(), (Strings{"set-address 0x001F10", "read 240 socket 0x04",
                                      "read 256 socket 0x04", "read 4 socket 0x04"}));
    const Bytes p = pattern(16384);
    EXPECT_TRUE(std::equal(c.image().begin() + 7952, c.image().begin() + 8452, p.begin() + 7952));
    EXPECT_EQ(c.image()[7951], 0xFF);
    EXPECT_EQ(c.image()[8452], 0xFF);
}

TEST(ReadProm, TinyChipInOneTransferShowsOnlyTheLastPercentage) {
    Bench b("155re3");
    b.install(0, pattern(32));
    b.ops.read_prom(SOCKET_MASTER, 0, 32);
    EXPECT_EQ(b.transfers(), (Strings{"set-address 0x000000", "read 32 socket 0x04"}));
    EXPECT_EQ(b.frame.last_percent, 100);
    // The single chunk brings a single poll; a larger count would mean extra progress steps.
    EXPECT_EQ(b.keys.polls, 1);
}

TEST(ReadProm, FuseMapTypeChecksTheLinkAndReadsNothing) {
    Bench b("556rt1");
    b.install(0, pattern(1024));
    b.ops.read_prom(SOCKET_MASTER, 0, 1024);
    EXPECT_EQ(b.transfers(), (Strings{"set-address 0x000000"}));
    EXPECT_EQ(b.image()[0], 0xFF);
    EXPECT_EQ(b.word(0), IDLE);
}

TEST(ReadProm, NoAnswerLeavesTheImageAndWaitsForAKey) {
    Bench b("2764");
    b.install(0, pattern(8192));
    // Even the first request, set-type, gets no reply, so the link check fails before any data is
    // read.
    b.go_silent_from(1);
    b.keys.answer({key::ENTER});
    b.ops.read_prom(SOCKET_MASTER, 0, 8192);
    ASSERT_EQ(b.keys.waits, 1);
    EXPECT_EQ(message_of(b.shot(0), 35, 7), "Нет ответа от EPROM программатора ");
    EXPECT_EQ(message_attr(b.shot(0), 35, 7), 0x4F);
    // The box stays under the message until the key.
    EXPECT_TRUE(shows(b.shot(0), "Чтение PROM"));
    EXPECT_FALSE(shows(b.screen, "Чтение PROM"));
    EXPECT_EQ(b.image()[0], 0xFF);
}

TEST(ReadProm, NoChipWarnsAndResetsThePanel) {
    Bench b("2764");
    // Shows sockets 0 and 1 as installed although both are empty. The failed check must clear
    // these words as well as warn.
    b.panel.update_status_panel(0x0C, StatusEvent::reset);
    b.keys.answer({key::ENTER});
    b.ops.read_prom(SOCKET_MASTER, 0, 8192);
    ASSERT_EQ(b.keys.waits, 1);
    EXPECT_EQ(message_of(b.shot(0), 29, 7), "Нет установленных микросхем ");
    EXPECT_EQ(message_attr(b.shot(0), 29, 7), 0x5E);
    EXPECT_EQ(b.words(), Strings(6, EMPTY));
    EXPECT_EQ(b.transfers(), (Strings{"set-address 0x000000"}));
}

TEST(ReadProm, LinkFailureKeepsTheChunksBeforeIt) {
    Bench b("2764");
    b.install(0, pattern(8192));
    // set-type, set-address, 3 reads, then silence.
    b.go_silent_from(6);
    b.keys.answer({key::ENTER});
    b.ops.read_prom(SOCKET_MASTER, 0, 8192);
    ASSERT_EQ(b.keys.waits, 1);
    EXPECT_EQ(message_of(b.shot(0), 16, 8), " Ошибка связи  ");
    const Bytes p = pattern(8192);
    // The three answered reads brought 3 * 256 = 768 bytes, which stay in the image; the byte
    // after them is still blank.
    EXPECT_TRUE(std::equal(b.image().begin(), b.image().begin() + 768, p.begin()));
    EXPECT_EQ(b.image()[768], 0xFF);
    EXPECT_EQ(b.word(0), IDLE);
}

// The batch mode turns the outcome into the fatal line and exit status 1 (see the command-line
// tests); the operation itself prints nothing more.
TEST(ReadProm, LinkFailureInConsoleModeComesBackAsTheOutcome) {
    Bench b("2764");
    b.reporter.console_mode = true;
    b.install(0, pattern(8192));
    // Set-type, set-address and one read are answered. 256 of 8192 bytes is 3.1 %, hence the 03 %
    // at the end of the console text.
    b.go_silent_from(4);
    EXPECT_EQ(b.ops.read_prom(SOCKET_MASTER, 0, 8192).outcome, Outcome::link_failure);
    EXPECT_EQ(b.console(), "\nTAVIX :        Чтение PROM 2764\r03 %");
    EXPECT_EQ(b.keys.waits, 0);
}

TEST(ReadProm, EscAtAProgressPollStopsWithoutABox) {
    Bench b("2764");
    b.install(0, pattern(8192));
    b.keys.press_when([&] { return b.frame.last_percent == 50; }, key::ESC);
    b.ops.read_prom(SOCKET_MASTER, 0, 8192);
    EXPECT_EQ(b.transfers().size(), 17u);  // set-address and 16 reads: 4096 bytes is 50 %
    EXPECT_EQ(b.keys.waits, 0);
    EXPECT_FALSE(shows(b.screen, "Чтение PROM"));
    EXPECT_EQ(b.word(0), IDLE);
}

TEST(ReadProm, KeysOtherThanEscAreDropped) {
    Bench b("2764");
    b.install(0, pattern(8192));
    b.keys.press_when([&] { return b.frame.last_percent == 50; }, 'x');
    b.ops.read_prom(SOCKET_MASTER, 0, 8192);
    // The set-address and all 32 reads went out, so the key at 50 % did not cut the read short.
    EXPECT_EQ(b.transfers().size(), 33u);
}

// File sizes of the temp file seen at each read request of a whole-chip read of a 27010.
std::set<std::uintmax_t> sizes_during_read(bool refuse_heap_block) {
    Bench b("27010", refuse_heap_block);
    b.install(0, pattern(131072));
    std::set<std::uintmax_t> sizes;
    // While it is being filled the image sits under its side name, never under the temp file's.
    const std::string filling = b.temp_path().string() + ".part";
    b.firmware.on_log = [&](const std::string& line) {
        // The hook sees every logged line, but only read requests mark a point where the file size
        // is of interest.
        if (line.find(": read") == std::string::npos) return;
        EXPECT_FALSE(std::filesystem::exists(b.temp_path()));
        if (std::filesystem::exists(filling)) sizes.insert(std::filesystem::file_size(filling));
    };
    b.ops.read_prom(SOCKET_MASTER, 0, 131072);
    // Only after the complete read does the image stand under the temp file's own name, with the
    // file closed and the block released.
    EXPECT_EQ(read_file(b.temp_path()), pattern(131072));
    EXPECT_FALSE(b.store.holdings().file_open);
    EXPECT_FALSE((b.store.holdings().heap_block != 0));
    return sizes;
}

TEST(ReadProm, LargeChipGoesToTheTempFileInWholeBlocks) {
    for (bool refuse : {false, true}) {
        // When the 4096-byte heap block is refused, the store works with blocks of 1024 bytes and
        // the file grows in smaller steps.
        const std::uintmax_t block = refuse ? 1024 : 4096;
        std::set<std::uintmax_t> expected;
        // Sizes are taken at each read request, before its data arrives. They start at 0 and end
        // one block below 131072, as the last block is written after the last read: 32 sizes for
        // 4096, 128 for 1024.
        for (std::uintmax_t s = 0; s < 131072; s += block) expected.insert(s);
        EXPECT_EQ(sizes_during_read(refuse), expected) << "block " << block;
    }
}

TEST(ReadProm, NewReadReplacesAnOldLongerTempFile) {
    Bench b("27010");
    write_file(b.temp_path(), Bytes(262144, 0x55));
    b.install(0, pattern(131072));
    b.ops.read_prom(SOCKET_MASTER, 0, 131072);
    // The old file was twice as long, so this shows that none of its tail is left behind the new
    // image.
    EXPECT_EQ(std::filesystem::file_size(b.temp_path()), 131072u);
}

// From the editor's block command: its open file is overwritten over the block only, and the
// file and block stay the editor's.
TEST(ReadProm, EditorBlockGoesIntoTheEditorsOpenFile) {
    Bench b("27010");
    write_file(b.temp_path(), Bytes(131072, 0xAA));
    b.install(0, pattern(131072));
    // The returned object keeps the file and the block open for the editor. It has to outlive both
    // operations below and closes them when it is reset.
    auto editing = b.store.edit();
    ASSERT_NE(editing, nullptr);
    b.ops.read_prom(SOCKET_MASTER, 3856, 4357);
    // 3856 is 0xF10: 240 bytes lead to 4096, 256 more to 4352, and 5 remain up to 4357. The range
    // thus crosses a 4096-byte border of the file.
    EXPECT_EQ(b.transfers(), (Strings{"set-address 0x000F10", "read 240 socket 0x04",
                                      "read 256 socket 0x04", "read 5 socket 0x04"}));
    ASSERT_TRUE(b.store.holdings().file_open);
    EXPECT_TRUE((b.store.holdings().heap_block != 0));
    const Bytes f = read_file(b.temp_path());
    const Bytes p = pattern(131072);
    ASSERT_EQ(f.size(), 131072u);
    // The bytes just before and just after the range keep the old 0xAA.
    EXPECT_EQ(f[3855], 0xAA);
    EXPECT_TRUE(std::equal(f.begin() + 3856, f.begin() + 4357, p.begin() + 3856));
    EXPECT_EQ(f[4357], 0xAA);

    // A compare of the same block reads that file back through the editor's stream.
    b.keys.answer({key::ENTER});
    EXPECT_EQ(compare_result(b.ops.compare_prom(SOCKET_MASTER, 3856, 4357)), 1);
    // The compare must also leave the editor's file open; only the reset below may close it.
    EXPECT_TRUE(b.store.holdings().file_open);
    editing.reset();
    EXPECT_FALSE(b.store.holdings().file_open);
}

TEST(ReadProm, TempFileThatCannotBeCreated) {
    Bench b("27010");
    b.install(0, pattern(131072));
    std::filesystem::create_directory(b.temp_path());  // a directory is no file
    b.keys.answer({key::ENTER});
    b.ops.read_prom(SOCKET_MASTER, 0, 131072);
    ASSERT_EQ(b.keys.waits, 1);
    EXPECT_EQ(message_of(b.shot(0), 25, 8), "Не открывается TMP файл ");
    EXPECT_EQ(message_attr(b.shot(0), 25, 8), 0x4F);
    // The link check still runs, but the file is needed before the first chunk, so no read request
    // is sent.
    EXPECT_EQ(b.transfers(), (Strings{"set-address 0x000000"}));
    EXPECT_EQ(b.word(0), IDLE);
    EXPECT_FALSE(shows(b.screen, "Чтение PROM"));
}

}  // namespace
