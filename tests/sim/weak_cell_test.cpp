#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdio>
#include <set>
#include <string>

#include "firmware.h"
#include "host_frames.h"
#include "options.h"

namespace {

using namespace promsim;

Bytes counting(std::size_t n) {
    Bytes b(n);
    for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(i * 5 + 1);
    return b;
}

// The 4 bytes at 0x20 of the chip in the socket of `mask`, or none when the reply was not a
// clean one with a right checksum.
std::optional<Bytes> read4(Firmware& fw, std::uint8_t mask) {
    flatten(fw.feed(set_address(0x20)));
    return decode(flatten(fw.feed(read_block(4, mask))), 4).data;
}

// What successive reads of the weak cell at 0x21 of the master give.
std::vector<std::uint8_t> weak_reads(Firmware& fw, int reads) {
    std::vector<std::uint8_t> seen;
    for (int i = 0; i < reads; ++i) {
        const auto d = read4(fw, 0x04);
        if (!d) return seen;
        seen.push_back((*d)[1]);
    }
    return seen;
}

TEST(SimWeakCell, EveryReadGivesAnotherValueInAReplyWithARightChecksum) {
    Firmware fw(*geometry_for_type("2764"));
    const Bytes chip = counting(256);
    fw.install(0, chip);
    fw.install(1, chip);
    fw.add_weak_cell(0, 0x21);

    std::optional<std::uint8_t> before;
    std::set<std::uint8_t> values;
    for (int i = 0; i < 16; ++i) {
        const auto master = read4(fw, 0x04);
        ASSERT_TRUE(master) << "read " << i << " failed its checksum";
        EXPECT_EQ((*master)[0], chip[0x20]);
        EXPECT_EQ((*master)[2], chip[0x22]);
        EXPECT_EQ((*master)[3], chip[0x23]);
        if (before) {
            EXPECT_NE((*master)[1], *before) << "read " << i;
        }
        before = (*master)[1];
        values.insert((*master)[1]);
        // The same address of another chip is sound.
        EXPECT_EQ(read4(fw, 0x08), Bytes(chip.begin() + 0x20, chip.begin() + 0x24));
    }
    EXPECT_GT(values.size(), 2u);  // not just two values taking turns
    EXPECT_EQ(fw.contents(0)[0x21], chip[0x21]);
    EXPECT_EQ(fw.counts().weak_reads, 16u);
}

TEST(SimWeakCell, TheSeedAloneFixesTheValues) {
    auto run = [](std::uint64_t seed, bool stale_replies) {
        FaultConfig c;
        c.seed = seed;
        // Left-over bytes before every reply draw from the line's generator; the decoder skips
        // them, so only the weak cell's own draws could change what is read.
        if (stale_replies) c[FaultKind::Stale] = 1.0;
        Firmware fw(*geometry_for_type("2764"), c);
        fw.install(0, counting(256));
        fw.add_weak_cell(0, 0x21);
        return weak_reads(fw, 12);
    };
    const auto first = run(3, false);
    ASSERT_EQ(first.size(), 12u);
    EXPECT_EQ(run(3, true), first);
    EXPECT_NE(run(4, false), first);
}

TEST(SimWeakCell, AFourBitChipsUpperBitsStayBlank) {
    Firmware fw(*geometry_for_type("541rt1"));  // 4 bits wide, blank 0xFF
    fw.install(0, Bytes(0x40, 0xF3));
    fw.add_weak_cell(0, 0x21);
    const auto seen = weak_reads(fw, 20);
    ASSERT_EQ(seen.size(), 20u);
    for (std::size_t i = 0; i < seen.size(); ++i) {
        EXPECT_EQ(seen[i] & 0xF0, 0xF0) << i;
        if (i > 0) {
            EXPECT_NE(seen[i], seen[i - 1]) << i;
        }
    }
}

TEST(SimWeakCell, ProgrammingAndTheBlankCheckSeeTheCellsContents) {
    Firmware fw(*geometry_for_type("2764"));
    fw.install_blank(0);
    fw.add_weak_cell(0, 0x21);
    EXPECT_EQ(decode(flatten(fw.feed(blank_check())), 3).data, (Bytes{0, 0, 0x04}));

    flatten(fw.feed(set_address(0x21)));
    // Taken, and was blank where needed.
    EXPECT_EQ(decode(flatten(fw.feed(write_block({0x5A}))), 3).data, (Bytes{0, 0, 0x04}));
    EXPECT_EQ(fw.contents(0)[0x21], 0x5A);
}

// What `reads` reads of a cell at 0x21 of bias `bias` give, on a chip of `type`.
std::vector<std::uint8_t> biased_reads(const char* type, double bias, int reads,
                                       std::uint64_t seed = 1) {
    FaultConfig c;
    c.seed = seed;
    Firmware fw(*geometry_for_type(type), c);
    fw.install(0, counting(256));
    fw.add_weak_cell(0, 0x21, bias);
    return weak_reads(fw, reads);
}

TEST(SimWeakCell, ABiasedCellReadsRightAsOftenAsItsBiasAndOtherwiseWrongInOneBit) {
    const struct {
        const char* type;
        double bias;
        double low, high;  // the share of right reads out of 2000
    } cases[] = {
        {"2764", 0.8, 0.76, 0.84}, {"2764", 0.5, 0.46, 0.54},   {"2764", 1.0, 1.0, 1.0},
        {"2764", 0.0, 0.0, 0.0},   {"541rt1", 0.3, 0.26, 0.34},  // 4 bits wide: the weak bit is one
                                                                 // of them
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.type) + " at " + std::to_string(c.bias));
        const std::uint8_t right = counting(256)[0x21] | (c.type[0] == '5' ? 0xF0 : 0x00);
        const auto seen = biased_reads(c.type, c.bias, 2000);
        ASSERT_EQ(seen.size(), 2000u);
        std::set<std::uint8_t> wrong;
        int rights = 0;
        for (std::uint8_t v : seen) {
            if (v == right)
                ++rights;
            else
                wrong.insert(v);
        }
        const double share = rights / 2000.0;
        EXPECT_GE(share, c.low);
        EXPECT_LE(share, c.high);
        ASSERT_LE(wrong.size(), 1u);
        if (wrong.empty()) continue;
        const auto flipped = static_cast<std::uint8_t>(*wrong.begin() ^ right);
        EXPECT_EQ(std::popcount(flipped), 1) << int(flipped);
        if (c.type[0] == '5') {
            EXPECT_EQ(flipped & 0xF0, 0) << int(flipped);
        }
    }
    // The seed fixes which reads are wrong, and the bit.
    EXPECT_EQ(biased_reads("2764", 0.5, 40, 7), biased_reads("2764", 0.5, 40, 7));
    EXPECT_NE(biased_reads("2764", 0.5, 40, 7), biased_reads("2764", 0.5, 40, 8));
}

