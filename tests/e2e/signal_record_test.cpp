// A run that a signal ends still leaves its record: the status, the signal and how far the
// operation had got by what the programmer confirmed, against the simulator paced at the line
// speed so the signal lands in the middle of a burn or a read.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "e2e/sim_process.h"
#include "support/exec_tavix.h"
#include "support/scratch_files.h"

namespace {

namespace fs = std::filesystem;
using test_support::Bytes;

pid_t start_tavix(const fs::path& dir, const std::vector<std::string>& args) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (::chdir(dir.c_str()) != 0) ::_exit(126);
        const int out = ::open("stdout.txt", O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int in = ::open("/dev/null", O_RDONLY);
        ::dup2(out, STDOUT_FILENO);
        ::dup2(in, STDIN_FILENO);
        test_support::exec_tavix(args);
    }
    return pid;
}

std::vector<nlohmann::json> records(const fs::path& path) {
    std::vector<nlohmann::json> all;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) all.push_back(nlohmann::json::parse(line));
    return all;
}

Bytes image_of(std::size_t size) {
    Bytes b(size);
    for (std::size_t i = 0; i < size; ++i) b[i] = static_cast<std::uint8_t>(i * 7 + i / 256 + 1);
    return b;
}

}  // namespace

TEST(SignalRecord, ASignalInTheMiddleOfAProgramOrAReadLeavesOneRecord) {
    const struct {
        int signal;
        const char* name;
        const char* operation;
        const char* request;  // what the simulator logs for each block
        std::uint32_t block;
    } cases[] = {
        {SIGINT, "SIGINT", "program", "write 64", 64},
        {SIGTERM, "SIGTERM", "program", "write 64", 64},
        {SIGINT, "SIGINT", "read", "read 256", 256},
        {SIGTERM, "SIGTERM", "read", "read 256", 256},
    };
    constexpr std::size_t SIZE = 65536;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + c.operation);
        test_support::ScratchDir scratch("tavix_signal_record");
        const fs::path& dir = scratch.path();
        const Bytes image = image_of(SIZE);
        test_support::write_file(dir / "image.bin", image);
        test_support::write_file(dir / "chip.bin", image);
        const bool program = std::string(c.operation) == "program";
        SimProcess sim(
            dir, {"--type", "27512", "--socket",
                  program ? "0=blank" : "0=" + (dir / "chip.bin").string(), "--pace", "--verbose"});
        ASSERT_TRUE(sim.ready()) << sim.log();
        const pid_t tavix = start_tavix(
            dir, {"--port", sim.link(), "--log", "line.jsonl", "--station", "bench-2", "-s:27512",
                  program ? "-w" : "-r", program ? "image.bin" : "out.bin"});
        ASSERT_GT(tavix, 0);
        ASSERT_TRUE(sim.wait_for_log(c.request, std::chrono::seconds(30), 8)) << sim.log();
        ASSERT_EQ(::kill(tavix, c.signal), 0);
        int status = 0;
        ASSERT_EQ(::waitpid(tavix, &status, 0), tavix);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 128 + c.signal);
        sim.stop();

        const std::vector<nlohmann::json> r = records(dir / "line.jsonl");
        ASSERT_EQ(r.size(), 1u);
        EXPECT_EQ(r[0]["status"], 128 + c.signal);
        EXPECT_EQ(r[0]["message"], std::string("ended by ") + c.name);
        EXPECT_EQ(r[0]["station"], "bench-2");
        EXPECT_EQ(r[0]["planned"], nlohmann::json::array({c.operation}));
        EXPECT_EQ(r[0]["operations"], nlohmann::json::array({c.operation}));
        EXPECT_TRUE(r[0]["seconds"].is_number());
        const nlohmann::json& stop = r[0]["interrupted"];
        ASSERT_TRUE(stop.is_object()) << r[0];
        EXPECT_EQ(stop["signal"], c.name);
        EXPECT_EQ(stop["operation"], c.operation);
        ASSERT_TRUE(stop["address"].is_number_unsigned()) << stop;
        const auto address = stop["address"].get<std::uint32_t>();
        // Whole blocks, at least those the simulator had taken when the signal was sent.
        EXPECT_EQ(address % c.block, 0u);
        EXPECT_GE(address, 7 * c.block);
        EXPECT_LT(address, SIZE);
        if (program) {
            // What the record calls confirmed is on the chip; past the block in flight, nothing.
            const Bytes chip = sim.socket_file(0);
            ASSERT_EQ(chip.size(), SIZE);
            EXPECT_TRUE(std::equal(image.begin(), image.begin() + address, chip.begin()));
            EXPECT_TRUE(std::all_of(chip.begin() + address + c.block, chip.end(),
                                    [](std::uint8_t b) { return b == 0xFF; }));
        }
    }
}
