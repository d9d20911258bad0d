// Progress off a terminal: whole lines on standard error, and a heading before each read-back.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "e2e/sim_process.h"

namespace {

namespace fs = std::filesystem;

std::string read_text(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// A paced 27010 (128 KiB) programmed and read back through a pipe, as a line controller runs
// it: each operation's percentages rise to its 100 % line, at most one a 5 s, each naming the
// operation, and the read-back has its heading on standard output.
TEST(ProgressLines, APacedProgramWithVerifyThroughAPipe) {
    const fs::path dir =
        fs::temp_directory_path() / ("tavix_progress_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    SimProcess sim(dir, {"--type", "27010", "--socket", "0=blank", "--pace", "--baud", "57600"});
    ASSERT_TRUE(sim.ready());
    std::vector<char> image(128 * 1024);
    for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<char>(i * 37 + i / 256);
    std::ofstream(dir / "image.bin", std::ios::binary).write(image.data(), std::ssize(image));
    const std::string cmd = "cd '" + dir.string() + "' && '" + TAVIX_BIN_DIR +
                            "/tavix' --progress --baud 57600 --port '" + sim.link() +
                            "' -s:27010 --verify image.bin 2> err.txt < /dev/null | cat > out.txt";
    const int raw = std::system(cmd.c_str());
    ASSERT_TRUE(WIFEXITED(raw));
    EXPECT_EQ(WEXITSTATUS(raw), 0);
    const std::string out = read_text(dir / "out.txt");
    const std::string err = read_text(dir / "err.txt");
    sim.stop();
    fs::remove_all(dir);

    EXPECT_NE(out.find("TAVIX :    Программирование PROM 27010\nTAVIX : verify socket 0\n"
                       "socket 0: ok\n"),
              std::string::npos)
        << out;
    EXPECT_EQ(out.find("progress"), std::string::npos) << out;  // nothing of it on the output

    static const std::regex line(
        R"(TAVIX : progress: (program|verify socket 0) (\d+)% 0x([0-9A-F]{5})/0x20000 (\d+) s, (\d+) s left)");
    struct Seen {
        int lines = 0, last_percent = -1, last_second = -1;
        bool whole = false;
    };
    Seen program, verify;
    std::string order;
    for (const std::string& text : lines_of(err)) {
        std::smatch m;
        ASSERT_TRUE(std::regex_match(text, m, line)) << text;
        Seen& seen = m[1] == "program" ? program : verify;
        order += m[1] == "program" ? "p" : "v";
        const int percent = std::stoi(m[2]);
        const int second = std::stoi(m[4]);
        EXPECT_FALSE(seen.whole) << "a line after the 100 % line: " << text;
        EXPECT_GT(percent, seen.last_percent) << text;
        EXPECT_GE(percent / 10, seen.last_percent / 10 + 1) << "not a further 10 %: " << text;
        // At least 5 s since the last line; rounding of the shown seconds allows one less.
        if (seen.lines > 0 && percent < 100) {
            EXPECT_GE(second - seen.last_second, 4) << text;
        }
        EXPECT_EQ(std::stoul(m[3], nullptr, 16) * 100 / 0x20000, static_cast<unsigned>(percent));
        seen.whole = percent == 100;
        seen.last_percent = percent;
        seen.last_second = second;
        ++seen.lines;
    }
    // About 32 s of program and 26 s of read-back: a line every 5 s or so, and the last.
    for (const Seen* seen : {&program, &verify}) {
        EXPECT_TRUE(seen->whole) << err;
        EXPECT_GE(seen->lines, 4) << err;
        EXPECT_LE(seen->lines, 11) << err;
    }
    EXPECT_TRUE(std::regex_match(order, std::regex("p+v+"))) << err;
}

}  // namespace
