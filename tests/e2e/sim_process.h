/*
 * Runs the simulator as a child process of the test and observes it only through files in the
 * given folder: the link, the log and the saved socket contents. The constructor starts the child
 * and waits for the link, so a test checks ready() before it passes link() on. The log queries
 * reread the whole file on each call and work while the child runs. Socket contents are read after
 * stop(), which the destructor also calls.
 */
#pragma once
// promsim started as a real process on a pseudo-terminal in a scratch folder.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

class SimProcess {
  public:
    SimProcess(const std::filesystem::path& dir, std::vector<std::string> args) : dir_(dir) {
        link_ = (dir / "programmer").string();
        log_ = (dir / "promsim.log").string();
        std::vector<std::string> argv = {std::string(TAVIX_BIN_DIR) + "/promsim",
                                         "--link",
                                         link_,
                                         "--log",
                                         log_,
                                         "--save-dir",
                                         dir.string()};
        argv.insert(argv.end(), args.begin(), args.end());
        pid_ = ::fork();
        if (pid_ == 0) {
            std::vector<char*> c;
            for (std::string& a : argv) c.push_back(a.data());
            // execv needs the null to find the end of the list; if it fails, _exit ends the child
            // without running the test program's exit handlers.
            c.push_back(nullptr);
            ::execv(c[0], c.data());
            ::_exit(127);
        }
        // Waits about 2 s at most (100 times 20 ms); a timeout shows only in ready().
        for (int i = 0; i < 100 && !std::filesystem::exists(link_); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ~SimProcess() { stop(); }
    SimProcess(const SimProcess&) = delete;
    SimProcess& operator=(const SimProcess&) = delete;

    bool ready() const { return std::filesystem::exists(link_); }
    const std::string& link() const { return link_; }
    std::string log() const {
        std::ifstream in(log_);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    // How many times the log holds `text`.
    std::size_t count(const std::string& text) const {
        const std::string l = log();
        std::size_t n = 0;
        // Steps on by one character, so overlapping matches count: "aa" is found twice in "aaa".
        for (std::size_t at = l.find(text); at != std::string::npos; at = l.find(text, at + 1)) ++n;
        return n;
    }
    // Polls the log until it holds `text` at least `times` times.
    bool wait_for_log(const std::string& text, std::chrono::milliseconds limit,
                      std::size_t times = 1) const {
        auto end = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < end) {
            if (count(text) >= times) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return count(text) >= times;
    }
    // Ends the simulator, which saves the sockets' contents on its way out.
    void stop() {
        // Makes a second call do nothing, and after a failed fork keeps -1 from kill, which would
        // signal every process it may.
        if (pid_ <= 0) return;
        ::kill(pid_, SIGTERM);
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
    }
    std::vector<std::uint8_t> socket_file(int k) const {
        std::ifstream in(dir_ / ("socket" + std::to_string(k) + ".bin"), std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

  private:
    std::filesystem::path dir_;
    std::string link_, log_;
    pid_t pid_ = -1;
};
