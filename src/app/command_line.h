#pragma once
// The command-line batch mode: "tavix [-options] file". Runs the operations the options name
// with console output and ends the program with an exit status, or tells start-up to go on with
// the main menu or the editor.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "catalogue/chip_state.h"
#include "files/image_file.h"
#include "link/link_port.h"
#include "ops/image_store.h"
#include "ops/prom_ops.h"
#include "platform/console_key.h"
#include "tui/toolkit.h"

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

// Results of run_command_line: go on with the main menu; open the editor first; the program
// ends with exit_status().
constexpr int COMMAND_LINE_MENU = 0;
constexpr int COMMAND_LINE_EDIT = 1;
constexpr int COMMAND_LINE_ENDED = -1;

// "\nProm Programmer. Version 3.42" and the maker's notice line.
std::string version_text();
// The usage text and the type table, version lines first.
std::string usage_text();

// The long options of --help, after the usage text.
std::string long_options_text();

class CommandLine {
  public:
    CommandLine(Toolkit& tk, ChipState& chip, SerialPort& port, PromOperations& ops,
                ImageStore& store, ImageFiles& files, std::string& current_file_name,
                std::function<void()> wait_key = wait_for_console_key)
        : tk_(tk),
          chip_(chip),
          port_(port),
          ops_(ops),
          store_(store),
          files_(files),
          current_file_name_(current_file_name),
          wait_key_(std::move(wait_key)) {}

    // The arguments after the program name. Returns COMMAND_LINE_MENU, COMMAND_LINE_EDIT or
    // COMMAND_LINE_ENDED. Initialises the serial port on every way through but an illegal
    // option, --help and --version.
    int run_command_line(const std::vector<std::string>& args);

    // Set when an "s:" option chose the chip type.
    bool type_given() const { return type_given_; }
    std::uint16_t options() const { return options_; }
    // 0 or 1 once the run has ended the program.
    int exit_status() const { return exit_status_; }

    // The serial device path from the environment; a --port option overrides it.
    std::string environment_port;

  private:
    // False on an illegal option.
    bool parse_options(const std::vector<std::string>& args);
    bool parse_type_option(std::string_view text);
    bool parse_port_option(std::string_view text);
    // A long option at args[i] (it may take args[i + 1] as its value); false when unknown.
    bool parse_long_option(const std::vector<std::string>& args, std::size_t& i);
    // The device path of both port numbers, unless `path` is empty.
    void use_port_path(const std::string& path);
    // False, after saying why, when the port an operation needs is not open.
    bool port_ready();
    // The warning line when the chip type may not be the one meant; `file_size` is negative
    // when there is no file to compare with.
    void warn_about_type(long long file_size);
    // --erase; 0, or COMMAND_LINE_ENDED when it ended the program.
    int erase_chip();
    void type_from_extension();
    void print_version();
    // The program ends with `status`: returns COMMAND_LINE_ENDED for the caller to pass on.
    int end_program(int status);
    // Prints the fatal error line; the program ends with 1.
    int fatal(std::string_view message);
    // A link failure inside an operation is fatal in batch mode.
    int link_lost();
    int read_into_file();
    int load_source_file();
    // -t, -c and -w; 0, or COMMAND_LINE_ENDED when one of them ended the program.
    int run_operations();
    // -w and --verify, with the result lines.
    int program_and_verify();
    // "socket K: WORD" for each socket of `sockets`.
    void print_socket_lines(SocketMask sockets, const std::function<std::string(SocketSel)>& word);

    Toolkit& tk_;
    ChipState& chip_;
    SerialPort& port_;
    PromOperations& ops_;
    ImageStore& store_;
    ImageFiles& files_;
    std::string& current_file_name_;
    std::function<void()> wait_key_;

    std::uint16_t options_ = 0;
    bool type_given_ = false;
    bool type_by_extension_ = false;
    std::string port_path_;
    bool verify_ = false;
    bool erase_ = false;
    bool quiet_ = false;
    bool help_alias_ = false;
    bool version_alias_ = false;
    bool name_too_long_ = false;
    int exit_status_ = 0;
    // Set when an operation did not do what was asked, though the run went on.
    bool failed_ = false;
};
