#include <gtest/gtest.h>

#include "firmware.h"
#include "host_frames.h"

namespace {

using namespace promsim;

struct CellCase {
    const char* type;
    std::uint8_t old_cell, data;
    bool refuses;
    std::uint8_t cell;
    bool taken, needed_blank;
};

TEST(SimProgramming, CellsMoveOnlyTheWayTheChipAllows) {
    const CellCase cases[] = {
        // EPROM, blank 0xFF: new = old AND data.
        {"2764", 0xFF, 0x30, false, 0x30, true, false},
        {"2764", 0xF0, 0x30, false, 0x30, true, false},
        {"2764", 0xF0, 0x38, false, 0x30, false, true},  // bit 3 is programmed, data wants it blank
        // Bipolar PROM, blank 0x00: new = old OR data.
        {"556rt5", 0xFF, 0xFF, false, 0xFF, true, false},  // 556rt5 has blank 0xFF
        {"556rt6", 0x01, 0x03, false, 0x03, true, false},
        {"556rt6", 0x01, 0x02, false, 0x03, false, true},
        // 4-bit PROM: only the low bits are cells; the upper bits stay blank.
        {"556rt4", 0x00, 0x35, false, 0x05, true, false},
        // 4-bit with blank 0xFF.
        {"541rt1", 0xFF, 0x0A, false, 0xFA, true, false},
        // EEPROM rewrites the byte; flash programs like an EPROM.
        {"28c256", 0x00, 0xFF, false, 0xFF, true, false},
        {"28f010", 0x00, 0xFF, false, 0x00, false, true},
        // A chip that never takes data keeps its contents.
        {"2764", 0xFF, 0x30, true, 0xFF, false, false},
        {"2764", 0x30, 0x30, true, 0x30, true, false},
    };
    for (const CellCase& c : cases) {
        const ChipGeometry g = *geometry_for_type(c.type);
        const CellResult r = program_cell(g, c.old_cell, c.data, c.refuses);
        SCOPED_TRACE(testing::Message()
                     << c.type << " old " << int(c.old_cell) << " data " << int(c.data));
        EXPECT_EQ(r.cell, c.cell);
        EXPECT_EQ(r.taken, c.taken);
        EXPECT_EQ(r.needed_blank, c.needed_blank);
    }
}

TEST(SimProgramming, WriteReplyNamesTheSocketsThatFailed) {
    Firmware fw(*geometry_for_type("2764"));
    fw.install_blank(0);                // takes the data
    fw.install(1, Bytes(0x100, 0x00));  // fully programmed: not blank where needed
    fw.install_blank(2);
    fw.set_never_takes(2, true);             // dead chip
    fw.install(3, Bytes{0xFF, 0xFF, 0x12});  // agrees with the data where it is programmed

    flatten(fw.feed(set_address(1)));
    const Bytes data{0x12, 0x12};
    const Decoded r = decode(flatten(fw.feed(write_block(data))), 3);
    ASSERT_TRUE(r.data);
    EXPECT_EQ(*r.data, (Bytes{0x08 | 0x10, 0x08, 0x3C}));
    EXPECT_EQ(fw.address(), 3u);
    EXPECT_EQ(fw.contents(0)[1], 0x12);
    EXPECT_EQ(fw.contents(0)[2], 0x12);
    EXPECT_EQ(fw.contents(0)[3], 0xFF);
    EXPECT_EQ(fw.contents(1)[1], 0x00);
    EXPECT_EQ(fw.contents(2)[1], 0xFF);
    EXPECT_EQ(fw.contents(3)[2], 0x12);
    EXPECT_EQ(fw.counts().never_taken, 1u);
}

TEST(SimProgramming, AStuckBitIsReportedAsTakenButReadsBack) {
    Firmware fw(*geometry_for_type("2764"));
    fw.install_blank(0);
    fw.install_blank(1);
    fw.set_stuck_bit(1, true);
    flatten(fw.feed(set_address(0)));
    EXPECT_EQ(decode(flatten(fw.feed(write_block({0x12, 0x35}))), 3).data, (Bytes{0, 0, 0x0C}));
    EXPECT_EQ(fw.contents(0)[0], 0x12);
    EXPECT_EQ(fw.contents(1)[0], 0x13);
    EXPECT_EQ(fw.contents(0)[1], 0x35);
    EXPECT_EQ(fw.contents(1)[1], 0x35);  // bit 0 is blank in the data itself
    flatten(fw.feed(set_address(2)));
    flatten(fw.feed(write_block({0x00})));
    EXPECT_EQ(fw.contents(0)[2], 0x00);
    EXPECT_EQ(fw.contents(1)[2], 0x01);
}

TEST(SimProgramming, WritesPastTheChipAreNotTaken) {
    Firmware fw(*geometry_for_type("2716"));
    fw.install_blank(0);
    flatten(fw.feed(set_address(2047)));
    EXPECT_EQ(decode(flatten(fw.feed(write_block({0x00, 0x00}))), 3).data, (Bytes{0x04, 0, 0x04}));
    EXPECT_EQ(fw.contents(0)[2047], 0x00);
}

// The erase request: a one-byte write at the address just past the chip.
Bytes erase(Firmware& fw, std::uint8_t mask) {
    flatten(fw.feed(set_address(fw.geometry().size)));
    const Decoded r = decode(flatten(fw.feed(write_block({mask}))), 3);
    return r.data.value_or(Bytes{});
}

TEST(SimErase, WholeChipOfAnEeprom) {
    Firmware fw(*geometry_for_type("28c256"));
    fw.install(0, Bytes(32768, 0x00));
    fw.install(1, Bytes(32768, 0x00));
    EXPECT_EQ(erase(fw, ERASE_WHOLE), (Bytes{0, 0, 0x0C}));
    for (int k : {0, 1})
        EXPECT_TRUE(std::all_of(fw.contents(k).begin(), fw.contents(k).end(),
                                [](std::uint8_t c) { return c == 0xFF; }));
}

TEST(SimErase, FlashMustBeErasedBeforeItIsReprogrammed) {
    Firmware fw(*geometry_for_type("28f010"));
    fw.install(0, Bytes(131072, 0x00));
    flatten(fw.feed(set_address(0)));
    EXPECT_EQ(decode(flatten(fw.feed(write_block({0x5A}))), 3).data, (Bytes{0x04, 0x04, 0x04}));
    EXPECT_EQ(erase(fw, ERASE_WHOLE), (Bytes{0, 0, 0x04}));
    flatten(fw.feed(set_address(0)));
    EXPECT_EQ(decode(flatten(fw.feed(write_block({0x5A}))), 3).data, (Bytes{0, 0, 0x04}));
    EXPECT_EQ(fw.contents(0)[0], 0x5A);
}

TEST(SimErase, OneTimeChipsCannotBeErased) {
    Firmware fw(*geometry_for_type("2764"));
    fw.install(0, Bytes(8192, 0x00));
    EXPECT_EQ(erase(fw, ERASE_WHOLE), (Bytes{0x04, 0, 0x04}));
    EXPECT_EQ(fw.contents(0)[0], 0x00);
}

TEST(SimErase, ASocketThatNeverTakesDataStaysProgrammed) {
    Firmware fw(*geometry_for_type("28c256"));
    fw.install(0, Bytes(32768, 0x00));
    fw.install(1, Bytes(32768, 0x00));
    fw.set_never_takes(1, true);
    EXPECT_EQ(erase(fw, ERASE_WHOLE), (Bytes{0x08, 0, 0x0C}));
    EXPECT_EQ(fw.contents(1)[0], 0x00);
}

struct LayoutCase {
    const char* type;
    std::array<Region, ERASE_BLOCKS> blocks;
};

TEST(SimErase, BootBlockLayouts) {
    const LayoutCase cases[] = {
        // The block menu's tables for the 128 KB parts.
        {"28f001bx-t",
         {{{0, 0x20000},
           {0x1E000, 0x20000},
           {0x1D000, 0x1E000},
           {0x1C000, 0x1D000},
           {0, 0x1C000}}}},
        {"28f001bx-b",
         {{{0, 0x20000}, {0, 0x2000}, {0x2000, 0x3000}, {0x3000, 0x4000}, {0x4000, 0x20000}}}},
        // Larger parts: 16 KB boot, two 8 KB parameter blocks, the 96 KB first main block.
        {"28f002bx-t",
         {{{0, 0x40000},
           {0x3C000, 0x40000},
           {0x3A000, 0x3C000},
           {0x38000, 0x3A000},
           {0x20000, 0x38000}}}},
        {"28f004bx-bl",
         {{{0, 0x80000}, {0, 0x4000}, {0x4000, 0x6000}, {0x6000, 0x8000}, {0x8000, 0x20000}}}},
    };
    for (const LayoutCase& c : cases) {
        SCOPED_TRACE(c.type);
        const ChipGeometry g = *geometry_for_type(c.type);
        for (int k = 0; k < ERASE_BLOCKS; ++k)
            EXPECT_EQ(g.blocks[static_cast<std::size_t>(k)], c.blocks[static_cast<std::size_t>(k)]);
    }
}

TEST(SimErase, ABlockMaskErasesThatBlockOnly) {
    Firmware fw(*geometry_for_type("28f001bx-t"));
    fw.install(0, Bytes(131072, 0x00));
    EXPECT_EQ(erase(fw, 0x02), (Bytes{0, 0, 0x04}));  // the boot block, 1E000-1FFFF
    EXPECT_EQ(fw.contents(0)[0x1DFFF], 0x00);
    EXPECT_EQ(fw.contents(0)[0x1E000], 0xFF);
    EXPECT_EQ(fw.contents(0)[0x1FFFF], 0xFF);
    EXPECT_EQ(erase(fw, 0x10), (Bytes{0, 0, 0x04}));  // the main block, 00000-1BFFF
    EXPECT_EQ(fw.contents(0)[0x1BFFF], 0xFF);
    EXPECT_EQ(fw.contents(0)[0x1C000], 0x00);
    EXPECT_EQ(erase(fw, 0x01), (Bytes{0, 0, 0x04}));  // the whole area
    EXPECT_EQ(fw.contents(0)[0x1C000], 0xFF);
}

}  // namespace
