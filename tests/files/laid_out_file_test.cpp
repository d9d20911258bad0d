// Image files laid out with an offset and as one chip's lane of a bus image.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

#include "files/files_fixture.h"

using namespace files_test;

namespace {

// The chip's share of `whole`: its bytes lane, lane + ways, ...
Bytes lane_of(const Bytes& whole, unsigned ways, unsigned lane) {
    Bytes b;
    for (std::size_t i = lane; i < whole.size(); i += ways) b.push_back(whole[i]);
    return b;
}

Bytes image_of(Bench& b) {
    std::vector<std::uint8_t> spare;
    std::span<const std::uint8_t> image;
    EXPECT_EQ(b.store.whole_image(spare, image), StoreStatus::ok);
    return Bytes(image.begin(), image.end());
}

void set_image(Bench& b, const Bytes& image) {
    ASSERT_EQ(b.store.load(image, std::vector<bool>(image.size(), true)), StoreStatus::ok);
}

// One Intel HEX data record.
std::string hex_record(std::uint16_t address, const Bytes& data) {
    char text[32];
    std::string line = ":";
    unsigned sum = static_cast<unsigned>(data.size()) + (address >> 8) + (address & 0xFF);
    std::snprintf(text, sizeof text, "%02zX%04X00", data.size(), address);
    line += text;
    for (std::uint8_t d : data) {
        std::snprintf(text, sizeof text, "%02X", d);
        line += text;
        sum += d;
    }
    std::snprintf(text, sizeof text, "%02X\n", (0x100 - (sum & 0xFF)) & 0xFF);
    return line + text;
}

void put_text(const fs::path& p, const std::string& text) {
    write_file(p, Bytes(text.begin(), text.end()));
}

// A raw file: the offset skips its first bytes, the lane picks every N-th byte after them; a
// file that ends early leaves the rest blank and unmarked. The same for a large (temp-file) type.
TEST(LaidOutFile, RawLoadSkipsTheOffsetThenTakesTheLane) {
    struct Case {
        const char* type;
        FileLayout layout;
        std::size_t file_chip_bytes;  // how much of the chip's share the file holds
    } cases[] = {
        {"2716", {0, 2, 1}, 2048},    {"2716", {5, 2, 0}, 2048}, {"2716", {3, 4, 3}, 2048},
        {"2716", {0x100, 1, 0}, 100}, {"2716", {1, 4, 2}, 1000}, {"27010", {7, 2, 1}, 131072},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.type) + " " + std::to_string(c.layout.offset) + " " +
                     std::to_string(c.layout.ways) + ":" + std::to_string(c.layout.lane));
        Bench b(c.type);
        const std::size_t size = b.chip.cur_size;
        const Bytes whole = pattern(c.layout.ways * size);
        Bytes file(c.layout.offset, 0x5A);
        file.insert(file.end(), whole.begin(),
                    whole.begin() + static_cast<long>(c.file_chip_bytes * c.layout.ways));
        write_file(b.file("in.bin"), file);
        b.files.set_layout(c.layout);
        ASSERT_EQ(b.files.load_file(b.file("in.bin").string()), FileOutcome::ok);
        Bytes want = lane_of(whole, c.layout.ways, c.layout.lane);
        std::fill(want.begin() + static_cast<long>(c.file_chip_bytes), want.end(), 0xFF);
        EXPECT_TRUE(image_of(b) == want);
        const std::vector<bool>& covered = b.store.loaded();
        ASSERT_EQ(covered.size(), size);
        EXPECT_EQ(static_cast<std::size_t>(std::count(covered.begin(), covered.end(), true)),
                  c.file_chip_bytes);
    }
}

// A raw save writes the chip's lane and keeps every other byte of the file there: the bytes
// before the offset, the other lanes, anything past them. A new file is blank around the chip.
TEST(LaidOutFile, RawSaveKeepsTheRestOfTheFile) {
    Bench b("2716");
    const Bytes chip = Bytes(2048, 0x11);
    set_image(b, chip);
    const FileLayout layout{3, 2, 1};
    b.files.set_layout(layout);

    const Bytes old = pattern(3 + 4096 + 9);
    write_file(b.file("old.bin"), old);
    ASSERT_EQ(b.files.save_file(b.file("old.bin").string()), FileOutcome::ok);
    Bytes want = old;
    for (std::size_t i = 0; i < 2048; ++i) want[3 + 2 * i + 1] = 0x11;
    EXPECT_TRUE(read_file(b.file("old.bin")) == want);

    // Shorter than the bus image: filled up with the blank byte, then the lane.
    write_file(b.file("short.bin"), Bytes(10, 0x22));
    ASSERT_EQ(b.files.save_file(b.file("short.bin").string()), FileOutcome::ok);
    want.assign(3 + 4096, 0xFF);
    std::fill_n(want.begin(), 10, 0x22);
    for (std::size_t i = 0; i < 2048; ++i) want[3 + 2 * i + 1] = 0x11;
    EXPECT_TRUE(read_file(b.file("short.bin")) == want);

    // Ending before the offset: blank between its end and the chip's bus image.
    write_file(b.file("tiny.bin"), Bytes(2, 0x22));
    ASSERT_EQ(b.files.save_file(b.file("tiny.bin").string()), FileOutcome::ok);
    want.assign(3 + 4096, 0xFF);
    std::fill_n(want.begin(), 2, 0x22);
    for (std::size_t i = 0; i < 2048; ++i) want[3 + 2 * i + 1] = 0x11;
    EXPECT_TRUE(read_file(b.file("tiny.bin")) == want);

    ASSERT_EQ(b.files.save_file(b.file("new.bin").string()), FileOutcome::ok);
    want.assign(3 + 4096, 0xFF);
    for (std::size_t i = 0; i < 2048; ++i) want[3 + 2 * i + 1] = 0x11;
    EXPECT_TRUE(read_file(b.file("new.bin")) == want);
}

