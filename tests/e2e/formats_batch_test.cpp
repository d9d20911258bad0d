// Load files of the interchange formats through the batch command line against the simulator.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "e2e/sim_process.h"
#include "support/scratch_files.h"

namespace {

namespace fs = std::filesystem;
using test_support::Bytes;

struct Outcome {
    int status;
    std::string out;
};

// Nowhere the blank byte, and different in every 64 KiB bank.
Bytes pattern(std::size_t n) {
    Bytes b(n);
    for (std::size_t i = 0; i < n; ++i)
        b[i] = static_cast<std::uint8_t>((i * 13 + i / 65536 + 5) % 251 + 1);
    return b;
}

class FormatsBatch : public ::testing::Test {
  protected:
    test_support::ScratchDir scratch{"tavix_formats_e2e"};
    const fs::path& dir() const { return scratch.path(); }

    void use_sim(const SimProcess& sim) {
        std::ofstream(dir() / "mivex.cfg") << "com1=" << sim.link() << "\n";
    }
    std::string tavix_command(const std::string& args) const {
        return "cd '" + dir().string() + "' && '" + TAVIX_BIN_DIR + "/tavix' " + args;
    }
    Outcome tavix(const std::string& args) const {
        const std::string out = (dir() / "stdout.txt").string();
        const int raw =
            std::system((tavix_command(args) + " > '" + out + "' 2>&1 < /dev/null").c_str());
        std::ifstream in(out);
        std::stringstream ss;
        ss << in.rdbuf();
        return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, ss.str()};
    }
    // srec_cat, an independent reader and writer of the formats.
    void srec_cat(const std::string& from, const std::string& to) const {
        const std::string cmd = "cd '" + dir().string() + "' && srec_cat " + from + " -o " + to;
        ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    }
    Bytes file(const std::string& name) const { return test_support::read_file(dir() / name); }
    void put(const std::string& name, const Bytes& b) const {
        test_support::write_file(dir() / name, b);
    }
    void put_text(const std::string& name, const std::string& text) const {
        put(name, Bytes(text.begin(), text.end()));
    }
};

struct ChipCase {
    const char* type;
    std::size_t size;
};

class FormatsRoundTrip : public FormatsBatch, public ::testing::WithParamInterface<ChipCase> {};

// Programmed from a HEX file the tool made, read into an S-record file the tool reads back,
// and compared with both.
TEST_P(FormatsRoundTrip, ProgramFromHexReadIntoSRecordCompare) {
    const ChipCase& c = GetParam();
    const Bytes truth = pattern(c.size);
    put("truth.bin", truth);
    srec_cat("truth.bin -binary", "image.hex -intel");
    SimProcess sim(dir(), {"--type", c.type, "--socket", "0=blank"});
    ASSERT_TRUE(sim.ready());
    use_sim(sim);
    const std::string type = std::string(" -s:") + c.type + " ";

    const Outcome program = tavix("-w" + type + "image.hex");
    EXPECT_EQ(program.status, 0) << program.out;
    const Outcome read = tavix("-r" + type + "chip.srec");
    EXPECT_EQ(read.status, 0) << read.out;
    srec_cat("chip.srec -motorola", "back.bin -binary");
    EXPECT_TRUE(file("back.bin") == truth);
    for (const char* name : {"image.hex", "chip.srec"}) {
        const Outcome compare = tavix("-c" + type + name);
        EXPECT_EQ(compare.status, 0) << compare.out;
        EXPECT_NE(compare.out.find("Различий не найдено"), std::string::npos) << compare.out;
    }
    sim.stop();
    EXPECT_TRUE(sim.socket_file(0) == truth);
}

INSTANTIATE_TEST_SUITE_P(Chips, FormatsRoundTrip,
                         ::testing::Values(ChipCase{"2716", 2048}, ChipCase{"27512", 65536},
                                           ChipCase{"27080", 1048576}),
                         [](const auto& param_info) { return std::string(param_info.param.type); });

TEST_F(FormatsBatch, FormatOptionOverridesTheExtensionBothWays) {
    SimProcess sim(dir(), {"--type", "2716", "--socket", "0=pattern", "--socket", "1=blank"});
    ASSERT_TRUE(sim.ready());
    use_sim(sim);
    const Outcome read = tavix("-r -s:2716 --format ihex chip.rf2");
    EXPECT_EQ(read.status, 0) << read.out;
    EXPECT_EQ(file("chip.rf2").at(0), ':');
    srec_cat("chip.rf2 -intel", "chip.bin -binary");
    const Outcome program = tavix("--format=hex chip.rf2");
    EXPECT_EQ(program.status, 0) << program.out;
    const Outcome unknown = tavix("--format elf chip.rf2");
    EXPECT_EQ(unknown.status, 1) << unknown.out;
    EXPECT_NE(unknown.out.find("Illegal option"), std::string::npos) << unknown.out;
    sim.stop();
    EXPECT_TRUE(sim.socket_file(1) == sim.socket_file(0));
    EXPECT_TRUE(file("chip.bin") == sim.socket_file(0));
}

