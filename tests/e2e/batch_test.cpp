// The program's batch mode against the simulator over a pseudo-terminal.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <chrono>
#include <fstream>
#include <sstream>

#include "e2e/sim_process.h"

namespace {

struct Batch {
    int status;
    std::string out;
};

// Gives each test a scratch folder of its own and runs tavix in it. The simulators are locals of
// the test bodies, so they are destroyed before TearDown() removes the folder they were started
// in.
struct BatchFixture : ::testing::Test {
    std::filesystem::path dir;
    void SetUp() override {
        // Process id and test name together keep tests that run at the same time apart; remove_all
        // then clears what an earlier process with the same id may have left.
        dir = std::filesystem::temp_directory_path() /
              ("tavix_batch_" + std::to_string(::getpid()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
    }
    void TearDown() override { std::filesystem::remove_all(dir); }

    // Runs tavix in the scratch folder with COM1 on the simulator; standard input is empty.
    Batch tavix(const SimProcess& sim, const std::string& args) {
        // The stream is a temporary, closed at the end of this statement, so the line is in the
        // file before the program starts.
        std::ofstream(dir / "mivex.cfg") << "com1=" << sim.link() << "\n";
        const std::string out = (dir / "stdout.txt").string();
        const std::string cmd = "cd '" + dir.string() + "' && '" + TAVIX_BIN_DIR + "/tavix' " +
                                args + " > '" + out + "' 2>&1 < /dev/null";
        const int raw = std::system(cmd.c_str());
        std::ifstream in(out);
        std::stringstream ss;
        ss << in.rdbuf();
        return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, ss.str()};
    }
    void write_file(const std::string& name, const std::vector<std::uint8_t>& bytes) {
        std::ofstream(dir / name, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
    }
    std::vector<std::uint8_t> read_file(const std::string& name) {
        std::ifstream in(dir / name, std::ios::binary);
        // A file that cannot be opened gives an empty vector, so a missing output shows up as a
        // failed comparison of contents.
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
};

// size has to be at least 300, since the loop writes that many bytes unchecked. Values are the low
// byte of i * 7, so byte 5 is 0x23 and byte 6 is 0x2A; the programmed last byte makes a run that
// stops short visible.
std::vector<std::uint8_t> sample_image(std::size_t size) {
    std::vector<std::uint8_t> image(size, 0xFF);
    for (std::size_t i = 0; i < 300; ++i) image[i] = static_cast<std::uint8_t>(i * 7);
    image[size - 1] = 0x00;
    return image;
}

}  // namespace

TEST_F(BatchFixture, ReadSavesTheMasterIntoTheFile) {
    SimProcess sim(dir, {"--type", "2764", "--socket", "0=pattern"});
    ASSERT_TRUE(sim.ready());
    Batch b = tavix(sim, "-r -s:2764 chip.bin");
    EXPECT_EQ(b.status, 0) << b.out;
    EXPECT_NE(b.out.find("Prom Programmer. Version 3.42"), std::string::npos) << b.out;
    EXPECT_NE(b.out.find("TAVIX :        Чтение PROM 2764"), std::string::npos) << b.out;
    // Standard output is a file here: the lines, no progress, and a line feed at the end.
    EXPECT_EQ(b.out.find('\r'), std::string::npos) << b.out;
    // The title's line feed is followed at once by the sums, so anything printed between the two
    // would fail here.
    EXPECT_NE(b.out.find("Чтение PROM 2764\nchecksum: sum16="), std::string::npos) << b.out;
    EXPECT_TRUE(b.out.ends_with("\n")) << b.out;
    sim.stop();
    EXPECT_EQ(read_file("chip.bin"), sim.socket_file(0));
}

// One simulator lives through all four runs, so the compares and the write test see the chips as
// the first run programmed them.
TEST_F(BatchFixture, ProgramThenCompareAndWriteTest) {
    SimProcess sim(dir, {"--type", "2764", "--socket", "0=blank", "--socket", "1=blank"});
    ASSERT_TRUE(sim.ready());
    const std::vector<std::uint8_t> image = sample_image(8192);
    write_file("image.rf4", image);

    Batch program = tavix(sim, "image.rf4");  // the extension chooses the 2764
    EXPECT_EQ(program.status, 0) << program.out;
    EXPECT_NE(program.out.find("Программирование PROM 2764"), std::string::npos) << program.out;

    Batch same = tavix(sim, "-c image.rf4");
    EXPECT_EQ(same.status, 0) << same.out;
    EXPECT_NE(same.out.find("Различий не найдено"), std::string::npos) << same.out;

    std::vector<std::uint8_t> other = image;
    // Byte 5 goes from 0x23 to 0x22 and byte 6 from 0x2A to 0xAA: two differing bytes, the count
    // the compare has to report, the first of them at address 00005.
    other[5] ^= 0x01;
    other[6] ^= 0x80;
    write_file("other.rf4", other);
    Batch differs = tavix(sim, "-c other.rf4");
    EXPECT_EQ(differs.status, 1) << differs.out;
    EXPECT_NE(differs.out.find("  Адрес:00005 Буфер:"), std::string::npos) << differs.out;
    EXPECT_NE(differs.out.find(" Всего найдено различий: 2 "), std::string::npos) << differs.out;

    // Bit 7 of byte 6 is programmed on the chip but blank in `other`: it cannot be written.
    Batch test = tavix(sim, "-t other.rf4");
    // Byte 5 is no obstacle, since it only needs bit 0 taken from 1 to 0; byte 6 alone makes the
    // status 1.
    EXPECT_EQ(test.status, 1) << test.out;
    EXPECT_NE(test.out.find("Запись PROM не возможна"), std::string::npos) << test.out;

    sim.stop();
    // Both chips still hold the first image, which shows that neither the compares nor the write
    // test changed them.
    EXPECT_EQ(sim.socket_file(0), image);
    EXPECT_EQ(sim.socket_file(1), image);
}

TEST_F(BatchFixture, BlankCheckStatus) {
    {
        // The inner block ends this simulator before the second one starts in the same folder.
        SimProcess sim(dir, {"--type", "2764", "--socket", "0=blank", "--socket", "1=blank"});
        Batch b = tavix(sim, "-z");
        EXPECT_EQ(b.status, 0) << b.out;
        EXPECT_NE(b.out.find("  Все PROM чистые  "), std::string::npos) << b.out;
    }
    SimProcess sim(dir, {"--type", "2764", "--socket", "0=pattern"});
    Batch b = tavix(sim, "-z");
    EXPECT_EQ(b.status, 1) << b.out;
    EXPECT_NE(b.out.find("Есть не чистые PROM"), std::string::npos) << b.out;
}

TEST_F(BatchFixture, LinkFaults) {
    {
        // A device that never answers: the link check reports it, and the blank check fails.
        SimProcess sim(dir, {"--type", "2764", "--fault", "silence=1"});
        Batch b = tavix(sim, "-z");
        EXPECT_EQ(b.status, 1) << b.out;
        EXPECT_NE(b.out.find("Нет ответа от EPROM программатора"), std::string::npos) << b.out;
    }
    // Silence from the fifth request on: the read breaks off mid-transfer, which is fatal.
    SimProcess sim(dir, {"--type", "2764", "--socket", "0=pattern", "--fault-at", "silence@5",
                         "--fault-at", "silence@6", "--fault-at", "silence@7", "--fault-at",
                         "silence@8", "--fault-at", "silence@9", "--fault-at", "silence@10"});
    // Requests 5 to 10 are silent without a gap, so sending one again does not help, and the read
    // has to end with the fatal line.
    Batch b = tavix(sim, "-r -s:2764 chip.bin");
    EXPECT_EQ(b.status, 1) << b.out;
    EXPECT_NE(b.out.find("TAVIX : fatal error :  Ошибка связи "), std::string::npos) << b.out;
}

TEST_F(BatchFixture, HelpAndIllegalOptions) {
    SimProcess sim(dir, {"--type", "2764"});
    Batch help = tavix(sim, "-h");
    EXPECT_EQ(help.status, 0) << help.out;
    EXPECT_NE(help.out.find("\t\tUsage: prog [-options] file"), std::string::npos) << help.out;
    EXPECT_NE(help.out.find("\n   0 - 155re3      [re3]"), std::string::npos) << help.out;
    Batch bad = tavix(sim, "-q x.bin");
    EXPECT_EQ(bad.status, 1);
    EXPECT_NE(bad.out.find("TAVIX : fatal error : Illegal option\n\t Type prog /h for help"),
              std::string::npos)
        << bad.out;
}

TEST(DemoScript, StartsTheSimulatorAndPassesTheArguments) {
    // What `make run` does, with a batch blank check in place of the interactive session: the
    // sample image in the master socket is not blank. The scratch folder goes under our own.
    const std::filesystem::path scratch =
        std::filesystem::temp_directory_path() / ("tavix_demo_" + std::to_string(::getpid()));
    std::filesystem::create_directories(scratch);
    const std::string cmd = "TMPDIR='" + scratch.string() + "' bash '" + TAVIX_SOURCE_DIR +
                            "/scripts/run-demo.sh' '" + TAVIX_BIN_DIR + "' -z < /dev/null 2>&1";
    std::string out;
    int status = -1;
    if (FILE* p = ::popen(cmd.c_str(), "r")) {
        char buf[4096];
        std::size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
        // The loop has drained the pipe by now; pclose waits for the script and returns its raw
        // wait status.
        const int raw = ::pclose(p);
        status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    }
    std::filesystem::remove_all(scratch);
    // 1 is the blank check's verdict handed on by the script. A script that failed could end with
    // 1 as well, which is why the text is checked too.
    EXPECT_EQ(status, 1) << out;
    EXPECT_NE(out.find("Есть не чистые PROM"), std::string::npos) << out;
}

TEST_F(BatchFixture, AWeakCellReadsDifferentlyEachTimeAndNowhereElse) {
    SimProcess sim(dir, {"--type", "2764", "--socket", "0=pattern", "--weak-cell", "0@0x123"});
    ASSERT_TRUE(sim.ready());
    for (const char* name : {"a.bin", "b.bin"}) {
        const Batch b = tavix(sim, std::string("-r -s:2764 ") + name);
        ASSERT_EQ(b.status, 0) << b.out;  // each reply's checksum was right
    }
    sim.stop();
    const auto chip = sim.socket_file(0);
    auto a = read_file("a.bin");
    auto b = read_file("b.bin");
    // ASSERT, because the lines below index byte 0x123, that is 291, which a short file does not
    // have.
    ASSERT_EQ(a.size(), chip.size());
    ASSERT_EQ(b.size(), chip.size());
    EXPECT_NE(a[0x123], b[0x123]);
    // With the weak byte set to the chip's value in both copies, full equality proves that no
    // other byte was read wrongly.
    a[0x123] = b[0x123] = chip[0x123];
    EXPECT_EQ(a, chip);
    EXPECT_EQ(b, chip);
    EXPECT_EQ(sim.count("reads of a weak cell 2"), 1u) << sim.log();
}

// A write reply damaged or cut after the device began it costs a retry, not the write time-out.
TEST_F(BatchFixture, ABrokenWriteReplyIsRetriedAtOnce) {
    const std::vector<std::uint8_t> image = sample_image(8192);
    write_file("image.rf4", image);
    struct Case {
        std::vector<std::string> fault;  // on the second write (request 4), at its start byte
        const char* logged;
    };
    // The fault-free case has to stay first: it sets clean_s, on which the time limit of the
    // others is built. Each case starts its own simulator with two blank chips.
    const Case cases[] = {
        {{}, ""},
        {{"--fault-at", "corrupt@4:2"}, "fault on request 4: corrupt byte 2 0x03 -> "},
        {{"--fault-at", "cut@4:2"}, "fault on request 4: cut after byte 2 of "},
    };
    double clean_s = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.logged);
        std::vector<std::string> args = {"--type",   "2764",    "--socket", "0=blank",
                                         "--socket", "1=blank", "--verbose"};
        args.insert(args.end(), c.fault.begin(), c.fault.end());
        SimProcess sim(dir, args);
        ASSERT_TRUE(sim.ready());
        const auto start = std::chrono::steady_clock::now();
        Batch b = tavix(sim, "-s:2764 image.rf4");
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        EXPECT_EQ(b.status, 0) << b.out;
        EXPECT_NE(b.out.find("socket 0: ok\nsocket 1: ok\n"), std::string::npos) << b.out;
        sim.stop();
        EXPECT_EQ(sim.socket_file(0), image);
        EXPECT_EQ(sim.socket_file(1), image);
        if (c.fault.empty()) {
            clean_s = seconds;
            continue;
        }
        const std::string log = sim.log();
        EXPECT_NE(log.find("request 4: write 64\n"), std::string::npos) << log;
        EXPECT_NE(log.find(c.logged), std::string::npos) << log;
        // Request 4, the second write of 64 bytes, covers 0x40 to 0x7F, as the first took 0x00 to
        // 0x3F. The retry therefore begins by setting the address back to 64, which is 0x000040.
        EXPECT_NE(log.find("request 5: set-address 0x000040\n"), std::string::npos) << log;
        // Measured against the clean run, so a slow machine moves the limit along: 3 s clean
        // allows less than 5 s.
        EXPECT_LT(seconds, clean_s + 2) << "a clean run took " << clean_s << " s";
    }
}

// A layout that leaves no image of the chip in the file, or would put it past 4 GiB or behind
// more than 16 MiB of blank, is refused with its line before the programmer hears anything,
// and no file is written.
TEST_F(BatchFixture, OffsetsThatMeanNoImageAreRefusedBeforeAnythingIsSent) {
    // A 2764 image is 8192 = 0x2000 bytes, so the file's last byte is at 0x1FFF and an offset of
    // 0x2000 leaves nothing.
    write_file("image.bin", sample_image(8192));
    // One Intel HEX record with the two bytes AA 55 at address 0, then the end record; address 0
    // lies below the offset 0x100.
    std::ofstream(dir / "image.hex") << ":02000000AA55FF\n:00000001FF\n";
    SimProcess sim(dir, {"--type", "2764", "--socket", "0=pattern", "--verbose"});
    ASSERT_TRUE(sim.ready());
    // The limits in numbers: 0xFFFFF000 + 0x2000 - 1 = 0x100000FFF, which no longer fits 32 bits,
    // and 0x1000001 is 16777217, one byte more than 16 MiB.
    struct Case {
        const char* args;
        const char* title;
        const char* line;
    } cases[] = {
        {"-s:2764 --offset 0x2000 image.bin", "Ошибка загрузки файла",
         "the file holds no data at or past 0x2000"},
        {"-c -s:2764 --split 2:1 --offset 0x3000 image.bin", "Ошибка загрузки файла",
         "the file holds no data at or past 0x3000"},
        {"-s:2764 --offset 0x100 image.hex", "Ошибка загрузки файла",
         "line 1: data at 0x0 is below the offset 0x100"},
        {"-s:2764 --offset 0xFFFFF000 image.bin", "Ошибка загрузки файла",
         "the image would end at 0x100000FFF, past 32-bit addresses"},
        {"-r -s:2764 --offset 0xFFFFF000 out.bin", "Ошибка сохранения файла",
         "the image would end at 0x100000FFF, past 32-bit addresses"},
        {"-r -s:2764 --offset 0x1000001 out.bin", "Ошибка сохранения файла",
         "the offset would fill the file with 16777217 blank bytes, more than 16 MiB: make the "
         "file that long first"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        const Batch b = tavix(sim, c.args);
        EXPECT_EQ(b.status, 1) << b.out;
        EXPECT_NE(b.out.find(std::string("\nTAVIX : ") + c.title + "\nTAVIX : " + c.line + "\n"),
                  std::string::npos)
            << b.out;
        EXPECT_FALSE(std::filesystem::exists(dir / "out.bin"));
    }
    // One simulator serves all the cases, so a single request in any of them breaks the zero.
    EXPECT_EQ(sim.count("request "), 0u) << sim.log();
}
