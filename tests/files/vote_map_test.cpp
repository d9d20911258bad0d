// The map of unstable addresses: one JSON object a line, in address order, written whole.
#include "files/vote_map.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <sstream>

#include "support/file_size_limit.h"
#include "support/scratch_files.h"

namespace {

namespace fs = std::filesystem;
using test_support::Bytes;
using json = nlohmann::ordered_json;

// Parses with ordered_json, which keeps the keys in the order they stand in the file. A dump() of
// a parsed line can therefore be compared with expected text; plain nlohmann::json would sort the
// keys.
std::vector<json> lines_of(const fs::path& p) {
    const Bytes b = test_support::read_file(p);
    std::istringstream in(std::string(b.begin(), b.end()));
    std::vector<json> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(json::parse(line));
    return lines;
}

// Address 2 reads 92 four times and A1 once; address 7 ties 10 and 30 with 20 once between.
ReadTally worn_chip() {
    ReadTally tally(8, 5);
    const std::uint8_t at2[] = {0x92, 0xA1, 0x92, 0x92, 0x92};
    const std::uint8_t at7[] = {0x10, 0x30, 0x20, 0x30, 0x10};
    for (int k = 0; k < 5; ++k) {
        // Each read starts as zeros, so the six addresses other than 2 and 7 agree in all five
        // reads and must stay out of the map.
        Bytes read(8, 0x00);
        read[2] = at2[k];
        read[7] = at7[k];
        EXPECT_TRUE(tally.add(read));
    }
    return tally;
}

TEST(VoteMap, OneLineForEachUnstableAddressWithItsCountsMostFrequentFirst) {
    test_support::ScratchDir dir;
    const fs::path map = dir.path() / "map.jsonl";
    ASSERT_EQ(write_vote_map(map.string(), worn_chip(), ReadChoice::vote, FileLayout{}), "");
    const Bytes text = test_support::read_file(map);
    // The first line is compared as raw text, which pins the key order, the missing spaces and the
    // upper-case hex. Without a layout there is no "file_address" key.
    const std::string first_line(text.begin(), std::find(text.begin(), text.end(), '\n'));
    EXPECT_EQ(first_line, R"({"address":2,"values":{"92":4,"A1":1},"majority":true})");
    const std::vector<json> lines = lines_of(map);
    ASSERT_EQ(lines.size(), 2u);
    // Four equal reads of five make a majority at address 2; two of five at address 7 do not. The
    // tied 10 and 30 come before 20, with 10 first.
    EXPECT_EQ(lines[1].dump(), R"({"address":7,"values":{"10":2,"30":2,"20":1},"majority":false})");
}

TEST(VoteMap, AChipInABiggerFileNamesWhereEachByteLiesInIt) {
    const struct {
        FileLayout layout;
        std::uint64_t at2, at7;
    } cases[] = {
        {{0x8000, 1, 0}, 0x8002, 0x8007},
        {{0, 2, 1}, 5, 15},
        {{0x10000, 4, 3}, 0x10000 + 11, 0x10000 + 31},
    };
    // The file address is base + address * step + offset: with {0, 2, 1}, address 2 lies at 2 * 2
    // + 1 = 5 and address 7 at 15.
    for (const auto& c : cases) {
        test_support::ScratchDir dir;
        const fs::path map = dir.path() / "map.jsonl";
        ASSERT_EQ(write_vote_map(map.string(), worn_chip(), ReadChoice::vote, c.layout), "");
        const std::vector<json> lines = lines_of(map);
        ASSERT_EQ(lines.size(), 2u);
        EXPECT_EQ(lines[0]["address"], 2);
        EXPECT_EQ(lines[0]["file_address"], c.at2);
        EXPECT_EQ(lines[1]["address"], 7);
        EXPECT_EQ(lines[1]["file_address"], c.at7);
    }
}

TEST(VoteMap, ASoundChipEmptiesTheFileAndAFailureLeavesTheOldOne) {
    test_support::ScratchDir dir;
    const fs::path map = dir.path() / "map.jsonl";
    // Old content shows that a map without unstable addresses really replaces the file.
    test_support::write_file(map, Bytes(10, 'x'));
    ReadTally sound(4, 3);
    for (int k = 0; k < 3; ++k) ASSERT_TRUE(sound.add(Bytes(4, 0x42)));
    ASSERT_EQ(write_vote_map(map.string(), sound, ReadChoice::vote, FileLayout{}), "");
    ASSERT_TRUE(fs::exists(map));
    EXPECT_EQ(fs::file_size(map), 0u);

    // A map bigger than the disk allows: the commit refuses and names why.
    ReadTally worn(20000, 3);
    Bytes read(20000, 0x00);
    for (int k = 0; k < 3; ++k) {
        // Even addresses read 0, 1 and 2 in turn while odd ones stay 0, so 10000 of the 20000 are
        // unstable and their lines far exceed the 4096-byte limit below.
        for (std::size_t a = 0; a < read.size(); a += 2) read[a] = static_cast<std::uint8_t>(k);
        ASSERT_TRUE(worn.add(read));
    }
    test_support::write_file(map, Bytes(10, 'x'));
    {
        test_support::FileSizeLimit limit(4096);
        EXPECT_NE(write_vote_map(map.string(), worn, ReadChoice::vote, FileLayout{}), "");
    }
    EXPECT_EQ(test_support::read_file(map), Bytes(10, 'x'));
    // One directory entry means the failed write left no partial file beside the old map.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
    // Unlimited, it holds all 10000 addresses.
    ASSERT_EQ(write_vote_map(map.string(), worn, ReadChoice::vote, FileLayout{}), "");
    EXPECT_EQ(lines_of(map).size(), 10000u);

    // A directory cannot be replaced by the map, so the write must return a message.
    EXPECT_NE(write_vote_map(dir.path().string(), worn, ReadChoice::vote, FileLayout{}), "");
}

}  // namespace
