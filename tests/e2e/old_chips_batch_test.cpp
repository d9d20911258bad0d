// Worn chips, chips that share a bus and ROMs linked at an address, against the simulator, with
// srec_cat as the independent tool that cuts, merges and moves images.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <regex>
#include <sstream>

#include "e2e/sim_process.h"
#include "support/scratch_files.h"

namespace {

namespace fs = std::filesystem;
using test_support::Bytes;

constexpr std::size_t CHIP = 8192;  // a 2764

struct Outcome {
    int status;
    std::string out;
};

// No byte blank, and no two neighbours alike, so a byte from the wrong lane shows.
Bytes pattern(std::size_t n, unsigned seed) {
    Bytes b(n);
    std::uint32_t x = seed * 2654435761u + 1;
    for (std::size_t i = 0; i < n; ++i) {
        x = x * 1103515245u + 12345u;
        b[i] = static_cast<std::uint8_t>((x >> 16) % 254);
    }
    return b;
}

class OldChips : public ::testing::Test {
  protected:
    test_support::ScratchDir scratch{"tavix_old_chips_e2e"};
    const fs::path& dir() const { return scratch.path(); }

    void use_sim(const SimProcess& sim, const std::string& extra = "") {
        std::ofstream(dir() / "mivex.cfg") << "com1=" << sim.link() << "\n" << extra;
    }
    Outcome tavix(const std::string& args) const {
        const std::string out = (dir() / "stdout.txt").string();
        const std::string cmd = "cd '" + dir().string() + "' && '" + TAVIX_BIN_DIR + "/tavix' " +
                                args + " > '" + out + "' 2>&1 < /dev/null";
        const int raw = std::system(cmd.c_str());
        std::ifstream in(out);
        std::stringstream ss;
        ss << in.rdbuf();
        return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, ss.str()};
    }
    void srec_cat(const std::string& args) const {
        const std::string cmd = "cd '" + dir().string() + "' && srec_cat " + args;
        ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    }
    Bytes file(const std::string& name) const { return test_support::read_file(dir() / name); }
    void put(const std::string& name, const Bytes& b) const {
        test_support::write_file(dir() / name, b);
    }
    // A chip of the simulator's master socket, from a file or blank, saved when it stops.
    std::unique_ptr<SimProcess> sim_with(const std::string& chip,
                                         std::vector<std::string> more = {}) {
        std::vector<std::string> args = {"--type", "2764", "--socket", "0=" + chip};
        args.insert(args.end(), more.begin(), more.end());
        auto sim = std::make_unique<SimProcess>(dir(), args);
        if (sim->ready()) use_sim(*sim);
        return sim;
    }
    bool hidden_files_left() const {
        for (const auto& e : fs::directory_iterator(dir()))
            if (e.path().filename().string().starts_with(".")) return true;
        return false;
    }
};

// A worn cell reads another value each time: the reads disagree there, the run says where and
// ends with 1, and no file is written or replaced.
TEST_F(OldChips, ReadsOfAWornCellDisagreeAndNothingIsSaved) {
    auto sim = sim_with("pattern", {"--weak-cell", "0@0x123"});
    ASSERT_TRUE(sim->ready());
    put("old.bin", Bytes(10, 0x77));
    for (const char* name : {"old.bin", "new.bin", "new.hex"}) {
        SCOPED_TRACE(name);
        const Outcome run = tavix(std::string("-r -s:2764 --reads 3 ") + name);
        EXPECT_EQ(run.status, 1) << run.out;
        std::smatch m;
        ASSERT_TRUE(std::regex_search(
            run.out, m, std::regex("TAVIX : reads differ at 0x00123: ([0-9A-F]{2}) ([0-9A-F]{2})")))
            << run.out;
        EXPECT_NE(m[1].str(), m[2].str());
    }
    EXPECT_EQ(file("old.bin"), Bytes(10, 0x77));
    EXPECT_FALSE(fs::exists(dir() / "new.bin"));
    EXPECT_FALSE(fs::exists(dir() / "new.hex"));
    EXPECT_FALSE(hidden_files_left());

    // The same defence from the configuration, and the command line's word over it.
    use_sim(*sim, "reads=2\n");
    const Outcome configured = tavix("-r -s:2764 new.bin");
    EXPECT_EQ(configured.status, 1) << configured.out;
    EXPECT_NE(configured.out.find("reads differ at 0x00123"), std::string::npos) << configured.out;
    EXPECT_FALSE(fs::exists(dir() / "new.bin"));
    const Outcome once = tavix("-r -s:2764 --reads 1 new.bin");
    EXPECT_EQ(once.status, 0) << once.out;
    EXPECT_EQ(file("new.bin").size(), CHIP);
}

