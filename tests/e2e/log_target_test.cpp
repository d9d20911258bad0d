// Where --log may put a run's record: a file found as saves find theirs, never a FIFO, a device
// or another user's link in a shared folder, and the system log only when it takes the record.
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "e2e/sim_process.h"
#include "support/scratch_files.h"

namespace {

namespace fs = std::filesystem;

// `status` is the exit code, or -1 when the shell itself did not exit normally; `out` holds
// standard output and standard error together.
struct TavixRun {
    int status;
    std::string out;
};

std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// tavix in `dir` on the simulator's port, bounded by `timeout` so a run that waits on its log
// cannot hang the test; `prefix` goes before the command (a user switch, a namespace).
TavixRun tavix(const fs::path& dir, const SimProcess& sim, const std::string& args,
               const std::string& prefix = {}) {
    const fs::path out = dir / "stdout.txt";
    // The `cd` makes relative log names such as "fifo" resolve inside `dir`. `prefix` stands
    // directly before `timeout`, so it can be a shell statement ending in `&&` or a command that
    // takes the rest as its arguments.
    const std::string cmd = "cd '" + dir.string() + "' && " + prefix + " timeout 20 '" +
                            TAVIX_BIN_DIR + "/tavix' --port '" + sim.link() + "' " + args + " > '" +
                            out.string() + "' 2>&1 < /dev/null";
    const int raw = std::system(cmd.c_str());
    // A run stopped by `timeout` yields 124, so a hang matches neither the 0 nor the 1 the tests
    // expect.
    return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, slurp(out)};
}

// Members are built in this order and destroyed in reverse: `sim` needs `dir`, and it is gone
// before `scratch` is.
struct LogTargetFixture : ::testing::Test {
    test_support::ScratchDir scratch{"tavix_log_target"};
    fs::path dir = scratch.path();
    SimProcess sim{dir, {"--verbose", "--type", "2764", "--socket", "0=blank"}};
};

}  // namespace

