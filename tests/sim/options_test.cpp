/*
 * Feeds made-up command lines to parse_options and checks the Options it fills in or the error
 * text it returns. A good line must leave the error empty before its options are looked at; a bad
 * one is judged by its error alone. The last test builds termios values by hand and checks how
 * line_settings describes them and whether it accepts them, so no serial port is opened.
 */
#include "options.h"

#include <gtest/gtest.h>

#include "line_settings.h"

namespace {

using namespace promsim;

ParsedOptions parse(std::initializer_list<std::string_view> args) {
    // The span points into the braced list's array, which lives only until the call returns. The
    // text itself is in string literals, so views of it stay valid in the result.
    return parse_options(std::span<const std::string_view>(args.begin(), args.size()));
}

TEST(SimOptions, AFullCommandLine) {
    const ParsedOptions p =
        parse({"--type",     "28f001bx-b",   "--socket",  "0=pattern",    "--socket=1=img.bin",
               "--socket",   "2=file:blank", "--socket",  "3=blank",      "--never-take",
               "3",          "--fault",      "drop=0.25", "--fault-at",   "silence@4",
               "--fault-at", "corrupt@5:2",  "--seed",    "99",           "--slow-ms",
               "40",         "--pace",       "--link",    "/tmp/l",       "--save-dir",
               "out",        "--stuck-bit",  "2",         "--flag-empty", "4"});
    // Stops the test here on a failed parse, as the optional sockets dereferenced below might then
    // be empty.
    ASSERT_EQ(p.error, "");
    const Options& o = p.options;
    EXPECT_EQ(o.type, "28f001bx-b");
    EXPECT_EQ(o.sockets[0]->kind, SocketSpec::Kind::Pattern);
    EXPECT_EQ(o.sockets[1]->path, "img.bin");
    // The file: prefix makes "blank" a path here, while the bare word for socket 3 selects a blank
    // chip.
    EXPECT_EQ(o.sockets[2]->kind, SocketSpec::Kind::File);
    EXPECT_EQ(o.sockets[2]->path, "blank");
    EXPECT_EQ(o.sockets[3]->kind, SocketSpec::Kind::Blank);
    EXPECT_FALSE(o.sockets[4]);
    EXPECT_EQ(o.never_take, std::vector<int>{3});
    EXPECT_EQ(o.stuck_bit, std::vector<int>{2});
    EXPECT_EQ(o.flag_empty, std::vector<int>{4});
    EXPECT_EQ(o.faults[FaultKind::Drop], 0.25);
    ASSERT_EQ(o.faults.scheduled.size(), 2u);
    EXPECT_EQ(o.faults.scheduled[0].kind, FaultKind::Silence);
    EXPECT_EQ(o.faults.scheduled[0].request, 4u);
    // silence@4 has no byte part, so the optional stays empty; corrupt@5:2 gives request 5 and
    // byte 2. Entries keep the order of the command line.
    EXPECT_FALSE(o.faults.scheduled[0].byte);
    EXPECT_EQ(o.faults.scheduled[1].kind, FaultKind::Corrupt);
    EXPECT_EQ(o.faults.scheduled[1].request, 5u);
    EXPECT_EQ(o.faults.scheduled[1].byte, 2u);
    EXPECT_EQ(o.faults.seed, 99u);
    EXPECT_EQ(o.faults.slow_delay, std::chrono::milliseconds(40));
    EXPECT_TRUE(o.pace);
    EXPECT_EQ(o.link_path, "/tmp/l");
    EXPECT_EQ(o.save_dir, "out");

    // Without any socket named the master holds a blank chip.
    EXPECT_EQ(parse({}).options.sockets[0]->kind, SocketSpec::Kind::Blank);
}

TEST(SimOptions, MistakesAreReported) {
    const std::vector<std::vector<std::string_view>> bad = {
        {"--type", "27c999"},
        {"--socket", "6=blank"},
        {"--socket", "0"},
        {"--flag-empty", "6"},
        {"--fault", "drop"},
        {"--fault", "fog=0.1"},
        {"--fault", "drop=1.5"},
        {"--fault-at", "slow@0"},
        {"--fault-at", "host-drop@3"},
        {"--fault-at", "slow@3:2"},
        {"--fault-at", "cut@3:"},
        {"--fault-at", "cut@:2"},
        {"--baud", "115200"},
        {"--ident", "a text longer than it may be"},
        {"--type"},
        {"--pace=1"},
        {"--version=2"},
        {"--link", "x", "--tty", "/dev/ttyS0"},
        {"--frobnicate"},
    };
    // A one-word case such as --type has no args[1], hence the size check before it is printed.
    for (const auto& args : bad)
        EXPECT_NE(parse_options(args).error, "") << args[0] << (args.size() > 1 ? args[1] : "");
}

TEST(SimOptions, AMistakeIsNamedWithItsOption) {
    // The texts are compared whole. A bad value is reported under the bare option name even when
    // joined by an equals sign, but an unknown option is quoted with its value.
    const std::vector<std::pair<std::vector<std::string_view>, std::string>> cases = {
        {{"--baud", "115200"}, "--baud: one of 4800, 9600, 19200, 38400, 57600"},
        {{"--never-take=9"}, "--never-take: a socket 0..5"},
        {{"--late-us", "-3"}, "--late-us: a number of microseconds"},
        {{"--fault-at=host-corrupt@2"}, "--fault-at: host faults go by rate only (--fault)"},
        {{"--pace=1"}, "--pace takes no value"},
        {{"--verbose", "--seed"}, "--seed needs a value"},
        {{"--frobnicate=2"}, "unknown option --frobnicate=2"},
        {{"--socket", "1=empty", "--weak-cell", "1@0"}, "--weak-cell: socket 1 holds no chip"},
        // The first mistake is the one reported.
        {{"--seed", "x", "--type", "27c999"}, "--seed: a number"},
    };
    for (const auto& [args, error] : cases) EXPECT_EQ(parse_options(args).error, error) << args[0];
}

TEST(SimOptions, AValueMayFollowTheNameOrAnEqualsSign) {
    const ParsedOptions p = parse({"--delay-us=250", "--late-us", "40", "--pace", "-h",
                                   "--weak-cell=0@0x1f", "--ident=bench", "--baud=57600"});
    ASSERT_EQ(p.error, "");
    EXPECT_EQ(p.options.delay, std::chrono::microseconds(250));
    EXPECT_EQ(p.options.late, std::chrono::microseconds(40));
    // Parsing goes on after -h: the three options behind it are still read.
    EXPECT_TRUE(p.options.help);
    // The empty third field means no bias was given. The extra parentheses keep the macro from
    // splitting the braces at their commas.
    EXPECT_EQ(p.options.weak_cells, (std::vector<WeakCellSpec>{{0, 0x1f, {}}}));
    EXPECT_EQ(p.options.ident, "bench");
    EXPECT_EQ(p.options.baud, 57600);
}

TEST(SimLineSettings, OnlyEightNTwoAtATableSpeedIsUsable) {
    auto settings = [](speed_t speed, tcflag_t cflag) {
        termios t{};
        t.c_cflag = cflag;
        // Must follow the c_cflag assignment: Linux keeps the speed in bits of that field, and
        // assigning it later would wipe them.
        cfsetospeed(&t, speed);
        return line_settings(t);
    };
    EXPECT_EQ(settings(B57600, CS8 | CSTOPB).text(), "57600 8N2");
    EXPECT_TRUE(settings(B57600, CS8 | CSTOPB).usable());
    EXPECT_TRUE(settings(B4800, CS8 | CSTOPB).usable());
    EXPECT_EQ(settings(B19200, CS8).text(), "19200 8N1");
    EXPECT_FALSE(settings(B19200, CS8).usable());
    // PARENB without PARODD means even parity, hence the E.
    EXPECT_EQ(settings(B9600, CS7 | CSTOPB | PARENB).text(), "9600 7E2");
    // Speed, data bits and stop bits are all acceptable here, so odd parity alone rules it out.
    EXPECT_FALSE(settings(B9600, CS8 | CSTOPB | PARENB | PARODD).usable());
    // The framing is right in these two; the speeds lie just above and below the range 4800 to
    // 57600.
    EXPECT_FALSE(settings(B115200, CS8 | CSTOPB).usable());
    EXPECT_FALSE(settings(B2400, CS8 | CSTOPB).usable());
}

}  // namespace
