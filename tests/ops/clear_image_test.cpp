// Clearing the image to the chip's blank byte, and the start-up fill of the whole buffer.
#include <gtest/gtest.h>

#include "ops/ops_fixture.h"

using namespace ops_test;

namespace {

// Counts in a copy taken at the call, so later changes to the image do not affect the result.
long count_of(const test_support::ImageView& bytes, std::uint8_t value) {
    const Bytes now = bytes.bytes();
    return std::count(now.begin(), now.end(), value);
}

TEST(ClearImage, SmallImageGetsItsBlankByteAndTheRestStays) {
    struct Case {
        const char* type;
        long size;
        std::uint8_t blank;
    } cases[] = {{"556rt4", 256, 0x00}, {"2716", 2048, 0xFF}, {"27512", 65536, 0xFF}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        Bench b(c.type);
        // 0x5A is no type's blank byte here, so what is left of it measures the untouched part:
        // for the 556rt4, 65536 - 256 = 65280 bytes.
        std::fill(b.image().begin(), b.image().end(), 0x5A);
        ASSERT_TRUE(b.store.clear_image(false));
        EXPECT_EQ(count_of(b.image().first(static_cast<std::size_t>(c.size)), c.blank), c.size);
        EXPECT_EQ(count_of(b.image(), 0x5A), 65536 - c.size);
        EXPECT_FALSE(fs::exists(b.temp_path()));
    }
}

TEST(ClearImage, WholeBufferIsAllOnesWhateverTheType) {
    // This type's own blank byte is 0x00, so the 0xFF found below can only come from the
    // whole-buffer form.
    Bench b("556rt4");
    std::fill(b.image().begin(), b.image().end(), 0x00);
    ASSERT_TRUE(b.store.clear_image(true));
    EXPECT_EQ(count_of(b.image(), 0xFF), 65536);
}

TEST(ClearImage, LargeImageMakesABlankTempFile) {
    Bench b("27512");
    // Filled while the small type is selected, so the same bytes can be counted again once that
    // type is back.
    std::fill(b.image().begin(), b.image().end(), 0x5A);
    b.chip.current_type = static_cast<std::int16_t>(row_of("27010"));
    b.chip.select_chip_type();
    // A longer image left by a bigger type does not survive.
    write_file(b.temp_path(), Bytes(262144, 0x00));
    ASSERT_TRUE(b.store.clear_image(false));
    EXPECT_EQ(read_file(b.temp_path()), Bytes(131072, 0xFF));
    EXPECT_FALSE(b.store.holdings().file_open);
    // Nor does the clearing touch the buffer the small types use.
    b.chip.current_type = static_cast<std::int16_t>(row_of("27512"));
    b.chip.select_chip_type();
    EXPECT_EQ(count_of(b.image(), 0x5A), 65536);
}

TEST(ClearImage, LargeImageHeldByTheEditorIsFilledInPlace) {
    Bench b("27010");
    write_file(b.temp_path(), Bytes(131072, 0x00));
    const auto editing = b.store.edit();
    ASSERT_NE(editing, nullptr);
    // After this read, a fill that began at the current position would leave the first bytes at
    // 0x00 and make the file longer than 131072.
    std::uint8_t moved[1];  // leaves the file position inside the image
    ASSERT_EQ(b.store.read(5000, moved), StoreStatus::ok);
    ASSERT_TRUE(b.store.clear_image(false));
    EXPECT_TRUE(b.store.holdings().file_open);
    EXPECT_TRUE(b.store.holdings().editing);
    EXPECT_EQ(read_file(b.temp_path()), Bytes(131072, 0xFF));
}

TEST(ClearImage, FailsWhenTheTempFileCannotBeMade) {
    Bench b("27010");
    // A directory under the temp file's name makes creating the file fail, even for a user whom
    // permissions do not stop.
    fs::create_directory(b.temp_path());
    EXPECT_FALSE(b.store.clear_image(false));
}

}  // namespace
