// Batch runs of a large chip in a folder where someone planted a link by the temp file's name:
// the link's target is never written nor read, and the run does what it was asked.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <fstream>
#include <sstream>

#include "e2e/sim_process.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// A missing file gives an empty vector, so the comparisons below fail on it instead of throwing.
Bytes read_bytes(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}
// The temporary stream closes at the end of the statement, so the bytes are in the file before a
// program is started on it.
void write_bytes(const fs::path& p, const Bytes& b) {
    std::ofstream(p, std::ios::binary)
        .write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}
// The i / 251 term sets bytes 256 apart, which i * seed alone would leave equal: with seed 7, byte
// 0 is 0x5A and byte 256 is (1792 + 1) ^ 0x5A, cut to 0x5B.
Bytes image(std::size_t n, unsigned seed) {
    Bytes b(n);
    for (std::size_t i = 0; i < n; ++i)
        b[i] = static_cast<std::uint8_t>((i * seed + i / 251) ^ 0x5A);
    return b;
}

}  // namespace

TEST(TempLinkBatch, ProgramCompareAndReadNeitherFollowNorReadAPlantedLink) {
    struct Case {
        const char* name;
        const char* args;
        bool chip_holds_image;  // the master starts with img.010 (else blank)
    } cases[] = {
        {"program", "-s:27010 img.010", false},
        {"compare", "-c -s:27010 img.010", true},
        {"read", "-r -s:27010 out.010", true},
    };
    const Bytes img = image(131072, 7);
    // Same size as img but other bytes, so a run that took it for the image would show in the
    // contents, not in the length.
    const Bytes secret = image(131072, 13);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path dir = fs::temp_directory_path() /
                             ("tavix_temp_link_" + std::to_string(::getpid()) + "_" + c.name);
        fs::remove_all(dir);
        fs::create_directories(dir);
        write_bytes(dir / "img.010", img);
        const fs::path outside = dir / "outside.bin";
        write_bytes(outside, secret);
        ::chmod(outside.c_str(), 0644);
        fs::create_symlink(outside, dir / "tavixbuf.tmp");
        SimProcess sim(dir, {"--type", "27010", "--socket",
                             c.chip_holds_image ? "0=file:" + (dir / "img.010").string()
                                                : std::string("0=blank")});
        ASSERT_TRUE(sim.ready());
        // None of the cases passes --port, so the port comes from this file in the working folder.
        std::ofstream(dir / "mivex.cfg") << "com1=" << sim.link() << "\n";
        const std::string cmd = "cd '" + dir.string() + "' && '" + TAVIX_BIN_DIR + "/tavix' " +
                                c.args + " > out.txt 2>&1 < /dev/null";
        const int raw = std::system(cmd.c_str());
        std::ifstream log(dir / "out.txt");
        std::stringstream out;
        out << log.rdbuf();
        EXPECT_TRUE(WIFEXITED(raw) && WEXITSTATUS(raw) == 0) << out.str();
        // Must come before socket_file(0), since the simulator saves the chip on its way out.
        sim.stop();
        EXPECT_EQ(read_bytes(outside), secret);
        struct stat st {};
        // lstat looks at the name itself; stat would follow a link still there and report
        // outside.bin, which is a regular file too.
        ASSERT_EQ(::lstat((dir / "tavixbuf.tmp").c_str(), &st), 0);
        EXPECT_TRUE(S_ISREG(st.st_mode));  // a file of the program's own took the link's place
        EXPECT_EQ(read_bytes(dir / "tavixbuf.tmp"), img);
        // The compare case has no output to check here; its exit status above stands for the
        // result.
        if (std::string(c.name) == "program") {
            EXPECT_EQ(sim.socket_file(0), img);
        } else if (std::string(c.name) == "read") {
            EXPECT_EQ(read_bytes(dir / "out.010"), img);
        }
        fs::remove_all(dir);
    }
}
