// What a script sees from the batch mode against the simulator over a pseudo-terminal: exit
// statuses and the per-socket lines, one row per seeded fault or socket set-up.
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <fstream>
#include <sstream>

#include "e2e/sim_process.h"
#include "support/scratch_files.h"

namespace {

using test_support::Bytes;

// How the port is reached in a row.
enum class Port {
    CONFIG,       // com1= in mivex.cfg names the simulator
    ENVIRONMENT,  // TAVIX_PORT names it; mivex.cfg names a path that does not exist
    UNPLUGGED,    // --port names a path where no device is
    BUSY,         // another program holds the simulator's terminal
    FORBIDDEN,    // the device node cannot be opened by the user running tavix
};

// One scenario, filled by position in rows(), so the order of the fields is part of the table. The
// last three have defaults and most rows leave them out; a row that needs shell_prefix has to
// spell out keeps_output and whole before it.
struct Row {
    const char* name;
    std::vector<std::string> sim;  // "@/" stands for the scratch folder and a slash
    std::string args;
    Port port;
    int status;
    // Texts that must each occur somewhere in the output; their order among themselves is not
    // checked. Where order or adjacency counts, it has to sit inside one string, as in "\nsocket
    // 0: ok\nsocket 1: ok\n".
    std::vector<std::string> shown;
    // Searched for as written: "@/" and "%HINT%" are replaced in shown only.
    std::vector<std::string> not_shown;
    bool keeps_output = false;      // chip.bin, there before the run, is left as it was
    std::string whole = {};         // when set, all that the run prints
    std::string shell_prefix = {};  // shell commands before the run ("ulimit -f 8; ")
};

// GoogleTest finds this overload by argument-dependent lookup, so it has to stay in the namespace
// of Row; failure messages then give the row's name in place of a dump of its bytes.
void PrintTo(const Row& row, std::ostream* os) {
    *os << row.name;
}

// Equal to what the 2764 holds, so image.rf4 fits it exactly; with -s:2732 the same file is twice
// the chip's 4096 bytes and the size warning is expected.
constexpr std::size_t SIZE = 8192;
constexpr gid_t TTY_GROUP = 5;  // tty on Debian  // a 2764

// Bytes 0..299 programmed, the rest blank but the last: bit 0 is programmed in many bytes.
Bytes sample_image() {
    Bytes image(SIZE, 0xFF);
    // The cast keeps the low byte: i = 37 gives 259, stored as 0x03. One of the 300 comes out
    // blank after all: i = 73 gives 511, stored as 0xFF.
    for (std::size_t i = 0; i < 300; ++i) image[i] = static_cast<std::uint8_t>(i * 7);
    // A programmed byte at the very last address makes a run that stops short of the end show up
    // as a difference.
    image[SIZE - 1] = 0x00;
    return image;
}

// The checksum line of sample_image(), as Python's zlib and a byte sum give it.
const std::string SAMPLE_SUMS = "checksum: sum16=468B sum32=001F468B crc32=1466EE1B\n";

// The image with two bytes changed.
Bytes other_image() {
    Bytes image = sample_image();
    // Byte 5 goes from 0x23 to 0x22 and byte 6 from 0x2A to 0xAA, which is where the rows that
    // compare image.rf4 with other.rf4 get their "2 differences".
    image[5] ^= 0x01;
    image[6] ^= 0x80;
    return image;
}

// Bytes a chip whose bit 0 stays blank gets wrong.
std::size_t stuck_bit_differences(const Bytes& image) {
    std::size_t n = 0;
    // A blank bit reads as 1, so a byte comes out wrong exactly when its own bit 0 is 0. In
    // sample_image() those are the 150 even positions below 300, as i * 7 has the parity of i, and
    // the last byte: 151.
    for (std::uint8_t b : image) n += (b & 1u) == 0 ? 1u : 0u;
    return n;
}

// Gives the group name for the expected permission hint: "?" if stat fails, the number if the id
// has no entry in the group database. The node has to exist still, so the call belongs before the
// simulator ends.
std::string group_of(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return "?";
    const group* g = ::getgrgid(st.st_gid);
    return g ? g->gr_name : std::to_string(st.st_gid);
}

std::vector<Row> rows() {
    // Worked out from the image, so a change to sample_image() carries over to the verify row; the
    // literal 300 below and SAMPLE_SUMS above do not follow and need changing by hand.
    const std::string stuck = std::to_string(stuck_bit_differences(sample_image()));
    const std::vector<std::string> two_blank = {"--socket", "0=blank", "--socket", "1=blank"};
    // Takes its vector by value, so two_blank itself stays unchanged for the rows that follow.
    auto with = [](std::vector<std::string> a, std::initializer_list<std::string> more) {
        a.insert(a.end(), more);
        return a;
    };
    // The stuck-bit chip appears twice: with --verify it ends with 1 and 151 differences, without
    // it with 0, since the fault shows only when the data is read back. The link failure row
    // silences requests 6 to 10 without a gap, so that a request sent again meets silence too. A
    // blank chip differs from image.rf4 in 300 bytes, not 301: 299 among the first 300, plus the
    // last one.
    return {
        {"program both sockets",
         two_blank,
         "image.rf4",
         Port::CONFIG,
         0,
         {"Программирование PROM 2764", "\nsocket 0: ok\nsocket 1: ok\n"},
         {"socket 2"}},
        {"port from the environment",
         two_blank,
         "image.rf4",
         Port::ENVIRONMENT,
         0,
         {"\nsocket 0: ok\nsocket 1: ok\n"},
         {}},
        {"unplugged",
         two_blank,
         "--port @/ttyUSB9 image.rf4",
         Port::UNPLUGGED,
         1,
         {"TAVIX : Нет ответа от EPROM программатора\nTAVIX : COM1 @/ttyUSB9: No such file or "
          "directory\n"},
         {"Программирование", "socket 0"}},
        {"busy", two_blank, "image.rf4", Port::BUSY, 1, {": Device or resource busy\n"}, {}},
        {"permission denied",
         two_blank,
         "-z",
         Port::FORBIDDEN,
         1,
         {": Permission denied", "%HINT%"},
         {"socket 0"}},
        {"copy socket never takes data",
         with(two_blank, {"--never-take", "1"}),
         "image.rf4",
         Port::CONFIG,
         1,
         {"\nsocket 0: ok\nsocket 1: not written\n"},
         {}},
        {"no socket takes data",
         with(two_blank, {"--never-take", "0", "--never-take", "1"}),
         "image.rf4",
         Port::CONFIG,
         1,
         {"Ошибки во всех установленных микросхемах",
          "\nsocket 0: not written\nsocket 1: not written\n"},
         {}},
        {"program without a chip",
         {"--socket", "0=empty"},
         "image.rf4",
         Port::CONFIG,
         1,
         {"Нет установленных микросхем"},
         {"socket 0"}},
        {"program without an answer",
         {"--fault", "silence=1"},
         "image.rf4",
         Port::CONFIG,
         1,
         {"Нет ответа от EPROM программатора"},
         {"socket 0"}},
        {"link failure during program",
         with(two_blank, {"--fault-at", "silence@6", "--fault-at", "silence@7", "--fault-at",
                          "silence@8", "--fault-at", "silence@9", "--fault-at", "silence@10"}),
         "image.rf4",
         Port::CONFIG,
         1,
         {"TAVIX : fatal error :  Ошибка связи \n"},
         {"socket 0"}},
        {"compare without a chip",
         {"--socket", "0=empty"},
         "-c image.rf4",
         Port::CONFIG,
         1,
         {"Нет установленных микросхем"},
         {"socket 0"}},
        {"compare without an answer",
         {"--fault", "silence=1"},
         "-c image.rf4",
         Port::CONFIG,
         1,
         {"Нет ответа от EPROM программатора"},
         {"socket 0"}},
        {"compare with a difference in a copy socket only",
         {"--socket", "0=@/image.rf4", "--socket", "1=@/other.rf4", "--socket", "2=@/image.rf4"},
         "-c image.rf4",
         Port::CONFIG,
         1,
         {"Различий не найдено", "\nsocket 0: ok\nsocket 1: 2 differences\nsocket 2: ok\n"},
         {"Адрес:"}},
        {"compare in agreement",
         {"--socket", "0=@/image.rf4", "--socket", "1=@/image.rf4"},
         "-c image.rf4",
         Port::CONFIG,
         0,
         {"\nsocket 0: ok\nsocket 1: ok\n"},
         {}},
        {"compare with a difference in the master",
         {"--socket", "0=@/other.rf4", "--socket", "1=@/image.rf4"},
         "-c image.rf4",
         Port::CONFIG,
         1,
         {" Всего найдено различий: 2 ", "\nsocket 0: 2 differences\nsocket 1: ok\n"},
         {}},
        {"verify catches a chip that takes data wrongly",
         with(two_blank, {"--stuck-bit", "1"}),
         "--verify image.rf4",
         Port::CONFIG,
         1,
         {"\nsocket 0: ok\nsocket 1: " + stuck + " differences\n"},
         {"socket 1: ok"}},
        {"without verify the same chip passes",
         with(two_blank, {"--stuck-bit", "1"}),
         "image.rf4",
         Port::CONFIG,
         0,
         {"\nsocket 0: ok\nsocket 1: ok\n"},
         {}},
        {"read from an empty master while a copy socket holds a chip",
         {"--socket", "0=empty", "--socket", "1=pattern"},
         "-r -s:2764 chip.bin",
         Port::CONFIG,
         1,
         {"Чтение PROM 2764", "\nsocket 0: no chip\n"},
         {},
         true},
        {"blank check names the socket that is not blank",
         {"--socket", "0=blank", "--socket", "1=pattern"},
         "-z",
         Port::CONFIG,
         1,
         {"Есть не чистые PROM", "\nsocket 0: blank\nsocket 1: not blank\n"},
         {}},
        {"write test over every socket",
         {"--socket", "0=blank", "--socket", "1=pattern"},
         "-t image.rf4",
         Port::CONFIG,
         1,
         {"Запись PROM возможна", "\nsocket 0: writable\nsocket 1: not writable\n"},
         {}},
        {"erase refused for a one-time chip",
         two_blank,
         "--erase",
         Port::CONFIG,
         1,
         {"--erase: type 2716 cannot be erased electrically"},
         {"Очистка"}},
        {"erase an electrically erasable chip",
         {"--type", "28c256", "--socket", "0=pattern"},
         "--erase -s:28c256",
         Port::CONFIG,
         0,
         {"Очистка PROM 28c256", "TAVIX :   Ok  \n"},
         {}},
        // An empty master beside chips in copy sockets is named and left out; the copies
        // decide the status.
        {"compare with an empty master",
         {"--socket", "0=empty", "--socket", "1=@/image.rf4", "--socket", "2=@/other.rf4"},
         "-c image.rf4",
         Port::CONFIG,
         1,
         {"\nsocket 0: no chip\nsocket 1: ok\nsocket 2: 2 differences\n"},
         {"Адрес:", "Всего найдено различий"}},
        {"compare with an empty master and agreeing copies",
         {"--socket", "0=empty", "--socket", "1=@/image.rf4"},
         "-c image.rf4",
         Port::CONFIG,
         0,
         {"\nsocket 0: no chip\nsocket 1: ok\n"},
         {"Адрес:"}},
        {"blank check with an empty master",
         {"--socket", "0=empty", "--socket", "1=blank"},
         "-z -s:2764",
         Port::CONFIG,
         0,
         {"Все PROM чистые", "\nsocket 0: no chip\nsocket 1: blank\n"},
         {}},
        {"program with an empty master",
         {"--socket", "0=empty", "--socket", "1=blank"},
         "--verify image.rf4",
         Port::CONFIG,
         0,
         {"\nsocket 0: no chip\nsocket 1: ok\n"},
         {}},
        {"write test with an empty master",
         {"--socket", "0=empty", "--socket", "1=pattern"},
         "-t image.rf4",
         Port::CONFIG,
         1,
         {"\nsocket 0: no chip\nsocket 1: not writable\n"},
         {"Запись PROM возможна"}},
        // A write reply that flags an empty socket (a fault the checksum lets through) is no
        // failure of the installed chips, but it is told.
        {"write reply flags an empty socket",
         with(two_blank, {"--flag-empty", "3"}),
         "image.rf4",
         Port::CONFIG,
         0,
         {"\nTAVIX : warning: the programmer flagged a write failure in socket 3, which holds no "
          "chip; only the installed sockets count\nsocket 0: ok\nsocket 1: ok\n"},
         {"socket 3:"}},
        {"write reply flags an empty socket and a chip fails",
         with(two_blank, {"--flag-empty", "2", "--flag-empty", "4", "--never-take", "1"}),
         "image.rf4",
         Port::CONFIG,
         1,
         {"flagged a write failure in sockets 2, 4, which hold no chip",
          "\nsocket 0: ok\nsocket 1: not written\n"},
         {"socket 2:"}},
        // A socket that did not take the data is not read back: its word is already told.
        {"verify reads back only the sockets that took the data",
         with(two_blank, {"--never-take", "1"}),
         "--verify image.rf4",
         Port::CONFIG,
         1,
         {"TAVIX : verify socket 0\n", "\nsocket 0: ok\nsocket 1: not written\n"},
         {"verify socket 1"}},
        // Before programming the compare only tells; on its own, or before a write test, its
        // differences end with 1.
        {"compare then program a blank chip",
         two_blank,
         "-wc image.rf4",
         Port::CONFIG,
         0,
         {"Всего найдено различий", "differences\nsocket 1: ", "\nsocket 0: ok\nsocket 1: ok\n"},
         {}},
        {"compare then program a chip that fails",
         with(two_blank, {"--never-take", "1"}),
         "-wc image.rf4",
         Port::CONFIG,
         1,
         {"\nsocket 0: ok\nsocket 1: not written\n"},
         {}},
        {"write test then compare a blank chip",
         two_blank,
         "-tc image.rf4",
         Port::CONFIG,
         1,
         {"\nsocket 0: writable\nsocket 1: writable\n", "socket 1: 300 differences\n"},
         {"Программирование"}},
        {"operation with the configured default type",
         two_blank,
         "-z",
         Port::CONFIG,
         0,
         {"\nTAVIX : warning: type 2716 (2048 bytes) is the configured default: neither s: nor "
          "the file extension chose it\n"},
         {}},
        {"options after the file name",
         two_blank,
         "-s:2764 image.rf4 -r -c",
         Port::CONFIG,
         0,
         {"\nTAVIX : warning: ignored after the file name: -r -c\n", "\nsocket 1: ok\n"},
         {"Чтение", "Сравнение"}},
        {"file larger than the chip",
         two_blank,
         "-s:2732 image.rf4",
         Port::CONFIG,
         0,
         {"\nTAVIX : warning: type 2732 holds 4096 bytes; the file holds 8192 bytes\n"},
         {}},
        {"file of one byte",
         two_blank,
         "-s:2764 one.bin",
         Port::CONFIG,
         0,
         {"\nTAVIX : warning: type 2764 holds 8192 bytes; the file holds 1 byte\n"},
         {}},
        {"double dash ends the options",
         two_blank,
         "-s:2764 -- -odd.bin",
         Port::CONFIG,
         0,
         {"\nsocket 0: ok\nsocket 1: ok\n"},
         {"Illegal option"}},
        {"source file missing gives the reason",
         two_blank,
         "missing.rf4",
         Port::CONFIG,
         1,
         {"TAVIX : fatal error : Can't open file missing.rf4\nTAVIX : missing.rf4: No such file "
          "or directory\n"},
         {"socket 0"}},
        {"output file that is a folder gives the reason",
         {"--socket", "0=pattern"},
         "-r -s:2764 adir",
         Port::CONFIG,
         1,
         {"TAVIX : Не открывается файлadir\nTAVIX : adir: Is a directory\n"},
         {}},
        {"output file over the size limit gives the reason",
         {"--socket", "0=pattern"},
         "-r -s:2764 chip.bin",
         Port::CONFIG,
         1,
         {"TAVIX : Ошибка сохранения файла\nTAVIX : chip.bin: File too large\n"},
         {},
         true,
         "",
         "ulimit -f 8; "},
        {"quiet program prints only the socket lines",
         two_blank,
         "--quiet image.rf4",
         Port::CONFIG,
         0,
         {},
         {},
         false,
         SAMPLE_SUMS + "socket 0: ok\nsocket 1: ok\n"},
        {"quiet keeps the errors",
         with(two_blank, {"--never-take", "1"}),
         "--quiet image.rf4",
         Port::CONFIG,
         1,
         {},
         {},
         false,
         SAMPLE_SUMS + "socket 0: ok\nsocket 1: not written\n"},
    };
}

// What one run left behind: status is the exit status, or -1 when the shell did not exit normally,
// which no row expects; out holds standard output and standard error together.
struct Outcome {
    int status;
    std::string out;
};

// GoogleTest makes a new fixture object for each row, so no row sees the files of another. The
// test body fills the folder and starts the simulator; tavix() then writes the configuration and
// runs the program there.
class BatchOutcome : public ::testing::TestWithParam<Row> {
  protected:
    test_support::ScratchDir scratch{"tavix_outcome"};
    // Has to follow scratch: members are initialised in the order of declaration, and this one
    // reads the other.
    std::string dir = scratch.path().string();

