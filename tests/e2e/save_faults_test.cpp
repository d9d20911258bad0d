// A read whose save meets a file-size limit or a full file system: status 1 with the save-error
// line, the old file as it was and nothing half-written beside it.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "e2e/shell_run.h"
#include "e2e/sim_process.h"
#include "support/scratch_files.h"

namespace {

namespace fs = std::filesystem;
using test_support::Bytes;

std::vector<std::string> names_in(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

const std::string SAVE_ERROR = "TAVIX : Ошибка сохранения файла";

}  // namespace

// 8 KiB at most per file (16 blocks of 512 bytes or of 1 KiB, by the shell) against a 64-KiB
// chip: the save fails on the write, over an old file and as a new one.
TEST(SaveFaults, AFileSizeLimitFailsTheSaveWithALineAndLeavesNothingHalfWritten) {
    test_support::ScratchDir dir("tavix_save_limit");
    SimProcess sim(dir.path(), {"--type", "27512", "--socket", "0=pattern"});
    ASSERT_TRUE(sim.ready());
    std::ofstream(dir.path() / "mivex.cfg") << "com1=" << sim.link() << "\n";
    test_support::write_file(dir.path() / "old.bin", Bytes(100, 0x42));
    const std::vector<std::string> before = names_in(dir.path());
    for (const char* name : {"old.bin", "new.bin"}) {
        SCOPED_TRACE(name);
        const ShellRun r =
            sh(dir.path(), std::string("ulimit -f 16 && exec \"$TAVIX\" -r -s:27512 ") + name);
        EXPECT_EQ(r.status, 1) << r.out;
        EXPECT_NE(r.out.find(SAVE_ERROR), std::string::npos) << r.out;
        EXPECT_EQ(test_support::read_file(dir.path() / "old.bin"), Bytes(100, 0x42));
        std::vector<std::string> expected = before;
        expected.push_back("stdout.txt");
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(names_in(dir.path()), expected);
    }
    // Without the limit the same read saves the chip.
    const ShellRun r = sh(dir.path(), "exec \"$TAVIX\" -r -s:27512 old.bin");
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(test_support::read_file(dir.path() / "old.bin").size(), 65536u);
}

// A 32-KiB file system of its own (in a mount namespace of the run's own) for the output folder.
TEST(SaveFaults, AFullFileSystemFailsTheSaveWithALineAndKeepsTheOldFile) {
    if (::geteuid() != 0) GTEST_SKIP() << "mounting a small file system needs root";
    test_support::ScratchDir dir("tavix_save_full");
    const fs::path small = dir.path() / "small";
    fs::create_directory(small);
    SimProcess sim(dir.path(), {"--type", "27512", "--socket", "0=pattern"});
    ASSERT_TRUE(sim.ready());
    std::ofstream(dir.path() / "mivex.cfg") << "com1=" << sim.link() << "\n";
    test_support::write_file(dir.path() / "old.bin", Bytes(100, 0x42));
    // The results are copied out before the namespace, and the file system with it, goes away.
    const ShellRun r =
        sh(dir.path(),
           "unshare -m sh -c \"mount -t tmpfs -o size=32k tmpfs small && touch mounted "
           "&& cp old.bin small/out.bin && \\$TAVIX -r -s:27512 small/out.bin; "
           "echo \\$? > status.txt; cp small/out.bin after.bin; ls -A small > "
           "listing.txt\"");
    if (!fs::exists(dir.path() / "mounted")) GTEST_SKIP() << "no tmpfs here: " << r.out;
    std::ifstream status(dir.path() / "status.txt");
    int code = -1;
    status >> code;
    EXPECT_EQ(code, 1) << r.out;
    EXPECT_NE(r.out.find(SAVE_ERROR), std::string::npos) << r.out;
    EXPECT_EQ(test_support::read_file(dir.path() / "after.bin"), Bytes(100, 0x42));
    std::ifstream listing(dir.path() / "listing.txt");
    std::stringstream ls;
    ls << listing.rdbuf();
    EXPECT_EQ(ls.str(), "out.bin\n");
}

// Past an offset or in a lane, a failed save or load ends with the system's reason on the line
// after it, named by the file, as a plain one does.
TEST(SaveFaults, ALaidOutFileGivesTheSystemsReasonToo) {
    test_support::ScratchDir dir("tavix_laid_out_reason");
    SimProcess sim(dir.path(), {"--type", "27512", "--socket", "0=pattern"});
    ASSERT_TRUE(sim.ready());
    std::ofstream(dir.path() / "mivex.cfg") << "com1=" << sim.link() << "\n";
    struct Case {
        const char* script;
        const char* lines;
    } cases[] = {
        {"ulimit -f 16 && exec \"$TAVIX\" -r -s:27512 --offset 0x10 out.bin",
         "\nTAVIX : Ошибка сохранения файла\nTAVIX : out.bin: File too large\n"},
        {"ulimit -f 16 && exec \"$TAVIX\" -r -s:27512 --split 2:1 out.bin",
         "\nTAVIX : Ошибка сохранения файла\nTAVIX : out.bin: File too large\n"},
        // The program's own memory below any mapping, read through a link: every read fails with
        // EIO.
        {"ln -sf /proc/self/mem chip.bin && exec \"$TAVIX\" -c -s:27512 chip.bin",
         "\nTAVIX : Ошибка загрузки файла\nTAVIX : chip.bin: Input/output error\n"},
        {"ln -sf /proc/self/mem chip.bin && exec \"$TAVIX\" -c -s:27512 --offset 0x10 chip.bin",
         "\nTAVIX : Ошибка загрузки файла\nTAVIX : chip.bin: Input/output error\n"},
        {"ln -sf /proc/self/mem chip.bin && exec \"$TAVIX\" -c -s:27512 --split 4:3 chip.bin",
         "\nTAVIX : Ошибка загрузки файла\nTAVIX : chip.bin: Input/output error\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        const ShellRun r = sh(dir.path(), c.script);
        EXPECT_EQ(r.status, 1) << r.out;
        EXPECT_NE(r.out.find(c.lines), std::string::npos) << r.out;
        EXPECT_FALSE(fs::exists(dir.path() / "out.bin"));
    }
}
