/*
 * Checks that AtomicOutput replaces a file as a whole or not at all. The usual path is open, then
 * write through the object or its descriptor, then commit; until then the new bytes sit in a
 * temporary file and the target keeps its old ones. After each outcome the tests compare the
 * target's bytes and often list its folder for leftovers. One test goes through the program's file
 * saving instead of the class, and several depend on being root or on not being root and skip
 * otherwise. The umask, the file-size limit and errno are shared by the whole process, so tests
 * change them only briefly.
 */
#include "files/atomic_output.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <limits.h>
#include <pwd.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <iostream>

#include "files/files_fixture.h"
#include "platform/exit_signals.h"
#include "support/file_size_limit.h"

using namespace files_test;

namespace {

// Names in the folder other than `keep`: a temporary file left behind shows here.
std::vector<std::string> others(const fs::path& dir, const std::string& keep) {
    // Looks at one folder level only, in whatever order the system lists it. A keep that matches
    // no entry gives the whole content of the folder.
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir))
        if (e.path().filename() != keep) names.push_back(e.path().filename().string());
    return names;
}

// Writes straight to the descriptor, past the object's own write(). A short write counts as
// failure, and the cast to a signed type lets the -1 of a failed call compare unequal.
bool write_all(AtomicOutput& out, const Bytes& bytes) {
    return ::write(out.fd(), bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
}

// Follows symbolic links. The mask drops the file type and keeps the permission, setuid, setgid
// and sticky bits, so a regular file's 0100640 becomes 0640. A failed stat throws, as no mode
// value could stand for it.
mode_t mode_of(const fs::path& p) {
    struct stat st {};
    if (::stat(p.c_str(), &st) != 0) throw std::runtime_error("stat");
    return st.st_mode & 07777;
}

// The first kind may still end up with a named file where the file system has no unnamed ones, so
// tests looping over both must hold for either.
constexpr AtomicOutput::TempFile BOTH_KINDS[] = {AtomicOutput::TempFile::unnamed_when_supported,
                                                 AtomicOutput::TempFile::named};

const char* kind_name(AtomicOutput::TempFile kind) {
    return kind == AtomicOutput::TempFile::named ? "named temporary file" : "unnamed if possible";
}

TEST(AtomicOutput, ReplacesARegularFileWholeAndKeepsItsMode) {
    // The longest name a file may have leaves no room for the side name's decoration.
    for (const std::string& name : {std::string("image.bin"), std::string(NAME_MAX, 'n')})
        for (const AtomicOutput::TempFile kind : BOTH_KINDS) {
            SCOPED_TRACE(kind_name(kind));
            // The length tells the two names apart in a failure message: 9 for image.bin, NAME_MAX
            // for the long one.
            SCOPED_TRACE(name.size());
            ScratchDir dir;
            const fs::path target = dir.path() / name;
            write_file(target, Bytes(10, 0x11));
            // Set with chmod because that ignores the umask, so the mode to be kept is exactly
            // 0640 on every machine.
            ASSERT_EQ(::chmod(target.c_str(), 0640), 0);

            AtomicOutput out(kind);
            ASSERT_TRUE(out.open(target.string()));
            ASSERT_TRUE(out.write(pattern(5000)));
            // Until the commit the old file is all a reader sees.
            EXPECT_EQ(read_file(target), Bytes(10, 0x11));
            ASSERT_TRUE(out.commit());
            EXPECT_EQ(out.error(), 0);
            EXPECT_EQ(read_file(target), pattern(5000));
            EXPECT_EQ(mode_of(target), 0640u);
            EXPECT_TRUE(others(dir.path(), name).empty());
        }
}

TEST(AtomicOutput, ANamedTemporaryFileIsFlushedBeforeTheRename) {
    ScratchDir dir;
    const fs::path target = dir.path() / "image.bin";
    write_file(target, Bytes(10, 0x11));
    RecordingDisk disk;
    AtomicOutput out(AtomicOutput::TempFile::named, disk);
    ASSERT_TRUE(out.open(target.string()));
    ASSERT_TRUE(write_all(out, Bytes(4, 0x22)));
    ASSERT_TRUE(out.commit());
    // The order is the point. The data is flushed before the rename gives it the target's name, or
    // a crash could leave that name on a file with missing contents. The folder is flushed last
    // because the rename itself is a change to the folder.
    EXPECT_EQ(disk.calls,
              (std::vector<std::string>{"fsync file", "rename side image.bin", "fsync folder"}));
    EXPECT_EQ(read_file(target), Bytes(4, 0x22));
}

TEST(AtomicOutput, ANewFileGetsTheUsualModeAndALinkKeepsPointing) {
    ScratchDir dir;
    // A new file starts from 0666, and 0666 without the bits of 027 is 0640. The mask is put back
    // before the first ASSERT, since a failing ASSERT leaves the test at once and later tests
    // would run under 027. The commit runs under the old mask, so the mask in force at open
    // decides the mode.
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
    // A relative link is resolved from the folder that holds it, not from the working directory of
    // the test.
    fs::create_symlink("real/img", dir.path() / "link");
    AtomicOutput via_link;
    ASSERT_TRUE(via_link.open((dir.path() / "link").string()));
    ASSERT_TRUE(write_all(via_link, pattern(20)));
    ASSERT_TRUE(via_link.commit());
    // is_symlink looks at the entry itself. Renaming over the link's own name would have turned it
    // into a regular file and left real/img with its 3 old bytes.
    EXPECT_TRUE(fs::is_symlink(dir.path() / "link"));
    EXPECT_EQ(read_file(dir.path() / "real" / "img"), pattern(20));
}

TEST(AtomicOutput, DiscardingLeavesTheTargetAndNoTemporaryFile) {
    for (const AtomicOutput::TempFile kind : BOTH_KINDS) {
        SCOPED_TRACE(kind_name(kind));
        ScratchDir dir;
        const fs::path target = dir.path() / "image.bin";
        write_file(target, Bytes(10, 0x11));
        {
            // The inner block makes the destructor run before the checks, so they see what an
            // abandoned output leaves behind.
            AtomicOutput out(kind);
            ASSERT_TRUE(out.open(target.string()));
            ASSERT_TRUE(out.write(pattern(100)));
        }  // destroyed without a commit, as on a failure
        EXPECT_EQ(read_file(target), Bytes(10, 0x11));
        EXPECT_TRUE(others(dir.path(), "image.bin").empty());
    }
}

// A file-size limit: the write fails with EFBIG instead of killing the program, the failure is
// kept, and the commit refuses it whichever way the temporary file is kept.
TEST(AtomicOutput, AWritePastAFileSizeLimitFailsTheCommitAndLeavesTheTarget) {
    for (const AtomicOutput::TempFile kind : BOTH_KINDS) {
        SCOPED_TRACE(kind_name(kind));
        ScratchDir dir;
        const fs::path target = dir.path() / "image.bin";
        write_file(target, Bytes(100, 0x42));
        AtomicOutput out(kind);
        ASSERT_TRUE(out.open(target.string()));
        {
            // The limit falls inside the 10000 bytes asked for, so the write cannot complete. It
            // covers this one write only; the 10-byte write further down succeeds on its own.
            test_support::FileSizeLimit limit(4096);
            EXPECT_FALSE(out.write(pattern(10000)));
        }
        EXPECT_EQ(out.error(), EFBIG);
        // What comes after the failure cannot mend a file with a hole in it.
        EXPECT_TRUE(out.write(pattern(10)));
        // The first failure sticks: a later write that succeeds does not clear it. The commit then
        // reports that stored EFBIG through errno, not some result of its own cleanup, and closes
        // the descriptor.
        EXPECT_FALSE(out.commit());
        EXPECT_EQ(errno, EFBIG);
        EXPECT_EQ(out.reason(), std::strerror(EFBIG));
        EXPECT_EQ(out.fd(), -1);
        EXPECT_EQ(read_file(target), Bytes(100, 0x42));
        EXPECT_TRUE(others(dir.path(), "image.bin").empty());
    }
}

// Links at the target lead to the file they name, read through the link looked at; the links
// themselves stay as they were.
TEST(AtomicOutput, LinksLeadToTheFileTheyName) {
    const struct {
        const char* name;
        // The first pair is the path that gets opened. Each link's text counts from the link's own
        // folder: out leads to sub/hop, whose ../real.bin starts from sub and so ends at real.bin
        // in the scratch folder.
        std::vector<std::pair<const char*, const char*>> links;  // link, what it names
        const char* written;  // the file that gets the data; null when refused
        int error;
    } cases[] = {
        {"beside", {{"out", "real.bin"}}, "real.bin", 0},
        {"into a subfolder", {{"out", "sub/real.bin"}}, "sub/real.bin", 0},
        {"out of a subfolder", {{"sub/out", "../real.bin"}}, "real.bin", 0},
        {"a chain", {{"out", "sub/hop"}, {"sub/hop", "../real.bin"}}, "real.bin", 0},
        {"to a name not there yet", {{"out", "sub/fresh.bin"}}, "sub/fresh.bin", 0},
        {"to a folder", {{"out", "sub"}}, nullptr, EISDIR},
        {"to a folder by its slash", {{"out", "sub/"}}, nullptr, EISDIR},
        {"to a FIFO", {{"out", "fifo"}}, nullptr, EINVAL},
        {"into a missing folder", {{"out", "none/real.bin"}}, nullptr, ENOENT},
        {"in a loop", {{"out", "sub/hop"}, {"sub/hop", "../out"}}, nullptr, ELOOP},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDir dir;
        fs::create_directory(dir.path() / "sub");
        write_file(dir.path() / "real.bin", Bytes(4, 0x11));
        write_file(dir.path() / "sub" / "real.bin", Bytes(4, 0x22));
        ASSERT_EQ(::mkfifo((dir.path() / "fifo").c_str(), 0600), 0);
        // A link can be made before the thing it names exists, which is what allows the loop, the
        // missing folder and the name not there yet.
        for (const auto& [link, names] : c.links) fs::create_symlink(names, dir.path() / link);
        const std::string target = (dir.path() / c.links.front().first).string();

        AtomicOutput out;
        const bool opened = out.open(target);
        EXPECT_EQ(opened, c.written != nullptr);
        if (opened) {
            ASSERT_TRUE(out.write(pattern(50)));
            ASSERT_TRUE(out.commit());
            EXPECT_EQ(read_file(dir.path() / c.written), pattern(50));
        } else {
            EXPECT_EQ(errno, c.error);
            EXPECT_EQ(out.error(), c.error);
        }
        // read_symlink returns the stored text without following it, so this works for loops and
        // dangling links as well.
        for (const auto& [link, names] : c.links)
            EXPECT_EQ(fs::read_symlink(dir.path() / link), names) << link;
        // The files no link led to are as they were.
        const std::string written = c.written != nullptr ? c.written : "";
        if (written != "real.bin") {
            EXPECT_EQ(read_file(dir.path() / "real.bin"), Bytes(4, 0x11));
        }
        // Both files hold different bytes, so a write to the wrong one shows. When sub/fresh.bin
        // is written, both of them are compared; when real.bin is written, only this one is.
        if (written != "sub/real.bin") {
            EXPECT_EQ(read_file(dir.path() / "sub" / "real.bin"), Bytes(4, 0x22));
        }
    }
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
    // Binding creates the socket's entry in the folder.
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
        // Opening a FIFO for writing normally blocks until a reader comes, and none comes here.
        // The clock shows that the refusal did not wait.
        const auto start = std::chrono::steady_clock::now();
        // Cleared so that a value left by the previous case cannot pass for this one's error.
        errno = 0;
        EXPECT_FALSE(out.open(c.path)) << c.path;
        EXPECT_EQ(errno, c.error) << c.path;
        EXPECT_EQ(out.error(), c.error) << c.path;
        EXPECT_EQ(out.reason(), std::strerror(c.error)) << c.path;
        EXPECT_EQ(out.fd(), -1);
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5)) << c.path;
    }
    ::close(s);
    // Closing a bound socket does not remove its entry, so it still counts here.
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
        std::copy(image.begin(), image.end(), test_support::buffer_view(b.store).begin());
        // Declared outside the block so that the result is checked after the limit has ended.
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
        // The bytes differ from format to format, so this asks only that the old contents are
        // gone.
        EXPECT_NE(read_file(target), Bytes(100, 0x42));
    }
}

}  // namespace

