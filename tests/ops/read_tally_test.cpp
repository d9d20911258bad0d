// Reads of one chip settled address by address: the vote, its tie rule, the summary and when the
// last reads agree.
#include "ops/read_tally.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;
using Counts = std::vector<std::pair<int, int>>;  // value, count

struct Seen {
    std::uint32_t address;
    int chosen;
    bool majority;
    Counts values;
    bool operator==(const Seen&) const = default;
};

std::vector<Seen> unstable(const ReadTally& tally, ReadChoice choice = ReadChoice::vote) {
    std::vector<Seen> seen;
    tally.for_each_unstable(choice, [&](const UnstableCell& c) {
        Counts values;
        for (const ValueCount& v : c.values) values.emplace_back(v.value, v.count);
        seen.push_back({c.address, c.chosen, c.majority, values});
    });
    return seen;
}

void PrintTo(const Seen& s, std::ostream* os) {
    *os << "address " << s.address << " chosen " << s.chosen << " majority " << s.majority << ":";
    for (auto [v, n] : s.values) *os << " " << v << " x" << n;
}

// The reads of one address of a 3-byte chip whose other bytes read the same every time.
ReadTally tally_of(const Bytes& at_one) {
    ReadTally tally(3, static_cast<int>(at_one.size()));
    for (std::uint8_t v : at_one) EXPECT_TRUE(tally.add(Bytes{0x11, v, 0x33}));
    return tally;
}

TEST(ReadTally, TheMostFrequentValueWinsAndTiesGoToTheEarliestRead) {
    const struct {
        Bytes reads;
        int chosen;
        bool majority;
        Counts values;
    } cases[] = {
        {{0x5A, 0x5A, 0x5B, 0x5A, 0x5A}, 0x5A, true, {{0x5A, 4}, {0x5B, 1}}},
        // The first read is the odd one out.
        {{0xAA, 0x55, 0x55, 0x55}, 0x55, true, {{0x55, 3}, {0xAA, 1}}},
        {{0x10, 0x20, 0x20}, 0x20, true, {{0x20, 2}, {0x10, 1}}},
        // Half is no strict majority.
        {{0x5A, 0x5B, 0x5B, 0x5A}, 0x5A, false, {{0x5A, 2}, {0x5B, 2}}},
        {{0x5B, 0x5A, 0x5A, 0x5B}, 0x5B, false, {{0x5B, 2}, {0x5A, 2}}},
        // 02 and 03 tie; 02 came first. 01 trails however early it was.
        {{0x01, 0x02, 0x03, 0x02, 0x03}, 0x02, false, {{0x02, 2}, {0x03, 2}, {0x01, 1}}},
        {{0x30, 0x20, 0x10}, 0x30, false, {{0x30, 1}, {0x20, 1}, {0x10, 1}}},
        {{0x00, 0xFF, 0xFF, 0x00, 0xFF, 0xFF, 0x00}, 0xFF, true, {{0xFF, 4}, {0x00, 3}}},
    };
    for (const auto& c : cases) {
        const ReadTally tally = tally_of(c.reads);
        EXPECT_EQ(unstable(tally), (std::vector<Seen>{{1, c.chosen, c.majority, c.values}}));
        Bytes image(3);
        tally.image(ReadChoice::vote, image);
        EXPECT_EQ(image, (Bytes{0x11, static_cast<std::uint8_t>(c.chosen), 0x33}));
    }
}

TEST(ReadTally, AChipThatReadsTheSameIsItsFirstRead) {
    const Bytes chip = {0x01, 0x02, 0xFF, 0x00};
    ReadTally tally(4, 5);
    for (int k = 0; k < 5; ++k) {
        ASSERT_TRUE(tally.add(chip));
        EXPECT_EQ(tally.agreeing_run(), k + 1);
    }
    EXPECT_EQ(tally.unstable_count(), 0u);
    EXPECT_TRUE(unstable(tally).empty());
    const TallySummary s = tally.summary(ReadChoice::vote);
    EXPECT_EQ(s.unstable, 0u);
    EXPECT_EQ(s.without_majority, 0u);
    EXPECT_EQ(s.bits, 0);
    Bytes image(4, 0xEE);
    tally.image(ReadChoice::vote, image);
    EXPECT_EQ(image, chip);
}

TEST(ReadTally, RefusesAReadOfAnotherSizeAndOneTooMany) {
    ReadTally tally(4, 2);
    EXPECT_FALSE(tally.add(Bytes(3)));
    EXPECT_FALSE(tally.add(Bytes(5)));
    EXPECT_EQ(tally.reads(), 0);
    EXPECT_TRUE(tally.add(Bytes(4)));
    EXPECT_TRUE(tally.add(Bytes(4, 1)));
    EXPECT_FALSE(tally.add(Bytes(4)));
    EXPECT_EQ(tally.reads(), 2);
}

