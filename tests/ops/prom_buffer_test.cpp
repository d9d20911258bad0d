/*
 * Exercises the buffer that holds the chip image, in memory for small types and in a temp file
 * moved block by block for large ones. A transfer opens a reader or writer at a start address and
 * then passes chunks through the current block, which goes to or comes from the file when a block
 * boundary is reached. Opening and putting return 0 on success, while the reader signals an error
 * with a null pointer. The editor_active flag changes who owns the open file and block, so tests
 * that set it must clear it before the final close.
 */
#include "ops/prom_buffer.h"

#include <gtest/gtest.h>

#include "ops/ops_bench.h"

using namespace ops_test;

namespace {

TEST(PromBuffer, ImageStartsBlankAndAFullHeapIsReported) {
    CellScreen screen;
    ScriptedKeys keys;
    std::ostringstream out;
    Toolkit tk(screen, keys, out);
    ChipState chip;
    PromBuffer buffer(tk, chip, "unused.tmp");
    ASSERT_TRUE(buffer.allocated());
    ASSERT_EQ(buffer.image_buffer().size(), 65536u);
    EXPECT_TRUE(std::all_of(buffer.image_buffer().begin(), buffer.image_buffer().end(),
                            [](std::uint8_t b) { return b == 0xFF; }));

    // The predicate refuses every size, so the image itself cannot be allocated. The object is
    // still usable enough to report this, with an empty image.
    PromBuffer refused(tk, chip, "unused.tmp", [](std::size_t) { return true; });
    EXPECT_FALSE(refused.allocated());
    EXPECT_TRUE(refused.image_buffer().empty());
}

TEST(PromBuffer, TransferBlockFallsBackToTheStaticArea) {
    for (bool refuse : {false, true}) {
        Bench b("27010", refuse);
        b.buffer.alloc_transfer_block();
        EXPECT_EQ(b.buffer.block_size, refuse ? 1024 : 4096);
        EXPECT_EQ(b.buffer.block_from_heap(), !refuse);
        std::uint8_t* block = b.buffer.transfer_block();
        // Writes the last byte of the block, so the storage has to be as long as block_size says
        // in both variants.
        block[b.buffer.block_size - 1] = 0x5A;
        b.buffer.release_transfer_block();
        EXPECT_FALSE(b.buffer.block_from_heap());
        // The static area is never freed: it is still there after a release.
        if (refuse) {
            EXPECT_EQ(b.buffer.transfer_block(), block);
        }
    }
}

// An editor read of 3,856 .. 4,357: 240 bytes below a block boundary and 261 above it.
TEST(PromBuffer, EditorRangeReplacesExactlyItsBytesInTwoWrites) {
    Bench b("27010");
    write_file(b.temp_path(), Bytes(131072, 0xAA));
    // "rb+" opens the existing file for update without truncating it, so the 0xAA bytes outside
    // the range can survive.
    ASSERT_TRUE(b.buffer.open_temp_file("rb+"));
    b.buffer.alloc_transfer_block();
    // Makes the writer use the stream opened above instead of creating a new file.
    b.buffer.editor_active = true;
    ScreenSave box;
    ASSERT_EQ(b.buffer.open_image_writer(box, 3856), 0);
    const Bytes chunk1(240, 0x01), chunk2(256, 0x02), chunk3(5, 0x03);
    // Rereads the file from disk and counts the bytes that are no longer 0xAA. None of the chunk
    // values is 0xAA, so the count equals the bytes that have really reached the file, not those
    // still held in the block.
    auto changed = [&] {
        const Bytes f = read_file(b.temp_path());
        return static_cast<std::size_t>(
            std::count_if(f.begin(), f.end(), [](std::uint8_t x) { return x != 0xAA; }));
    };
    ASSERT_EQ(b.buffer.put_image_bytes(box, chunk1, false), 0);
    EXPECT_EQ(changed(), 240u);  // the first block went out whole at its boundary
    ASSERT_EQ(b.buffer.put_image_bytes(box, chunk2, false), 0);
    // The 256 bytes of the second chunk still wait in the block, which starts at 4096 and is not
    // full.
    EXPECT_EQ(changed(), 240u);
    // The true argument marks the last chunk and sends the part block out: 256 + 5 = 261 more
    // bytes, 501 in all.
    ASSERT_EQ(b.buffer.put_image_bytes(box, chunk3, true), 0);
    EXPECT_EQ(changed(), 501u);
    const Bytes f = read_file(b.temp_path());
    EXPECT_EQ(f[3855], 0xAA);
    EXPECT_EQ(f[3856], 0x01);
    EXPECT_EQ(f[4096], 0x02);
    EXPECT_EQ(f[4356], 0x03);
    EXPECT_EQ(f[4357], 0xAA);
    EXPECT_EQ(f.size(), 131072u);
    // The editor keeps its file and block.
    b.buffer.close_temp_file();
    EXPECT_NE(b.buffer.temp_file, nullptr);
    EXPECT_TRUE(b.buffer.block_from_heap());
    b.buffer.editor_active = false;
    b.buffer.close_temp_file();
    EXPECT_EQ(b.buffer.temp_file, nullptr);
}

TEST(PromBuffer, ReaderSkipsToTheRangeStartWithinItsBlock) {
    Bench b("27010", true);  // 1024-byte blocks
    write_file(b.temp_path(), pattern(131072));
    ScreenSave box;
    ASSERT_EQ(b.buffer.open_image_reader(box, 1024 + 1000), 0);
    // Address 2024 lies in the second 1024-byte block at offset 1000, which leaves 24 bytes before
    // the boundary at 2048. The next fetch then has to load the third block.
    EXPECT_EQ(b.buffer.block_start, 1000);
    const std::uint8_t* p = b.buffer.next_image_bytes(box, 24);
    ASSERT_NE(p, nullptr);
    const Bytes expected = pattern(131072);
    EXPECT_TRUE(std::equal(p, p + 24, expected.begin() + 2024));
    p = b.buffer.next_image_bytes(box, 256);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p[0], expected[2048]);
    b.buffer.close_temp_file();
}