// With an address format the offset moves the whole bus image, and the lanes lie in it: a HEX
// file of lane 0 at 0x100, and lane 1 saved into it, load back as both chips.
TEST(LaidOutFile, HexLanesPastAnOffsetShareOneFile) {
    Bench b("2716");
    const fs::path path = b.file("bus.hex");
    const Bytes even = pattern(2048);
    Bytes odd = pattern(2049);
    odd.erase(odd.begin());
    std::string text;
    for (std::size_t i = 0; i < 2048; ++i)
        text += hex_record(static_cast<std::uint16_t>(0x100 + 2 * i), {even[i]});
    put_text(path, text + ":00000001FF\n");

    set_image(b, odd);
    b.files.set_layout({0x100, 2, 1});
    ASSERT_EQ(b.files.save_file(path.string()), FileOutcome::ok) << b.files.error_detail();
    for (unsigned lane : {0u, 1u}) {
        SCOPED_TRACE(lane);
        set_image(b, Bytes(2048, 0x00));
        b.files.set_layout({0x100, 2, lane});
        ASSERT_EQ(b.files.load_file(path.string()), FileOutcome::ok) << b.files.error_detail();
        EXPECT_TRUE(image_of(b) == (lane == 0 ? even : odd));
    }
    // Nothing below the offset: the file's first record is at 0x100.
    b.files.set_layout({});
    b.chip.current_type = static_cast<std::int16_t>(find_type_by_name("27512"));
    b.chip.select_chip_type();
    ASSERT_EQ(b.files.load_file(path.string()), FileOutcome::ok);
    const std::vector<bool>& covered = b.store.loaded();
    EXPECT_EQ(std::find(covered.begin(), covered.end(), true) - covered.begin(), 0x100);
}

// Data the layout does not reach is an error with its line: below the offset on a load, and in
// the file to be kept on a save, which then leaves that file as it was.
TEST(LaidOutFile, HexDataOutsideTheLayoutIsAnError) {
    Bench b("2716");
    const fs::path path = b.file("x.hex");
    put_text(path, hex_record(0x1000, {1, 2}) + hex_record(0x0FFF, {3}) + ":00000001FF\n");
    b.files.set_layout({0x1000, 1, 0});
    EXPECT_EQ(b.files.load_file(path.string()), FileOutcome::failed);
    EXPECT_EQ(b.files.error_detail(), "line 2: data at 0xFFF is below the offset 0x1000");

    b.files.set_layout({0x1000, 2, 0});
    put_text(path, hex_record(0x2000, {1, 2}) + ":00000001FF\n");
    EXPECT_EQ(b.files.load_file(path.string()), FileOutcome::failed);
    EXPECT_EQ(b.files.error_detail(), "line 1: data at 0x2000 is outside the chip (0x1000-0x1FFF)");

    const Bytes before = read_file(path);
    set_image(b, pattern(2048));
    EXPECT_EQ(b.files.save_file(path.string()), FileOutcome::failed);
    EXPECT_EQ(b.files.error_detail(),
              "the file there now: line 1: data at 0x2000 is outside the chip (0x1000-0x1FFF)");
    EXPECT_TRUE(read_file(path) == before);
}

// The load formats have 32-bit addresses: a bus image that would end past them is refused.
TEST(LaidOutFile, HexImagesEndWithinThirtyTwoBitAddresses) {
    Bench b("2716");
    set_image(b, pattern(2048));
    const fs::path path = b.file("top.hex");
    b.files.set_layout({0xFFFFF000, 2, 1});
    ASSERT_EQ(b.files.save_file(path.string()), FileOutcome::ok) << b.files.error_detail();
    ASSERT_EQ(b.files.load_file(path.string()), FileOutcome::ok) << b.files.error_detail();
    EXPECT_TRUE(image_of(b) == pattern(2048));

    b.files.set_layout({0xFFFFF001, 2, 1});
    EXPECT_EQ(b.files.save_file(b.file("past.hex").string()), FileOutcome::failed);
    EXPECT_EQ(b.files.error_detail(), "the image would end at 0x100000000, past 32-bit addresses");
    EXPECT_FALSE(fs::exists(b.file("past.hex")));
    EXPECT_EQ(b.files.load_file(path.string()), FileOutcome::failed);
    EXPECT_EQ(b.files.error_detail(), "the image would end at 0x100000000, past 32-bit addresses");
}

