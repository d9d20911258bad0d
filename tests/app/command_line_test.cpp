// The command-line batch mode over the in-process simulator.
#include "app/command_line.h"

#include <gtest/gtest.h>

#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>
#include <climits>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iomanip>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>

#include "app/main_screen.h"
#include "ops/image_checksum.h"
#include "ops/ops_fixture.h"
#include "support/file_size_limit.h"

using namespace ops_test;

namespace {

using Args = std::vector<std::string>;

// Ends with a newline while the messages after it begin with one, so the console shows an empty
// line between the version lines and the first message. Tests that compare the whole console rely
// on this exact text.
const std::string VERSION =
    std::string("\nProm Programmer. Version 3.42") + "    " + MAKER_NOTICE_LINE + "\n";

// Begins with a newline and ends without one. A reason that follows is therefore appended as its
// own "\nTAVIX : " line, and ends_with can be used to prove that nothing was printed after the
// error.
std::string fatal_line(const std::string& message) {
    return "\nTAVIX : fatal error : " + message;
}

// The batch mode wired as start-up wires it, in the scratch folder as the working directory,
// with the configuration's default type and console mode on.
struct Batch {
    // The simulated programmer holds chips of sim_type, while the program starts on the default
    // type. The two are independent: a test must bring them together with -s: or a file extension,
    // or leave both at 2716. select_chip_type has to follow the assignment of current_type so that
    // the chosen row takes effect. The working directory is saved before it is changed, and
    // relative file names in the tests then land in the scratch folder.
    explicit Batch(const std::string& sim_type = "2764") : b(sim_type) {
        b.chip.current_type = DEFAULT_CHIP_TYPE;
        b.chip.select_chip_type();
        b.reporter.console_mode = true;
        old_dir = fs::current_path();
        fs::current_path(b.scratch.path());
        // Away from the speed the bench opened the port with, so a port_init shows.
        b.port.link_port.speed_index = 7;
    }
    // The body runs before the members are destroyed, so the process has left the scratch folder
    // by the time the bench goes. Several objects in one test nest correctly: the later one saved
    // the earlier one's folder and is destroyed first.
    ~Batch() { fs::current_path(old_dir); }

    // The exit status is taken over only when the run ended. After a return to the menu or the
    // editor, status keeps its -1, which tests use to tell "not ended" from status 0.
    BatchNext run(const Args& args) {
        result = cl.run_command_line(args);
        if (result == BatchNext::ended) status = cl.exit_status();
        return *result;
    }

    // Standard output as the user reads it (UTF-8).
    std::string console() const { return b.console(); }
    // Counts by the start of the request's text, so "read" covers the block reads. With blocks of
    // 256 bytes, one pass over an 8192-byte chip gives 32 of them, the number many tests below
    // build on.
    std::size_t count_requests(const std::string& prefix) const {
        std::size_t n = 0;
        for (const auto& r : b.requests()) n += r.starts_with(prefix) ? 1u : 0u;
        return n;
    }
    // Recognises the port's set-up by the speed of the line. The constructor changes just the
    // speed index, which does not reach the line until the port is initialised, so a refusal
    // before that point leaves this false.
    bool port_initialised() const { return b.line.baud() == 9600; }
    std::span<std::uint8_t> chip(int socket = 0) { return b.firmware.contents(socket); }
    void file(const std::string& name, const Bytes& bytes) {
        write_file(b.scratch.path() / name, bytes);
    }

    // The order of these members matters, since C++ initialises them as declared. The bench comes
    // first because files and cl are built from its parts, and file_name, waits and
    // console_at_wait precede cl because it refers to them directly or through its callback.
    Bench b;
    ImageFiles files{b.tk, b.chip, b.store};
    std::string file_name;
    int waits = 0;
    std::string console_at_wait;
    // The callback stands in for the wait for a key. It counts the waits and keeps a copy of the
    // console at that moment, so a test can prove that the text was already out when the user was
    // asked to press something.
    CommandLine cl{b.console_output, b.chip, b.port, b.ops, b.store, files, file_name, [this] {
                       ++waits;
                       console_at_wait = console();
                   }};
    std::optional<BatchNext> result;
    int status = -1;  // -1: the program was not ended
    fs::path old_dir;
};

// The form of std::equal with both ends compares the lengths too, so a matching beginning is not
// enough.
bool equal(std::span<const std::uint8_t> a, const Bytes& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end());
}

// Gives the image a chip of n bytes should hold after loading a short file: 100 bytes for a 2716
// become 2048, the last 1948 of them blank. Since it uses resize, a longer input would be cut to
// n.
Bytes padded(Bytes b, std::size_t n, std::uint8_t blank) {
    b.resize(n, blank);
    return b;
}

