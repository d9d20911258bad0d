#include "files/atomic_output.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>

#include "files/files_fixture.h"
#include "support/file_size_limit.h"

using namespace files_test;

namespace {

// Names in the folder other than `keep`: a temporary file left behind shows here.
std::vector<std::string> others(const fs::path& dir, const std::string& keep) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir))
        if (e.path().filename() != keep) names.push_back(e.path().filename().string());
    return names;
}

bool write_all(AtomicOutput& out, const Bytes& bytes) {
    return ::write(out.fd(), bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
}

mode_t mode_of(const fs::path& p) {
    struct stat st {};
    if (::stat(p.c_str(), &st) != 0) throw std::runtime_error("stat");
    return st.st_mode & 07777;
}

TEST(AtomicOutput, ReplacesARegularFileWholeAndKeepsItsMode) {
    ScratchDir dir;
    const fs::path target = dir.path() / "image.bin";
    write_file(target, Bytes(10, 0x11));
    ASSERT_EQ(::chmod(target.c_str(), 0640), 0);

    AtomicOutput out;
    ASSERT_TRUE(out.open(target.string()));
    ASSERT_TRUE(write_all(out, pattern(5000)));
    // Until the commit the old file is all a reader sees.
    EXPECT_EQ(read_file(target), Bytes(10, 0x11));
    ASSERT_TRUE(out.commit());
    EXPECT_EQ(read_file(target), pattern(5000));
    EXPECT_EQ(mode_of(target), 0640u);
    EXPECT_TRUE(others(dir.path(), "image.bin").empty());
}

TEST(AtomicOutput, ANewFileGetsTheUsualModeAndALinkKeepsPointing) {
    ScratchDir dir;
    const mode_t mask = ::umask(027);
    AtomicOutput fresh;
    const bool opened = fresh.open((dir.path() / "new.bin").string());
    ::umask(mask);
    ASSERT_TRUE(opened);
    ASSERT_TRUE(write_all(fresh, pattern(10)));
    ASSERT_TRUE(fresh.commit());
    EXPECT_EQ(mode_of(dir.path() / "new.bin"), 0640u);

    // Through a symbolic link the file it names is replaced, and the link stays.
    fs::create_directory(dir.path() / "real");
    write_file(dir.path() / "real" / "img", Bytes(3, 1));
    fs::create_symlink("real/img", dir.path() / "link");
    AtomicOutput via_link;
    ASSERT_TRUE(via_link.open((dir.path() / "link").string()));
    ASSERT_TRUE(write_all(via_link, pattern(20)));
    ASSERT_TRUE(via_link.commit());
    EXPECT_TRUE(fs::is_symlink(dir.path() / "link"));
    EXPECT_EQ(read_file(dir.path() / "real" / "img"), pattern(20));
}

TEST(AtomicOutput, DiscardingLeavesTheTargetAndNoTemporaryFile) {
    ScratchDir dir;
    const fs::path target = dir.path() / "image.bin";
    write_file(target, Bytes(10, 0x11));
    {
        AtomicOutput out;
        ASSERT_TRUE(out.open(target.string()));
        ASSERT_TRUE(write_all(out, pattern(100)));
    }  // destroyed without a commit, as on a failure
    EXPECT_EQ(read_file(target), Bytes(10, 0x11));
    EXPECT_TRUE(others(dir.path(), "image.bin").empty());
}

TEST(AtomicOutput, NamesThatAreNoRegularFileAreRefusedAtOnce) {
    ScratchDir dir;
    const fs::path fifo = dir.path() / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const fs::path sock = dir.path() / "sock";
    const int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, sock.c_str(), sizeof addr.sun_path - 1);
    ASSERT_EQ(::bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    const struct {
        std::string path;
        int error;
    } cases[] = {
        {fifo.string(), EINVAL},
        {sock.string(), EINVAL},
        {"/dev/null", EINVAL},
        {dir.path().string(), EISDIR},
        {dir.path().string() + "/", EISDIR},
        {(dir.path() / "missing" / "x").string(), ENOENT},
    };
    for (const auto& c : cases) {
        AtomicOutput out;
        const auto start = std::chrono::steady_clock::now();
        errno = 0;
        EXPECT_FALSE(out.open(c.path)) << c.path;
        EXPECT_EQ(errno, c.error) << c.path;
        EXPECT_EQ(out.fd(), -1);
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5)) << c.path;
    }
    ::close(s);
    EXPECT_EQ(others(dir.path(), "").size(), 2u);  // the FIFO and the socket, nothing new
}

TEST(SaveFile, AFullDiskLeavesTheOldFileInEveryFormat) {
    const char* names[] = {"out.bin", "out.hex", "out.s19"};
    for (const char* name : names) {
        SCOPED_TRACE(name);
        Bench b("27512");
        const fs::path target = b.file(name);
        write_file(target, Bytes(100, 0x42));
        const Bytes image = pattern(b.chip.cur_size);
        std::copy(image.begin(), image.end(), b.store.image_buffer().begin());
        FileOutcome got;
        {
            test_support::FileSizeLimit limit(4096);
            got = b.files.save_file(target.string());
        }
        EXPECT_EQ(got, FileOutcome::failed);
        EXPECT_EQ(read_file(target), Bytes(100, 0x42));
        EXPECT_EQ(others(b.dir.path(), name), std::vector<std::string>{});
        // Without the limit the same save goes through.
        ASSERT_EQ(b.files.save_file(target.string()), FileOutcome::ok);
        EXPECT_NE(read_file(target), Bytes(100, 0x42));
    }
}

}  // namespace

namespace {

TEST(AtomicOutput, AFileWithoutWritePermissionIsNotReplaced) {
    if (::geteuid() == 0) GTEST_SKIP() << "root may write any file";
    ScratchDir dir;
    const fs::path target = dir.path() / "locked.bin";
    write_file(target, Bytes(4, 0x11));
    ASSERT_EQ(::chmod(target.c_str(), 0444), 0);
    AtomicOutput out;
    EXPECT_FALSE(out.open(target.string()));
    EXPECT_EQ(errno, EACCES);
    EXPECT_EQ(read_file(target), Bytes(4, 0x11));
}

}  // namespace
