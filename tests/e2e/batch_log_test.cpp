// What a log of the batch mode holds while the run goes on and after a signal ends it: the
// simulator paced at the line speed makes a 128 KiB burn long enough to be read in the middle.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "e2e/sim_process.h"
#include "support/exec_tavix.h"
#include "support/scratch_files.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

enum class Sink { FILE, PIPE };

// tavix as a child with its standard output on a file or a pipe.
class LoggedRun {
  public:
    LoggedRun(const fs::path& dir, Sink sink, const std::vector<std::string>& args)
        : log_path_(dir / "run.log") {
        int fds[2] = {-1, -1};
        if (sink == Sink::PIPE && ::pipe(fds) != 0) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            if (::chdir(dir.c_str()) != 0) ::_exit(126);
            const int out = sink == Sink::PIPE
                                ? fds[1]
                                : ::open(log_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            ::dup2(out, STDOUT_FILENO);
            const int in = ::open("/dev/null", O_RDONLY);
            ::dup2(in, STDIN_FILENO);
            if (sink == Sink::PIPE) ::close(fds[0]);
            test_support::exec_tavix(args);
        }
        if (sink == Sink::PIPE) {
            ::close(fds[1]);
            pipe_ = fds[0];
        }
    }
    ~LoggedRun() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        if (pipe_ >= 0) ::close(pipe_);
    }
    LoggedRun(const LoggedRun&) = delete;
    LoggedRun& operator=(const LoggedRun&) = delete;

    bool started() const { return pid_ > 0; }
    bool running() const { return pid_ > 0 && ::waitpid(pid_, nullptr, WNOHANG) == 0; }

    // What the log holds now: the file as it stands, or all the pipe has delivered so far.
    std::string text() {
        if (pipe_ < 0) {
            std::ifstream in(log_path_);
            std::stringstream ss;
            ss << in.rdbuf();
            return ss.str();
        }
        pollfd p{pipe_, POLLIN, 0};
        char buf[4096];
        while (::poll(&p, 1, 0) == 1 && (p.revents & (POLLIN | POLLHUP)) != 0) {
            const ssize_t n = ::read(pipe_, buf, sizeof buf);
            if (n <= 0) break;
            piped_.append(buf, static_cast<std::size_t>(n));
        }
        return piped_;
    }
    // Polls the log until it holds `wanted`.
    bool wait_for(const std::string& wanted, std::chrono::seconds limit) {
        const auto end = Clock::now() + limit;
        while (Clock::now() < end) {
            if (text().find(wanted) != std::string::npos) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return text().find(wanted) != std::string::npos;
    }
    // Sends `signal` and returns the exit status.
    int end_with(int signal) {
        ::kill(pid_, signal);
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

  private:
    fs::path log_path_;
    pid_t pid_ = -1;
    int pipe_ = -1;
    std::string piped_;
};

TEST(BatchLog, HoldsEveryLineWhileTheRunGoesOnAndAfterSigterm) {
    for (Sink sink : {Sink::FILE, Sink::PIPE}) {
        SCOPED_TRACE(sink == Sink::FILE ? "file" : "pipe");
        test_support::ScratchDir scratch("tavix_log");
        const fs::path& dir = scratch.path();
        test_support::write_file(dir / "image.bin", test_support::Bytes(131072, 0x5A));
        SimProcess sim(dir, {"--type", "27010", "--socket", "0=blank", "--socket", "1=blank",
                             "--pace", "--verbose"});
        ASSERT_TRUE(sim.ready()) << sim.log();
        std::ofstream(dir / "mivex.cfg") << "com1=" << sim.link() << "\n";

        LoggedRun run(dir, sink, {"-zw", "-s:27010", "image.bin"});
        ASSERT_TRUE(run.started());
        // The blank check's lines, the image's sums (as zlib and a byte sum give them) and
        // the burn's title, while the burn is under way.
        const std::string lines =
            "\nsocket 0: blank\nsocket 1: blank\nchecksum: sum16=0000 sum32=00B40000 "
            "crc32=D090D3BE\nTAVIX :    Программирование PROM 27010";
        EXPECT_TRUE(run.wait_for(lines, std::chrono::seconds(20))) << run.text();
        ASSERT_TRUE(sim.wait_for_log("write 64", std::chrono::seconds(20), 4)) << sim.log();
        const std::string during = run.text();
        EXPECT_TRUE(during.starts_with("\nProm Programmer. Version")) << during;
        EXPECT_NE(during.find(lines), std::string::npos) << during;
        ASSERT_TRUE(run.running()) << "the burn ended before the log was read";

        EXPECT_EQ(run.end_with(SIGTERM), 128 + SIGTERM);
        const std::string after = run.text();
        EXPECT_TRUE(after.starts_with(during)) << after;
    }
}

}  // namespace