TEST_F(OldChips, ASoundChipReadTwiceIsSaved) {
    auto sim = sim_with("pattern");
    ASSERT_TRUE(sim->ready());
    const Outcome run = tavix("-r -s:2764 --reads 2 chip.bin");
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_EQ(run.out.find("differ"), std::string::npos) << run.out;
    // Two reads, two operation headings.
    std::size_t headings = 0;
    for (std::size_t at = run.out.find("Чтение PROM"); at != std::string::npos;
         at = run.out.find("Чтение PROM", at + 1))
        ++headings;
    EXPECT_EQ(headings, 2u) << run.out;
    sim->stop();
    EXPECT_EQ(file("chip.bin"), sim->socket_file(0));
}

struct BusCase {
    const char* name;
    unsigned ways;
    const char* extension;  // of the bus image
    const char* srec_format;
};

class OldChipsBus : public OldChips, public ::testing::WithParamInterface<BusCase> {};

// One bus image programmed into its chips one lane at a time, each chip as srec_cat -split cuts
// it; the chips read back into one file, which is what srec_cat -unsplit merges from them.
TEST_P(OldChipsBus, ChipsOfABusFromOneFileAndBackIntoOne) {
    const BusCase& c = GetParam();
    const Bytes truth = pattern(c.ways * CHIP, c.ways);
    put("bus.bin", truth);
    const std::string bus = std::string("bus.") + c.extension;
    const std::string back = std::string("back.") + c.extension;
    srec_cat("bus.bin -binary -o " + bus + " " + c.srec_format);

    for (unsigned k = 0; k < c.ways; ++k) {
        SCOPED_TRACE("lane " + std::to_string(k));
        const std::string split = " --split " + std::to_string(c.ways) + ":" + std::to_string(k);
        const std::string lane = std::to_string(c.ways) + " " + std::to_string(k);
        auto blank = sim_with("blank");
        ASSERT_TRUE(blank->ready());
        const Outcome program = tavix("-s:2764" + split + " " + bus);
        EXPECT_EQ(program.status, 0) << program.out;
        EXPECT_EQ(program.out.find("the file holds"), std::string::npos) << program.out;
        blank->stop();
        const std::string chip = "chip" + std::to_string(k) + ".bin";
        put(chip, blank->socket_file(0));
        srec_cat("bus.bin -binary -split " + lane + " -o ref.bin -binary");
        EXPECT_TRUE(file(chip) == file("ref.bin"));

        auto full = sim_with("file:" + (dir() / chip).string());
        ASSERT_TRUE(full->ready());
        const Outcome read = tavix("-r -s:2764" + split + " " + back);
        EXPECT_EQ(read.status, 0) << read.out;
        if (k == 0) {
            // A new file gets the blank byte where the other chips go.
            srec_cat(back + " " + c.srec_format + " -fill 0xFF 0 " + std::to_string(c.ways * CHIP) +
                     " -o first.bin -binary");
            const Bytes first = file("first.bin");
            ASSERT_EQ(first.size(), c.ways * CHIP);
            for (std::size_t i = 0; i < first.size(); ++i)
                if (i % c.ways != 0) {
                    ASSERT_EQ(first[i], 0xFF) << i;
                }
        }
    }
    std::string merge;
    for (unsigned k = 0; k < c.ways; ++k)
        merge += "chip" + std::to_string(k) + ".bin -binary -unsplit " + std::to_string(c.ways) +
                 " " + std::to_string(k) + " ";
    srec_cat(merge + "-o merged.bin -binary");
    srec_cat(back + " " + c.srec_format + " -o back.bin -binary");
    EXPECT_TRUE(file("back.bin") == file("merged.bin"));
    EXPECT_TRUE(file("back.bin") == truth);
}

