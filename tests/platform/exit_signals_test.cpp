// The fatal signals end the program with 128 + the signal's number after giving the terminal
// back and removing the guarded files. Each case runs in a child process of its own.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/exit_signals.h"
#include "support/scratch_files.h"

namespace {

namespace fs = std::filesystem;

struct Child {
    int status = -1;
    std::string terminal_bytes;  // what the child wrote to its terminal
    termios mode_after{};
};

// In a child: the terminal (the slave of a pty) is put in raw mode and registered with its
// original mode, `guarded` is guarded and `kept` guarded and released, then `signal` arrives.
Child run_child(int signal, const fs::path& guarded, const fs::path& kept) {
    int master = -1, slave = -1;
    Child result;
    if (::openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) return result;
    termios original{};
    ::tcgetattr(slave, &original);
    const pid_t pid = ::fork();
    if (pid == 0) {
        exit_signals::Scope scope;
        termios raw = original;
        ::cfmakeraw(&raw);
        ::tcsetattr(slave, TCSANOW, &raw);
        exit_signals::set_terminal(slave, original, "\033[?1049l");
        exit_signals::RemoveOnSignal guard(guarded.string());
        exit_signals::RemoveOnSignal released(kept.string());
        released.release();
        ::raise(signal);
        ::_exit(0);  // not reached when the signal is handled
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
    ::tcgetattr(slave, &result.mode_after);
    char buf[64];
    ::fcntl(master, F_SETFL, O_NONBLOCK);
    for (ssize_t n; (n = ::read(master, buf, sizeof buf)) > 0;)
        result.terminal_bytes.append(buf, static_cast<std::size_t>(n));
    ::close(master);
    ::close(slave);
    return result;
}

TEST(ExitSignals, EachSignalRestoresTheTerminalRemovesGuardedFilesAndExitsWithItsStatus) {
    const struct {
        int signal;
        int status;
    } cases[] = {{SIGINT, 130}, {SIGTERM, 143}, {SIGHUP, 129}, {SIGQUIT, 131}};
    test_support::ScratchDir scratch("tavix_exit_signals");
    for (const auto& c : cases) {
        SCOPED_TRACE(strsignal(c.signal));
        const fs::path guarded = scratch.path() / "half_written.tmp";
        const fs::path kept = scratch.path() / "kept.bin";
        std::ofstream(guarded) << "partial";
        std::ofstream(kept) << "whole";
        const Child child = run_child(c.signal, guarded, kept);
        EXPECT_EQ(child.status, c.status);
        EXPECT_FALSE(fs::exists(guarded));
        EXPECT_TRUE(fs::exists(kept));
        EXPECT_NE(child.terminal_bytes.find("\033[?1049l"), std::string::npos);
        // Raw mode cleared ICANON and ECHO; the original mode has them back.
        EXPECT_TRUE(child.mode_after.c_lflag & ICANON);
        EXPECT_TRUE(child.mode_after.c_lflag & ECHO);
    }
}

TEST(ExitSignals, WithoutAScopeNothingIsGuardedAndTheSignalKeepsItsDefault) {
    test_support::ScratchDir scratch("tavix_exit_signals");
    const fs::path file = scratch.path() / "file.tmp";
    std::ofstream(file) << "x";
    {
        exit_signals::RemoveOnSignal guard(file.string());
        EXPECT_FALSE(guard.guarding());
    }
    const pid_t pid = ::fork();
    if (pid == 0) {
        { exit_signals::Scope scope; }
        exit_signals::RemoveOnSignal guard(file.string());
        ::raise(SIGTERM);
        ::_exit(0);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), SIGTERM);
    EXPECT_TRUE(fs::exists(file));
}

// Under a file-size limit a write past it fails with EFBIG while the handlers are in place; the
// default (the program ends) comes back with the scope's end.
TEST(ExitSignals, AFileSizeLimitFailsTheWriteInsteadOfEndingTheProgram) {
    test_support::ScratchDir scratch("tavix_exit_signals");
    const fs::path file = scratch.path() / "big.bin";
    const pid_t pid = ::fork();
    if (pid == 0) {
        int code = 0;
        {
            exit_signals::Scope scope;
            rlimit limit{};
            ::getrlimit(RLIMIT_FSIZE, &limit);
            limit.rlim_cur = 1024;
            ::setrlimit(RLIMIT_FSIZE, &limit);
            const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT, 0600);
            const std::string bytes(4096, 'x');
            const ssize_t first = ::write(fd, bytes.data(), bytes.size());
            const ssize_t second = ::write(fd, bytes.data(), bytes.size());
            if (first != 1024 || second != -1 || errno != EFBIG) code = 1;
            ::close(fd);
        }
        struct sigaction now {};
        ::sigaction(SIGXFSZ, nullptr, &now);
        if (now.sa_handler != SIG_DFL) code |= 2;
        ::_exit(code);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: the write did not fail with EFBIG; 2: not restored";
}

}  // namespace

TEST(ExitSignals, TheRecordIsWrittenOnceWithItsFieldsFilledIn) {
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        int fds[2];
        ASSERT_EQ(::pipe(fds), 0);
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::close(fds[0]);
            exit_signals::Scope scope;
            timespec started{};
            ::clock_gettime(CLOCK_MONOTONIC, &started);
            started.tv_sec -= 2;  // the run began two seconds ago
            using namespace exit_signals;
            const std::string first = std::string("old ") + FIELD_PROGRESS + "\n";
            set_record(fds[1], first, started);
            const std::string text = std::string("[") + FIELD_STAMP + "] status=" + FIELD_STATUS +
                                     " " + FIELD_SIGNAL + " after " + FIELD_SECONDS + " at " +
                                     FIELD_PROGRESS + "\n";
            set_record(fds[1], text, started);
            note_progress(4096);
            ::raise(signal);
            ::_exit(0);
        }
        ::close(fds[1]);
        std::string got;
        char buf[256];
        for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;)
            got.append(buf, static_cast<std::size_t>(n));
        ::close(fds[0]);
        int status = 0;
        ::waitpid(pid, &status, 0);
        EXPECT_EQ(WEXITSTATUS(status), 128 + signal);
        // The time stamp as strftime gives it in local time, within the second or two the
        // child took.
        const std::time_t now = std::time(nullptr);
        bool stamp_matches = false;
        for (std::time_t t = now - 2; t <= now && !stamp_matches; ++t) {
            std::tm local{};
            ::localtime_r(&t, &local);
            char stamp[32];
            std::strftime(stamp, sizeof stamp, "[%b %e %H:%M:%S]", &local);
            stamp_matches = got.starts_with(stamp);
        }
        EXPECT_TRUE(stamp_matches) << got;
        const std::string name = signal == SIGINT    ? "SIGINT"
                                 : signal == SIGTERM ? "SIGTERM"
                                                     : "SIGHUP";
        const std::string rest = got.substr(got.find(']') + 1);
        EXPECT_TRUE(
            rest.starts_with(" status=" + std::to_string(128 + signal) + " " + name + " after 2."))
            << got;
        EXPECT_TRUE(rest.ends_with(" at 4096\n")) << got;
    }
}
