#pragma once
// What the command line asks for, parsed without touching anything: the option letters, the
// chip type, the port, the file and the long options. New options are new fields here and a
// row of the long-option table in batch_request.cpp.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "files/file_layout.h"
#include "files/image_format.h"

// Option bits, one per letter of OPTION_LETTERS in order.
inline constexpr std::string_view OPTION_LETTERS = "htwrcsezp";
constexpr std::uint16_t OPT_HELP = 0x0001;
constexpr std::uint16_t OPT_WRITE_TEST = 0x0002;
constexpr std::uint16_t OPT_PROGRAM = 0x0004;
constexpr std::uint16_t OPT_READ = 0x0008;
constexpr std::uint16_t OPT_COMPARE = 0x0010;
constexpr std::uint16_t OPT_TYPE = 0x0020;
constexpr std::uint16_t OPT_EDIT = 0x0040;
constexpr std::uint16_t OPT_BLANK = 0x0080;
constexpr std::uint16_t OPT_PORT = 0x0100;

struct BatchRequest {
    std::uint16_t options = 0;
    // The row an "s:" option chose (the last one given).
    std::optional<std::int16_t> type;
    // 1 (COM1) or 2 (COM2) from "p:"; 0 when not given.
    int port_number = 0;
    // The file as given, keeping its case; empty when there is none.
    std::string file;
    bool name_too_long = false;
    // --port: the device of both port numbers; empty when not given.
    std::string port_path;
    // --format: the format every file is read and written in; null for "by extension".
    const ImageFormat* format = nullptr;
    // The name an "s:" option gave, when it chose the type by name; empty otherwise.
    std::string type_name;
    // --reads N: how many reads of the chip must agree (1..9), or how many --vote settles
    // (3..99); 0 when not given. Its range is checked once the request is whole.
    int reads = 0;
    // --vote: the read's file takes each address's most frequent value.
    bool vote = false;
    // --reads-until K: with --vote, stop once the last K reads agree; 0 when not given.
    int reads_until = 0;
    // --vote-map FILE: a JSON line for each unstable address; empty when not given.
    std::string vote_map;
    // --split N:K and --offset ADDR: where the chip's image lies in the file.
    FileLayout layout;
    // --list: the chip type table.
    bool list = false;
    bool verify = false;
    bool erase = false;
    bool quiet = false;
    // --progress: progress as whole lines on standard error.
    bool progress = false;
    bool help_alias = false;
    bool version_alias = false;
    // The arguments after the file name, which nothing reads, as given.
    std::vector<std::string> ignored;
    // --expect-sum, --baud and the programming parameters as given: they are checked against
    // their limits once the request is whole, so the refusal can name the allowed range.
    std::string expect_sum;
    std::string baud;
    std::string vcc, vcc1, vcc2, vpp, algorithm, verify_mode, pulse, max_pulses, k;
    // --log: a file to append the run's record to, or "syslog".
    std::string log;
    // --job: the job file the command line's options are laid over.
    std::string job;
    // --station NAME: the station's name in the run's record; --tag KEY=VALUE, repeatable: the
    // record's tags (operator, lot, board serial).
    std::string station;
    std::map<std::string, std::string> tags;
    // --sum: the checksum line of the file alone, with no programmer.
    bool sum = false;
    // --report: a report of the logs named where the file goes (the file and what follows it),
    // of the records from --report-since on, as text, csv or html (--report-format).
    bool report = false;
    std::string report_since;
    std::string report_format;
};

// The arguments after the program name; nullopt on an illegal option. Everything after the
// file name is ignored (and kept in `ignored`). "--" ends the options: the next argument is
// the file name, whatever it begins with.
std::optional<BatchRequest> parse_batch_request(const std::vector<std::string>& args);
// The same over `r`, which may hold a job file's settings already: empty when every option is
// legal, else the line that names the first illegal one and what it allows ("TAVIX : --reads
// 0: allowed 1 to 9"), with `r` holding what came before it.
std::string parse_batch_request_into(const std::vector<std::string>& args, BatchRequest& r);

// A long option by its name ("--vpp"), as a job file sets it: a flag or an option with a value.
enum class LongOptionKind { unknown, flag, value };
LongOptionKind long_option_kind(std::string_view name);
// Sets the option to `value` (a flag to on without one, or to 1 or 0 with one), as
// "--name=value" or, without `given`, "--name" alone would; empty when taken, else the line
// that refuses it.
std::string set_long_option(BatchRequest& r, std::string_view name, const std::string& value,
                            bool given = true);
// Why `text` names no chip type: a row out of range, or the nearest names of the catalogue.
std::string type_refusal(std::string_view text);

// "\nProm Programmer. Version 3.42" and the maker's notice line.
std::string version_text();
// --version: the GNU form (name and version, copyright, licence), then the version lines.
std::string gnu_version_text();
// The usage text and the type table, version lines first.
std::string usage_text();
// The long options of --help, after the usage text.
std::string long_options_text();
// --list: one line per catalogue row, after a heading line.
std::string type_list_text();
// "12.75" for 12750 mV, "5" for 5000.
std::string volts_text(std::int32_t millivolts);
// "Normal", "Intel" or "Quick" for the algorithm's number, "-" for none.
std::string_view algorithm_name(std::int16_t algorithm);

std::string lowered(std::string_view text);