INSTANTIATE_TEST_SUITE_P(Buses, OldChipsBus,
                         ::testing::Values(BusCase{"pair_hex", 2, "hex", "-intel"},
                                           BusCase{"quad_hex", 4, "hex", "-intel"},
                                           BusCase{"quad_srec", 4, "s19", "-motorola"}),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

// A ROM linked at 0x8000: loaded from there, saved there, as srec_cat moves the image.
TEST_F(OldChips, OffsetMovesTheChipToTheFilesAddress) {
    const Bytes truth = pattern(CHIP, 7);
    put("rom.bin", truth);
    srec_cat("rom.bin -binary -offset 0x8000 -o linked.hex -intel");
    {
        auto sim = sim_with("blank");
        ASSERT_TRUE(sim->ready());
        const Outcome refused = tavix("-s:2764 linked.hex");
        EXPECT_EQ(refused.status, 1) << refused.out;
        EXPECT_NE(
            refused.out.find("\nTAVIX : line 2: data at 0x8000 is outside the chip (0x0-0x1FFF); "
                             "the file's data begins at 0x8000: --offset 0x8000 takes it "
                             "as the chip's byte 0\n"),
            std::string::npos)
            << refused.out;
        const Outcome program = tavix("-s:2764 --offset 0x8000 linked.hex");
        EXPECT_EQ(program.status, 0) << program.out;
        sim->stop();
        EXPECT_TRUE(sim->socket_file(0) == truth);
    }
    auto sim = sim_with("file:" + (dir() / "rom.bin").string());
    ASSERT_TRUE(sim->ready());
    const Outcome read = tavix("-r -s:2764 --offset=32768 dump.s19");
    EXPECT_EQ(read.status, 0) << read.out;
    srec_cat("dump.s19 -motorola -offset -0x8000 -o dump.bin -binary");
    EXPECT_TRUE(file("dump.bin") == truth);
    // The dump begins at 0x8000: srec_cat's own view of its lowest address.
    srec_cat("dump.s19 -motorola -crop 0 0x8000 -o below.bin -binary");
    EXPECT_TRUE(file("below.bin").empty());

    // Below the offset there is nothing of the chip: the line is named (srec_cat begins with an
    // address record).
    srec_cat("rom.bin -binary -offset 0x7FF0 -o low.hex -intel");
    const Outcome low = tavix("-c -s:2764 --offset 0x8000 low.hex");
    EXPECT_EQ(low.status, 1) << low.out;
    EXPECT_NE(low.out.find("line 2: data at 0x7FF0 is below the offset 0x8000"), std::string::npos)
        << low.out;
}

// The values each worn cell gave, read by read, as the simulator logged them.
std::map<std::uint32_t, Bytes> weak_reads(const std::string& log) {
    std::map<std::uint32_t, Bytes> reads;
    std::istringstream in(log);
    for (std::string line; std::getline(in, line);) {
        unsigned socket = 0, address = 0, value = 0;
        const std::size_t at = line.find("weak cell ");
        if (at != std::string::npos && std::sscanf(line.c_str() + at, "weak cell %u@0x%x read %x",
                                                   &socket, &address, &value) == 3)
            reads[address].push_back(static_cast<std::uint8_t>(value));
    }
    return reads;
}

std::string unstable_line(std::uint32_t address,
                          const std::vector<std::pair<std::uint8_t, int>>& counts) {
    char text[64];
    std::snprintf(text, sizeof text, "TAVIX : unstable 0x%05X:", address);
    std::string line = text;
    for (std::size_t i = 0; i < counts.size(); ++i) {
        std::snprintf(text, sizeof text, "%s %02X x%d", i ? "," : "", counts[i].first,
                      counts[i].second);
        line += text;
    }
    return line;
}

std::vector<nlohmann::json> json_lines(const fs::path& p) {
    std::ifstream in(p);
    std::vector<nlohmann::json> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(nlohmann::json::parse(line));
    return lines;
}

// Two cells that read right four times in five: seven reads and a vote give the true chip, each
// cell is named with the counts the simulator's reads give, and the status says the dump was
// not certain.
TEST_F(OldChips, AVoteOfSevenReadsRecoversCellsThatMostlyReadRight) {
    const Bytes truth = pattern(CHIP, 3);
    put("chip.bin", truth);
    auto sim =
        sim_with("file:" + (dir() / "chip.bin").string(),
                 {"--seed", "8", "--weak-cell", "0@0x123:0.8", "--weak-cell", "0@0x456:0.8"});
    ASSERT_TRUE(sim->ready());
    const Outcome run =
        tavix("-s:2764 --reads 7 --vote --vote-map map.jsonl --log log.jsonl -r dump.bin");
    EXPECT_EQ(run.status, 1) << run.out;
    EXPECT_TRUE(file("dump.bin") == truth);

    const auto reads = weak_reads(sim->log());
    ASSERT_EQ(reads.size(), 2u) << sim->log();
    std::string lines;
    for (const auto& [address, values] : reads) {
        ASSERT_EQ(values.size(), 7u);
        const auto right =
            static_cast<int>(std::count(values.begin(), values.end(), truth[address]));
        // The seed gives each cell a wrong read or two, in one bit.
        ASSERT_GT(right, 3);
        ASSERT_LT(right, 7);
        const auto wrong = *std::find_if(values.begin(), values.end(),
                                         [&](std::uint8_t v) { return v != truth[address]; });
        lines += "\n" + unstable_line(address, {{truth[address], right}, {wrong, 7 - right}});
    }
    EXPECT_NE(run.out.find(lines + "\nTAVIX : 2 addresses unstable, 0 without a strict majority"),
              std::string::npos)
        << run.out;

    const auto map = json_lines(dir() / "map.jsonl");
    ASSERT_EQ(map.size(), 2u);
    EXPECT_EQ(map[0]["address"], 0x123);
    EXPECT_EQ(map[1]["address"], 0x456);
    for (const auto& line : map) {
        EXPECT_EQ(line["majority"], true);
        EXPECT_FALSE(line.contains("file_address"));
        const auto at = line["address"].get<std::uint32_t>();
        char right[3];
        std::snprintf(right, sizeof right, "%02X", truth[at]);
        EXPECT_EQ(line["values"].begin().key(), right) << line;
        EXPECT_EQ(line["values"].size(), 2u) << line;
    }
    const auto log = json_lines(dir() / "log.jsonl");
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0]["reads"], 7);
    EXPECT_EQ(log[0]["unstable"], 2);
    EXPECT_EQ(log[0]["status"], 1);
}

