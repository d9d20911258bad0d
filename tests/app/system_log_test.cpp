// "--log syslog": the run's record reaches the system log, read back from a socket standing in
// for /dev/log, and from the journal where one runs.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>

#include <cstdio>
#include <nlohmann/json.hpp>
#include <regex>

#include "app/app_fixture.h"

namespace {

// A datagram socket bound at `path`, as a log daemon listens on /dev/log.
struct LogSocket {
    // Binding creates the socket's name in the file system. The outcome is kept in bound because
    // an ASSERT cannot be used in a constructor; each test that needs the socket checks it.
    explicit LogSocket(const std::filesystem::path& where) : path(where.string()) {
        fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // snprintf cuts a path too long for sun_path and still ends it with a zero.
        std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
        bound =
            fd >= 0 && ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    }
    // Closes the descriptor but does not unlink the path. The last test depends on this to get a
    // name with nobody listening behind it.
    ~LogSocket() {
        if (fd >= 0) ::close(fd);
    }
    // The datagrams waiting, one string each.
    std::vector<std::string> received() const {
        std::vector<std::string> all;
        char buf[8192];
        // MSG_DONTWAIT makes recv fail at once when nothing is queued, which ends the loop. It
        // takes only what has already arrived, so it is called after the run has finished.
        for (;;) {
            const ssize_t n = ::recv(fd, buf, sizeof buf, MSG_DONTWAIT);
            if (n < 0) break;
            all.emplace_back(buf, static_cast<std::size_t>(n));
        }
        return all;
    }
    std::string path;
    int fd = -1;
    bool bound = false;
};

}  // namespace

TEST(SystemLogRecord, ARunsRecordReachesTheLogSocketUnderTheProgramsTag) {
    AppFixture f;
    f.fw.install_blank(0);
    f.fw.install_blank(4);
    f.config("com1=/dev/sim\n");
    LogSocket socket(f.dir / "log.sock");
    ASSERT_TRUE(socket.bound) << std::strerror(errno);
    f.system_log_socket = socket.path;

    // The socket path is set before this call, so that the run finds it when it opens the log.
    EXPECT_EQ(f.run({}, {"--log", "syslog", "-z"}), 0) << f.out.str();
    const std::vector<std::string> got = socket.received();
    ASSERT_EQ(got.size(), 1u);
    // Information for a good run, as syslog(3) frames it: <priority>stamp tag[pid]: message.
    const std::regex framed(R"(<14>[A-Z][a-z]{2} [ \d]\d \d\d:\d\d:\d\d tavix\[\d+\]: (\{.*\}))");
    std::smatch m;
    ASSERT_TRUE(std::regex_match(got[0], m, framed)) << got[0];
    const nlohmann::json record = nlohmann::json::parse(m[1].str());
    EXPECT_EQ(record["operations"], nlohmann::json::array({"blank-check"}));
    EXPECT_EQ(record["sockets"], nlohmann::json({{"0", "blank"}, {"4", "blank"}}));
    EXPECT_EQ(record["status"], 0);
    EXPECT_EQ(record["message"], nullptr);
    // "syslog" is a keyword here and must not be taken as the name of a log file.
    EXPECT_FALSE(std::filesystem::exists(f.dir / "syslog"));
}

TEST(SystemLogRecord, AFailedRunIsSentAsAnError) {
    AppFixture f;
    f.fw.install_blank(0);
    f.config("com1=/dev/sim\n");
    LogSocket socket(f.dir / "log.sock");
    ASSERT_TRUE(socket.bound) << std::strerror(errno);
    f.system_log_socket = socket.path;

    EXPECT_EQ(f.run({}, {"--log=syslog", "-s:2764", "missing.rf4"}), 1);
    const std::vector<std::string> got = socket.received();
    ASSERT_EQ(got.size(), 1u);
    // The priority is the facility times 8 plus the severity: user is 1 and error is 3, which
    // makes 11. The good run above has information, 6, and so 14.
    ASSERT_TRUE(got[0].starts_with("<11>")) << got[0];
    // Skips the colon and the space, so that the text starts at the record's opening brace.
    const nlohmann::json record = nlohmann::json::parse(got[0].substr(got[0].find(": {") + 2));
    EXPECT_EQ(record["status"], 1);
    EXPECT_EQ(record["file"], "missing.rf4");
    EXPECT_EQ(record["message"], "TAVIX : missing.rf4: No such file or directory");
}

// The real syslog(3) path, where a journal runs to read it back from.
TEST(SystemLogRecord, TheJournalHoldsTheRecordOfARealRun) {
    // Both the socket and a working journalctl are needed, since the test reads back what it sent.
    if (!std::filesystem::exists("/run/systemd/journal/socket") ||
        std::system("journalctl -n 0 >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "no journal runs here; the socket test above stands in for /dev/log";
    // The process id sets this run's record apart from those that earlier runs left in the
    // journal.
    const std::string marker = "journal-" + std::to_string(::getpid()) + ".rf4";
    const std::string cmd = std::string("cd /tmp && '") + TAVIX_BIN_DIR +
                            "/tavix' --port /nonexistent/tty --log syslog -s:2764 " + marker +
                            " >/dev/null 2>&1 </dev/null";
    EXPECT_NE(std::system(cmd.c_str()), 0);
    std::string found;
    // The journal may take a moment to show a new entry, so the query is repeated up to 50 times
    // with 100 ms between tries. With -o cat only the message is printed, and a matching line can
    // be parsed as JSON directly.
    for (int attempt = 0; attempt < 50 && found.empty(); ++attempt) {
        if (std::FILE* p = ::popen("journalctl -t tavix -o cat -n 50 2>/dev/null", "r")) {
            char buf[4096];
            while (std::fgets(buf, sizeof buf, p))
                if (std::string(buf).find(marker) != std::string::npos) found = buf;
            ::pclose(p);
        }
        if (found.empty()) ::usleep(100000);
    }
    // Stops here if the record never appeared, as parsing an empty string would throw.
    ASSERT_FALSE(found.empty());
    const nlohmann::json record = nlohmann::json::parse(found);
    EXPECT_EQ(record["file"], marker);
    EXPECT_EQ(record["status"], 1);
}

TEST(SystemLogRecord, ALogThatCannotTakeTheRecordEndsTheRunWithAReason) {
    AppFixture f;
    f.fw.install_blank(0);
    f.config("com1=/dev/sim\n");
    // No socket at all, and a socket whose daemon has gone (its name stays behind).
    { LogSocket gone(f.dir / "gone.sock"); }
    const struct {
        std::string socket;
        const char* why;
    } cases[] = {
        {(f.dir / "none.sock").string(), "No such file or directory"},
        {(f.dir / "gone.sock").string(), "Connection refused"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.socket);
        // Clears the earlier output, so that a row cannot pass on the message of the one before.
        f.out.str("");
        f.app.reset();
        f.system_log_socket = c.socket;
        EXPECT_EQ(f.run({}, {"--log", "syslog", "-z"}), 1);
        EXPECT_NE(f.out.str().find("TAVIX : --log syslog: " + c.socket + ": " + c.why),
                  std::string::npos)
            << f.out.str();
    }
    // Neither run got as far as making a request: a log that cannot be reached ends the run before
    // any work on a chip.
    EXPECT_TRUE(f.fw.requests().empty());
}