    // Puts the scratch folder in place of each "@" that stands before a slash: with dir "/tmp/x",
    // "0=@/image.rf4" becomes "0=/tmp/x/image.rf4". The search goes on behind the inserted path,
    // so nothing in the folder's own name is expanded again. An "@" without a slash, as in
    // "silence@6", is left alone.
    std::string expand(std::string text) const {
        for (std::size_t at = text.find("@/"); at != std::string::npos; at = text.find("@/", at))
            text.replace(at, 1, dir), at += dir.size();
        return text;
    }

    // UNPLUGGED and BUSY need no branch here: the first comes from --port in the row's arguments,
    // the second from the lock the test body takes before the call. The simulator has to be up,
    // because canonical() throws if its link does not exist.
    Outcome tavix(const Row& row, const SimProcess& sim) {
        const std::string link = std::filesystem::canonical(sim.link()).string();
        std::string prefix;
        std::ofstream cfg(scratch.path() / "mivex.cfg");
        if (row.port == Port::ENVIRONMENT) {
            // The path leads nowhere, so the row can pass only if TAVIX_PORT wins over com1.
            cfg << "com1=" << dir << "/nothing\n";
            prefix = "TAVIX_PORT='" + link + "' ";
        } else {
            cfg << "com1=" << link << "\n";
        }
        // Closed by hand because cfg lives until the function returns, and its buffered line has
        // to be in the file before the program reads it.
        cfg.close();
        // Run as root, the node gets TTY_GROUP and mode 0660, and setpriv clears the supplementary
        // groups, so the program is neither its owner nor in its group. Other users take every
        // permission off the node instead. The folder becomes 0755 because the unprivileged run
        // has to reach mivex.cfg in it.
        if (row.port == Port::FORBIDDEN) {
            // File modes do not stop root: then the run drops to an unprivileged user.
            if (::geteuid() == 0) {
                // A group other than root that may read and write, as on a usual serial port.
                [[maybe_unused]] const int r =
                    ::chown(link.c_str(), static_cast<uid_t>(-1), TTY_GROUP);
                ::chmod(link.c_str(), 0660);
                prefix = "setpriv --reuid=65534 --regid=65534 --clear-groups ";
            } else
                ::chmod(link.c_str(), 0);
            ::chmod(dir.c_str(), 0755);
        }
        const std::string out = dir + "/stdout.txt";
        // shell_prefix acts on the shell and so on what it starts, while prefix stands right
        // before the program and affects that one command. The shell opens stdout.txt before
        // setpriv drops the rights, so the unprivileged run can still write to it. Under "ulimit
        // -f 8", in POSIX blocks of 512 bytes, a file stops at 4096 bytes, half a 2764 image.
        const std::string cmd = row.shell_prefix + "cd '" + dir + "' && " + prefix + "'" +
                                TAVIX_BIN_DIR + "/tavix' " + expand(row.args) + " > '" + out +
                                "' 2>&1 < /dev/null";
        const int raw = std::system(cmd.c_str());
        if (row.port == Port::FORBIDDEN && ::geteuid() != 0) ::chmod(link.c_str(), 0620);
        std::ifstream in(out);
        std::stringstream ss;
        ss << in.rdbuf();
        return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, ss.str()};
    }
};