// Cells right half the time, read four times: where two values tie two to two, the earliest
// read's wins, and none of them has a strict majority.
TEST_F(OldChips, HalfRightCellsTieAndTheEarliestReadWins) {
    const Bytes truth = pattern(CHIP, 4);
    put("chip.bin", truth);
    std::vector<std::string> cells = {"--seed", "5"};
    for (int k = 0; k < 8; ++k) {
        cells.push_back("--weak-cell");
        cells.push_back("0@" + std::to_string(0x200 + 16 * k) + ":0.5");
    }
    auto sim = sim_with("file:" + (dir() / "chip.bin").string(), cells);
    ASSERT_TRUE(sim->ready());
    const Outcome run = tavix("-s:2764 --reads 4 --vote -r dump.bin");

    Bytes expected = truth;
    std::uint32_t unstable = 0, ties = 0;
    for (const auto& [address, values] : weak_reads(sim->log())) {
        ASSERT_EQ(values.size(), 4u);
        const std::uint8_t first = values[0];
        const auto firsts = static_cast<int>(std::count(values.begin(), values.end(), first));
        if (firsts == 4) {
            expected[address] = first;
            continue;
        }
        ++unstable;
        const auto other =
            *std::find_if(values.begin(), values.end(), [&](std::uint8_t v) { return v != first; });
        if (firsts == 2) {
            ++ties;
            expected[address] = first;
            EXPECT_NE(run.out.find(unstable_line(address, {{first, 2}, {other, 2}})),
                      std::string::npos)
                << run.out;
        } else {
            expected[address] = firsts > 2 ? first : other;
        }
    }
    // The seed stages ties, and cells a vote settles.
    ASSERT_GE(ties, 2u);
    ASSERT_GT(unstable, ties);
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(file("dump.bin") == expected);
    EXPECT_NE(run.out.find("\nTAVIX : " + std::to_string(unstable) + " addresses unstable, " +
                           std::to_string(ties) + " without a strict majority, bits 0x"),
              std::string::npos)
        << run.out;
}