// The bytes a HEX file leaves out are the chip's blank, here 0x00: programmed as such, they
// leave the fuses of a blank chip alone, and a compare with the file finds nothing.
TEST_F(FormatsBatch, GapsOfAHexFileGetTheBlankByteOfTheType) {
    put_text("gaps.hex", ":0400100001020304E2\n:02040000AABB95\n:00000001FF\n");
    SimProcess sim(dir(), {"--type", "556rt6", "--socket", "0=blank"});
    ASSERT_TRUE(sim.ready());
    use_sim(sim);
    const Outcome program = tavix("-w -s:556rt6 gaps.hex");
    EXPECT_EQ(program.status, 0) << program.out;
    const Outcome compare = tavix("-c -s:556rt6 gaps.hex");
    EXPECT_EQ(compare.status, 0) << compare.out;
    EXPECT_NE(compare.out.find("Различий не найдено"), std::string::npos) << compare.out;
    sim.stop();
    Bytes want(2048, 0x00);
    std::copy_n(Bytes{1, 2, 3, 4}.begin(), 4, want.begin() + 0x10);
    want[0x400] = 0xAA;
    want[0x401] = 0xBB;
    EXPECT_TRUE(sim.socket_file(0) == want);
}

// Each bad file ends the run with status 1 and its reason, before anything reaches the chip.
TEST_F(FormatsBatch, BadFilesEndWithTheirReasonAndProgramNothing) {
    const struct {
        const char* name;
        std::string content;
        const char* reason;
    } cases[] = {
        {"checksum.hex", ":0400000001020304F3\n:00000001FF\n",
         "line 1: checksum mismatch (01 != 00)"},
        {"type.hex", ":0400000001020304F2\n:0200000701023F\n:00000001FF\n", "line 2:"},
        {"truncated.hex", ":0400000001020304F2\n:04000400\n", "line 2:"},
        {"above.hex", ":020000040001F9\n:0400000001020304F2\n:00000001FF\n",
         "line 2: data at 0x10000 is outside the chip (0x0-0x7FF)"},
        {"empty.hex", "", "the file holds no data"},
        {"binary.hex",
         std::string("\x7F"
                     "ELF\x02\x01\x01\x00",
                     8),
         "line 1: byte 0x7F, not a text file"},
        {"checksum.s19", "S1070000010203FFF0\n", "line 1: checksum mismatch"},
        {"cut.hex", ":0400000001020304F2\n:0400040005060708DE\n",
         "the end-of-file record (:00000001FF) is missing"},
        {"overlap.hex", ":0400000001020304F2\n:0200020003AA4F\n:00000001FF\n",
         "line 2: data at 0x3 differs from line 1 (AA != 04)"},
    };
    SimProcess sim(dir(), {"--type", "2716", "--socket", "0=blank"});
    ASSERT_TRUE(sim.ready());
    use_sim(sim);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        put_text(c.name, c.content);
        for (const char* op : {"-w", "-c", "-t"}) {
            const Outcome run = tavix(std::string(op) + " -s:2716 " + c.name);
            EXPECT_EQ(run.status, 1) << op << run.out;
            EXPECT_NE(
                run.out.find("TAVIX : Ошибка загрузки файла\nTAVIX : " + std::string(c.reason)),
                std::string::npos)
                << op << run.out;
        }
        // --quiet prints the error and its reason, and nothing before them. The type by its
        // row, so that no warning of the rows sharing the name 2716 comes first.
        const Outcome quiet = tavix(std::string("--quiet -w -s:22 ") + c.name);
        EXPECT_EQ(quiet.status, 1) << quiet.out;
        EXPECT_TRUE(quiet.out.starts_with("TAVIX : Ошибка загрузки файла\nTAVIX : " +
                                          std::string(c.reason)))
            << quiet.out;
        EXPECT_EQ(std::count(quiet.out.begin(), quiet.out.end(), '\n'), 2) << quiet.out;
    }
    sim.stop();
    EXPECT_EQ(sim.socket_file(0), Bytes(2048, 0xFF));
}

// An S-record file without its termination record programs, with a warning that it may be cut
// short.
TEST_F(FormatsBatch, AnSRecordFileWithoutItsEndProgramsWithAWarning) {
    put_text("cut.s19", "S1070000010203FFF3\n");
    put_text("whole.s19", "S1070000010203FFF3\nS9030000FC\n");
    SimProcess sim(dir(), {"--type", "2716", "--socket", "0=blank"});
    ASSERT_TRUE(sim.ready());
    use_sim(sim);
    // A line of its own, also where --quiet makes it the first.
    const auto warned = [](const std::string& out) {
        const std::string warning =
            "TAVIX : warning: no termination record (S7, S8 or S9): the file may be cut short\n";
        return out.starts_with(warning) || out.find("\n" + warning) != std::string::npos;
    };
    const Outcome cut = tavix("-w -s:2716 cut.s19");
    EXPECT_EQ(cut.status, 0) << cut.out;
    EXPECT_TRUE(warned(cut.out)) << cut.out;
    const Outcome quiet = tavix("-c --quiet -s:2716 cut.s19");
    EXPECT_EQ(quiet.status, 0) << quiet.out;
    EXPECT_TRUE(warned(quiet.out)) << quiet.out;
    const Outcome whole = tavix("-c -s:2716 whole.s19");
    EXPECT_EQ(whole.status, 0) << whole.out;
    EXPECT_FALSE(warned(whole.out)) << whole.out;
    sim.stop();
    Bytes want(2048, 0xFF);
    std::copy_n(Bytes{1, 2, 3, 0xFF}.begin(), 4, want.begin());
    EXPECT_TRUE(sim.socket_file(0) == want);
}