// Reads of a 4-byte chip, each a string of its bytes; how many at the end agree after each.
TEST(ReadTally, TheRunOfAgreeingReadsCountsOnlyReadsThatMatchEverywhere) {
    const struct {
        std::vector<Bytes> reads;
        std::vector<int> runs;
    } cases[] = {
        {{{1, 2, 3, 4}, {1, 9, 3, 4}, {1, 9, 3, 4}, {1, 9, 3, 4}}, {1, 1, 2, 3}},
        // Back to the first read's value: no new difference from the first read, yet not the
        // same as the read before.
        {{{1, 2, 3, 4}, {1, 9, 3, 4}, {1, 2, 3, 4}}, {1, 1, 1}},
        // A known unstable address holds still while another one starts to move.
        {{{1, 2, 3, 4}, {1, 9, 3, 4}, {1, 9, 3, 4}, {7, 9, 3, 4}, {7, 9, 3, 4}}, {1, 1, 2, 1, 2}},
    };
    for (const auto& c : cases) {
        ReadTally tally(4, static_cast<int>(c.reads.size()));
        std::vector<int> runs;
        for (const Bytes& r : c.reads) {
            ASSERT_TRUE(tally.add(r));
            runs.push_back(tally.agreeing_run());
        }
        EXPECT_EQ(runs, c.runs);
    }
}

TEST(ReadTally, SummaryAndTheLastReadsChoice) {
    ReadTally tally(6, 4);
    // Address 1: bit 08 flips (5A/52) with a majority; address 4: a two-two tie over 0x81 that
    // the last read settles the other way; address 5 moves once and settles.
    for (const Bytes& r : {Bytes{0, 0x5A, 0, 0, 0x01, 0x40}, Bytes{0, 0x52, 0, 0, 0x80, 0x41},
                           Bytes{0, 0x5A, 0, 0, 0x01, 0x41}, Bytes{0, 0x5A, 0, 0, 0x80, 0x41}})
        ASSERT_TRUE(tally.add(r));
    EXPECT_EQ(tally.unstable_count(), 3u);
    const TallySummary voted = tally.summary(ReadChoice::vote);
    EXPECT_EQ(voted.unstable, 3u);
    EXPECT_EQ(voted.without_majority, 1u);
    EXPECT_EQ(voted.bits, 0x08 | 0x81 | 0x01);
    Bytes image(6);
    tally.image(ReadChoice::vote, image);
    EXPECT_EQ(image, (Bytes{0, 0x5A, 0, 0, 0x01, 0x41}));

    // The last read's values, and the bits counted against them.
    EXPECT_EQ(unstable(tally, ReadChoice::last_read),
              (std::vector<Seen>{{1, 0x5A, true, {{0x5A, 3}, {0x52, 1}}},
                                 {4, 0x80, false, {{0x01, 2}, {0x80, 2}}},
                                 {5, 0x41, true, {{0x41, 3}, {0x40, 1}}}}));
    tally.image(ReadChoice::last_read, image);
    EXPECT_EQ(image, (Bytes{0, 0x5A, 0, 0, 0x80, 0x41}));
}

// 99 reads of a 1 MiB chip with more unstable addresses than one page of records holds, found
// in later reads below the ones found earlier: each address keeps its own counts, in order.
TEST(ReadTally, NinetyNineReadsOfAMebibyteChip) {
    constexpr std::uint32_t SIZE = 1u << 20;
    constexpr int READS = 99;
    Bytes chip(SIZE);
    for (std::uint32_t a = 0; a < SIZE; ++a) chip[a] = static_cast<std::uint8_t>(a * 7 + a / 251);
    // Address 97 * n (n >= 1) has bit n % 8 wrong in a third of the reads from read n % 50 + 1
    // on, so the chip's value still wins; address 97 * 50 goes wrong long before 97 * 49.
    auto wrong = [](std::uint32_t n, int k) {
        const auto read = static_cast<std::uint32_t>(k);
        return read >= n % 50 + 1 && (read + n) % 3 == 0;
    };
    ReadTally tally(SIZE, READS);
    Bytes read = chip;
    for (int k = 0; k < READS; ++k) {
        for (std::uint32_t n = 1; 97 * n < SIZE; ++n)
            read[97 * n] =
                static_cast<std::uint8_t>(chip[97 * n] ^ (wrong(n, k) ? 1u << n % 8 : 0));
        ASSERT_TRUE(tally.add(read));
    }
    std::uint32_t expected_cells = 0, next = 1;
    bool in_order = true;
    tally.for_each_unstable(ReadChoice::vote, [&](const UnstableCell& c) {
        ++expected_cells;
        if (c.address != 97 * next) in_order = false;
        const std::uint32_t n = c.address / 97;
        next = n + 1;
        int wrongs = 0;
        for (int k = 0; k < READS; ++k) wrongs += wrong(n, k) ? 1 : 0;
        const auto bad = static_cast<std::uint8_t>(chip[c.address] ^ (1u << n % 8));
        ASSERT_EQ(c.values.size(), 2u) << c.address;
        EXPECT_EQ(c.chosen, chip[c.address]) << c.address;
        EXPECT_EQ(c.values[0].value, chip[c.address]) << c.address;
        EXPECT_EQ(c.values[0].count, READS - wrongs) << c.address;
        EXPECT_EQ(c.values[1].value, bad) << c.address;
        EXPECT_EQ(c.values[1].count, wrongs) << c.address;
    });
    EXPECT_TRUE(in_order);
    EXPECT_EQ(expected_cells, (SIZE - 1) / 97);
    EXPECT_GT(expected_cells, 2 * 4096u);
    Bytes image(SIZE);
    tally.image(ReadChoice::vote, image);
    EXPECT_TRUE(image == chip);
}

}  // namespace