// The port option counts from 0 and port_number from 1, so -p:1 gives port 2. A path from --port
// replaces the device opened but leaves that number alone, as the row with both shows. The
// environment's path counts when no --port is given; in the last row /dev/a wins over /dev/b. All
// rows return to the menu with the port ready and nothing sent to the device.
TEST(CommandLine, OptionsThatOnlyPrepareTheMenu) {
    struct Case {
        Args args;
        int type;
        int port;
        std::string path = "";         // the device opened, when not the port's default
        std::string environment = "";  // TAVIX_PORT
    } cases[] = {
        {{}, DEFAULT_CHIP_TYPE, 1},
        {{"-s:2764"}, 26, 1},
        {{"-P:1"}, DEFAULT_CHIP_TYPE, 2},
        {{"-p:1", "-s:26"}, 26, 2},
        {{"-p:0"}, DEFAULT_CHIP_TYPE, 1},
        {{"/s:27512"}, 38, 1},
        {{"-S:28F001BX-T"}, 82, 1},
        {{"-s: 75"}, 75, 1},
        // Names as the type menus show them.
        {{"-s:27C512"}, 38, 1},
        {{"-s:558pp2"}, 45, 1},
        {{"-s:27c100"}, 43, 1},
        {{"--port", "/dev/ttyUSB3", "-p:1"}, DEFAULT_CHIP_TYPE, 2, "/dev/ttyUSB3"},
        {{"--port=/dev/Serial"}, DEFAULT_CHIP_TYPE, 1, "/dev/Serial"},
        {{}, DEFAULT_CHIP_TYPE, 1, "/dev/ttyACM0", "/dev/ttyACM0"},
        {{"-s:2764"}, 26, 1, "/dev/ttyACM0", "/dev/ttyACM0"},
        {{"--port", "/dev/a"}, DEFAULT_CHIP_TYPE, 1, "/dev/a", "/dev/b"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        Batch t;
        t.cl.environment_port = c.environment;
        EXPECT_EQ(t.run(c.args), BatchNext::menu);
        EXPECT_EQ(t.status, -1);
        EXPECT_EQ(t.b.chip.current_type, c.type);
        // Works because no row names the default type through an option: wherever type_given
        // should be true, the expected row differs from the default.
        EXPECT_EQ(t.cl.type_given(), c.type != DEFAULT_CHIP_TYPE);
        EXPECT_EQ(t.b.port.port_number(), c.port);
        EXPECT_TRUE(t.port_initialised());
        const std::string standard = c.port == 1 ? "/dev/ttyS0" : "/dev/ttyS1";
        EXPECT_EQ(t.b.opener.opened().back(), c.path.empty() ? standard : c.path);
        EXPECT_EQ(t.console(), "");
        EXPECT_TRUE(t.b.requests().empty());
    }
}

// Every refusal ends with the illegal-option lines and then one that names the argument and
// what it may be.
TEST(CommandLine, IllegalOptionsEndBeforeThePortIsTouchedWithALineNamingThem) {
    const std::string letters = "; the letters are h, t, w, r, c, s, e, z and p";
    const std::string type_form =
        "allowed -s:TYPE, a chip type name or a row number 0 to 101 (--list shows them)";
    const std::string ports = "allowed -p:0 (COM1) or -p:1 (COM2)";
    const std::string split = "allowed N:K, N 2 (a 16-bit bus) or 4 (32-bit) and K 0 to N-1";
    // The upper bound is exclusive: 0x100000000 itself is refused in the table, and so are a bare
    // 0x, a trailing h and a negative number.
    const std::string offset =
        "allowed an address below 0x100000000, hexadecimal with 0x (0x8000) or decimal (32768)";
    // Some rows show how the arguments are taken apart. "-hs" is refused although h alone would
    // print the help, because s lacks its value. "/home" is read as letters, and o is the first
    // unknown one. "-s:-1" counts as a name and not as a number, so it gets the message for names.
    // "--reads=10" is within the range for votes but has no --vote beside it. Values given with an
    // equals sign are mostly reported in the spaced form.
    const struct Case {
        Args args;
        std::string line;
    } cases[] = {
        {{"-s:999", "x.bin"}, "-s:999: row 999 is out of range: rows are 0 to 101"},
        {{"-s:102"}, "-s:102: row 102 is out of range: rows are 0 to 101"},
        {{"-s:-1", "x.bin"}, "-s:-1: no chip type of that name (--list shows every type)"},
        {{"-s:27C64"},
         "-s:27C64: no chip type of that name; the nearest: 2764 or 28c64 (--list shows every "
         "type)"},
        {{"-s:28f001bx"},
         "-s:28f001bx: no chip type of that name; the nearest: 28f001bx-t or 28f001bx-b "
         "(--list shows every type)"},
        {{"-s:27c999"}, "-s:27c999: no chip type of that name (--list shows every type)"},
        {{"-s:26x"}, "-s:26x: no chip type of that name (--list shows every type)"},
        {{"-s2764"}, "-s2764: " + type_form},
        {{"-s:"}, "-s:: " + type_form},
        {{"-hs"}, "-hs: " + type_form},
        {{"-ps:1", "x"}, "-ps:1: " + ports},
        {{"-p:2"}, "-p:2: " + ports},
        {{"-p:1x"}, "-p:1x: " + ports},
        {{"-q"}, "-q: unknown option letter q" + letters},
        {{"/home"}, "/home: unknown option letter o" + letters},
        {{"-w", "--verfy"},
         "--verfy: unknown option; the nearest is --verify (tavix --help lists them)"},
        {{"--Qiuet"}, "--qiuet: unknown option; the nearest is --quiet (tavix --help lists them)"},
        {{"-w", "--bogus"}, "--bogus: unknown option (tavix --help lists them)"},
        {{"--port"}, "--port needs a value: the path of a serial device, as /dev/ttyUSB0"},
        {{"--port="}, "--port needs a value: the path of a serial device, as /dev/ttyUSB0"},
        {{"--quiet=yes"}, "--quiet=yes: allowed --quiet, --quiet=1 or --quiet=0"},
        {{"--list=2"}, "--list=2: allowed --list, --list=1 or --list=0"},
        {{"--format", "elf", "x.hex"},
         "--format elf: allowed raw, ihex, srec or tek, or an extension: hex, ihx, ihex, mcs, "
         "s19, s28, s37, srec, mot, s, tek, bin"},
        {{"-w", "--format"},
         "--format needs a value: raw, ihex, srec or tek, or an extension: hex, ihx, ihex, mcs, "
         "s19, s28, s37, srec, mot, s, tek, bin"},
        {{"--reads", "0"}, "--reads 0: allowed 1 to 9, or 3 to 99 with --vote"},
        {{"--reads=10"}, "--reads 10: allowed 1 to 9, or 3 to 99 with --vote"},
        {{"--reads=100"}, "--reads 100: allowed 1 to 9, or 3 to 99 with --vote"},
        {{"--reads", "2x"}, "--reads 2x: allowed 1 to 9, or 3 to 99 with --vote"},
        {{"--split", "3:0"}, "--split 3:0: " + split},
        {{"--split=2:2"}, "--split 2:2: " + split},
        {{"--split", "4:-1"}, "--split 4:-1: " + split},
        {{"--split", "2"}, "--split 2: " + split},
        {{"--offset", "0x"}, "--offset 0x: " + offset},
        {{"--offset=8000h"}, "--offset 8000h: " + offset},
        {{"--offset", "-1"}, "--offset -1: " + offset},
        {{"--offset", "0x100000000"}, "--offset 0x100000000: " + offset},
        {{"--expect-sum", ""},
         "--expect-sum needs a value: four hex digits (the 16-bit sum) or eight (the CRC-32), "
         "0x allowed"},
        {{"--expect-sum", "12345"},
         "--expect-sum 12345: four hex digits (the 16-bit sum) or eight (the CRC-32), 0x "
         "allowed"},
        {{"--log", ""}, "--log needs a value: a file name, or syslog"},
        {{"--job="}, "--job needs a value: the name of a job file"},
        {{"--vpp", "30"}, "--vpp 30: allowed 9.00 to 24.75 V in steps of 0.25"},
        {{"--baud", "300"}, "--baud 300: allowed 4800, 9600, 19200 or 57600"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        Batch t;
        EXPECT_EQ(t.run(c.args), BatchNext::ended);
        EXPECT_EQ(t.status, 1);
        // The whole console is compared, so a refusal prints the version, the two fixed lines and
        // the reason, and nothing more.
        EXPECT_EQ(t.console(), VERSION + fatal_line("Illegal option\n\t Type prog /h for help") +
                                   "\nTAVIX : " + c.line);
        EXPECT_FALSE(t.port_initialised());
    }
}

// The usage text as the user reads it, built without the program's table loop.
std::string expected_usage() {
    std::string s = VERSION +
                    "\t\tUsage: prog [-options] file\nOptions: h - this text\t    e - edit PROM"
                    "    z - test on PROM on clearness\n w - write PROM (default)   r - read PROM"
                    "    t - check PROM on write posibility\n c - compare with PROM\t    p - set "
                    "port     s - set PROM type\nTypes are recognized by s:type option or file "
                    "extention. Type table:";
    // The number is right-aligned in two places and the name padded to eleven. The width is a
    // minimum, so row 101 takes three places and shifts the rest of its cell by one. A new stream
    // for each cell keeps std::left from reaching the next number.
    auto cell = [](int row) {
        std::ostringstream o;
        o << std::setw(2) << row << " - " << std::left << std::setw(11)
          << chip_types[static_cast<std::size_t>(row)].name << " ["
          << chip_types[static_cast<std::size_t>(row)].extension << "]";
        return o.str();
    };
    // The table runs down its columns: 34 lines of three cells make 102 types, rows k, 34 + k and
    // 68 + k. The first line holds 0, 34 and 68, the last 33, 67 and 101. A change in the number
    // of types must change these constants too.
    for (int k = 0; k < 34; ++k)
        s += "\n  " + cell(k) + "   " + cell(34 + k) + "   " + cell(68 + k);
    return s;
}

TEST(CommandLine, HelpPrintsUsageAndTypeTableThenWaitsForAKey) {
    const std::string usage = expected_usage();
    // A few lines pinned as they read, so the expectation itself cannot drift.
    EXPECT_NE(usage.find("\n   0 - 155re3      [re3]   34 - 27256       [256]   68 - 8755a"
                         "       [755]"),
              std::string::npos);
    EXPECT_TRUE(
        usage.ends_with("\n  33 - 27128       [128]   67 - 8744h       [744]   101 - "
                        "5ac312      [jed]"));
    EXPECT_EQ(usage_text(), usage);

    // The letter form sets up the port and waits once for a key, with or without a file name after
    // it, yet sends no request. The console at the wait equals the console at the end, so nothing
    // is printed after the key.
    for (const Args& args : {Args{"-h"}, Args{"-H", "x.bin"}, Args{"/h"}}) {
        SCOPED_TRACE(testing::PrintToString(args));
        Batch t;
        EXPECT_EQ(t.run(args), BatchNext::ended);
        EXPECT_EQ(t.status, 0);
        EXPECT_EQ(t.waits, 1);
        EXPECT_EQ(t.console_at_wait, usage);
        EXPECT_EQ(t.console(), usage);
        EXPECT_TRUE(t.port_initialised());
        EXPECT_TRUE(t.b.requests().empty());
    }
    struct Alias {
        const char* arg;
        std::string text;
    } aliases[] = {{"--help", usage + "\n" + long_options_text()},
                   {"--VERSION", "tavix " TAVIX_VERSION "\n" TAVIX_COPYRIGHT
                                 "\nLicense GPLv3+: GNU GPL version 3 or later "
                                 "<https://gnu.org/licenses/gpl.html>.\n"
                                 "This is free software: you are free to change and "
                                 "redistribute it.\n"
                                 "There is NO WARRANTY, to the extent permitted by law.\n" +
                                     VERSION}};
    // The long forms differ from the letter h in two ways checked here: they do not wait for a
    // key, and they leave the port alone. The capitals of --VERSION show that the case of a long
    // option does not matter.
    for (const Alias& a : aliases) {
        SCOPED_TRACE(a.arg);
        Batch t;
        EXPECT_EQ(t.run({a.arg}), BatchNext::ended);
        EXPECT_EQ(t.status, 0);
        EXPECT_EQ(t.waits, 0);
        EXPECT_EQ(t.console(), a.text);
        EXPECT_FALSE(t.port_initialised());
    }
}

// With no operation letter the file is programmed. The extension rf4 selects row 26, but -s:27512
// takes precedence over it, and the 8192-byte file is then padded to 65536 bytes with a warning.
// An option after the file name is ignored with a warning, so "-r" in the third row does not turn
// the run into a read.
TEST(CommandLine, FileAloneIsProgrammedIntoTheTypeOfItsExtension) {
    struct Case {
        const char* sim;
        Args args;
        const char* file;
        Bytes image;
        int type;
        std::string warning;  // the line that says the type may not be the one meant
    } cases[] = {
        {"2764", {"image.rf4"}, "image.rf4", pattern(8192), 26, ""},
        {"27512",
         {"-s:27512", "image.rf4"},
         "image.rf4",
         pattern(8192),
         38,
         "\nTAVIX : warning: type 27512 holds 65536 bytes; the file holds 8192 bytes"},
        {"2716",
         {"x.bin", "-r"},
         "x.bin",
         pattern(2048),
         DEFAULT_CHIP_TYPE,
         "\nTAVIX : warning: ignored after the file name: -r"
         "\nTAVIX : warning: type 2716 (2048 bytes) is the configured default: neither s: nor "
         "the file extension chose it"},
        {"2716", {"", "-s:2764"}, "", {}, DEFAULT_CHIP_TYPE, ""},  // an empty name is no name
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        Batch t(c.sim);
        t.b.install_blank(0);
        if (*c.file) t.file(c.file, c.image);
        const BatchNext result = t.run(c.args);
        // The checks after this branch look at a programmed chip, so the case without a file name
        // ends with the check of its result.
        if (!*c.file) {
            EXPECT_EQ(result, BatchNext::menu);
            continue;
        }
        EXPECT_EQ(result, BatchNext::ended);
        EXPECT_EQ(t.status, 0);
        EXPECT_EQ(t.b.chip.current_type, c.type);
        EXPECT_TRUE(equal(t.chip(), padded(c.image, t.chip().size(), 0xFF)));
        EXPECT_EQ(t.count_requests("read"), 0u);
        // The checksum is that of the full chip image, padding included, and not of the file. For
        // the 27512 row it covers the 8192 bytes of the file and 57344 bytes of FF.
        const std::string sums =
            "\n" + checksum_line(checksum_of(padded(c.image, t.chip().size(), 0xFF)));
        EXPECT_TRUE(t.console().starts_with(VERSION + c.warning + sums +
                                            "\nTAVIX :    Программирование PROM "))
            << t.console();
    }
}

// Three runs separate paths from option letters. The first asks for Abs.bin where abs.bin was
// written, which needs a file system that tells case apart, and expects the system's reason after
// the error. The second programs the chip from the absolute path. The third reads /rw as the
// letters r and w, which cannot go together.
TEST(CommandLine, AbsolutePathIsAFileAndSlashLettersAreOptions) {
    Batch t("2716");
    t.b.install_blank(0);
    t.file("abs.bin", pattern(2048));
    const std::string path = (t.b.scratch.path() / "Abs.bin").string();
    // The name keeps its case: a capital makes it another file.
    EXPECT_EQ(t.run({"-w", path}), BatchNext::ended);
    EXPECT_EQ(t.status, 1);
    EXPECT_EQ(t.console(), VERSION + fatal_line("Can't open file " + path) + "\nTAVIX : " + path +
                               ": No such file or directory");

    Batch u("2716");
    u.b.install_blank(0);
    u.file("abs.bin", pattern(2048));
    EXPECT_EQ(u.run({"-w", (u.b.scratch.path() / "abs.bin").string()}), BatchNext::ended);
    EXPECT_EQ(u.status, 0);
    EXPECT_TRUE(equal(u.chip(), pattern(2048)));

    Batch v("2716");
    EXPECT_EQ(v.run({"/rw", "x.bin"}), BatchNext::ended);
    EXPECT_EQ(v.console(), VERSION + fatal_line("Illegal set of options"));
}

// "--" ends the options: what follows is the file, whatever it begins with, and anything after
// the file is named as ignored.
TEST(CommandLine, DoubleDashEndsTheOptions) {
    // In the third row "--verify" is a file name and gets the default extension of the type, while
    // "/rw" in the last row is tried as it stands. The second "--" of row two comes after the file
    // name, so it is listed as ignored together with -r. That row gives no type: the extension of
    // -x.rf4 chooses it.
    struct Case {
        Args args;
        int status;
        std::string shown;
    } cases[] = {
        {{"-s:2764", "--", "-x.rf4"}, 0, "\nsocket 0: ok"},
        {{"--", "-x.rf4", "--", "-r"},
         0,
         "\nTAVIX : warning: ignored after the file name: -- -r\n" +
             checksum_line(checksum_of(pattern(8192))) + "\nTAVIX :    Программирование"},
        {{"-s:2764", "--", "--verify"}, 1, fatal_line("Can't open file --verify.rf4")},
        {{"-s:2764", "--", "/rw"}, 1, fatal_line("Can't open file /rw")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        Batch t;
        t.b.install_blank(0);
        t.file("-x.rf4", pattern(8192));
        EXPECT_EQ(t.run(c.args), BatchNext::ended);
        EXPECT_EQ(t.status, c.status);
        EXPECT_NE(t.console().find(c.shown), std::string::npos) << t.console();
        if (c.status == 0) {
            EXPECT_TRUE(equal(t.chip(), pattern(8192)));
        }
    }
}

// The extension is matched without regard to case, X.RF4 giving row 26 as x.rf4 does. An unknown
// extension, or the double dot of a..rf4, leaves the default type. A name without an extension
// gets that of the current type, so "noext" must exist as noext.rf2. In the last row the option
// wins over the extension.
TEST(CommandLine, TypeFromExtension) {
    struct Case {
        Args args;
        const char* file;  // as opened, after the default extension
        int type;
    } cases[] = {
        {{"-e", "x.jed"}, "x.jed", 90},
        {{"-e", "X.RF4"}, "X.RF4", 26},
        {{"-e", "x.51A"}, "x.51A", 69},
        {{"-e", "x.c51"}, "x.c51", 74},
        {{"-e", "a..rf4"}, "a..rf4", DEFAULT_CHIP_TYPE},
        {{"-e", "x.zzz"}, "x.zzz", DEFAULT_CHIP_TYPE},
        {{"-e", "noext"}, "noext.rf2", DEFAULT_CHIP_TYPE},
        {{"-s:2716", "-e", "y.rf4"}, "y.rf4", DEFAULT_CHIP_TYPE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        Batch t;
        t.file(c.file, Bytes(16, 0x42));
        EXPECT_EQ(t.run(c.args), BatchNext::edit);
        EXPECT_EQ(t.b.chip.current_type, c.type);
        EXPECT_EQ(t.file_name, c.file);
        // Byte 15 is the last of the 16 bytes written to the file, so the load ran to its end.
        EXPECT_EQ(t.b.image()[15], 0x42);
    }
}

// What is cleared depends on the type. The default 2716 clears 2048 bytes to FF, 556rt4 clears 256
// bytes to 00, and rows 90 and 101 clear nothing. A 27010 does not use the memory image: it gets a
// temp file of 131072 blank bytes. The row with -ew shows that w without a file adds nothing to
// the editor's start.
TEST(CommandLine, EditorStartWithoutFileClearsToTheTypesBlank) {
    struct Case {
        Args args;
        std::size_t cleared;  // leading image bytes set to the blank byte
        std::uint8_t blank;
        std::size_t temp_size;  // blank temp file of a large type
    } cases[] = {
        {{"-e"}, 2048, 0xFF, 0},
        {{"-s:556rt4", "-e"}, 256, 0x00, 0},
        {{"-s:556rt4", "-ew"}, 256, 0x00, 0},
        {{"-s:90", "-e"}, 0, 0, 0},
        {{"-s:101", "-e"}, 0, 0, 0},
        {{"-s:27010", "-e"}, 0, 0, 131072},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        Batch t("2716");
        // The filling differs from both blank bytes of the table, so a byte that was not cleared
        // can be told from one that was.
        std::fill(t.b.image().begin(), t.b.image().end(), 0x5A);
        EXPECT_EQ(t.run(c.args), BatchNext::edit);
        EXPECT_EQ(t.status, -1);
        // The buffer as the small type sees it again: a large type's clearing leaves it alone.
        t.b.chip.current_type = static_cast<std::int16_t>(row_of("2716"));
        t.b.chip.select_chip_type();
        const Bytes img = t.b.image().bytes();
        // The two counts together account for the whole buffer: the leading bytes must all be
        // blank and all the others must still hold the filling. Clearing one byte too many or too
        // few breaks one of them.
        EXPECT_EQ(std::count(img.begin(), img.begin() + static_cast<long>(c.cleared), c.blank),
                  static_cast<long>(c.cleared));
        EXPECT_EQ(std::count(img.begin() + static_cast<long>(c.cleared), img.end(), 0x5A),
                  static_cast<long>(img.size() - c.cleared));
        if (c.temp_size)
            EXPECT_EQ(read_file(t.b.temp_path()), Bytes(c.temp_size, 0xFF));
        else
            EXPECT_FALSE(fs::exists(t.b.temp_path()));
        EXPECT_TRUE(t.b.requests().empty());
        EXPECT_EQ(t.console(), VERSION);
    }
}

// A folder at the temp file's path keeps the blank file from being created. The failure is told in
// one line and the editor still opens, unlike a failed load or read, which ends the run.
TEST(CommandLine, EditorStartGoesOnWhenTheBlankTempFileCannotBeMade) {
    Batch t;
    fs::create_directory(t.b.temp_path());
    EXPECT_EQ(t.run({"-s:27010", "-e"}), BatchNext::edit);
    EXPECT_EQ(t.console(), VERSION + "\nTAVIX : Не открывается TMP файл");
}

// Of the letters e, z and c the blank check is carried out and the compare dropped, for the
// transfers hold just its address and the check. The editor then starts on a cleared image: -s:1
// is a type of 256 bytes with blank byte 00, so byte 255 is cleared and byte 256 keeps its
// filling.
TEST(CommandLine, EditorStartAfterABlankCheckIgnoresOtherLetters) {
    Batch t("556rt4");
    t.b.install_blank(0);
    std::fill(t.b.image().begin(), t.b.image().end(), 0x5A);
    EXPECT_EQ(t.run({"-ezc", "-s:1"}), BatchNext::edit);
    EXPECT_EQ(t.b.transfers(), (std::vector<std::string>{"set-address 0x000000", "blank-check"}));
    EXPECT_EQ(t.b.image()[255], 0x00);
    EXPECT_EQ(t.b.image()[256], 0x5A);
}

// The letter e alone loads the file, pads it to the chip's size and sends the device nothing. With
// w added the same load is followed by programming, and the run still goes on to the editor
// instead of ending.
TEST(CommandLine, EditWithFileLoadsAndProgramsNothing) {
    Batch t("2716");
    t.b.install_blank(0);
    t.file("x.bin", pattern(100));
    EXPECT_EQ(t.run({"-e", "x.bin"}), BatchNext::edit);
    EXPECT_TRUE(equal(t.b.image().first(2048).bytes(), padded(pattern(100), 2048, 0xFF)));
    EXPECT_TRUE(t.b.requests().empty());
    EXPECT_EQ(t.console(), VERSION +
                               "\nTAVIX : warning: type 2716 (2048 bytes) is the configured "
                               "default: neither s: nor the file extension chose it; the file "
                               "holds 100 bytes\n" +
                               checksum_line(checksum_of(padded(pattern(100), 2048, 0xFF))));

    Batch u("2716");
    u.b.install_blank(0);
    u.file("x.bin", pattern(2048));
    EXPECT_EQ(u.run({"-ew", "x.bin"}), BatchNext::edit);
    EXPECT_TRUE(equal(u.chip(), pattern(2048)));
}

// Blank check, write test, compare and program, with the chip in the master socket.
TEST(CommandLine, OperationsAndTheirExitStatus) {
    // Programming an EPROM can turn a 1 bit into 0 but not back, and byte 100 of this chip is
    // already 00. An image can be written over it only if its own byte 100 is 00. The image in
    // fits meets that and has 0x12 at 200 left to program; pattern(8192) does not, so it gives the
    // conflicts in the table.
    Bytes used(8192, 0xFF);
    used[100] = 0x00;
    Bytes fits(8192, 0xFF);  // programmable over `used`
    fits[100] = 0x00;
    fits[200] = 0x12;
    struct Case {
        const char* name;
        Args args;
        std::optional<Bytes> chip;  // none: no chip installed
        std::optional<Bytes> file;  // x.rf4
        int status;
        bool programmed;
        const char* shown;      // a console text expected
        const char* not_shown;  // and one that must not be there
    } cases[] = {
        {"z blank", {"-z"}, Bytes(8192, 0xFF), {}, 0, false, "Все PROM чистые", "Can't"},
        {"z used", {"-z"}, used, {}, 1, false, "Есть не чистые PROM", "Can't"},
        {"z no chip", {"-z"}, {}, {}, 1, false, "Нет установленных микросхем", "Can't"},
        {"t possible", {"-t", "x.rf4"}, Bytes(8192, 0xFF), pattern(8192), 0, false, "", "Прог"},
        {"t conflict", {"-t", "x.rf4"}, used, pattern(8192), 1, false, "", "Прог"},
        {"tw possible", {"-tw", "x.rf4"}, used, fits, 0, true, "", ""},
        {"tw conflict", {"-tw", "x.rf4"}, used, pattern(8192), 1, false, "", "Прог"},
        {"zw used, no file", {"-zw", "x.rf4"}, used, {}, 1, false, "", "Can't"},
        {"zw blank", {"-zw", "x.rf4"}, Bytes(8192, 0xFF), pattern(8192), 0, true, "", ""},
        {"zt goes on", {"-zt", "x.rf4"}, used, fits, 0, false, "Тест на возможность", "Прог"},
        {"zt then conflict", {"-zt", "x.rf4"}, used, pattern(8192), 1, false, "", "Прог"},
        // Differences and a missing chip end with status 1; before programming the compare only
        // tells, and the program's result counts.
        {"c differs",
         {"-c", "x.rf4"},
         used,
         pattern(8192),
         1,
         false,
         "socket 0: 8192 differences",
         "Прог"},
        {"c same", {"-c", "x.rf4"}, pattern(8192), pattern(8192), 0, false, "socket 0: ok", "Прог"},
        {"cw", {"-wc", "x.rf4"}, Bytes(8192, 0xFF), pattern(8192), 0, true, "Сравнение", ""},
        {"w", {"x.rf4"}, Bytes(8192, 0xFF), pattern(8192), 0, true, "\nsocket 0: ok", ""},
        {"w no chip", {"x.rf4"}, {}, pattern(8192), 1, false, "Нет установленных", "socket"},
    };
    // Status and programming are checked apart because they can differ in cause. With -wc the
    // compare against the blank chip finds differences, yet the chip is programmed and the status
    // is 0. With -tw a conflict stops the run before the first write. With -zt a chip that is not
    // blank does not stop the write test, whose own result decides the status.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Batch t;
        if (c.chip) t.b.install(0, *c.chip);
        if (c.file) t.file("x.rf4", *c.file);
        EXPECT_EQ(t.run(c.args), BatchNext::ended);
        EXPECT_EQ(t.status, c.status);
        EXPECT_EQ(t.count_requests("write") > 0, c.programmed);
        if (c.programmed) {
            EXPECT_TRUE(equal(t.chip(), *c.file));
        }
        const std::string out = t.console();
        EXPECT_TRUE(out.starts_with(VERSION)) << out;
        EXPECT_NE(out.find(c.shown), std::string::npos) << out;
        // A search for an empty text succeeds at once, so the check for absence can be made only
        // where there is a text to look for.
        if (*c.not_shown) {
            EXPECT_EQ(out.find(c.not_shown), std::string::npos) << out;
        }
    }
}

// The result line of every installed socket, the last copy socket included, in socket order.
TEST(CommandLine, ResultLinesOfTheMasterAndCopySocketFive) {
    // The copy in socket 5 cannot take the pattern, because its byte 100 is 00, while the blank
    // master can. One failing socket is enough for status 1, even when the master is written
    // correctly. The compare counts 8192 differences in both, so the pattern matches neither chip
    // at any address. The sockets between them are empty and get no line.
    Bytes used(8192, 0xFF);
    used[100] = 0x00;
    struct Case {
        Args args;
        int status;
        const char* lines;
    } cases[] = {
        {{"-z", "-s:2764"}, 1, "\nsocket 0: blank\nsocket 5: not blank"},
        {{"-t", "x.rf4"}, 1, "\nsocket 0: writable\nsocket 5: not writable"},
        {{"-c", "x.rf4"}, 1, "\nsocket 0: 8192 differences\nsocket 5: 8192 differences"},
        {{"x.rf4"}, 1, "\nsocket 0: ok\nsocket 5: not written"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        Batch t;
        t.b.install(0, Bytes(8192, 0xFF));
        t.b.install(5, used);
        t.file("x.rf4", pattern(8192));
        EXPECT_EQ(t.run(c.args), BatchNext::ended);
        EXPECT_EQ(t.status, c.status);
        const std::string out = t.console();
        EXPECT_TRUE(out.ends_with(c.lines)) << out;
    }
}

// The source is opened before the device is asked anything, so no request may be seen in any row.
// A name of PATH_MAX characters is refused for its length alone. One of 200 characters passes that
// test, gets the default extension and fails on opening, with the system's reason on a second
// line.
TEST(CommandLine, SourceFileFailures) {
    struct Case {
        Args args;
        std::string tail;
    } cases[] = {
        {{"-w"}, fatal_line(" No source file.")},
        {{"-c", "-s:2764"}, fatal_line(" No source file.")},
        {{"missing"},
         fatal_line("Can't open file missing.rf2") +
             "\nTAVIX : missing.rf2: No such file or directory"},
        {{"dir.rf2"}, fatal_line("Can't open file dir.rf2") + "\nTAVIX : dir.rf2: Is a directory"},
        {{std::string(PATH_MAX, 'a')}, fatal_line("File name too long")},
        {{std::string(200, 'a')},
         fatal_line("Can't open file " + std::string(200, 'a') + ".rf2") +
             "\nTAVIX : " + std::string(200, 'a') + ".rf2: No such file or directory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        Batch t;
        t.b.install_blank(0);
        fs::create_directory(t.b.scratch.path() / "dir.rf2");
        EXPECT_EQ(t.run(c.args), BatchNext::ended);
        EXPECT_EQ(t.status, 1);
        EXPECT_TRUE(t.console().ends_with(c.tail)) << t.console();
        EXPECT_TRUE(t.b.requests().empty());
    }
}

// Four folder names of 40 characters make 160 without the separators and the file name, so the
// path is longer than the 160 the assertion asks for. That assertion guards the test itself: a
// shorter path would prove nothing. The type comes from the extension at the end of the long path.
TEST(CommandLine, PathLongerThanTheNameEntryIsProgrammed) {
    Batch t;
    t.b.install_blank(0);
    fs::path deep = t.b.scratch.path();
    for (int i = 0; i < 4; ++i) deep /= std::string(40, static_cast<char>('a' + i));
    fs::create_directories(deep);
    const fs::path file = deep / "Image.rf4";
    ASSERT_GT(file.string().size(), 160u);
    t.file(fs::relative(file, t.b.scratch.path()).string(), pattern(8192));
    EXPECT_EQ(t.run({file.string()}), BatchNext::ended);
    EXPECT_EQ(t.status, 0) << t.console();
    EXPECT_TRUE(equal(t.chip(), pattern(8192)));
}

// The image of a 27010 passes through the temp file, so a load that began before the source was
// known to be readable would destroy the earlier contents. The run must fail on the folder first
// and leave all 131072 old bytes in place.
TEST(CommandLine, FolderAsTheSourceOfALargeImageProgramsNothing) {
    Batch t("27010");
    t.b.install_blank(0);
    fs::create_directory(t.b.scratch.path() / "some.dir");
    const Bytes old_temp = pattern(131072);
    write_file(t.b.temp_path(), old_temp);
    EXPECT_EQ(t.run({"-s:27010", "some.dir"}), BatchNext::ended);
    EXPECT_EQ(t.status, 1);
    EXPECT_EQ(t.console(), VERSION + fatal_line("Can't open file some.dir") +
                               "\nTAVIX : some.dir: Is a directory");
    EXPECT_EQ(t.count_requests("write"), 0u);
    EXPECT_EQ(read_file(t.b.temp_path()), old_temp);
}

// The three ways a read can end: saved to a file and finished, kept in the image for the editor,
// or both. One pass over the 2764 is 8192 / 256 = 32 read requests. In the last run the blank
// check precedes the read, so the chip is blank and the saved file is all FF.
TEST(CommandLine, ReadIntoFileOrEditor) {
    Batch t;
    t.b.install(0, pattern(8192));
    EXPECT_EQ(t.run({"-s:2764", "-r", "out.bin"}), BatchNext::ended);
    EXPECT_EQ(t.status, 0);
    EXPECT_EQ(read_file(t.b.scratch.path() / "out.bin"), pattern(8192));

    Batch e;
    e.b.install(0, pattern(8192));
    EXPECT_EQ(e.run({"-s:2764", "-re"}), BatchNext::edit);
    EXPECT_TRUE(equal(e.b.image().first(8192).bytes(), pattern(8192)));
    EXPECT_EQ(e.count_requests("read"), 32u);

    Batch z;  // the blank check may come first
    z.b.install_blank(0);
    EXPECT_EQ(z.run({"-s:2764", "-zre", "out.bin"}), BatchNext::edit);
    EXPECT_EQ(z.count_requests("blank-check"), 1u);
    EXPECT_EQ(read_file(z.b.scratch.path() / "out.bin"), Bytes(8192, 0xFF));
}

// The number of reads shows where a run fails. Illegal letters, a missing output name and an empty
// socket are found with no block read. A file that cannot be created costs a full pass of 32
// blocks first, since the output is opened once the read is complete.
TEST(CommandLine, ReadFailures) {
    struct Case {
        const char* name;
        Args args;
        bool chip;
        std::string tail;
        std::size_t reads;
    } cases[] = {
        {"with write", {"-rw", "out.bin"}, true, fatal_line("Illegal set of options"), 0},
        {"with compare", {"-rc", "-s:2764"}, true, fatal_line("Illegal set of options"), 0},
        {"no file", {"-r"}, true, fatal_line("No output file"), 0},
        {"no chip",
         {"-s:2764", "-r", "out.bin"},
         false,
         "\nTAVIX : Нет установленных микросхем",
         0},
        {"cannot create",
         {"-s:2764", "-r", "nodir/out.bin"},
         true,
         "\nTAVIX : Не открывается файлnodir/out.bin\nTAVIX : nodir/out.bin: No such file or "
         "directory",
         32},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Batch t;
        if (c.chip) t.b.install(0, pattern(8192));
        // An earlier image in the output file is not lost to a read that cannot be made.
        t.file("out.bin", Bytes(10, 0x77));
        EXPECT_EQ(t.run(c.args), BatchNext::ended);
        EXPECT_EQ(t.status, 1);
        EXPECT_TRUE(t.console().ends_with(c.tail)) << t.console();
        EXPECT_EQ(t.count_requests("read"), c.reads);
        EXPECT_EQ(read_file(t.b.scratch.path() / "out.bin"), Bytes(10, 0x77));
    }
}

// A large image comes through the temp file: a read that could not write it is no image.
TEST(CommandLine, ReadOfALargeImageThatMissesTheTempFileKeepsTheOutputFile) {
    // The folder at the temp path has a file in it, so it can neither be opened as a file nor be
    // removed as an empty folder. The read then has nowhere to keep its 131072 bytes, and the
    // existing output must stay as it was.
    Batch t("27010");
    t.b.install(0, pattern(131072));
    t.file("out.bin", Bytes(10, 0x77));
    fs::create_directory(t.b.temp_path());
    write_file(fs::path(t.b.temp_path()) / "x", Bytes(1, 0));
    EXPECT_EQ(t.run({"-s:27010", "-r", "out.bin"}), BatchNext::ended);
    EXPECT_EQ(t.status, 1);
    EXPECT_NE(t.console().find("\nTAVIX : Не открывается TMP файл"), std::string::npos)
        << t.console();
    EXPECT_EQ(read_file(t.b.scratch.path() / "out.bin"), Bytes(10, 0x77));

    // A whole temp file left by an earlier run is replaced by the chip's contents.
    Batch u("27010");
    u.b.install(0, pattern(131072));
    // The old temp file has exactly the size of a good one, so size alone cannot tell them apart.
    // The output must equal the chip's pattern and contain nothing of the 0x11 filling.
    write_file(u.b.temp_path(), Bytes(131072, 0x11));
    EXPECT_EQ(u.run({"-s:27010", "-r", "out.bin"}), BatchNext::ended);
    EXPECT_EQ(u.status, 0);
    EXPECT_EQ(read_file(u.b.scratch.path() / "out.bin"), pattern(131072));
}

// With one block of 32 read, the progress stands at 1 / 32 = 3.125 %, shown as 03 %, when the
// fourth request goes unanswered. The fatal line follows directly, and the output file is not
// created because the read never finished.
TEST(CommandLine, LinkFailureDuringReadIsFatal) {
    Batch t;
    t.b.install(0, pattern(8192));
    t.b.go_silent_from(4);  // set-type, set-address and one block answer
    EXPECT_EQ(t.run({"-s:2764", "-r", "out.bin"}), BatchNext::ended);
    EXPECT_EQ(t.status, 1);
    // -s: by a name that rows 26 to 29 share: the warning comes after the version lines.
    EXPECT_EQ(t.console(), VERSION +
                               "\nTAVIX : warning: -s:2764 is row 26 (Vpp 12.75 V); rows 27-29 "
                               "are 2764 with Vpp 18, 21, 24.75 V" +
                               "\nTAVIX :        Чтение PROM 2764\r03 %" +
                               fatal_line(" Ошибка связи "));
    EXPECT_FALSE(fs::exists(t.b.scratch.path() / "out.bin"));
}

// A fatal error inside an operation ends the run there with its status, nothing after it done.
TEST(CommandLine, FatalErrorsInsideOperationsEndTheRun) {
    // The position of the silence chooses the step that fails. In the -zw row the blank check gets
    // through and one write request reaches the device, with no second one after it. In the -cw
    // row the compare itself loses the link, which ends the run before programming; a mere
    // difference there would have let it go on.
    struct Case {
        Args args;
        std::uint64_t silent_from;  // 0: the device answers throughout
        int status;
        std::size_t writes;  // write requests the device saw
    } cases[] = {{{"-q"}, 0, 1, 0},
                 {{"-s:2764", "-r", "out.bin"}, 4, 1, 0},
                 {{"-z"}, 0, 0, 0},
                 {{"-s:2764", "-zw", "in.bin"}, 6, 1, 1},
                 {{"-s:2764", "-cw", "in.bin"}, 4, 1, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        Batch t;
        t.b.install(0, Bytes(8192, 0xFF));
        t.file("in.bin", Bytes(8192, 0x12));
        if (c.silent_from) t.b.go_silent_from(c.silent_from);
        EXPECT_EQ(t.run(c.args), BatchNext::ended);
        EXPECT_EQ(t.status, c.status);
        EXPECT_EQ(t.count_requests("write"), c.writes);
        EXPECT_FALSE(fs::exists(t.b.scratch.path() / "out.bin"));
        if (c.silent_from) {
            EXPECT_TRUE(t.console().ends_with(fatal_line(" Ошибка связи ")));
        }
    }
}

}  // namespace

// The record holds four bytes at address 0, and its checksum F2 completes 04 + 01 + 02 + 03 + 04 =
// 0E to a multiple of 256. The extension rf2 still chooses the type while --format decides how the
// text is read. The rest of the chip stays FF, and a file in hex form gets no warning about its
// size.
TEST(CommandLine, FormatOptionReadsTheFileInThatFormatWithNoSizeWarning) {
    Batch t("2716");
    t.b.install_blank(0);
    const std::string hex = ":0400000001020304F2\n:00000001FF\n";
    t.file("img.rf2", Bytes(hex.begin(), hex.end()));
    EXPECT_EQ(t.run({"--format", "ihex", "img.rf2"}), BatchNext::ended);
    EXPECT_EQ(t.status, 0) << t.console();
    EXPECT_EQ(t.console().find("warning"), std::string::npos) << t.console();
    EXPECT_TRUE(equal(t.chip(0).first(6), Bytes{1, 2, 3, 4, 0xFF, 0xFF}));
}

// The reason a port could not be opened, with the path, and for permission denied what helps.
TEST(CommandLine, PortThatCannotBeOpenedEndsTheRunWithItsReason) {
    // Root can give the device file to a chosen group, but another user can rely only on the group
    // the process already has. The name falls back to the number when the system has no entry for
    // the group, as getgrgid then returns null.
    const gid_t group_id = ::geteuid() == 0 ? 5 : ::getegid();
    const struct group* g = ::getgrgid(group_id);
    const std::string name = g ? g->gr_name : std::to_string(group_id);
    struct Case {
        const char* reason;
        mode_t mode;
        gid_t gid;
        std::string hint;  // the line after the reason; empty: none
    } cases[] = {
        {"Permission denied", 0660, group_id,
         "\nTAVIX : the device belongs to group " + name +
             "; add yourself to it (sudo usermod -aG " + name + " $USER) and log in again"},
        {"Permission denied", 0600, group_id,
         "\nTAVIX : the device is open to no group of users (group " + name +
             "); a udev rule can give it to one, such as dialout"},
        {"Device or resource busy", 0660, group_id, ""},
    };
    // The failure itself is injected into the opener; the file exists so that its mode and group
    // can be looked up for the hint. Mode 0660 lets the group in, so joining it helps. Mode 0600
    // does not, so the hint is a udev rule. A busy device gets no hint, although its mode is the
    // same as in the first row.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reason);
        Batch t;
        const std::string device = (t.b.scratch.path() / "ttyUSB0").string();
        t.file("ttyUSB0", {});
        ASSERT_EQ(::chmod(device.c_str(), c.mode), 0);
        if (::geteuid() == 0) {
            ASSERT_EQ(::chown(device.c_str(), static_cast<uid_t>(-1), c.gid), 0);
        }
        t.b.opener.fail_path(device, c.reason);
        EXPECT_EQ(t.run({"--port", device, "-z"}), BatchNext::ended);
        EXPECT_EQ(t.status, 1);
        EXPECT_EQ(t.console(), VERSION + "\nTAVIX : Нет ответа от EPROM программатора" +
                                   "\nTAVIX : COM1 " + device + ": " + c.reason + c.hint);
        EXPECT_TRUE(t.b.requests().empty());
    }
}

// --reads N with -r: N reads of the master, saved only when every one agrees with the first.
TEST(CommandLine, RepeatedReadsSaveOnlyWhatEveryReadAgreesOn) {
    // A pass over the 2764 costs 32 requests, so two give 64 and nine give 288. The worn cell
    // changes from one read to the next, so the run stops after the second pass even when three
    // were asked for: 64 and not 96. The option takes precedence over the configured number, which
    // is how --reads 1 lets a worn chip through with status 0.
    struct Case {
        const char* name;
        Args args;
        int configured;  // reads= of mivex.cfg
        bool weak;       // a worn cell at 0x1A2
        int status;
        std::size_t reads;  // read requests of 256 bytes: 32 a read of a 2764
    } cases[] = {
        {"once", {"-s:2764", "-r", "out.bin"}, 1, true, 0, 32},
        {"twice", {"-s:2764", "--reads", "2", "-r", "out.bin"}, 1, false, 0, 64},
        {"nine times", {"-s:2764", "--reads=9", "-r", "out.bin"}, 1, false, 0, 288},
        {"worn", {"-s:2764", "--reads", "3", "-r", "out.bin"}, 1, true, 1, 64},
        {"worn, configured", {"-s:2764", "-r", "out.bin"}, 3, true, 1, 64},
        {"configured, overridden", {"-s:2764", "--reads", "1", "-r", "out.bin"}, 3, true, 0, 32},
        {"configured, sound", {"-s:2764", "-r", "out.bin"}, 2, false, 0, 64},
        {"worn, into the editor", {"-s:2764", "--reads", "2", "-re"}, 1, true, 1, 64},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Batch t;
        t.b.install(0, pattern(8192));
        if (c.weak) t.b.firmware.add_weak_cell(0, 0x1A2);
        t.cl.configured_reads = c.configured;
        t.file("out.bin", Bytes(10, 0x77));
        t.run(c.args);
        EXPECT_EQ(t.status, c.status) << t.console();
        EXPECT_EQ(t.count_requests("read"), c.reads);
        const Bytes saved = read_file(t.b.scratch.path() / "out.bin");
        if (c.status == 0 && c.weak) {
            // One read of a worn chip is taken as it came: only the worn cell may differ.
            ASSERT_EQ(saved.size(), 8192u);
            Bytes others = saved;
            others[0x1A2] = pattern(8192)[0x1A2];
            EXPECT_EQ(others, pattern(8192));
        } else if (c.status == 0 && c.args.back() == "out.bin") {
            EXPECT_EQ(saved, pattern(8192));
        } else {
            EXPECT_EQ(saved, Bytes(10, 0x77));
            const std::string out = t.console();
            const std::size_t at = out.rfind("\nTAVIX : reads differ at 0x001A2: ");
            ASSERT_NE(at, std::string::npos) << out;
            // The last line, the two values apart.
            const std::string values = out.substr(at + 34);
            ASSERT_EQ(values.size(), 5u) << out;
            EXPECT_NE(values.substr(0, 2), values.substr(3, 2)) << out;
        }
    }
}

// -c with --reads N compares N times and fails at the first pass that differs.
TEST(CommandLine, RepeatedComparesStopAtTheFirstThatDiffers) {
    // The passes are counted by their headings on the console. A sound chip is compared as often
    // as asked. The worn one differs in the first pass, so a single heading appears for --reads 3
    // as well, and the result line names one difference.
    struct Case {
        const char* name;
        Args args;
        bool weak;
        int status;
        std::size_t passes;  // "Сравнение с PROM" headings
    } cases[] = {
        {"sound, three", {"-c", "--reads", "3", "x.rf4"}, false, 0, 3},
        {"worn, three", {"-c", "--reads", "3", "x.rf4"}, true, 1, 1},
        {"worn, once", {"-c", "x.rf4"}, true, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Batch t;
        t.b.install(0, pattern(8192));
        // The worn cell's first read differs from what was programmed.
        if (c.weak) t.b.firmware.add_weak_cell(0, 0x10);
        t.file("x.rf4", pattern(8192));
        t.run(c.args);
        EXPECT_EQ(t.status, c.status);
        const std::string out = t.console();
        std::size_t passes = 0;
        for (std::size_t at = out.find("Сравнение с PROM"); at != std::string::npos;
             at = out.find("Сравнение с PROM", at + 1))
            ++passes;
        EXPECT_EQ(passes, c.passes) << out;
        EXPECT_TRUE(out.ends_with(c.status == 0 ? "\nsocket 0: ok" : "\nsocket 0: 1 difference"))
            << out;
    }
}

TEST(CommandLine, VoteOptionsThatDoNotFitAreRefusedWithTheReason) {
    // The number of reads may come from the configuration as well, so --vote alone is refused when
    // that says 2. The range of --reads-until depends on the total: it must be at least 2 and
    // below the number of reads, so 5 reads allow 2 to 4 and 4 reads allow 2 to 3. With -rc the
    // reason about the vote is given, not the one about the illegal set of letters.
    const struct {
        Args args;
        int configured;  // reads= of mivex.cfg
        std::string why;
    } cases[] = {
        {{"--reads", "2", "--vote", "-r", "x.bin"},
         1,
         "--vote needs 3 to 99 reads (--reads N), not 2: it takes three for one value to "
         "outvote another"},
        {{"--vote", "-r", "x.bin"},
         2,
         "--vote needs 3 to 99 reads (--reads N), not 2: it takes three for one value to "
         "outvote another"},
        {{"--vote", "--reads", "5", "-c", "x.bin"},
         1,
         "--vote settles the reads of -r; a compare (-c) has none to vote on"},
        {{"--vote", "--reads", "5", "-rc", "x.bin"},
         1,
         "--vote settles the reads of -r; a compare (-c) has none to vote on"},
        {{"--vote", "--reads", "5", "x.bin"}, 1, "--vote goes with -r"},
        {{"--reads", "10", "-r", "x.bin"}, 1, "--reads 10: allowed 1 to 9, or 3 to 99 with --vote"},
        {{"--reads=99", "-c", "x.bin"}, 1, "--reads 99: allowed 1 to 9, or 3 to 99 with --vote"},
        {{"--reads", "5", "--reads-until", "2", "-r", "x.bin"},
         1,
         "--reads-until goes with --vote"},
        {{"--reads", "5", "--vote-map", "m.jsonl", "-r", "x.bin"},
         1,
         "--vote-map goes with --vote"},
        {{"--reads", "5", "--vote", "--reads-until", "5", "-r", "x.bin"},
         1,
         "--reads-until 5: allowed 2 to 4 with 5 reads"},
        {{"--vote", "--reads-until", "1", "-r", "x.bin"},
         4,
         "--reads-until 1: allowed 2 to 3 with 4 reads"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        Batch t;
        t.cl.configured_reads = c.configured;
        EXPECT_EQ(t.run(c.args), BatchNext::ended);
        EXPECT_EQ(t.status, 1);
        EXPECT_EQ(t.console(), VERSION + fatal_line("Illegal option\n\t Type prog /h for help") +
                                   "\nTAVIX : " + c.why);
        EXPECT_FALSE(t.port_initialised());
        EXPECT_FALSE(fs::exists(t.b.scratch.path() / "x.bin"));
    }
}

// The values each worn cell gave, read by read, as the simulator logs them.
struct WeakReads {
    // Must be created before the run, or the first reads are missed. Lines that do not yield all
    // three numbers are skipped. The values are kept by address alone, so the tests that use it
    // place worn cells in one socket. The handler holds this object's address: it must stay in
    // place while the firmware can still log.
    explicit WeakReads(promsim::Firmware& fw) {
        fw.on_log = [this](const std::string& line) {
            unsigned socket = 0, address = 0, value = 0;
            if (std::sscanf(line.c_str(), "weak cell %u@0x%x read %x", &socket, &address, &value) ==
                3)
                of[address].push_back(static_cast<std::uint8_t>(value));
        };
    }
    std::map<std::uint32_t, Bytes> of;
};

// What the batch lines should say of one address, counted here from the simulator's reads:
// the values most frequent first, ties in the order of the reads.
struct Expected {
    std::string line;
    std::uint8_t voted = 0;
    bool majority = false;
    std::uint8_t bits = 0;
};
// For the reads 41, 41, 43 at 0x1A2 the counts are 41 twice and 43 once. The vote is 41, it has a
// majority since 2 * 2 > 3, and the bits are 41 ^ 43 = 02. The line reads "TAVIX : unstable
// 0x001A2: 41 x2, 43 x1". There must be at least one read, because the first count is used
// unchecked.
Expected expected_for(std::uint32_t address, const Bytes& reads) {
    std::vector<std::pair<std::uint8_t, int>> counts;
    for (std::uint8_t v : reads) {
        auto at = std::find_if(counts.begin(), counts.end(), [v](auto& c) { return c.first == v; });
        if (at == counts.end())
            counts.emplace_back(v, 1);
        else
            ++at->second;
    }
    // The sort has to be stable: values with equal counts keep the order in which they were first
    // read, and that decides which one wins a tie.
    std::stable_sort(counts.begin(), counts.end(),
                     [](auto& a, auto& b) { return a.second > b.second; });
    Expected e;
    e.voted = counts[0].first;
    // A strict majority is more than half of the reads. Two out of four give 4 > 4, which is
    // false, although the value may still win the vote.
    e.majority = counts[0].second * 2 > static_cast<int>(reads.size());
    char text[64];
    std::snprintf(text, sizeof text, "TAVIX : unstable 0x%05X:", address);
    e.line = text;
    for (std::size_t i = 0; i < counts.size(); ++i) {
        std::snprintf(text, sizeof text, "%s %02X x%d", i ? "," : "", counts[i].first,
                      counts[i].second);
        e.line += text;
        e.bits = static_cast<std::uint8_t>(e.bits | (counts[i].first ^ e.voted));
    }
    return e;
}

// Cells a vote recovers (bias 0.8), one it cannot (0.2) and one that never reads the same twice
// running: the file takes each address's vote, each unstable address is named, the summary
// counts them, the status is 1 and the run's record says how many reads and unstable addresses.
TEST(CommandLine, AVoteSavesTheMostFrequentValueAndNamesEveryUnstableAddress) {
    for (const char* type : {"2764", "27010"}) {  // the image in memory, and in the temp file
        SCOPED_TRACE(type);
        Batch t(type);
        const std::uint32_t size = type[1] == '7' && type[2] == '6' ? 8192 : 131072;
        t.b.install(0, pattern(size));
        // Lies in the last 256 bytes of either chip: 0x1F00 for the 2764 and 0x1FF00 for the
        // 27010. The second is above 64 K, so it also tests addresses that need all five hex
        // digits.
        const std::uint32_t top = size - 0x100;
        const std::pair<std::uint32_t, std::optional<double>> cells[] = {
            {0x1A2, 0.8}, {0x1A3, 0.8}, {top, 0.2}, {0x40, std::nullopt}};
        for (const auto& [address, bias] : cells) t.b.firmware.add_weak_cell(0, address, bias);
        WeakReads weak(t.b.firmware);
        t.file("out.bin", Bytes(10, 0x77));
        t.run({"-s:" + std::string(type), "--quiet", "--reads", "9", "--vote", "--vote-map",
               "map.jsonl", "--log", "log.jsonl", "-r", "out.bin"});

        Bytes chip = pattern(size);
        std::string lines;
        std::uint32_t unstable = 0, without_majority = 0;
        std::uint8_t bits = 0;
        // The map is ordered by address, which is the order the console lines must have. The
        // expected image takes the vote before the test for instability, so a cell that gave one
        // value in all nine reads is expected in the file with that value but is neither named nor
        // counted.
        for (const auto& [address, reads] : weak.of) {
            ASSERT_EQ(reads.size(), 9u) << address;
            const Expected e = expected_for(address, reads);
            chip[address] = e.voted;
            if (std::count(reads.begin(), reads.end(), reads[0]) == 9) continue;
            lines += "\n" + e.line;
            ++unstable;
            without_majority += e.majority ? 0 : 1;
            bits = static_cast<std::uint8_t>(bits | e.bits);
        }
        // The seed gives the recoverable cells a wrong read or two.
        ASSERT_GE(unstable, 3u);
        char summary[96];
        std::snprintf(summary, sizeof summary,
                      "\nTAVIX : %u addresses unstable, %u without a strict majority, bits 0x%02X",
                      unstable, without_majority, bits);
        const std::string out = t.console();
        EXPECT_TRUE(out.ends_with(lines + summary)) << out;
        // The unstable lines must directly follow the checksum, and the checksum must be that of
        // the voted image, not of the true pattern or of a single read.
        EXPECT_NE(out.find(checksum_line(checksum_of(chip)) + lines), std::string::npos) << out;
        EXPECT_EQ(t.status, 1);
        EXPECT_EQ(read_file(t.b.scratch.path() / "out.bin"), chip);
        // The total is not shortened by a vote: 9 passes give 288 requests for the 2764 and 4608
        // for the 27010.
        EXPECT_EQ(t.count_requests("read"), 9 * size / 256);

        std::ifstream map(t.b.scratch.path() / "map.jsonl");
        std::size_t map_lines = 0;
        for (std::string line; std::getline(map, line);) ++map_lines;
        EXPECT_EQ(map_lines, unstable);
        std::ifstream log(t.b.scratch.path() / "log.jsonl");
        std::string record;
        std::getline(log, record);
        EXPECT_NE(record.find("\"status\":1,"), std::string::npos) << record;
        EXPECT_NE(record.find(",\"reads\":9,\"unstable\":" + std::to_string(unstable) + ","),
                  std::string::npos)
            << record;
    }
}

// A chip worn all over: the first 64 addresses are named, then how many more there are.
TEST(CommandLine, AVoteNamesSixtyFourAddressesAndCountsTheRest) {
    Batch t;
    t.b.install(0, pattern(8192));
    // Given in descending order: the lines still go by address.
    for (std::uint32_t k = 70; k-- > 0;) t.b.firmware.add_weak_cell(0, 0x100 + 3 * k);
    t.run({"-s:2764", "--reads", "3", "--vote", "-r", "out.bin"});
    EXPECT_EQ(t.status, 1);
    std::istringstream out(t.console());
    std::vector<std::string> named;
    std::string more, summary;
    for (std::string line; std::getline(out, line);) {
        // The fixed text before the address has 17 characters, and the address itself 7, as in
        // 0x00100.
        if (line.starts_with("TAVIX : unstable ")) named.push_back(line.substr(17, 7));
        if (line.find("more unstable") != std::string::npos) more = line;
        if (line.find(" unstable, ") != std::string::npos) summary = line;
    }
    ASSERT_EQ(named.size(), 64u);
    for (std::uint32_t k = 0; k < 64; ++k) {
        char address[8];
        std::snprintf(address, sizeof address, "0x%05X", 0x100 + 3 * k);
        EXPECT_EQ(named[k], address);
    }
    EXPECT_EQ(more, "TAVIX : 6 more unstable addresses");
    EXPECT_TRUE(summary.starts_with("TAVIX : 70 addresses unstable, ")) << summary;
}

// --reads-until K ends the reads once the last K agree everywhere, and saves what they read;
// addresses that moved before the stop are still named.
TEST(CommandLine, ReadsUntilStopsOnceTheLastReadsAgree) {
    const struct {
        const char* name;
        Args options;
        int configured;
        int most, until;             // 0: no --reads-until
        std::optional<double> bias;  // of a worn cell at 0x1A2
        bool worn;
    } cases[] = {
        {"sound, 9 until 3", {"--reads", "9", "--vote", "--reads-until", "3"}, 1, 9, 3, {}, false},
        {"sound, 5 until 4", {"--reads", "5", "--vote", "--reads-until=4"}, 1, 5, 4, {}, false},
        {"sound, configured 5", {"--vote"}, 5, 5, 0, {}, false},
        {"never the same twice",
         {"--reads", "5", "--vote", "--reads-until", "2"},
         1,
         5,
         2,
         {},
         true},
        {"half right", {"--reads", "20", "--vote", "--reads-until", "2"}, 1, 20, 2, 0.5, true},
        {"half right, until 3",
         {"--reads", "30", "--vote", "--reads-until", "3"},
         1,
         30,
         3,
         0.5,
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Batch t;
        t.b.install(0, pattern(8192));
        if (c.worn) t.b.firmware.add_weak_cell(0, 0x1A2, c.bias);
        WeakReads weak(t.b.firmware);
        t.cl.configured_reads = c.configured;
        Args args = {"-s:2764"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        args.insert(args.end(), {"-r", "out.bin"});
        t.run(args);

        // Where the simulator's reads say the run should stop: at the end of `until` alike.
        std::size_t reads = static_cast<std::size_t>(c.until ? c.until : c.most);
        Bytes chip = pattern(8192);
        if (c.worn) {
            const Bytes& seen = weak.of[0x1A2];
            // Replays the stop rule on the logged values of the one cell that can move, as all the
            // others agree throughout. A run of equal values starts at 1 and falls back to 1 at
            // each change. For the values 10, 11, 11 with until 2, the run reaches 2 at the third
            // read, so three passes are expected. If it never gets there, the count stays at the
            // most allowed.
            int run = 1;
            reads = static_cast<std::size_t>(c.most);
            for (std::size_t k = 1; k < seen.size() && run < c.until; ++k) {
                run = seen[k] == seen[k - 1] ? run + 1 : 1;
                if (run == c.until) reads = k + 1;
            }
            ASSERT_EQ(seen.size(), reads);
            // A stop saves the value the last reads agreed on, even when the vote would differ.
            // With until 2 and the reads 10, 11, 10, 12, 12 the file gets 12, whereas a vote would
            // take 10, tied at two but seen first. Without a stop the vote decides.
            chip[0x1A2] = run == c.until ? seen.back() : expected_for(0x1A2, seen).voted;
        }
        EXPECT_EQ(t.count_requests("read"), reads * 32) << t.console();
        // A worn chip ends with status 1 even when its reads settled in the end. The worn rows
        // therefore count on the simulated cell moving at least once before the stop.
        EXPECT_EQ(t.status, c.worn ? 1 : 0) << t.console();
        EXPECT_EQ(t.console().find("unstable") != std::string::npos, c.worn) << t.console();
        EXPECT_EQ(read_file(t.b.scratch.path() / "out.bin"), chip);
    }
}

// A job that dumps a worn chip keeps its settings, and its file and map lie beside it.
TEST(CommandLine, AJobVotesAndWritesItsMapBesideIt) {
    // The working directory is the scratch folder, so finding dump.bin and dump.map under jobs
    // proves that names in a job are resolved beside the job file. The operation comes from the
    // command line. The cell never gives the same value twice running, so reads-until=3 is never
    // met and all 5 * 32 = 160 requests are made.
    Batch t;
    t.b.install(0, pattern(8192));
    t.b.firmware.add_weak_cell(0, 0x20);
    fs::create_directories(t.b.scratch.path() / "jobs");
    t.file("jobs/dump.job", {});
    std::ofstream(t.b.scratch.path() / "jobs" / "dump.job")
        << "type=2764\nfile=dump.bin\nreads=5\nvote\nreads-until=3\nvote-map=dump.map\n";
    t.run({"--job", "jobs/dump.job", "-r"});
    EXPECT_EQ(t.status, 1) << t.console();
    EXPECT_EQ(t.count_requests("read"), 5 * 32u);
    EXPECT_NE(t.console().find("\nTAVIX : unstable 0x00020: "), std::string::npos) << t.console();
    EXPECT_EQ(read_file(t.b.scratch.path() / "jobs" / "dump.bin").size(), 8192u);
    const Bytes map = read_file(t.b.scratch.path() / "jobs" / "dump.map");
    // The map gives the address in decimal: the cell at 0x20 appears as 32.
    EXPECT_TRUE(std::string(map.begin(), map.end()).starts_with("{\"address\":32,")) << map.size();
}

// A name several rows share says which row it took and how the others differ from it; a row
// number, a name of one row or a menu name does not.
TEST(CommandLine, TypeNameOfSeveralRowsNamesTheRowTakenAndTheOthers) {
    // The warning lists what sets the rows apart. The 2764 rows need only their Vpp. Row 35 has
    // the same 12.75 V as row 34, so the 27256 warning adds Vcc and the algorithm. The option is
    // shown in lower case even when typed as -S:. The names without a warning match one row or are
    // menu names, and the numbers are exact already.
    struct Case {
        const char* type;
        std::string warning;  // empty: none
    } cases[] = {
        {"-s:2764",
         "-s:2764 is row 26 (Vpp 12.75 V); rows 27-29 are 2764 with Vpp 18, 21, "
         "24.75 V"},
        {"-S:2716", "-s:2716 is row 22 (Vpp 12.75 V); rows 23-24 are 2716 with Vpp 18, 21 V"},
        {"-s:2732",
         "-s:2732 is row 75 (Vpp 12.75 V); rows 76-78 are 2732 with Vpp 18, 21, "
         "24.75 V"},
        // Rows of one Vpp that differ in Vcc and the algorithm say so.
        {"-s:27256",
         "-s:27256 is row 34 (Vpp 12.75 V, Vcc 6 V, Quick); rows 35-37 are 27256 with Vpp "
         "12.75, 21, 24.75 V, Vcc 5 V, Normal"},
        {"-s:27128",
         "-s:27128 is row 30 (Vpp 12.75 V, Vcc 6 V, Quick); rows 31-33 are 27128 with Vpp 18, "
         "21, 24.75 V, Vcc 5 V, Normal"},
        {"-s:27", ""},
        {"-s:26", ""},
        {"-s:27512", ""},
        {"-s:27C512", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        Batch t;
        t.b.install_blank(0);
        t.run({c.type, "-z"});
        const std::string out = t.console();
        const std::size_t at = out.find("warning: -s:");
        EXPECT_EQ(out.find("Illegal"), std::string::npos) << out;
        if (c.warning.empty()) {
            EXPECT_EQ(at, std::string::npos) << out;
        } else {
            // Searching from the version lines to the start of the next message pins both the
            // place of the warning and its end, so extra words after it would be noticed. The
            // status is not checked, since the simulated chip stays a 2764 whatever type is asked
            // for.
            EXPECT_NE(out.find(VERSION + "\nTAVIX : warning: " + c.warning + "\nTAVIX : "),
                      std::string::npos)
                << out;
        }
    }
}

// The table is printed bare, without the version lines, and the port is left untouched.
TEST(CommandLine, ListPrintsTheTypeTableAndNeedsNoProgrammer) {
    Batch t;
    EXPECT_EQ(t.run({"--list"}), BatchNext::ended);
    EXPECT_EQ(t.status, 0);
    EXPECT_EQ(t.console(), type_list_text());
    EXPECT_FALSE(t.port_initialised());
}

// A raw bus image and a linked raw image: the size warning counts the whole file.
TEST(CommandLine, SizeWarningOfALaidOutRawFile) {
    // The size expected of a raw file is the offset plus the chip's size times the number of chips
    // across the bus. For a 2764 with --split 2:0 that is 16384, with 4:3 it is 32768, and with
    // --offset 0x100 it is 256 + 8192 = 8448. A mismatch only warns: the chip is still programmed
    // and the status is 0.
    struct Case {
        Args args;
        std::size_t file_size;
        std::string warning;  // empty: none
    } cases[] = {
        {{"--split", "2:1", "x.rf4"}, 16384, ""},
        {{"--split", "4:3", "x.rf4"}, 32768, ""},
        {{"--offset", "0x100", "x.rf4"}, 8192 + 256, ""},
        {{"--offset", "16", "--split", "2:0", "x.rf4"}, 16384 + 16, ""},
        {{"--split", "2:0", "x.rf4"}, 8192, "the file holds 8192 bytes, not 16384"},
        {{"--offset", "0x100", "x.rf4"}, 8192, "the file holds 8192 bytes, not 8448"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        Batch t;
        t.b.install_blank(0);
        t.file("x.rf4", pattern(c.file_size));
        t.run(c.args);
        EXPECT_EQ(t.status, 0);
        const std::string out = t.console();
        if (c.warning.empty()) {
            EXPECT_EQ(out.find("warning"), std::string::npos) << out;
        } else {
            EXPECT_NE(out.find(c.warning), std::string::npos) << out;
        }
    }
}

// A 4-bit chip keeps the low four bits of each byte: a file with more is named at its load,
// counting only the bytes the file set (541rt1's blank byte is FF).
TEST(CommandLine, AFourBitTypeWarnsOfHighNibblesTheFileSets) {
    // The record sets two bytes and the rest of the image is filled with FF. Counting the filled
    // image would report the padding as well, so the expected count of 1 proves that only AB, a
    // byte from the file, was taken into account.
    const std::string text = ":02001000AB0A39\n:00000001FF\n";  // 0x10: AB, 0x11: 0A
    Bytes nibbles(256);
    // Repeats 0 to 15 over the 256 bytes, so no high-nibble bit is set. The copy below changes
    // three places, of which 0x21 is the lowest and must be the address named.
    for (std::size_t i = 0; i < nibbles.size(); ++i) nibbles[i] = static_cast<std::uint8_t>(i & 15);
    Bytes high = nibbles;
    high[0x21] = 0x31;
    high[0x40] = 0xF0;
    high[0xFF] = 0x80;
    struct Case {
        const char* type;
        const char* name;
        Bytes bytes;
        std::string warning;  // empty: none
    } cases[] = {
        {"556rt4", "x.rt4", nibbles, ""},
        {"556rt4", "x.rt4", high,
         "TAVIX : warning: 3 bytes of the file have high-nibble bits set, the first at 0x00021; "
         "type 556rt4 keeps only the low four bits"},
        {"541rt1", "x.hex", Bytes(text.begin(), text.end()),
         "TAVIX : warning: 1 byte of the file has high-nibble bits set, the first at 0x00010; "
         "type 541rt1 keeps only the low four bits"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.type) + " " + c.name);
        // The warning belongs to loading the file, so it must appear for a compare as well as for
        // programming.
        for (const char* op : {"-w", "-c"}) {
            Batch t(c.type);
            t.b.install_blank(0);
            t.file(c.name, c.bytes);
            t.run({op, std::string("-s:") + c.type, c.name});
            const std::string out = t.console();
            if (c.warning.empty()) {
                EXPECT_EQ(out.find("high-nibble"), std::string::npos) << out;
            } else {
                EXPECT_NE(out.find("\n" + c.warning + "\n"), std::string::npos) << op << out;
            }
        }
    }
}

namespace {

// The one record of the run in `path` (a log of one line).
nlohmann::json only_record(const fs::path& path) {
    // Reads the first line and then expects that a second cannot be read, which also shows that a
    // run adds one record and no more. A line that is missing or not valid JSON makes the parser
    // throw, and the test fails there.
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    std::string more;
    EXPECT_FALSE(std::getline(in, more)) << "a second record: " << more;
    return nlohmann::json::parse(line);
}

}  // namespace

// --quiet drops the run's chatter and keeps every warning: the operations' and the program's
// own. The record's message is the last warning or error that failed the run, quiet or not;
// the program's own warnings fail nothing.
TEST(CommandLine, QuietKeepsEveryWarningAndTheRecordTheOneThatFailedTheRun) {
    Bytes used(8192, 0xFF);
    used[100] = 0x00;
    struct Case {
        const char* name;
        Args args;
        std::optional<Bytes> chip;
        int status;
        std::vector<std::string> warnings;
        const char* message;  // null: none
    } cases[] = {
        {"not blank",
         {"-z", "-s:2764"},
         used,
         1,
         {"TAVIX : Есть не чистые PROM"},
         "TAVIX : Есть не чистые PROM"},
        {"no chip",
         {"-z", "-s:2764"},
         {},
         1,
         {"TAVIX : Нет установленных микросхем"},
         "TAVIX : Нет установленных микросхем"},
        {"default type",
         {"-z"},
         Bytes(8192, 0xFF),
         0,
         {"TAVIX : warning: type 2716 (2048 bytes) is the configured default: neither s: nor the "
          "file extension chose it"},
         nullptr},
        {"ignored and not blank",
         {"-z", "-s:2764", "x.rf4", "extra"},
         used,
         1,
         {"TAVIX : warning: ignored after the file name: extra", "TAVIX : Есть не чистые PROM"},
         "TAVIX : Есть не чистые PROM"},
    };
    for (const Case& c : cases) {
        for (const bool quiet : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (quiet ? " --quiet" : ""));
            Batch t;
            if (c.chip) t.b.install(0, *c.chip);
            // The log and quiet options go ahead of the case's own arguments. One case contains a
            // file name, and whatever follows a file name is ignored, so options added at the end
            // would have no effect there.
            Args args = {"--log", "run.jsonl"};
            if (quiet) args.push_back("--quiet");
            args.insert(args.end(), c.args.begin(), c.args.end());
            EXPECT_EQ(t.run(args), BatchNext::ended);
            EXPECT_EQ(t.status, c.status);
            const std::string out = t.console();
            for (const std::string& warning : c.warnings)
                EXPECT_NE(out.find(warning), std::string::npos) << out;
            // The version heading stands for the chatter: it must be present exactly when the run
            // is not quiet, whereas the warnings above are looked for in both modes.
            EXPECT_EQ(out.find("Prom Programmer") == std::string::npos, quiet) << out;
            const nlohmann::json record = only_record(t.b.scratch.path() / "run.jsonl");
            EXPECT_EQ(record["status"], c.status);
            // The default-type case prints a warning and still succeeds, so its record must hold a
            // JSON null. In the last case two warnings are printed, and the message is the one
            // about the chip that is not blank, since the ignored argument failed nothing.
            if (c.message)
                EXPECT_EQ(record["message"], c.message);
            else
                EXPECT_EQ(record["message"], nullptr);
        }
    }
}

// A run whose record cannot be kept has no proof of what it did: it fails, and says why, both
// when the log cannot be opened (before the chips are touched) and when its line cannot be
// written at the end.
TEST(CommandLine, ALogThatCannotBeWrittenEndsTheRunWithStatusOne) {
    struct Case {
        const char* log;
        bool full;        // the log file is as large as the disk lets it be
        const char* ran;  // a line of the run, or null when it never started
        const char* line;
    } cases[] = {
        {"nowhere/run.jsonl", false, nullptr,
         "\nTAVIX : --log nowhere/run.jsonl: No such file or directory"},
        {"run.jsonl", true, "\nsocket 0: blank", "\nTAVIX : --log run.jsonl: File too large"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.log);
        Batch t;
        t.b.install(0, Bytes(8192, 0xFF));
        std::optional<test_support::FileSizeLimit> limit;
        // The log already has 64 bytes and no file may grow beyond 64, so opening it succeeds and
        // adding the record fails with "File too large". This reaches the failure at the end of
        // the run, after the blank check has printed its result.
        if (c.full) {
            t.file(c.log, Bytes(64, '\n'));
            limit.emplace(64);
        }
        EXPECT_EQ(t.run({"--log", c.log, "-z", "-s:2764"}), BatchNext::ended);
        // The limit is lifted as soon as the run is over, so that it cannot disturb the checks or
        // the writing of files in whatever runs next.
        limit.reset();
        EXPECT_EQ(t.status, 1);
        const std::string out = t.console();
        EXPECT_TRUE(out.ends_with(c.line)) << out;
        // Where the log could be opened, the chip was checked and its line is on the console, but
        // the status is 1 all the same. Where it could not, the device must not have received a
        // single request.
        if (c.ran)
            EXPECT_NE(out.find(c.ran), std::string::npos) << out;
        else
            EXPECT_TRUE(t.b.requests().empty());
    }
}