// A sound chip: status 0, no unstable line, an empty map, and with --reads-until 2 only two
// reads on the wire.
TEST_F(OldChips, ASoundChipVotedIsCertainAfterTwoReadsThatAgree) {
    auto sim = sim_with("pattern", {"--verbose"});
    ASSERT_TRUE(sim->ready());
    put("map.jsonl", Bytes(5, 'x'));
    const Outcome run =
        tavix("-s:2764 --reads 9 --vote --reads-until 2 --vote-map map.jsonl -r chip.bin");
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_EQ(run.out.find("unstable"), std::string::npos) << run.out;
    ASSERT_TRUE(fs::exists(dir() / "map.jsonl"));
    EXPECT_EQ(fs::file_size(dir() / "map.jsonl"), 0u);
    EXPECT_EQ(sim->count(": read 256 "), 2 * CHIP / 256) << sim->log();
    sim->stop();
    EXPECT_TRUE(file("chip.bin") == sim->socket_file(0));
}

// One chip of a 16-bit pair voted into its lane: the other lane of the existing file stays, and
// the map says where in the file each unstable byte lies.
TEST_F(OldChips, AVoteOfOneLaneKeepsTheOtherLane) {
    const Bytes truth = pattern(CHIP, 5);
    const Bytes bus = pattern(2 * CHIP, 6);
    put("chip.bin", truth);
    put("bus.bin", bus);
    auto sim = sim_with("file:" + (dir() / "chip.bin").string(),
                        {"--seed", "8", "--weak-cell", "0@0x123:0.8"});
    ASSERT_TRUE(sim->ready());
    const Outcome run =
        tavix("-s:2764 --split 2:1 --reads 7 --vote --vote-map map.jsonl -r bus.bin");
    EXPECT_EQ(run.status, 1) << run.out;
    const Bytes back = file("bus.bin");
    ASSERT_EQ(back.size(), 2 * CHIP);
    for (std::size_t i = 0; i < back.size(); ++i)
        ASSERT_EQ(back[i], i % 2 == 0 ? bus[i] : truth[i / 2]) << i;
    const auto map = json_lines(dir() / "map.jsonl");
    ASSERT_EQ(map.size(), 1u);
    EXPECT_EQ(map[0]["address"], 0x123);
    EXPECT_EQ(map[0]["file_address"], 2 * 0x123 + 1);
}

}  // namespace