TEST(SimWeakCell, EachReadIsLoggedWithItsValue) {
    Firmware fw(*geometry_for_type("2764"));
    fw.install(0, counting(256));
    fw.add_weak_cell(0, 0x21, 0.0);
    std::vector<std::string> lines;
    fw.on_log = [&](const std::string& l) { lines.push_back(l); };
    const auto seen = weak_reads(fw, 2);
    ASSERT_EQ(seen.size(), 2u);
    char expected[40];
    std::snprintf(expected, sizeof expected, "weak cell 0@0x00021 read %02X", seen[0]);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), std::string(expected)), 2) << lines.size();
}

ParsedOptions parse(std::vector<std::string_view> args) {
    return parse_options(args);
}

TEST(SimWeakCell, TheOptionNamesASocketAndAnAddressOfAChipThere) {
    const ParsedOptions p =
        parse({"--weak-cell", "0@0x1F", "--socket", "2=blank", "--socket", "0=blank",
               "--weak-cell=2@8191", "--weak-cell", "0@0x20:0.8", "--weak-cell", "2@7:1"});
    ASSERT_EQ(p.error, "");
    EXPECT_EQ(
        p.options.weak_cells,
        (std::vector<WeakCellSpec>{{0, 0x1F, {}}, {2, 8191, {}}, {0, 0x20, 0.8}, {2, 7, 1.0}}));
    // The master's default blank chip counts.
    EXPECT_EQ(parse({"--weak-cell", "0@0"}).error, "");

    const std::vector<std::vector<std::string_view>> bad = {
        {"--weak-cell", "0"},
        {"--weak-cell", "0@"},
        {"--weak-cell", "6@0"},
        {"--weak-cell", "0@0x"},
        {"--weak-cell", "0@1z"},
        {"--weak-cell", "0@-1"},
        {"--weak-cell", "0@0x2000"},  // a 2764 ends at 0x1FFF
        {"--weak-cell", "0@0x20:"},
        {"--weak-cell", "0@0x20:1.5"},
        {"--weak-cell", "0@0x20:-0.1"},
        {"--weak-cell", "0@0x20:0.5:1"},
        {"--weak-cell", "0@:0.5"},
        {"--weak-cell", "0:0.5@0x20"},
        {"--weak-cell", "1@0"},  // only the master holds a chip
        {"--weak-cell", "1@0", "--socket", "1=empty"},
        {"--weak-cell"},
    };
    for (const auto& args : bad) {
        std::string line;
        for (std::string_view a : args) line += std::string(a) + ' ';
        EXPECT_NE(parse(args).error, "") << line;
    }
}

}  // namespace
