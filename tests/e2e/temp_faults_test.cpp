// The temp file of a large type meets a file-size limit while it is being filled: status 1 with
// a line, and nothing half-filled ever takes the temp file's name.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <fstream>

#include "e2e/shell_run.h"
#include "e2e/sim_process.h"
#include "support/scratch_files.h"

namespace {

namespace fs = std::filesystem;
using test_support::Bytes;

std::vector<std::string> temp_files(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir))
        if (e.path().filename().string().find("tavixbuf") != std::string::npos)
            names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

Bytes pattern(std::size_t n) {
    Bytes b(n);
    for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(i * 13 + i / 256 + 1);
    return b;
}

}  // namespace

// 32 KiB a file (64 blocks of 512 bytes) against a 128-KiB chip.
TEST(TempFaults, AReadIntoTheTempFileUnderAFileSizeLimitFailsWithALineAndLeavesNoTempFile) {
    test_support::ScratchDir dir("tavix_temp_limit");
    SimProcess sim(dir.path(), {"--type", "27010", "--socket", "0=pattern"});
    ASSERT_TRUE(sim.ready());
    std::ofstream(dir.path() / "mivex.cfg") << "com1=" << sim.link() << "\n";
    const ShellRun r = sh(dir.path(), "ulimit -f 64 && exec \"$TAVIX\" -r -s:27010 out.010");
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_NE(r.out.find("TAVIX : Ошибка записи TMP файла"), std::string::npos) << r.out;
    EXPECT_FALSE(fs::exists(dir.path() / "out.010"));
    EXPECT_EQ(temp_files(dir.path()), std::vector<std::string>{});
}

// A file loaded for programming goes into the temp file first; the image an earlier session
// left there stays whole, and the chip is not touched.
TEST(TempFaults, ALoadIntoTheTempFileUnderAFileSizeLimitKeepsTheEarlierTempFile) {
    test_support::ScratchDir dir("tavix_temp_limit_load");
    SimProcess sim(dir.path(), {"--type", "27010", "--socket", "0=blank"});
    ASSERT_TRUE(sim.ready());
    std::ofstream(dir.path() / "mivex.cfg") << "com1=" << sim.link() << "\n";
    test_support::write_file(dir.path() / "img.010", pattern(131072));
    const Bytes earlier(131072, 0x42);
    test_support::write_file(dir.path() / "tavixbuf.tmp", earlier);
    const ShellRun r = sh(dir.path(), "ulimit -f 64 && exec \"$TAVIX\" -s:27010 img.010");
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_NE(r.out.find("TAVIX : Ошибка загрузки файла"), std::string::npos) << r.out;
    EXPECT_EQ(temp_files(dir.path()), std::vector<std::string>{"tavixbuf.tmp"});
    EXPECT_TRUE(test_support::read_file(dir.path() / "tavixbuf.tmp") == earlier);
    EXPECT_EQ(sim.count("write 64"), 0u) << sim.log();
}
