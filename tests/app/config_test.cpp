#include "app/config.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include <unistd.h>

namespace {
StartupSettings settings_from(const std::string& text) {
    std::istringstream in(text);
    StartupSettings s;
    apply_config(parse_config(in), s);
    return s;
}
}  // namespace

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
    for (const Case& c : cases) {
        StartupSettings s = settings_from(c.file);
        EXPECT_EQ(s.speed_index, c.speed_index) << c.file;
        EXPECT_EQ(s.port, c.port) << c.file;
        EXPECT_EQ(s.direct_uart, c.direct_uart) << c.file;
        EXPECT_EQ(s.hex_display, c.hex) << c.file;
    }
}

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
    EXPECT_EQ(t.port, 1);
}

TEST(Config, ReadsCurrentDirectoryFirstThenTheProgramDirectory) {
    namespace fs = std::filesystem;
    fs::path root = fs::temp_directory_path() / ("tavix_cfg_" + std::to_string(::getpid()));
    fs::create_directories(root / "bin");
    fs::create_directories(root / "work");
    std::ofstream(root / "bin" / "mivex.cfg") << "type=75\n";
    fs::path old = fs::current_path();
    fs::current_path(root / "work");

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

    StartupSettings c;
    EXPECT_EQ(read_config("tavix", c), -1);  // no directory part: the plain name again
    EXPECT_EQ(c.current_type, 22);
    EXPECT_EQ(c.initial_menu_item, 1);

    fs::current_path(old);
    fs::remove_all(root);
}