// A 27512 holds 65536 bytes, exactly the size of the image buffer, so opening a reader or writer
// succeeds without touching the disk.
TEST(PromBuffer, SmallImagesUseNoFile) {
    Bench b("27512");
    ScreenSave box;
    EXPECT_EQ(b.buffer.open_image_reader(box, 0), 0);
    EXPECT_EQ(b.buffer.open_image_writer(box, 0), 0);
    EXPECT_EQ(b.buffer.temp_file, nullptr);
    EXPECT_FALSE(std::filesystem::exists(b.temp_path()));
}

TEST(PromBuffer, TempFileErrorsCloseTheirPopUpWithTheBox) {
    struct Case {
        const char* name;
        std::size_t file_bytes;  // 0: no file
        const char* message;
    } cases[] = {{"missing", 0, "Не открывается TMP файл "},
                 {"short", 4096 + 100, "Ошибка чтения TMP файла "}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bench b("27010");
        if (c.file_bytes) write_file(b.temp_path(), Bytes(c.file_bytes, 0x00));
        const std::string before = b.screen.to_text();
        ScreenSave box = b.frame.open_box("       Чтение PROM"_cp);
        b.keys.answer({key::ENTER});
        const std::uint8_t* p = nullptr;
        if (b.buffer.open_image_reader(box, 0) == 0) {
            p = b.buffer.next_image_bytes(box, 256);
            // Up to 32 chunks of 256 bytes cover two blocks of 4096. The short file fills the
            // first block, 16 chunks, but has just 100 bytes for the second, so a null must turn
            // up before the loop runs out.
            for (int i = 1; p && i < 32; ++i) p = b.buffer.next_image_bytes(box, 256);
        }
        EXPECT_EQ(p, nullptr);
        ASSERT_EQ(b.keys.waits, 1);
        EXPECT_EQ(message_of(b.shot(0), 25, 8), c.message);
        EXPECT_EQ(b.screen.to_text(), before);
        // The error path closes the operation's box along with its own message and clears the
        // caller's handle, so the caller has nothing left to close.
        EXPECT_EQ(box, nullptr);
        EXPECT_EQ(b.buffer.temp_file, nullptr);
        EXPECT_FALSE(b.buffer.block_from_heap());
    }
}

TEST(PromBuffer, TempFileWriteFallingShort) {
    if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    Bench b("27010");
    // On Linux /dev/full opens normally but fails writes with a "no space" error, which imitates a
    // full disk.
    b.buffer.temp_file = std::fopen("/dev/full", "wb");
    ASSERT_NE(b.buffer.temp_file, nullptr);
    b.buffer.alloc_transfer_block();
    b.buffer.editor_active = true;  // use the open stream as the editor's
    ScreenSave box;
    ASSERT_EQ(b.buffer.open_image_writer(box, 0), 0);
    b.keys.answer({key::ENTER});
    // Sixteen bytes do not fill a block; the last-chunk flag is what forces the write that fails.
    EXPECT_EQ(b.buffer.put_image_bytes(box, Bytes(16, 1), true), -1);
    EXPECT_EQ(message_of(b.shot(0), 25, 8), "Ошибка записи TMP файла ");
    // While the flag is set close_temp_file leaves the stream open, so it has to be cleared first.
    b.buffer.editor_active = false;
    b.buffer.close_temp_file();
}

}  // namespace