namespace {

// A rename needs write permission on the folder, not on the file it replaces, so a bare rename
// would succeed over this 0444 file. The refusal has to come from a check of the file itself, made
// at open.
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

namespace {

// A folder with the given mode and owner, a root-only file beside it and a link at "out" of the
// given owner that names that file: the save follows the link only under the kernel's rule.
TEST(AtomicOutput, ALinkInASharedFolderIsFollowedOnlyWhenItsOwnerMayBeTrusted) {
    if (::geteuid() != 0) GTEST_SKIP() << "links and folders of another user need root";
    const passwd* nobody = ::getpwnam("nobody");
    if (nobody == nullptr) GTEST_SKIP() << "no user nobody to own the link";
    const uid_t other = nobody->pw_uid;
    // The rule applies only in a folder that is both sticky and world-writable, and there the
    // link's owner must be the caller, here uid 0, or the folder's owner. In the first case the
    // link's owner is neither, so it is refused; 01770 lacks the world-write bit, so the same link
    // is followed.
    const struct {
        const char* name;
        mode_t folder_mode;
        uid_t folder_owner;
        uid_t link_owner;
        bool followed;
    } cases[] = {
        {"another user's link in a sticky world-writable folder", 01777, 0, other, false},
        {"the caller's own link there", 01777, 0, 0, true},
        {"the folder owner's link there", 01777, other, other, true},
        {"another user's link in a folder that is not sticky", 0777, 0, other, true},
        {"another user's link in a sticky folder only a group may write", 01770, 0, other, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDir dir;
        const fs::path shared = dir.path() / "shared";
        fs::create_directory(shared);
        ASSERT_EQ(::chmod(shared.c_str(), c.folder_mode), 0);
        ASSERT_EQ(::chown(shared.c_str(), c.folder_owner, 0), 0);
        const fs::path secret = dir.path() / "secret";
        write_file(secret, Bytes(8, 0x5A));
        ASSERT_EQ(::chmod(secret.c_str(), 0600), 0);
        fs::create_symlink(secret, shared / "out");
        // lchown changes the owner of the link itself; chown would follow it and give away the
        // secret file.
        ASSERT_EQ(::lchown((shared / "out").c_str(), c.link_owner, 0), 0);

        AtomicOutput out;
        const bool opened = out.open((shared / "out").string());
        EXPECT_EQ(opened, c.followed);
        if (opened) {
            ASSERT_TRUE(out.write(pattern(16)));
            ASSERT_TRUE(out.commit());
            EXPECT_EQ(read_file(secret), pattern(16));
        } else {
            EXPECT_EQ(errno, EACCES);
            // Here the reason says more than the plain errno text: it also names the shared
            // folder, because EACCES alone would not explain the refusal to root.
            EXPECT_NE(out.reason().find("Permission denied"), std::string::npos);
            EXPECT_NE(out.reason().find("shared folder"), std::string::npos) << out.reason();
            EXPECT_EQ(read_file(secret), Bytes(8, 0x5A));
        }
        EXPECT_TRUE(fs::is_symlink(shared / "out"));
        EXPECT_TRUE(others(shared, "out").empty());
        EXPECT_EQ(mode_of(secret), 0600u);
    }
}

// Root saving over another user's file: the new file is theirs, with their mode, for both ways
// of keeping the temporary file; a file that was not there before is root's own.
TEST(AtomicOutput, AReplacedFileKeepsItsOwnerAndANewOneIsTheCallers) {
    if (::geteuid() != 0) GTEST_SKIP() << "only root may give a file to another user";
    const passwd* nobody = ::getpwnam("nobody");
    if (nobody == nullptr) GTEST_SKIP() << "no user nobody to own the file";
    for (const AtomicOutput::TempFile kind : BOTH_KINDS) {
        SCOPED_TRACE(kind_name(kind));
        ScratchDir dir;
        const fs::path theirs = dir.path() / "theirs.bin";
        write_file(theirs, Bytes(4, 1));
        ASSERT_EQ(::chown(theirs.c_str(), nobody->pw_uid, nobody->pw_gid), 0);
        // A mode that a common umask would not produce: 0666 under 022 gives 0644. Finding 0604
        // afterwards means it was carried over from the old file.
        ASSERT_EQ(::chmod(theirs.c_str(), 0604), 0);
        for (const fs::path& target : {theirs, dir.path() / "new.bin"}) {
            AtomicOutput out(kind);
            ASSERT_TRUE(out.open(target.string()));
            ASSERT_TRUE(out.write(pattern(30)));
            ASSERT_TRUE(out.commit());
            EXPECT_EQ(read_file(target), pattern(30));
        }
        struct stat st {};
        ASSERT_EQ(::stat(theirs.c_str(), &st), 0);
        EXPECT_EQ(st.st_uid, nobody->pw_uid);
        EXPECT_EQ(st.st_gid, nobody->pw_gid);
        EXPECT_EQ(st.st_mode & 07777, 0604u);
        ASSERT_EQ(::stat((dir.path() / "new.bin").c_str(), &st), 0);
        EXPECT_EQ(st.st_uid, 0u);
        EXPECT_EQ(st.st_gid, 0u);
    }
}

// Support depends on the file system, so the very folder under test is probed. The probe's file
// never has a name and is gone once closed.
bool unnamed_files_work(const fs::path& dir) {
    const int fd = ::open(dir.c_str(), O_TMPFILE | O_WRONLY, 0600);
    if (fd < 0) return false;
    ::close(fd);
    return true;
}

// A save killed half-way, in a child: an unnamed temporary file vanishes even with SIGKILL; a
// named one is removed by the handler of a fatal signal.
TEST(AtomicOutput, ASaveKilledHalfWayLeavesOnlyTheOldFile) {
    // SIGKILL cannot be caught, so no cleanup code runs and only an unnamed file can vanish. The
    // named kind is paired with signals that a handler can catch.
    const struct {
        const char* name;
        AtomicOutput::TempFile kind;
        int signal;
    } cases[] = {
        {"unnamed, SIGKILL", AtomicOutput::TempFile::unnamed_when_supported, SIGKILL},
        {"named, SIGTERM", AtomicOutput::TempFile::named, SIGTERM},
        {"named, SIGINT", AtomicOutput::TempFile::named, SIGINT},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDir dir;
        // Without unnamed files the output would use a named one, and SIGKILL would leave it
        // behind.
        if (c.signal == SIGKILL && !unnamed_files_work(dir.path())) {
            std::cout << "skipped " << c.name << ": no unnamed files in " << dir.path() << "\n";
            continue;
        }
        const fs::path target = dir.path() / "image.bin";
        write_file(target, Bytes(10, 0x11));
        // The child sends one byte when its write is done, so the signal cannot arrive before
        // there is a half-finished save to interrupt.
        int ready[2];
        ASSERT_EQ(::pipe(ready), 0);
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            ::close(ready[0]);
            // Set up before the output opens, so that it is in force for as long as the temporary
            // file exists.
            exit_signals::Scope scope;
            AtomicOutput out(c.kind);
            const char ok = out.open(target.string()) && out.write(pattern(3000)) ? 1 : 0;
            // The child leaves only by a signal or _exit. Returning would run the destructor of
            // its copy of the scratch folder, on the same files the parent is about to check, and
            // then go on with the remaining tests.
            if (::write(ready[1], &ok, 1) != 1) ::_exit(2);
            ::pause();
            ::_exit(0);
        }
        ::close(ready[1]);
        char ok = 0;
        // The parent has closed its own write end, so if the child dies early this read returns 0
        // instead of waiting for ever.
        ASSERT_EQ(::read(ready[0], &ok, 1), 1);
        ::close(ready[0]);
        // Not an ASSERT, so that after a failed save the child is still killed and reaped below.
        EXPECT_EQ(ok, 1);
        // Half-way a named file is there beside the target, an unnamed one is not.
        const bool named = c.kind == AtomicOutput::TempFile::named;
        EXPECT_EQ(others(dir.path(), "image.bin").size(), named ? 1u : 0u);
        ASSERT_EQ(::kill(pid, c.signal), 0);
        int status = 0;
        // Waits until the child is gone, so any cleanup in its signal handler has finished before
        // the folder is listed.
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        EXPECT_EQ(read_file(target), Bytes(10, 0x11));
        EXPECT_TRUE(others(dir.path(), "image.bin").empty());
    }
}

}  // namespace
