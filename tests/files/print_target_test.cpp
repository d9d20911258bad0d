/*
 * Sends short dumps through PrintTarget and checks where the bytes land: in a file, in a shell
 * command's input, in the screen window or on a terminal device. A test builds a TargetBench
 * first, then a target on its toolkit and reporter, and calls open, write and close in that order.
 * write returns nothing the tests look at, so a failure on the way shows up in the result of close
 * and in the reporter's text. The bench's scratch folder also shows whether stray files were left
 * behind.
 */
#include "files/print_target.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "app/console_reporter.h"
#include "app/mode_reporter.h"
#include "ops/screen_reporter.h"
#include "platform/cell_screen.h"
#include "platform/cp866.h"
#include "platform/key_source.h"
#include "support/file_size_limit.h"
#include "tui/toolkit.h"

namespace {

namespace fs = std::filesystem;

// Members are built in the order declared, so the toolkit, the console and the reporters must stay
// below the objects they hold references to. A PrintTarget made from a bench has to be declared
// after it, so that it is destroyed first.
struct TargetBench {
    TargetBench() {
        std::string pattern = (fs::temp_directory_path() / "tavix_print_XXXXXX").string();
        // mkdtemp writes the real name over the X's in place, so it needs the string's own buffer,
        // and dir can be set from it only afterwards.
        if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp");
        dir = pattern;
        // Tests that read a failure message from out set this to true before the failure happens.
        reporter.console_mode = false;
    }
    ~TargetBench() {
        std::error_code ec;
        // The error_code form reports a failed removal without throwing; an exception leaving a
        // destructor would end the whole test run.
        fs::remove_all(dir, ec);
    }
    std::string slurp(const fs::path& p) const {
        // A file that cannot be opened reads as an empty string, so a missing dump fails the
        // comparison instead of throwing.
        std::ifstream in(p, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    fs::path dir;
    CellScreen screen;
    ScriptedKeys keys;
    std::ostringstream out;
    Toolkit tk{screen, keys};
    ConsoleOutput console{out};
    ScreenReporter screen_reporter{tk};
    ConsoleReporter console_reporter{console};
    ModeReporter reporter{screen_reporter, console_reporter};
};

TEST(PrintTarget, NamesAndWhereTheyGo) {
    struct Case {
        const char* name;
        PrintKind kind;
    } cases[] = {
        {"PRN", PrintKind::PRINTER},     {"prn", PrintKind::PRINTER},
        {"pRn", PrintKind::PRINTER},     {"con", PrintKind::CONSOLE},
        {"CON", PrintKind::CONSOLE},     {"Con", PrintKind::CONSOLE},
        {"con:", PrintKind::NAMED_FILE}, {"prn.txt", PrintKind::NAMED_FILE},
        {" prn", PrintKind::NAMED_FILE}, {"dump.lst", PrintKind::NAMED_FILE},
    };
    // Case does not matter, but the name must match as a whole: a colon, an extension or a leading
    // blank makes it an ordinary file name.
    for (const Case& c : cases) EXPECT_EQ(print_kind(c.name), c.kind) << c.name;
    TargetBench b;
    EXPECT_EQ(PrintTarget(b.tk, b.reporter).printer_command(), "lp");
}

TEST(PrintTarget, FilesAndThePrinterGetCarriageReturnLineFeed) {
    TargetBench b;
    const fs::path file = b.dir / "dump.lst";
    const fs::path spool = b.dir / "spool";
    // The printer command stands in for lp and shows what it was sent.
    PrintTarget target(b.tk, b.reporter, "cat > '" + spool.string() + "'");
    // One target serves both rounds, so close must leave it ready for another open of a different
    // kind.
    for (const std::string& name : {file.string(), std::string("PRN")}) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(target.open(name));
        // A line feed gains a carriage return even as the very first byte, while the form feed
        // passes unchanged.
        target.write("\n| 00000 |\n\f---\n");
        // The spool is read after this, so close has to wait for the command to finish; otherwise
        // the copy could still be incomplete.
        EXPECT_EQ(target.close(), 0);
    }
    EXPECT_EQ(b.slurp(file), "\r\n| 00000 |\r\n\f---\r\n");
    EXPECT_EQ(b.slurp(spool), "\r\n| 00000 |\r\n\f---\r\n");
    EXPECT_EQ(b.out.str(), "");
}

TEST(PrintTarget, ConIsTheScreenWindow) {
    TargetBench b;
    b.screen.window(1, 1, 80, 25);
    // This command exits with a failure, so text piped to it by mistake would keep close from
    // returning 0.
    PrintTarget target(b.tk, b.reporter, "false");
    ASSERT_TRUE(target.open("CON"));
    EXPECT_EQ(target.kind(), PrintKind::CONSOLE);
    target.write("\n| 00000 |\nab");
    // The first line feed moves the text from row 0 to row 1, and the next one puts "ab" at column
    // 0 of row 2.
    EXPECT_EQ(b.screen.text(0, 1, 10), "| 00000 | ");
    EXPECT_EQ(b.screen.text(0, 2, 3), "ab ");
    EXPECT_EQ(target.close(), 0);
    EXPECT_FALSE(fs::exists(b.dir / "CON"));
}

TEST(PrintTarget, FailuresToOpenAndAFailedPrinter) {
    TargetBench b;
    EXPECT_FALSE(PrintTarget(b.tk, b.reporter).open((b.dir / "no" / "such").string()));

    // A printer command that ends at once: the writes after it must not kill the program.
    b.reporter.console_mode = true;
    PrintTarget target(b.tk, b.reporter, "exit 3");
    ASSERT_TRUE(target.open("prn"));
    const std::string line(200, 'x');
    // These 400,000 bytes are more than a Linux pipe holds by default, so some writes meet a pipe
    // with no reader, where the default action of SIGPIPE would end the process.
    for (int i = 0; i < 2000; ++i) target.write(line);
    EXPECT_EQ(target.close(), -1);
    // The whole output is compared, so many failed writes must still give a single message.
    EXPECT_EQ(b.out.str(), "\nTAVIX : Принтер не принял буфер");
}

TEST(PrintTarget, AFileIsReplacedOnlyByAWholeDump) {
    TargetBench b;
    ASSERT_EQ(::mkfifo((b.dir / "fifo").c_str(), 0600), 0);
    // Nobody reads this FIFO, so a plain blocking open for writing would hang the test here.
    EXPECT_FALSE(PrintTarget(b.tk, b.reporter).open((b.dir / "fifo").string()));
    EXPECT_FALSE(PrintTarget(b.tk, b.reporter).open(b.dir.string()));

    const fs::path dump = b.dir / "dump.txt";
    std::ofstream(dump) << "old dump";
    b.reporter.console_mode = true;
    const std::string line(200, 'x');
    {
        PrintTarget target(b.tk, b.reporter);
        ASSERT_TRUE(target.open(dump.string()));
        test_support::FileSizeLimit limit(4096);
        // 20,000 bytes run into the limit of 4096 partway, after the open has already succeeded.
        for (int i = 0; i < 100; ++i) target.write(line);
        EXPECT_EQ(target.close(), -1);
    }
    EXPECT_EQ(b.out.str(), "\nTAVIX : Ошибка записи файла");
    EXPECT_EQ(b.slurp(dump), "old dump");

    PrintTarget target(b.tk, b.reporter);
    ASSERT_TRUE(target.open(dump.string()));
    target.write(line);
    // Until close succeeds, the name still leads to the old contents, even with new text already
    // written.
    EXPECT_EQ(b.slurp(dump), "old dump");
    EXPECT_EQ(target.close(), 0);
    EXPECT_EQ(b.slurp(dump), line);
    // The two entries are the FIFO and dump.txt, so neither the failed dump nor the finished one
    // left a temporary file.
    EXPECT_EQ(std::distance(fs::directory_iterator(b.dir), fs::directory_iterator()), 2);
}

// A terminal line stands in for a printer port: the dump goes straight to the device, with
// nothing beside it in the device's folder and no wait for a reader.
TEST(PrintTarget, ACharacterDeviceIsWrittenDirectly) {
    TargetBench b;
    int master = -1, slave = -1;
    ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    // Raw, as a printer port is set up: the line adds no carriage returns of its own.
    termios raw{};
    ASSERT_EQ(::tcgetattr(slave, &raw), 0);
    ::cfmakeraw(&raw);
    ASSERT_EQ(::tcsetattr(slave, TCSANOW, &raw), 0);
    const std::string device = ::ttyname(slave);
    ::close(slave);

    PrintTarget target(b.tk, b.reporter);
    ASSERT_TRUE(target.open(device)) << device << ": " << std::strerror(errno);
    EXPECT_EQ(target.kind(), PrintKind::NAMED_FILE);
    target.write("| 00000 | AB\n\f");
    EXPECT_EQ(target.close(), 0);
    std::string got;
    char buf[256];
    ::fcntl(master, F_SETFL, O_NONBLOCK);
    // With the slave closed, read hands over what is buffered and then returns -1 or 0, which ends
    // the loop; non-blocking mode keeps it from waiting for more.
    for (ssize_t n; (n = ::read(master, buf, sizeof buf)) > 0;)
        got.append(buf, static_cast<std::size_t>(n));
    ::close(master);
    EXPECT_EQ(got, "| 00000 | AB\r\n\f");
    EXPECT_EQ(b.out.str(), "");
}

// Special files that are no character device are refused without being opened, even a FIFO
// that has a reader waiting.
TEST(PrintTarget, OtherSpecialFilesAreRefusedAtOnce) {
    TargetBench b;
    const fs::path fifo = b.dir / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // The reader comes first: a non-blocking open of a FIFO for writing fails with ENXIO while no
    // reader has it open.
    const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    // A writer of the test's own, so that an empty FIFO reads as empty rather than ended.
    const int writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
    ASSERT_GE(writer, 0);
    const struct {
        std::string name;
        int error;
    } cases[] = {
        {fifo.string(), EINVAL}, {b.dir.string(), EISDIR}, {(b.dir / "no" / "x").string(), ENOENT}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        errno = 0;
        // The temporary target is destroyed before errno is compared, so its destructor must not
        // disturb the value that open left.
        EXPECT_FALSE(PrintTarget(b.tk, b.reporter).open(c.name));
        EXPECT_EQ(errno, c.error);
    }
    char byte = 0;
    // Nothing reached the reader.
    EXPECT_EQ(::read(reader, &byte, 1), -1);
    EXPECT_EQ(errno, EAGAIN);
    ::close(writer);
    ::close(reader);
    EXPECT_EQ(std::distance(fs::directory_iterator(b.dir), fs::directory_iterator()), 1);
}

}  // namespace