// A raw file has no addresses to refuse by, so its layout is checked against the file: an
// offset at or past its end holds nothing to load; an image ending past 4 GiB is refused, and
// so is a save that would fill more than 16 MiB of blank up to the offset (16 MiB is allowed).
TEST(LaidOutFile, RawLayoutsThatMeanNoImageAreRefused) {
    Bench b("2716");
    write_file(b.file("in.bin"), pattern(2048));
    struct Load {
        FileLayout layout;
        const char* why;
    } loads[] = {
        {{2048, 1, 0}, "the file holds no data at or past 0x800"},
        {{4096, 2, 1}, "the file holds no data at or past 0x1000"},
        {{0xFFFFF801, 1, 0}, "the image would end at 0x100000000, past 32-bit addresses"},
        {{0xFFFFF001, 2, 0}, "the image would end at 0x100000000, past 32-bit addresses"},
    };
    for (const Load& c : loads) {
        SCOPED_TRACE(c.why);
        b.files.set_layout(c.layout);
        EXPECT_EQ(b.files.load_file(b.file("in.bin").string()), FileOutcome::failed);
        EXPECT_EQ(b.files.error_detail(), c.why);
    }
    b.files.set_layout({2047, 1, 0});  // one byte of data is data
    EXPECT_EQ(b.files.load_file(b.file("in.bin").string()), FileOutcome::ok);

    set_image(b, pattern(2048));
    const std::uint64_t fill = std::uint64_t{16} << 20;
    struct Save {
        const char* name;
        std::size_t there;  // bytes of the file before the save; 0: no file
        FileLayout layout;
        const char* why;
    } saves[] = {
        {"over.bin",
         0,
         {fill + 1, 1, 0},
         "the offset would fill the file with 16777217 blank bytes, more than 16 MiB: make the "
         "file that long first"},
        {"longer.bin",
         100,
         {fill + 101, 1, 0},
         "the offset would fill the file with 16777217 blank bytes, more than 16 MiB: make the "
         "file that long first"},
        {"top.bin",
         0,
         {0xFFFFFFFF, 1, 0},
         "the image would end at 0x1000007FE, past 32-bit addresses"},
        {"limit.bin", 100, {fill + 100, 1, 0}, ""},
    };
    for (const Save& c : saves) {
        SCOPED_TRACE(c.name);
        const fs::path path = b.file(c.name);
        if (c.there) write_file(path, Bytes(c.there, 0x22));
        b.files.set_layout(c.layout);
        EXPECT_EQ(b.files.save_refused(path.string()), *c.why != 0);
        EXPECT_EQ(b.files.error_detail(), c.why);
        const FileOutcome saved = b.files.save_file(path.string());
        EXPECT_EQ(b.files.error_detail(), c.why);
        if (*c.why) {
            EXPECT_EQ(saved, FileOutcome::failed);
            EXPECT_EQ(fs::exists(path) ? fs::file_size(path) : 0, c.there);
        } else {
            EXPECT_EQ(saved, FileOutcome::ok);
            EXPECT_EQ(fs::file_size(path), c.layout.offset + 2048);
        }
    }
}

}  // namespace

// A file that may be cut short is as doubtful past an offset or in a lane as on its own: the
// S-record file without its termination record loads with the same warning.
TEST(LaidOutFile, AnSRecordFileWithoutItsTerminationWarnsPastAnOffset) {
    // S1 records of 16 bytes of 0x3C at 0x100 and 0x110, and no S9.
    auto s1 = [](unsigned address) {
        unsigned sum = 0x13 + (address >> 8) + (address & 0xFF) + 16 * 0x3C;
        char text[64];
        std::string line;
        std::snprintf(text, sizeof text, "S113%04X", address);
        line = text;
        for (int i = 0; i < 16; ++i) line += "3C";
        std::snprintf(text, sizeof text, "%02X\n", ~sum & 0xFF);
        return line + text;
    };
    for (const FileLayout layout : {FileLayout{0x100, 1, 0}, FileLayout{0x100, 2, 1}}) {
        SCOPED_TRACE(std::to_string(layout.ways) + ":" + std::to_string(layout.lane));
        Bench b("2716");
        put_text(b.file("cut.s19"), s1(0x100) + s1(0x110));
        b.files.set_layout(layout);
        ASSERT_EQ(b.files.load_file(b.file("cut.s19").string()), FileOutcome::ok);
        EXPECT_EQ(b.files.load_warning(),
                  "no termination record (S7, S8 or S9): the file may be cut short");
        EXPECT_EQ(image_of(b)[0], 0x3C);
    }
}
