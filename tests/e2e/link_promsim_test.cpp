// The host's link layer against the promsim executable over a pseudo-terminal, in real time.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "link/line_opener.h"
#include "link/programmer.h"
#include "ops/chip_type_link.h"

// Drives the host's own link classes against a promsim child process over a pseudo-terminal, on
// the real clock, without the tavix program in between. Promsim spawns the simulator and learns
// from its first output line that it is up; Host then opens the symbolic link given by --link and
// sends commands through its Programmer. The tests check replies and data read back, then stop the
// child and compare its saved sockets and its log, which are read only after stop() has waited for
// the exit. Further tests slow the line, inject faults, and restart the simulator or start it
// late.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

Bytes read_bytes(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    // The empty braces become a default-constructed iterator, which marks the end of the stream. A
    // file that cannot be opened gives an empty result.
    return Bytes(std::istreambuf_iterator<char>(f), {});
}

std::string read_text(const fs::path& p) {
    std::ifstream f(p);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

void write_bytes(const fs::path& p, const Bytes& data) {
    std::ofstream f(p, std::ios::binary);
    f.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
}

struct TempDir {
    fs::path path;
    TempDir() {
        std::string t = (fs::temp_directory_path() / "promsim_e2e_XXXXXX").string();
        // A constructor cannot use the fatal ASSERT macros, so a failure is only recorded here and
        // the test goes on.
        if (!mkdtemp(t.data())) ADD_FAILURE() << "mkdtemp";
        path = t;
    }
    ~TempDir() {
        // The overload with an error code reports failure without throwing, which a destructor
        // must not do.
        std::error_code ec;
        fs::remove_all(path, ec);
    }
};

// promsim as a child process; the pty path is the first line it prints.
class Promsim {
  public:
    // Blocks until the child has printed its first line, so the pty exists once the constructor
    // returns. Failures are not thrown: pid_ stays -1 or pty_ stays incomplete, and started()
    // tells the caller.
    explicit Promsim(const std::vector<std::string>& args) {
        int out[2];
        if (pipe(out) != 0) return;
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_adddup2(&fa, out[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&fa, out[0]);
        std::vector<std::string> all{std::string(TAVIX_BIN_DIR) + "/promsim"};
        all.insert(all.end(), args.begin(), args.end());
        // argv holds pointers into the strings of `all`, so that vector must be complete before
        // the first pointer is taken and must outlive the spawn.
        std::vector<char*> argv;
        for (std::string& a : all) argv.push_back(a.data());
        argv.push_back(nullptr);
        if (posix_spawn(&pid_, argv[0], &fa, nullptr, argv.data(), environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&fa);
        // The parent drops its copy of the write end; otherwise a child that dies early would
        // never give end of file, and the loop below would wait for its timeout.
        close(out[1]);
        char c;
        pollfd p{out[0], POLLIN, 0};
        // Reads one byte at a time to stop right at the line feed. The five seconds apply to each
        // byte, not to the whole line.
        while (pid_ > 0 && poll(&p, 1, 5000) == 1 && read(out[0], &c, 1) == 1 && c != '\n')
            pty_ += c;
        close(out[0]);
    }
    ~Promsim() {
        // stop() sets pid_ to -1, so an explicit stop is not repeated here. The check matters:
        // kill() with -1 addresses every process the user may signal, so stop() needs a running
        // child.
        if (pid_ > 0) stop();
    }
    bool started() const { return pid_ > 0 && pty_.starts_with("/dev/"); }
    // SIGTERM, then the exit status.
    int stop() {
        kill(pid_, SIGTERM);
        int status = 0;
        // Waiting also ensures that the child has finished the files it writes on the way out,
        // which the tests read next.
        waitpid(pid_, &status, 0);
        pid_ = -1;
        // An exit code of 0 means that the simulator handled SIGTERM and left by itself; death by
        // the signal gives -1.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

  private:
    pid_t pid_ = -1;
    std::string pty_;
};

// The host's side: port driver on the real clock, the current type a 2764.
struct Host {
    // The order of the members matters: port is built from opener and clock, and prog from port,
    // and C++ initialises members in the order of declaration.
    TermiosOpener opener;
    MonotonicTickClock clock;
    SerialPort port;
    ChipState chip;
    Programmer prog{port};

    explicit Host(const std::string& path) : port(opener, clock, {path, path}) {
        chip.current_type = static_cast<std::int16_t>(find_type_by_name("2764"));
        chip.select_chip_type();
        port.port_init();
    }
    std::string ident() {
        std::array<std::uint8_t, 40> rec{};
        if (prog.cmd_identify(rec) != LinkResult::ok) return "(none)";
        return std::string(reinterpret_cast<const char*>(rec.data() + 16));
    }
    Bytes read(std::uint32_t at, std::size_t n, SocketSel socket) {
        Bytes b(n);
        if (prog.cmd_set_address(at) != LinkResult::ok ||
            prog.cmd_read_block(socket, b) != LinkResult::ok)
            return {};
        return b;
    }
};

Bytes sample_chip() {
    Bytes chip(8192, 0xFF);
    // Values wrap at 256: byte 0 is 0x01, byte 1 is 0x06, byte 51 is 256, stored as 0x00. From
    // byte 512 on the chip is blank, which leaves room for the writes at 0x1000.
    for (std::size_t i = 0; i < 512; ++i) chip[i] = static_cast<std::uint8_t>(i * 5 + 1);
    return chip;
}

TEST(LinkPromsim, EveryCommandOverAPseudoTerminal) {
    TempDir tmp;
    const fs::path link = tmp.path / "ttyPROM";
    const Bytes chip1 = sample_chip();
    write_bytes(tmp.path / "chip1.bin", chip1);
    Promsim sim({"--type", "2764", "--socket", "0=blank", "--socket",
                 "1=" + (tmp.path / "chip1.bin").string(), "--socket", "2=blank", "--never-take",
                 "2", "--link", link.string(), "--save-dir", (tmp.path / "save").string(), "--log",
                 (tmp.path / "log").string()});
    ASSERT_TRUE(sim.started());
    // Opened before the host takes the line for itself; used to garble the settings below.
    const int other = open(link.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(other, 0);
    Host h(link.string());
    ASSERT_TRUE(h.port.is_open()) << h.port.open_error();

    EXPECT_EQ(h.ident(), "promsim 1.0 - simulator");
    const DeviceReply set_type = send_chip_type(h.prog, h.chip);
    ASSERT_EQ(set_type.status, LinkResult::ok);
    EXPECT_EQ(set_type.installed, 0x1C);

    Bytes data(64);
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i);
    ASSERT_EQ(h.prog.cmd_set_address(0x1000), LinkResult::ok);
    const DeviceReply written = h.prog.cmd_write_block(data);
    ASSERT_EQ(written.status, LinkResult::ok);
    EXPECT_EQ(written.not_written, 0x10);  // copy socket 2 never takes data
    EXPECT_EQ(written.not_blank, 0x00);
    EXPECT_EQ(h.prog.saved_address, 0x1040u);

    EXPECT_EQ(h.read(0, 256, 2), Bytes(chip1.begin(), chip1.begin() + 256));
    Bytes expect(256, 0xFF);
    std::copy(data.begin(), data.end(), expect.begin());
    EXPECT_EQ(h.read(0x1000, 256, SOCKET_MASTER), expect);
    const DeviceReply blank = h.prog.cmd_blank_check();
    EXPECT_EQ(blank.status, LinkResult::ok);
    EXPECT_EQ(blank.not_blank, 0x0C);  // the dead chip in copy socket 2 is still blank

    // A new speed reaches the device with the next request.
    h.port.link_port.speed_index = 10;
    h.port.port_init();
    EXPECT_EQ(h.ident(), "promsim 1.0 - simulator");

    // One stop bit: the device does not answer, as a real line would garble the bytes.
    termios t{};
    ASSERT_EQ(tcgetattr(other, &t), 0);
    t.c_cflag &= ~static_cast<tcflag_t>(CSTOPB);
    ASSERT_EQ(tcsetattr(other, TCSANOW, &t), 0);
    EXPECT_EQ(h.ident(), "(none)");
    t.c_cflag |= CSTOPB;
    ASSERT_EQ(tcsetattr(other, TCSANOW, &t), 0);
    EXPECT_EQ(h.ident(), "promsim 1.0 - simulator");
    close(other);

    EXPECT_EQ(sim.stop(), 0);
    Bytes chip0(8192, 0xFF);
    std::copy(data.begin(), data.end(), chip0.begin() + 0x1000);
    EXPECT_EQ(read_bytes(tmp.path / "save" / "socket0.bin"), chip0);
    Bytes written1 = chip1;
    std::copy(data.begin(), data.end(), written1.begin() + 0x1000);
    EXPECT_EQ(read_bytes(tmp.path / "save" / "socket1.bin"), written1);
    EXPECT_EQ(read_bytes(tmp.path / "save" / "socket2.bin"), Bytes(8192, 0xFF));
    EXPECT_FALSE(fs::exists(tmp.path / "save" / "socket3.bin"));
    EXPECT_FALSE(fs::is_symlink(link));  // removed on exit

    const std::string log = read_text(tmp.path / "log");
    EXPECT_NE(log.find("line: 19200 8N2\n"), std::string::npos) << log;
    EXPECT_NE(log.find("line: 57600 8N2\n"), std::string::npos) << log;
    EXPECT_NE(log.find("line: 57600 8N1 (not 8N2"), std::string::npos) << log;
    EXPECT_NE(log.find("refused for line settings 2;"), std::string::npos) << log;
}

TEST(LinkPromsim, PacedSimulatorTakesRequestsAtTheLineSpeedToo) {
    TempDir tmp;
    const fs::path link = tmp.path / "ttyPROM";
    Promsim sim({"--type", "2764", "--socket", "0=blank", "--pace", "--link", link.string(),
                 "--log", (tmp.path / "log").string()});
    ASSERT_TRUE(sim.started());
    Host h(link.string());
    h.port.link_port.speed_index = 6;  // 4800: 2.3 ms a byte
    h.port.port_init();
    ASSERT_EQ(h.prog.cmd_set_address(0), LinkResult::ok) << read_text(tmp.path / "log");
    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(h.prog.cmd_write_block(Bytes(64, 0x11)).status, LinkResult::ok);
    const double took =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // 68 bytes of request in, 8 of answer out; replies alone would take 17 ms.
    EXPECT_GE(took, (68 + 8) * 11.0 / 4800);

    EXPECT_EQ(sim.stop(), 0);
    // set-address 6 + write 68 bytes in; two acknowledges and a 6-byte data reply out.
    EXPECT_NE(read_text(tmp.path / "log").find("bytes: 74 received, 10 sent"), std::string::npos)
        << read_text(tmp.path / "log");
}

TEST(LinkPromsim, ALineThatHandsBytesOverLateCarriesEveryExchange) {
    // Up to a byte time late, as a USB adapter, and far more, so that replies bunch up and stall.
    for (const char* late : {"200", "4000"}) {
        TempDir tmp;
        const fs::path link = tmp.path / "ttyPROM";
        Promsim sim({"--type", "2764", "--socket", "0=blank", "--pace", "--late-us", late, "--seed",
                     "5", "--link", link.string(), "--log", (tmp.path / "log").string()});
        ASSERT_TRUE(sim.started());
        Host h(link.string());
        h.port.link_port.speed_index = 10;  // 57600
        h.port.port_init();
        ASSERT_EQ(send_chip_type(h.prog, h.chip).status, LinkResult::ok) << late;
        Bytes data(512);
        for (std::size_t i = 0; i < data.size(); ++i)
            data[i] = static_cast<std::uint8_t>(i % 7 == 0 ? 0x03 : i);  // doubled on the line
        ASSERT_EQ(h.prog.cmd_set_address(0x100), LinkResult::ok) << late;
        for (std::size_t at = 0; at < data.size(); at += 64)
            ASSERT_EQ(h.prog.cmd_write_block(std::span(data).subspan(at, 64)).status,
                      LinkResult::ok)
                << late;
        Bytes back = h.read(0x100, 256, SOCKET_MASTER);
        const Bytes rest = h.read(0x200, 256, SOCKET_MASTER);
        back.insert(back.end(), rest.begin(), rest.end());
        EXPECT_EQ(back, data) << late;

        EXPECT_EQ(sim.stop(), 0);
        const std::string log = read_text(tmp.path / "log");
        // No retry: every request after the first answers a reply.
        EXPECT_NE(log.find("requests 14,"), std::string::npos) << log;
        EXPECT_NE(log.find("answers: 13,"), std::string::npos) << log;
    }
}

struct FaultCase {
    const char* fault;
    // The command that takes the fault (the third request, after set-type and set-address 0);
    // returns its result, and checks what followed.
    LinkResult (*run)(Host&, const Bytes& chip);
    LinkResult expect;
};

TEST(LinkPromsim, InjectedFaultsAreRecoveredOrReported) {
    const FaultCase cases[] = {
        {"silence",
         [](Host& h, const Bytes& chip) {
             const LinkResult r = h.prog.cmd_set_address(0x100);
             Bytes b(16);
             EXPECT_EQ(h.prog.cmd_read_block(SOCKET_MASTER, b), LinkResult::ok);
             EXPECT_EQ(b, Bytes(chip.begin() + 0x100, chip.begin() + 0x110));
             return r;
         },
         LinkResult::ok},
        {"drop",
         [](Host& h, const Bytes& chip) {
             Bytes b(256);
             const LinkResult r = h.prog.cmd_read_block(SOCKET_MASTER, b);
             EXPECT_EQ(b, Bytes(chip.begin(), chip.begin() + 256));
             EXPECT_EQ(h.prog.cmd_read_block(SOCKET_MASTER, b),
                       LinkResult::ok);  // still in step: carries on at 0x100
             EXPECT_EQ(b, Bytes(chip.begin() + 256, chip.begin() + 512));
             return r;
         },
         LinkResult::ok},
        {"corrupt",
         [](Host& h, const Bytes&) {
             const Bytes data(64, 0x42);
             const DeviceReply r = h.prog.cmd_write_block(data);  // resent at its own address
             EXPECT_EQ(r.not_written, 0x00);
             EXPECT_EQ(h.read(0x1FC0, 64, 2), data);
             return r.status;
         },
         LinkResult::ok},
        {"stale",
         [](Host& h, const Bytes&) {
             const std::string id = h.ident();
             EXPECT_EQ(id, "promsim 1.0 - simulator");
             return id == "promsim 1.0 - simulator" ? LinkResult::ok : LinkResult::failed;
         },
         LinkResult::ok},
        {"checksum", [](Host& h, const Bytes&) { return h.prog.cmd_blank_check().status; },
         LinkResult::failed},
        {"slow",
         [](Host& h, const Bytes& chip) {
             Bytes b(256);
             const LinkResult r = h.prog.cmd_read_block(SOCKET_MASTER, b);
             EXPECT_EQ(b, Bytes(chip.begin(), chip.begin() + 256));
             return r;
         },
         LinkResult::ok},
    };
    const Bytes chip = sample_chip();
    for (const FaultCase& c : cases) {
        SCOPED_TRACE(c.fault);
        TempDir tmp;
        const fs::path link = tmp.path / "ttyPROM";
        write_bytes(tmp.path / "chip.bin", chip);
        Promsim sim({"--socket", "0=" + (tmp.path / "chip.bin").string(), "--socket", "1=blank",
                     "--fault-at", std::string(c.fault) + "@3", "--slow-ms", "300", "--link",
                     link.string(), "--log", (tmp.path / "log").string(), "--verbose"});
        ASSERT_TRUE(sim.started());
        Host h(link.string());
        ASSERT_EQ(send_chip_type(h.prog, h.chip).status, LinkResult::ok);
        // The write case writes the last 64 bytes of the blank copy socket.
        const bool write = std::string(c.fault) == "corrupt";
        ASSERT_EQ(h.prog.cmd_set_address(write ? 0x1FC0 : 0), LinkResult::ok);
        EXPECT_EQ(c.run(h, chip), c.expect);
        EXPECT_EQ(sim.stop(), 0);
        const std::string log = read_text(tmp.path / "log");
        EXPECT_NE(log.find(std::string("fault on request 3: ") + c.fault), std::string::npos)
            << log;
        EXPECT_NE(log.find(std::string(" ") + c.fault + " 1"), std::string::npos) << log;
        if (c.expect ==
            LinkResult::failed) {  // a wrong checksum ends the blank check without a second attempt
            EXPECT_EQ(log.find("request 4:"), std::string::npos) << log;
        }
    }
}

}  // namespace

TEST(LinkPromsim, RestartedSimulatorAnswersTheNextOperationOnTheSamePath) {
    TempDir tmp;
    const fs::path link = tmp.path / "ttyPROM";
    auto start = [&](const char* contents) {
        return std::make_unique<Promsim>(std::vector<std::string>{
            "--type", "2764", "--socket", std::string("0=") + contents, "--link", link.string()});
    };
    std::unique_ptr<Promsim> sim = start("blank");
    ASSERT_TRUE(sim->started());
    Host h(link.string());
    ASSERT_TRUE(h.port.is_open()) << h.port.open_error();
    ASSERT_EQ(send_chip_type(h.prog, h.chip).status, LinkResult::ok);

    sim->stop();
    sim = start("blank");  // a new pty behind the same path
    ASSERT_TRUE(sim->started());
    const DeviceReply again = send_chip_type(h.prog, h.chip);
    EXPECT_EQ(again.status, LinkResult::ok);
    EXPECT_EQ(again.installed, 0x04);
    const DeviceReply blank = h.prog.cmd_blank_check();
    EXPECT_EQ(blank.status, LinkResult::ok);
    EXPECT_EQ(blank.not_blank, 0);
}

TEST(LinkPromsim, DeviceThatAppearsAfterStartUpAnswersTheNextOperation) {
    TempDir tmp;
    const fs::path link = tmp.path / "ttyPROM";
    Host h(link.string());
    ASSERT_FALSE(h.port.is_open());
    Promsim sim({"--type", "2764", "--socket", "0=blank", "--link", link.string()});
    ASSERT_TRUE(sim.started());
    EXPECT_EQ(send_chip_type(h.prog, h.chip).status, LinkResult::ok);
    EXPECT_TRUE(h.port.is_open());
}
