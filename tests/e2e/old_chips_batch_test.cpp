// Worn chips, chips that share a bus and ROMs linked at an address, against the simulator, with
// srec_cat as the independent tool that cuts, merges and moves images.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <fstream>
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

}  // namespace