TEST_F(LogTargetFixture, NoRegularFileIsRefusedAtOnceAndThePortIsLeftFree) {
    ASSERT_TRUE(sim.ready());
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
    fs::create_directory(dir / "folder");
    // Binding is what creates the socket's node in the folder; nothing listens on it.
    const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // `sun_path` is a short fixed array, so the copy is bounded and always terminated.
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", (dir / "sock").c_str());
    ASSERT_EQ(::bind(sock, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    fs::create_symlink(sim.link(), dir / "to-port");
    const struct {
        const char* log;
        const char* why;
    } cases[] = {
        {"fifo", "a FIFO, not a regular file"},
        {"/dev/zero", "a device, not a regular file"},
        {"to-port", "a device, not a regular file"},  // the programmer's own line
        {"folder", "Is a directory"},
        {"sock", "a socket, not a regular file"},
        {"missing/line.jsonl", "No such file or directory"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.log);
        const auto started = std::chrono::steady_clock::now();
        const TavixRun run = tavix(dir, sim, std::string("--log ") + c.log + " -z");
        // Half of the 20 seconds `tavix` allows, so a run that waited for a FIFO's reader fails
        // here too.
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
        EXPECT_EQ(run.status, 1) << run.out;
        EXPECT_NE(run.out.find(std::string("TAVIX : --log ") + c.log + ": " + c.why),
                  std::string::npos)
            << run.out;
    }
    ::close(sock);
    // Nothing was sent, and the port is free for the next run.
    EXPECT_EQ(sim.count("request "), 0u) << sim.log();
    // The same simulator now does get requests, which shows that the zero counted before was not
    // just a silent log.
    const TavixRun good = tavix(dir, sim, "--log line.jsonl -z");
    EXPECT_EQ(good.status, 0) << good.out;
    EXPECT_GT(sim.count("request "), 0u);
    // Parsing the whole file at once also proves that it holds a single record; a second one would
    // throw.
    const nlohmann::json record = nlohmann::json::parse(slurp(dir / "line.jsonl"));
    EXPECT_EQ(record["operations"], nlohmann::json::array({"blank-check"}));
}

TEST_F(LogTargetFixture, ANewLogIsCreatedAsSavesAreAndTheNullDeviceTakesTheRecord) {
    ASSERT_TRUE(sim.ready());
    const TavixRun made = tavix(dir, sim, "--log new.jsonl -z", "umask 027 &&");
    EXPECT_EQ(made.status, 0) << made.out;
    struct stat st {};
    ASSERT_EQ(::stat((dir / "new.jsonl").c_str(), &st), 0);
    // A creation mode of 0666 under umask 027 leaves 0640.
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    EXPECT_EQ(tavix(dir, sim, "--log /dev/null -z").status, 0);
    // Through a link of one's own, as a save goes.
    fs::create_symlink("new.jsonl", dir / "mine");
    EXPECT_EQ(tavix(dir, sim, "--log mine -z").status, 0);
    std::istringstream lines(slurp(dir / "new.jsonl"));
    int n = 0;
    for (std::string line; std::getline(lines, line); ++n)
        EXPECT_TRUE(nlohmann::json::parse(line).contains("status"));
    // One record from the first run and one through the link: the log is appended to, and the
    // /dev/null run adds nothing here.
    EXPECT_EQ(n, 2);
}

TEST_F(LogTargetFixture, AnotherUsersLinkInASharedFolderIsNotFollowed) {
    if (::geteuid() != 0) GTEST_SKIP() << "playing root and another user needs root";
    const passwd* nobody = ::getpwnam("nobody");
    if (nobody == nullptr) GTEST_SKIP() << "no user nobody to plant the link";
    ASSERT_TRUE(sim.ready());
    ASSERT_EQ(::chmod(dir.c_str(), 0755), 0);
    const fs::path shared = dir / "shared";
    const fs::path vault = dir / "vault";
    fs::create_directory(shared);
    fs::create_directory(vault);
    // Set by `chmod` because the umask would trim a mode given at creation. Sticky and writable by
    // everyone, like /tmp.
    ASSERT_EQ(::chmod(shared.c_str(), 01777), 0);
    ASSERT_EQ(::chmod(vault.c_str(), 0700), 0);
    const fs::path victim = vault / "secret";
    std::ofstream(victim) << "root only\n";
    ASSERT_EQ(::chmod(victim.c_str(), 0600), 0);
    const fs::path planted = shared / "line.jsonl";
    fs::create_symlink(victim, planted);
    // `lchown` changes the link itself; `chown` would follow it and give the secret file to the
    // other user.
    ASSERT_EQ(::lchown(planted.c_str(), nobody->pw_uid, nobody->pw_gid), 0);

    const TavixRun run = tavix(dir, sim, "--log '" + planted.string() + "' -z");
    EXPECT_EQ(run.status, 1) << run.out;
    // The wording matters: the kernel may refuse such links by itself, with a plain permission
    // error.
    EXPECT_NE(run.out.find("a symbolic link of another user in a shared folder"), std::string::npos)
        << run.out;
    EXPECT_EQ(slurp(victim), "root only\n");
    EXPECT_EQ(sim.count("request "), 0u) << sim.log();
}

TEST_F(LogTargetFixture, ASystemLogThatCannotBeReachedRefusesTheRun) {
    ASSERT_TRUE(sim.ready());
    // Where the host runs a log daemon, a mount namespace hides its socket from this run.
    std::string prefix;
    if (fs::exists("/dev/log")) {
        // A trial run, since a host may forbid new user or mount namespaces.
        if (std::system("unshare -rm true >/dev/null 2>&1") != 0)
            GTEST_SKIP() << "a system log runs here and cannot be hidden from the run";
        // The words `tavix` appends become `$0` (timeout) and `$@` (20, the program and its
        // arguments), which `exec` runs with quoting intact. If the mount fails, `&&` keeps the
        // program from starting and reaching the real log.
        prefix = "unshare -rm sh -c 'mount --bind /dev/null /dev/log && exec \"$0\" \"$@\"'";
    }
    const TavixRun run = tavix(dir, sim, "--log syslog -z", prefix);
    EXPECT_EQ(run.status, 1) << run.out;
    // The match stops before the system's reason, which differs between an absent socket and a
    // covered one.
    EXPECT_NE(run.out.find("TAVIX : --log syslog: /dev/log: "), std::string::npos) << run.out;
    EXPECT_EQ(sim.count("request "), 0u) << sim.log();
}
