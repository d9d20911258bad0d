// A save as root into a sticky world-writable folder while another user keeps swapping the output
// name between a file of theirs and a link to a file only root may touch. The swap runs for
// TAVIX_SWAP_SECONDS seconds (3 unless set; 40 for the long run).
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "e2e/sim_process.h"
#include "support/scratch_files.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

std::chrono::milliseconds swap_duration() {
    const char* value = std::getenv("TAVIX_SWAP_SECONDS");
    const int seconds = value != nullptr ? std::atoi(value) : 0;
    return std::chrono::seconds(seconds > 0 ? seconds : 3);
}

std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// In a child that has become `user`: the name `out` is, in turn, the child's own file and a link
// to `victim`, until `until`. Exits with the number of swaps that failed (at most 255).
[[noreturn]] void swap_as(const passwd& user, const fs::path& folder, const fs::path& victim,
                          Clock::time_point until, int ready) {
    if (::setgroups(0, nullptr) != 0 || ::setgid(user.pw_gid) != 0 || ::setuid(user.pw_uid) != 0)
        ::_exit(255);
    const std::string out = (folder / "out.bin").string();
    const std::string own = (folder / "own").string();
    const std::string link = (folder / "lnk").string();
    auto place_own = [&] {
        const int fd = ::open(own.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd < 0) return false;
        const bool written = ::write(fd, "theirs\n", 7) == 7;
        return ::close(fd) == 0 && written && ::rename(own.c_str(), out.c_str()) == 0;
    };
    auto place_link = [&] {
        ::unlink(link.c_str());
        return ::symlink(victim.c_str(), link.c_str()) == 0 &&
               ::rename(link.c_str(), out.c_str()) == 0;
    };
    const bool started = place_own();
    const char byte = started ? 1 : 0;
    if (::write(ready, &byte, 1) != 1 || !started) ::_exit(255);
    ::close(ready);
    int failures = 0;
    while (Clock::now() < until) {
        if (!place_link()) ++failures;
        if (!place_own()) ++failures;
    }
    ::_exit(failures > 254 ? 254 : failures);
}

}  // namespace

TEST(SharedFolderSave, AnotherUserSwappingTheOutputNameCannotRedirectASaveAsRoot) {
    if (::geteuid() != 0) GTEST_SKIP() << "playing root and another user needs root";
    const passwd* nobody = ::getpwnam("nobody");
    if (nobody == nullptr) GTEST_SKIP() << "no user nobody to play the other user";
    const passwd other = *nobody;

    test_support::ScratchDir scratch("tavix_shared_save");
    ASSERT_EQ(::chmod(scratch.path().c_str(), 0755), 0);
    const fs::path shared = scratch.path() / "shared";
    const fs::path vault = scratch.path() / "vault";
    const fs::path work = scratch.path() / "work";
    for (const fs::path& p : {shared, vault, work}) fs::create_directory(p);
    ASSERT_EQ(::chmod(shared.c_str(), 01777), 0);
    ASSERT_EQ(::chmod(vault.c_str(), 0700), 0);
    const fs::path victim = vault / "secret";
    const std::string secret = "root only\n";
    std::ofstream(victim) << secret;
    ASSERT_EQ(::chmod(victim.c_str(), 0600), 0);

    SimProcess sim(work, {"--type", "2764", "--socket", "0=pattern"});
    ASSERT_TRUE(sim.ready());
    std::ofstream(work / "mivex.cfg") << "com1=" << sim.link() << "\n";

    const auto until = Clock::now() + swap_duration();
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t swapper = ::fork();
    ASSERT_GE(swapper, 0);
    if (swapper == 0) {
        ::close(ready[0]);
        swap_as(other, shared, victim, until, ready[1]);
    }
    ::close(ready[1]);
    char started = 0;
    ASSERT_EQ(::read(ready[0], &started, 1), 1);
    ::close(ready[0]);
    ASSERT_EQ(started, 1);

    const std::string command = "cd '" + work.string() + "' && '" + TAVIX_BIN_DIR +
                                "/tavix' -r -s:2764 '" + (shared / "out.bin").string() +
                                "' > stdout.txt 2>&1 < /dev/null";
    int saved = 0, refused = 0;
    while (Clock::now() < until) {
        const int raw = std::system(command.c_str());
        const int status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
        const std::string out = slurp(work / "stdout.txt");
        if (status == 0) {
            ++saved;
        } else {
            // The only way to fail here is to refuse the other user's link.
            ASSERT_EQ(status, 1) << out;
            ASSERT_NE(out.find("Не открывается файл"), std::string::npos) << out;
            ++refused;
        }
    }
    int swapped = 0;
    ASSERT_EQ(::waitpid(swapper, &swapped, 0), swapper);
    ASSERT_TRUE(WIFEXITED(swapped));
    // A save never took the name away from its owner: every swap went through.
    EXPECT_EQ(WEXITSTATUS(swapped), 0);

    struct stat st {};
    ASSERT_EQ(::lstat(victim.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_uid, 0u);
    EXPECT_EQ(st.st_gid, 0u);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_TRUE(slurp(victim) == secret) << "the root-only file was written";
    EXPECT_EQ(std::distance(fs::directory_iterator(vault), fs::directory_iterator()), 1);
    // Both sides of the swap were met, else the run proved nothing.
    EXPECT_GT(saved, 0);
    EXPECT_GT(refused, 0);
    std::cout << saved << " saves and " << refused << " refusals\n";
}
