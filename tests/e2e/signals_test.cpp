// SIGINT, SIGTERM, SIGHUP and SIGQUIT against the real program: the menus in tmux give the
// terminal back as it was, and both modes leave no temp file, no partial output and a free port.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <sstream>

#include "e2e/sim_process.h"
#include "e2e/tmux_session.h"

namespace {

namespace fs = std::filesystem;

// The expected exit status is kept as text because both tests compare it with text: the contents
// of rc.txt in one, the result of std::to_string in the other.
struct SignalCase {
    int signal;
    const char* status;
};
// Each status is 128 plus the signal number, the shell's convention: SIGINT is 2 and gives 130,
// SIGTERM is 15 and gives 143.
const SignalCase CASES[] = {{SIGINT, "130"}, {SIGTERM, "143"}, {SIGHUP, "129"}, {SIGQUIT, "131"}};

// The process id and test name in the folder name keep parallel runs apart. The signals of one
// test share that folder, so each round has to deal with what the round before left there.
struct SignalFixture : ::testing::Test {
    fs::path dir;
    void SetUp() override {
        dir = fs::temp_directory_path() /
              ("tavix_signals_" + std::to_string(::getpid()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }

    // A file that is missing or can't be opened reads as an empty string, so a caller comparing
    // two files must also check that one has content.
    std::string text(const std::string& name) const {
        std::ifstream in(dir / name);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    std::string tavix() const { return std::string(TAVIX_BIN_DIR) + "/tavix"; }
    // Names in the folder other than the simulator's own files.
    std::vector<std::string> leftovers(const std::vector<std::string>& expected) const {
        std::vector<std::string> extra;
        for (const auto& e : fs::directory_iterator(dir)) {
            const std::string n = e.path().filename().string();
            if (std::find(expected.begin(), expected.end(), n) == expected.end())
                extra.push_back(n);
        }
        return extra;
    }
    // A batch blank check: it works only when the port is free again.
    int blank_check() const {
        const std::string cmd =
            "cd '" + dir.string() + "' && '" + tavix() + "' -z > blank.txt 2>&1 < /dev/null";
        const int raw = std::system(cmd.c_str());
        return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    }
};

}  // namespace

TEST_F(SignalFixture, InTheMenusEachSignalGivesTheTerminalBackRemovesTheTempFileAndFreesThePort) {
    for (const SignalCase& c : CASES) {
        SCOPED_TRACE(strsignal(c.signal));
        SimProcess sim(dir, {"--type", "2764", "--socket", "0=blank"});
        ASSERT_TRUE(sim.ready());
        std::ofstream(dir / "mivex.cfg") << "com1=" << sim.link() << "\n";
        // Planting the file makes the later check meaningful: its absence then proves a removal,
        // even if the session had not yet written one.
        std::ofstream(dir / "tavixbuf.tmp") << "left by an earlier session";
        fs::remove(dir / "rc.txt");
        // The inner shell becomes the program, so its pid is the program's.
        TmuxSession tmux("stty -a > before.txt; sh -c 'echo $$ > tavix.pid; exec " + tavix() +
                             "'; echo $? > rc.txt; stty -a > after.txt",
                         dir.string());
        ASSERT_TRUE(tmux.started());
        ASSERT_TRUE(tmux.wait_for("VORNEKAL")) << tmux.capture();
        // The pid is written before the exec, so once the menu is on screen the file is complete
        // and the signal reaches the program itself.
        const pid_t pid = std::stoi(text("tavix.pid"));
        ASSERT_EQ(::kill(pid, c.signal), 0);
        ASSERT_TRUE(tmux.wait_for_exit()) << tmux.capture();
        EXPECT_EQ(text("rc.txt"), std::string(c.status) + "\n");
        EXPECT_FALSE(text("before.txt").empty());
        EXPECT_EQ(text("after.txt"), text("before.txt"));
        EXPECT_EQ(tmux.capture().find("VORNEKAL"), std::string::npos) << tmux.capture();
        EXPECT_FALSE(fs::exists(dir / "tavixbuf.tmp"));
        EXPECT_EQ(blank_check(), 0) << text("blank.txt");
    }
}

TEST_F(SignalFixture, InBatchModeASignalDuringALargeReadLeavesNoTempFileAndNoOutput) {
    for (const SignalCase& c : CASES) {
        SCOPED_TRACE(strsignal(c.signal));
        // Paced at the line speed, the 128 KB read takes over a minute: long enough to be cut.
        SimProcess sim(dir, {"--type", "27010", "--socket", "0=pattern", "--pace", "--verbose"});
        ASSERT_TRUE(sim.ready());
        std::ofstream(dir / "mivex.cfg") << "com1=" << sim.link() << "\n";
        const pid_t pid = ::fork();
        if (pid == 0) {
            // The codes 126 and 127 match no expected status, so a failed set-up can't pass for a
            // signal exit. Using _exit keeps the child from flushing stdio buffers copied from the
            // test.
            if (::chdir(dir.c_str()) != 0) ::_exit(126);
            if (!std::freopen("out.txt", "w", stdout) || !std::freopen("/dev/null", "r", stdin))
                ::_exit(126);
            const std::string program = tavix();
            ::execl(program.c_str(), program.c_str(), "-r", "-s:27010", "chip.010", nullptr);
            ::_exit(127);
        }
        ASSERT_TRUE(sim.wait_for_log("read 256", std::chrono::seconds(20), 8)) << sim.log();
        // The partial file must exist before the signal, else finding none afterwards would prove
        // nothing.
        ASSERT_TRUE(fs::exists(dir / "tavixbuf.tmp.part"));
        ASSERT_EQ(::kill(pid, c.signal), 0);
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        // The program must catch the signal and exit by itself. Death by the signal's default
        // action fails here, whereas a shell's $? would show 130 for both.
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(std::to_string(WEXITSTATUS(status)), c.status);
        // Both chip.010 and tavixbuf.tmp.part would show up here as extra names.
        EXPECT_EQ(leftovers({"mivex.cfg", "out.txt", "programmer", "promsim.log"}),
                  std::vector<std::string>{});
        // The simulator stops before its files are deleted, and the next signal starts with an
        // empty folder.
        sim.stop();
        for (const auto& e : fs::directory_iterator(dir)) fs::remove_all(e.path());
    }
}

// Ctrl-C while the percentage is drawn in place on a terminal: the line is ended first, so the
// shell's prompt after it starts a line of its own.
TEST_F(SignalFixture, ASignalEndsTheInPlacePercentageLineOnATerminal) {
    SimProcess sim(dir, {"--type", "27010", "--socket", "0=pattern", "--pace", "--verbose"});
    ASSERT_TRUE(sim.ready());
    std::ofstream(dir / "mivex.cfg") << "com1=" << sim.link() << "\n";
    TmuxSession tmux("clear; sh -c 'echo $$ > tavix.pid; exec " + tavix() +
                         " -r -s:27010 chip.010'; echo PROMPT",
                     dir.string());
    ASSERT_TRUE(tmux.started());
    ASSERT_TRUE(sim.wait_for_log("read 256", std::chrono::seconds(20), 8)) << sim.log();
    ASSERT_TRUE(tmux.wait_for(" %")) << tmux.capture();
    ASSERT_EQ(::kill(std::stoi(text("tavix.pid")), SIGINT), 0);
    ASSERT_TRUE(tmux.wait_for_exit()) << tmux.capture();
    const std::string screen = tmux.capture();
    EXPECT_NE(screen.find(" %"), std::string::npos) << screen;
    EXPECT_NE(screen.find("\nPROMPT\n"), std::string::npos) << screen;
}