// A Tektronix file of a chip above 64 KiB takes the extended form, whose addresses reach it:
// the read ends normally, and the file holds the chip for another tool and for a compare.
TEST_F(FormatsBatch, AReadAbove64KiBIntoATektronixFileTakesTheExtendedForm) {
    SimProcess sim(dir(), {"--type", "27010", "--socket", "0=pattern"});
    ASSERT_TRUE(sim.ready());
    use_sim(sim);
    const Outcome read = tavix("-r -s:27010 out.tek");
    EXPECT_EQ(read.status, 0) << read.out;
    EXPECT_EQ(file("out.tek").at(0), '%');
    srec_cat("out.tek -tektronix_extended", "back.bin -binary");
    const Outcome compare = tavix("-c -s:27010 out.tek");
    EXPECT_EQ(compare.status, 0) << compare.out;
    EXPECT_NE(compare.out.find("Различий не найдено"), std::string::npos) << compare.out;
    for (const auto& e : fs::directory_iterator(dir()))
        EXPECT_FALSE(e.path().filename().string().starts_with(".out.tek.")) << e.path();
    sim.stop();
    EXPECT_TRUE(file("back.bin") == sim.socket_file(0));
    EXPECT_EQ(sim.socket_file(0).size(), 131072u);
}

// Output names that are no regular file are refused at once, and the read says so.
TEST_F(FormatsBatch, AFifoOutputIsRefusedAtOnce) {
    ASSERT_EQ(::mkfifo((dir() / "out.hex").c_str(), 0600), 0);
    SimProcess sim(dir(), {"--type", "2716", "--socket", "0=pattern"});
    ASSERT_TRUE(sim.ready());
    use_sim(sim);
    const Outcome run = tavix("-r -s:2716 out.hex");
    EXPECT_EQ(run.status, 1) << run.out;
    EXPECT_NE(run.out.find("Не открывается файлout.hex"), std::string::npos) << run.out;
}

// A 1 MiB read and its save, cut short where the files being written reach a given size (the
// file size limit stops the program there): the output file is always the old image, never part
// of the new one, nothing is left beside it, and an uncut run leaves the whole new one.
TEST_F(FormatsBatch, AReadCutShortLeavesTheOldFileAndAWholeRunTheNewOne) {
    SimProcess sim(dir(), {"--type", "27080", "--socket", "0=pattern"});
    ASSERT_TRUE(sim.ready());
    use_sim(sim);
    ASSERT_EQ(tavix("-r -s:27080 out.srec").status, 0);
    const Bytes fresh = file("out.srec");
    const std::string old_text = "S1070000010203FFF3\nS9030000FC\n";
    const Bytes old(old_text.begin(), old_text.end());
    constexpr rlim_t image = 1 << 20;  // the temp file of the image comes first
    ASSERT_GT(fresh.size(), image + 8192);

    const struct {
        const char* when;
        rlim_t limit;
    } cuts[] = {
        {"while the chip is read", 4096},
        {"at the end of the read", image - 1},
        {"early in the save", image + 4096},
        {"at the last bytes of the save", static_cast<rlim_t>(fresh.size()) - 1},
    };
    for (const auto& c : cuts) {
        SCOPED_TRACE(c.when);
        put("out.srec", old);
        const pid_t pid = ::fork();
        if (pid == 0) {
            const int null = ::open("/dev/null", O_RDWR);
            ::dup2(null, 0), ::dup2(null, 1), ::dup2(null, 2);
            ::signal(SIGXFSZ, SIG_DFL);
            const rlimit no_core{0, 0};
            ::setrlimit(RLIMIT_CORE, &no_core);
            const rlimit size{c.limit, c.limit};
            ::setrlimit(RLIMIT_FSIZE, &size);
            const std::string program = std::string(TAVIX_BIN_DIR) + "/tavix";
            if (::chdir(dir().c_str()) == 0)
                ::execl(program.c_str(), "tavix", "-r", "-s:27080", "out.srec", nullptr);
            ::_exit(127);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        EXPECT_FALSE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        EXPECT_TRUE(file("out.srec") == old) << file("out.srec").size() << " bytes";
        bool left_beside = false;
        for (const auto& e : fs::directory_iterator(dir())) {
            if (e.path().filename().string().starts_with(".out.srec.")) {
                left_beside = true;
                fs::remove(e.path());
            }
        }
        EXPECT_FALSE(left_beside);
    }
    put("out.srec", old);
    ASSERT_EQ(tavix("-r -s:27080 out.srec").status, 0);
    EXPECT_TRUE(file("out.srec") == fresh);
}

}  // namespace