// The files exist before the simulator starts, since a row may fill a socket from image.rf4 or
// other.rf4. The checks on the run are EXPECT, so one run reports everything that differs.
TEST_P(BatchOutcome, StatusAndSocketLines) {
    const Row& row = GetParam();
    test_support::write_file(scratch.path() / "image.rf4", sample_image());
    test_support::write_file(scratch.path() / "other.rf4", other_image());
    test_support::write_file(scratch.path() / "one.bin", Bytes{0x12});
    test_support::write_file(scratch.path() / "-odd.bin", sample_image());
    std::filesystem::create_directory(scratch.path() / "adir");
    const Bytes old_output(100, 0x5A);
    test_support::write_file(scratch.path() / "chip.bin", old_output);
    std::vector<std::string> sim_args = {"--type", "2764"};
    for (const std::string& a : row.sim) sim_args.push_back(expand(a));
    // The default pair sits at the front, so a row with its own --type, as the 28c256 one, has
    // just these first two entries removed and the simulator gets the option once.
    if (std::find(row.sim.begin(), row.sim.end(), "--type") != row.sim.end())
        sim_args.erase(sim_args.begin(), sim_args.begin() + 2);
    SimProcess sim(scratch.path(), sim_args);
    ASSERT_TRUE(sim.ready()) << sim.log();

    int holder = -1;
    if (row.port == Port::BUSY) {
        // flock ties the lock to this open file description, so another open of the same terminal
        // cannot lock it until the descriptor is closed after the run. O_NOCTTY keeps the terminal
        // from becoming the test's controlling one.
        holder = ::open(sim.link().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        ASSERT_GE(holder, 0);
        ASSERT_EQ(::flock(holder, LOCK_EX | LOCK_NB), 0);
    }
    const Outcome run = tavix(row, sim);
    const std::string link = std::filesystem::canonical(sim.link()).string();
    if (holder >= 0) ::close(holder);

    EXPECT_EQ(run.status, row.status) << run.out;
    for (std::string text : row.shown) {
        text = expand(text);
        // The wording depends on who runs the test: root has given the node a group, whose name is
        // read back from the node, while for others mode 0 left it open to nobody.
        if (const auto at = text.find("%HINT%"); at != std::string::npos)
            text.replace(at, 6,
                         ::geteuid() == 0
                             ? "the device belongs to group " + group_of(link) + "; add yourself"
                             : "the device is open to no group of users");
        EXPECT_NE(run.out.find(text), std::string::npos) << text << "\n---\n" << run.out;
    }
    for (const std::string& text : row.not_shown)
        EXPECT_EQ(run.out.find(text), std::string::npos) << text << "\n---\n" << run.out;
    EXPECT_TRUE(run.out.ends_with("\n")) << run.out;
    // An empty whole means no such check, so a run expected to print nothing cannot be described
    // this way.
    if (!row.whole.empty()) {
        EXPECT_EQ(run.out, row.whole);
    }
    if (row.keeps_output) {
        EXPECT_EQ(test_support::read_file(scratch.path() / "chip.bin"), old_output);
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, BatchOutcome, ::testing::ValuesIn(rows()),
                         [](const ::testing::TestParamInfo<Row>& param) {
                             std::string name;
                             // Test names take only letters, digits and underscores: "no socket
                             // takes data" becomes no_socket_takes_data. Two rows whose names
                             // differ only in punctuation would collide, and GoogleTest wants each
                             // name once. The cast matters because isalnum is undefined for
                             // negative values.
                             for (const char* c = param.param.name; *c; ++c)
                                 name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
                             return name;
                         });

}  // namespace
