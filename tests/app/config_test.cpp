/*
 * Checks how configuration text turns into a StartupSettings, and which mivex.cfg is chosen among
 * several places. The text tests pass strings through parse_config and apply_config, starting from
 * a default StartupSettings. The search tests write real files, move into a scratch directory,
 * call read_config and tell from the chip type which file was read. The environment is handed in
 * as a lookup function, so XDG_CONFIG_HOME and HOME of the machine don't reach the results. The
 * current directory belongs to the whole process, so a test that changes it has to put it back.
 */
#include "app/config.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "support/scratch_files.h"

namespace {
// Answers null for each name, as if no variable were set, which leaves the user's own
// configuration folder out of the search.
const char* no_environment(const char*) {
    return nullptr;
}

// Begins with default settings, so a key missing from the text shows its default. The lines
// apply_config returns about unusable values are dropped here; the last test compares them.
StartupSettings settings_from(const std::string& text) {
    std::istringstream in(text);
    StartupSettings s;
    apply_config(parse_config(in), s);
    return s;
}
}  // namespace

// Numbers from -10 to 10 are kept, except that 0 becomes 1. A number outside the range gives 1 (11
// and -11), while text without a number gives -1, the same as no cpos at all. An earlier good
// value doesn't survive: 3 followed by 11 ends as 1, not 3.
TEST(Config, MenuItemFromCpos) {
    struct Case {
        const char* file;
        int item;
    } cases[] = {
        {"", -1},  // a file without cpos runs item 1 at once
        {"cpos=-3\n", -3}, {"cpos=0\n", 1},         {"cpos=7\n", 7},          {"cpos=10\n", 10},
        {"cpos=11\n", 1},  {"cpos=-11\n", 1},       {"cpos=5x\n", 5},         {"cpos=abc\n", -1},
        {"CPOS=4\r\n", 4}, {"cpos=2\ncpos=9\n", 9}, {"cpos=3\ncpos=11\n", 1}, {"cpos\n", -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(settings_from(c.file).initial_menu_item, c.item) << c.file;
}

TEST(Config, VerifyAfterProgramIsOffUnlessSetToOne) {
    const std::pair<const char*, bool> cases[] = {
        {"", false},
        {"verify=1\n", true},
        {"VERIFY=1\r\n", true},
        {"verify=0\n", false},
        {"verify=2\n", false},
        {"verify=yes\n", false},
        {"verify\n", false},
        {"verify=1\nverify=0\n", false},
        {"verify=1\nverify=7\n", false},  // the last value counts, out of range or not
    };
    for (const auto& [file, on] : cases)
        EXPECT_EQ(settings_from(file).verify_after_program, on) << file;
}

// The pair 1 then 3 shows that an unusable later value switches the lines off again instead of
// leaving the earlier 1 in force.
TEST(Config, ProgressLinesOnlyWithOne) {
    const std::pair<const char*, bool> cases[] = {{"", false},
                                                  {"progress=1\n", true},
                                                  {"Progress=0\n", false},
                                                  {"progress=2\n", false},
                                                  {"progress=1\nprogress=3\n", false}};
    for (const auto& [file, on] : cases) EXPECT_EQ(settings_from(file).progress_lines, on) << file;
}

// Out of range means back to 1, not the nearest limit: 10 gives 1 rather than 9, and 3 followed by
// 12 gives 1 rather than 3.
TEST(Config, ReadsFromOneToNineElseOne) {
    const struct {
        const char* file;
        int reads;
    } cases[] = {
        {"", 1},          {"reads=2\n", 2},  {"READS=9\n", 9}, {"reads=1\n", 1},
        {"reads=0\n", 1}, {"reads=10\n", 1}, {"reads=x\n", 1}, {"reads=3\nreads=12\n", 1},
    };
    for (const auto& c : cases) EXPECT_EQ(settings_from(c.file).reads, c.reads) << c.file;
}

// Index 8 is the default speed, and 38400 falls back to it just as 1200 does. For port, a later
// value that is no number leaves the earlier 1 standing, but a later 2 resets it to 0. Only bios=0
// selects direct_uart and only mode=0 turns hex off. A value ends at the first blank or tab, so
// trailing notes are harmless.
TEST(Config, SpeedPortBiosAndMode) {
    struct Case {
        const char* file;
        int speed_index, port;
        bool direct_uart, hex;
    } cases[] = {
        {"baud=38400\n", 8, 0, false, true},
        {"BAUD=9600\n", 7, 0, false, true},
        {"baud=4800\n", 6, 0, false, true},
        {"baud=57600\n", 10, 0, false, true},
        {"baud=1200\n", 8, 0, false, true},
        {"port=1\n", 8, 1, false, true},
        {"port=2\n", 8, 0, false, true},
        {"bios=0\n", 8, 0, true, true},
        {"bios=2\n", 8, 0, false, true},
        {"bios=1\n", 8, 0, false, true},
        {"mode=0\n", 8, 0, false, false},
        {"mode=0 octal please\n", 8, 0, false, false},
        {"port=1\nport=x\n", 8, 1, false, true},
        {"port=1\nport=2\n", 8, 0, false, true},
        {"baud=9600\t# fast\n", 7, 0, false, true},
        {"baud=+9600\n", 7, 0, false, true},
    };
    // All four fields are compared for each row, so a key that disturbs a neighbouring setting
    // fails too.
    for (const Case& c : cases) {
        StartupSettings s = settings_from(c.file);
        EXPECT_EQ(s.speed_index, c.speed_index) << c.file;
        EXPECT_EQ(s.port, c.port) << c.file;
        EXPECT_EQ(s.direct_uart, c.direct_uart) << c.file;
        EXPECT_EQ(s.hex_display, c.hex) << c.file;
    }
}

// A value is looked up as a name before it is taken as a row: 27512 gives row 38 although it is
// far above the last row, 101, whereas 75 is used as a row number. Everything unusable gives 22,
// the row of 2716. Blanks around the equals sign aren't skipped, so both spaced forms of 75 end at
// 22 as well.
TEST(Config, TypeByNameThenNumber) {
    struct Case {
        const char* file;
        int type;
    } cases[] = {
        {"type=2716\n", 22},       {"type=75\n", 75},          {"type=102\n", 22},
        {"type=-1\n", 22},         {"type=zzz\n", 22},         {"type=75\ntype=zzz\n", 22},
        {"type=28F001BX-B\n", 83}, {"type =75\n", 22},         {"type= 75\n", 22},
        {"type=556rt7\n", 5},      {"type=27512 # big\n", 38}, {"type=0\n", 0},
    };
    for (const Case& c : cases) EXPECT_EQ(settings_from(c.file).current_type, c.type) << c.file;
}

TEST(Config, ComPathsKeepTheirCaseAndLongLinesSplit) {
    StartupSettings s = settings_from("COM1=/tmp/Sim/TTY extra\ncom2=/dev/ttyUSB0\n");
    EXPECT_EQ(s.com_paths[0], "/tmp/Sim/TTY");
    EXPECT_EQ(s.com_paths[1], "/dev/ttyUSB0");
    // A line over 79 characters continues as a line of its own.
    StartupSettings t = settings_from(std::string(79, 'x') + "port=1\n");
    // The 79 x's fill one line and port=1 starts the next. Read as a single line, the key would be
    // unknown and port would stay 0.
    EXPECT_EQ(t.port, 1);
}

TEST(Config, LongDevicePathsAreReadWhole) {
    // The path has 5 + 150 + 11 = 166 characters, well over the 79 at which other lines split. The
    // port line after it proves that reading resumes at the right place.
    const std::string deep = "/tmp/" + std::string(150, 'd') + "/Programmer";
    StartupSettings s = settings_from("com1=" + deep + "\nCOM2=" + deep + "2 note\nport=1\n");
    EXPECT_EQ(s.com_paths[0], deep);
    EXPECT_EQ(s.com_paths[1], deep + "2");
    EXPECT_EQ(s.port, 1);
    // Without a final line feed too.
    EXPECT_EQ(settings_from("com2=" + deep).com_paths[1], deep);
}

TEST(Config, ReadsCurrentDirectoryFirstThenTheProgramDirectory) {
    namespace fs = std::filesystem;
    // The process id keeps test processes running at the same time out of each other's
    // directories.
    fs::path root = fs::temp_directory_path() / ("tavix_cfg_" + std::to_string(::getpid()));
    fs::create_directories(root / "bin");
    fs::create_directories(root / "work");
    // The unnamed stream is destroyed at the end of the statement, which closes the file, so its
    // text is on disk before read_config opens it.
    std::ofstream(root / "bin" / "mivex.cfg") << "type=75\n";
    fs::path old = fs::current_path();
    fs::current_path(root / "work");
    // The lambda hides the function of the same name inside this test; the leading :: is needed to
    // reach the real one.
    auto read_config = [](const std::string& program, StartupSettings& s) {
        return ::read_config(program, s, no_environment);
    };

    StartupSettings a;
    EXPECT_EQ(read_config((root / "bin" / "tavix").string(), a), 0);
    EXPECT_EQ(a.current_type, 75);

    std::ofstream("mivex.cfg") << "type=2764\n";
    StartupSettings b;
    EXPECT_EQ(read_config((root / "bin" / "tavix").string(), b), 0);
    EXPECT_EQ(b.current_type, 26);

    // A directory of that name is no configuration: the program's own directory is tried.
    fs::remove("mivex.cfg");
    fs::create_directory("mivex.cfg");
    StartupSettings d;
    EXPECT_EQ(read_config((root / "bin" / "tavix").string(), d), 0);
    EXPECT_EQ(d.current_type, 75);
    fs::remove("mivex.cfg");

    // With no file read the settings keep their initial values, including menu item 1. That
    // differs from reading an empty file, which sets the item to -1.
    StartupSettings c;
    EXPECT_EQ(read_config("tavix", c), -1);  // no directory part: the plain name again
    EXPECT_EQ(c.current_type, 22);
    EXPECT_EQ(c.initial_menu_item, 1);

    // Leave the scratch tree before deleting it; otherwise the process would stand in a removed
    // directory and later tests using relative paths or current_path would fail.
    fs::current_path(old);
    fs::remove_all(root);
}

TEST(Config, SearchPathFromTheEnvironment) {
    struct Case {
        const char* xdg;
        const char* home;
        const char* program;
        std::vector<std::string> places;
    } cases[] = {
        {nullptr,
         "/home/u",
         "/usr/bin/tavix",
         {"mivex.cfg", "/home/u/.config/tavix/mivex.cfg", "/usr/bin/mivex.cfg",
          "/etc/tavix/mivex.cfg"}},
        {"/x/cfg",
         "/home/u",
         "/opt/t/bin/tavix",
         {"mivex.cfg", "/x/cfg/tavix/mivex.cfg", "/opt/t/bin/mivex.cfg", "/etc/tavix/mivex.cfg"}},
        // A relative or empty XDG_CONFIG_HOME is ignored in favour of the default.
        {"rel/cfg",
         "/home/u",
         "/usr/bin/tavix",
         {"mivex.cfg", "/home/u/.config/tavix/mivex.cfg", "/usr/bin/mivex.cfg",
          "/etc/tavix/mivex.cfg"}},
        {"",
         "/home/u",
         "/usr/bin/tavix",
         {"mivex.cfg", "/home/u/.config/tavix/mivex.cfg", "/usr/bin/mivex.cfg",
          "/etc/tavix/mivex.cfg"}},
        // Without a home there is no user folder; without a directory part the plain name again.
        {nullptr, nullptr, "tavix", {"mivex.cfg", "mivex.cfg", "/etc/tavix/mivex.cfg"}},
        {nullptr, "", "./tavix", {"mivex.cfg", "./mivex.cfg", "/etc/tavix/mivex.cfg"}},
    };
    for (const Case& c : cases) {
        // A std::string can't be built from a null pointer, so unset variables are replaced by a
        // printable word first.
        SCOPED_TRACE(std::string(c.xdg ? c.xdg : "(unset)") + " " + (c.home ? c.home : "(unset)"));
        auto env = [&](const char* name) -> const char* {
            std::string n(name);
            return n == "XDG_CONFIG_HOME" ? c.xdg : n == "HOME" ? c.home : nullptr;
        };
        EXPECT_EQ(config_search_path(c.program, env), c.places);
    }
}

TEST(Config, FirstExistingFileOfTheSearchPathIsRead) {
    namespace fs = std::filesystem;
    // Each place holds a file naming its own chip type when its bit is set.
    enum : unsigned { CWD = 1, XDG = 2, HOME = 4, BESIDE = 8 };
    // The chip type identifies the file read: 26 the current directory, 75 XDG, 5 HOME, 38 beside
    // the program. With XDG set, the HOME file is never consulted, even if the XDG one is missing:
    // HOME | BESIDE gives 38 with it set and 5 without.
    struct Case {
        unsigned present;
        bool xdg_set;
        int type;  // -1: nothing read
    } cases[] = {
        {CWD | XDG | HOME | BESIDE, true, 26},
        {XDG | HOME | BESIDE, true, 75},
        {HOME | BESIDE, true, 38},
        {HOME | BESIDE, false, 5},
        {XDG | BESIDE, false, 38},
        {BESIDE, true, 38},
        {0, true, -1},
        {CWD | BESIDE, false, 26},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "present " << c.present << " xdg " << c.xdg_set);
        test_support::ScratchDir root("tavix_cfg_path");
        const fs::path& r = root.path();
        const fs::path files[] = {r / "work" / "mivex.cfg", r / "xdg" / "tavix" / "mivex.cfg",
                                  r / "home" / ".config" / "tavix" / "mivex.cfg",
                                  r / "bin" / "mivex.cfg"};
        const char* types[] = {"type=2764\n", "type=75\n", "type=556rt7\n", "type=27512\n"};
        for (int i = 0; i < 4; ++i) {
            // Directories are made even where no file is written, because the test must be able to
            // enter work in each case.
            fs::create_directories(files[i].parent_path());
            if (c.present & (1u << i)) std::ofstream(files[i]) << types[i];
        }
        const std::string xdg = (r / "xdg").string(), home = (r / "home").string();
        // The returned pointers refer to xdg and home, which therefore have to outlive the
        // read_config call.
        auto env = [&](const char* name) -> const char* {
            std::string n(name);
            if (n == "XDG_CONFIG_HOME") return c.xdg_set ? xdg.c_str() : nullptr;
            return n == "HOME" ? home.c_str() : nullptr;
        };
        const fs::path old = fs::current_path();
        fs::current_path(r / "work");
        StartupSettings s;
        const int result = read_config((r / "bin" / "tavix").string(), s, env);
        // Restored before the checks and before root goes out of scope, so nothing below runs
        // inside the scratch directory.
        fs::current_path(old);
        EXPECT_EQ(result, c.type < 0 ? -1 : 0);
        EXPECT_EQ(s.current_type, c.type < 0 ? 22 : c.type);
    }
}

// One line is expected per key whose final value is unusable, giving the value as written, the
// accepted range and the replacement. Whole vectors are compared, so a surplus line fails as well:
// reads=x followed by reads=3 must report nothing.
TEST(Config, ValuesThatCannotBeUsedAreNamedWithWhatIsUsedInstead) {
    struct Case {
        const char* file;
        std::vector<std::string> lines;
    } cases[] = {
        {"reads=x\nverify=2\n",
         {"mivex.cfg: reads=x cannot be used (1 to 9); reads=1 is used instead",
          "mivex.cfg: verify=2 cannot be used (0 or 1); verify=0 is used instead"}},
        {"baud=1200\n",
         {"mivex.cfg: baud=1200 cannot be used (4800, 9600, 19200 or 57600); baud=19200 is used "
          "instead"}},
        {"type=zzz\nport=2\n",
         {"mivex.cfg: type=zzz cannot be used (a chip type's name or row 0 to 101); type=2716 "
          "is used instead",
          "mivex.cfg: port=2 cannot be used (0 or 1); port=0 is used instead"}},
        {"cpos=abc\nbios=-1\nmode=7\n",
         {"mivex.cfg: cpos=abc cannot be used (-10 to 10); cpos=-1 is used instead",
          "mivex.cfg: bios=-1 cannot be used (0 or 1); bios=1 is used instead",
          "mivex.cfg: mode=7 cannot be used (0 or 1); mode=1 is used instead"}},
        // The last value of a key counts; a number with text after it is the number.
        {"reads=x\nreads=3\nverify=1 # after a blank\ncpos=5x\ntype=2764\nbaud=57600\n", {}},
        {"", {}},
    };
    for (const Case& c : cases) {
        std::istringstream in(c.file);
        StartupSettings s;
        EXPECT_EQ(apply_config(parse_config(in), s), c.lines) << c.file;
    }
}
