#include "app/command_line.h"

#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <iostream>

#include "app/main_screen.h"
#include "files/file_name.h"
#include "ops/temp_file_report.h"
#include "platform/cp866.h"

namespace {

char lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string lowered(std::string_view text) {
    std::string s(text);
    for (char& c : s) c = lower(c);
    return s;
}

// A '-' always starts an option. A '/' does only in an argument with no further '/' and no
// '.', such as "/rw" or "/s:2764": anything else beginning with '/' is an absolute path.
bool is_option(std::string_view arg) {
    if (arg.starts_with('-')) return true;
    if (!arg.starts_with('/')) return false;
    return arg.find_first_of("/.", 1) == std::string_view::npos;
}

// Decimal 0..count-1, leading blanks allowed and nothing after the digits; -1 otherwise.
int row_number(std::string_view text, int count) {
    std::size_t i = text.find_first_not_of(" \t");
    if (i == std::string_view::npos) return -1;
    int value = 0;
    for (; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9') return -1;
        value = value * 10 + (text[i] - '0');
        if (value >= count) return -1;
    }
    return value;
}

// Ends the program with exit status `status` unless exit_program returns, as it may in tests.
// While a run is on, every way the program is ended (fatal errors inside the operations too)
// is noted, so the run stops there.
class ExitWatch {
  public:
    ExitWatch(Toolkit& tk, bool& ended) : tk_(tk), saved_(tk.exit_program) {
        ended = false;
        tk_.exit_program = [this, &ended](int status) {
            ended = true;
            if (saved_) saved_(status);
        };
    }
    ~ExitWatch() { tk_.exit_program = std::move(saved_); }
    ExitWatch(const ExitWatch&) = delete;
    ExitWatch& operator=(const ExitWatch&) = delete;

  private:
    Toolkit& tk_;
    std::function<void(int)> saved_;
};

}  // namespace

std::string version_text() {
    char line[128];
    std::snprintf(line, sizeof line, "    %s\n", MAKER_NOTICE_LINE);
    return std::string("\nProm Programmer. Version 3.42") + line;
}

std::string usage_text() {
    std::string text = version_text();
    for (const char* piece :
         {"\t\tUsage: prog [-options] file", "\nOptions:", " h - this text", "\t    e - edit PROM",
          "    z - test on PROM on clearness", "\n w - write PROM (default)", "   r - read PROM",
          "    t - check PROM on write posibility", "\n c - compare with PROM",
          "\t    p - set port", "     s - set PROM type",
          "\nTypes are recognized by s:type option or file extention.", " Type table:"})
        text += piece;

    auto entry = [](const char* format, int row) {
        const ChipType& t = chip_types[static_cast<std::size_t>(row)];
        std::string name(t.name);
        for (char& c : name)
            if (c == ' ') c = '_';
        const std::string ext(t.extension);
        char line[64];
        std::snprintf(line, sizeof line, format, row, name.c_str(), ext.c_str());
        return std::string(line);
    };
    const int n = CHIP_TYPE_COUNT;
    const int rows = (n + 2) / 3;
    const int third = n - (n - rows) / 2;  // first row of the third column
    for (int k = 0; k < rows; ++k) {
        text += entry("\n  %2d - %-11s [%s]", k);
        if (rows + k < third) text += entry("   %2d - %-11s [%s]", rows + k);
        if (third + k < n) text += entry("   %2d - %-11s [%s]", third + k);
    }
    return text;
}

void wait_for_console_key() {
    std::cout.flush();
    std::fflush(stdout);
    unsigned char byte = 0;
    auto read_byte = [&] {
        while (::read(STDIN_FILENO, &byte, 1) < 0 && errno == EINTR) {
        }
    };
    termios saved{};
    if (::isatty(STDIN_FILENO) && ::tcgetattr(STDIN_FILENO, &saved) == 0) {
        termios raw = saved;
        raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
        raw.c_cc[VMIN] = 1;
        raw.c_cc[VTIME] = 0;
        ::tcsetattr(STDIN_FILENO, TCSANOW, &raw);
        read_byte();
        // The rest of a key's escape sequence is not left for the shell.
        ::tcflush(STDIN_FILENO, TCIFLUSH);
        ::tcsetattr(STDIN_FILENO, TCSANOW, &saved);
        return;
    }
    read_byte();
}

int CommandLine::run_command_line(const std::vector<std::string>& args) {
    ExitWatch watch(tk_, ended_);
    if (args.empty()) {
        port_.port_init();
        return COMMAND_LINE_MENU;
    }
    if (!parse_options(args)) {
        print_version();
        return fatal("Illegal option\n\t Type prog /h for help");
    }
    if (name_too_long_) return fatal("File name too long");
    if (help_alias_ || version_alias_) {
        tk_.print(help_alias_ ? usage_text() + "\n" : "tavix " TAVIX_VERSION + version_text());
        return end_program(0);
    }
    type_from_extension();
    port_.port_init();
    if (options_ & OPT_HELP) {
        tk_.print(usage_text());
        wait_key_();
        return end_program(0);
    }

    options_ &= static_cast<std::uint16_t>(~(OPT_TYPE | OPT_PORT));
    if (current_file_name_.empty() && options_ == 0) return COMMAND_LINE_MENU;

    chip_.select_chip_type();
    print_version();

    if (options_ & OPT_BLANK) {
        const int not_blank = ops_.blank_check();
        if (ended_) return COMMAND_LINE_ENDED;
        if (not_blank != 0 && !(options_ & OPT_WRITE_TEST)) return end_program(1);
        if (options_ == OPT_BLANK) return end_program(0);
        options_ &= static_cast<std::uint16_t>(~OPT_BLANK);
    }
    if (options_ & OPT_READ) return read_into_file();

    if (current_file_name_.empty() && (options_ & OPT_EDIT)) {
        if (chip_.current_type < TYPE_FIRST_PLA && !store_.clear_image(false)) {
            ScreenSave none;
            report_temp_file_error(tk_, none, StoreStatus::open_failed);
        }
        return COMMAND_LINE_EDIT;
    }

    if (load_source_file() != 0) return COMMAND_LINE_ENDED;
    run_operations();
    if (ended_) return COMMAND_LINE_ENDED;
    if (options_ & OPT_EDIT) return COMMAND_LINE_EDIT;
    return end_program(0);
}

bool CommandLine::parse_options(const std::vector<std::string>& args) {
    options_ = 0;
    type_given_ = false;
    help_alias_ = version_alias_ = name_too_long_ = false;
    current_file_name_.clear();
    for (const std::string& arg : args) {
        const std::string low = lowered(arg);
        if (low == "--help" || low == "--version") {
            (low == "--help" ? help_alias_ : version_alias_) = true;
            continue;
        }
        if (!is_option(low)) {
            // The name keeps its case: the file system tells capitals apart.
            name_too_long_ = arg.size() > FILE_NAME_MAX;
            if (!name_too_long_) current_file_name_ = arg;
            return true;
        }
        for (std::size_t i = 1; i < low.size(); ++i) {
            const std::size_t bit = OPTION_LETTERS.find(low[i]);
            if (bit == std::string_view::npos) return false;
            options_ |= static_cast<std::uint16_t>(1u << bit);
            const std::string_view rest = std::string_view(low).substr(i + 1);
            if (low[i] == 's') {
                if (!parse_type_option(rest)) return false;
                break;
            }
            if (low[i] == 'p') {
                if (!parse_port_option(rest)) return false;
                break;
            }
        }
    }
    return true;
}

bool CommandLine::parse_type_option(std::string_view text) {
    if (!text.starts_with(':')) return false;
    text.remove_prefix(1);
    int row = find_type_by_name(text);
    if (row < 0) row = row_number(text, CHIP_TYPE_COUNT);
    if (row < 0) return false;
    chip_.current_type = static_cast<std::int16_t>(row);
    type_given_ = true;
    return true;
}

bool CommandLine::parse_port_option(std::string_view text) {
    if (text == ":0") {
        port_.set_port_number(1);
    } else if (text == ":1") {
        port_.set_port_number(2);
    } else {
        return false;
    }
    return true;
}

void CommandLine::type_from_extension() {
    if (current_file_name_.empty() || type_given_) return;
    const std::size_t dot = current_file_name_.rfind('.');
    if (dot == std::string::npos || (dot > 0 && current_file_name_[dot - 1] == '.')) return;
    // Without regard to case, so the types whose extensions hold capitals can be chosen too.
    const std::string ext = lowered(std::string_view(current_file_name_).substr(dot + 1));
    for (int row = 0; row < CHIP_TYPE_COUNT; ++row) {
        if (lowered(chip_types[static_cast<std::size_t>(row)].extension) == ext) {
            chip_.current_type = static_cast<std::int16_t>(row);
            return;
        }
    }
}

void CommandLine::print_version() {
    tk_.print(version_text());
}

int CommandLine::end_program(int status) {
    tk_.exit_program(status);
    return COMMAND_LINE_ENDED;
}

int CommandLine::fatal(std::string_view message) {
    tk_.fatal_error(message);
    return COMMAND_LINE_ENDED;
}

int CommandLine::read_into_file() {
    if (options_ & ~(OPT_READ | OPT_EDIT)) return fatal("Illegal set of options");
    const bool edit = (options_ & OPT_EDIT) != 0;
    if (current_file_name_.empty() && !edit) return fatal("No output file");

    // A large image arrives in the temp file. One left by an earlier run goes first, so a read
    // that could not write it, or stopped short, does not pass for the chip's contents.
    const bool through_temp = store_.large_image() && !current_file_name_.empty();
    if (through_temp) store_.remove_temp_file();
    // Cleared so that a read that never reached a chip shows, even after a blank check.
    panel_.installed_sockets = 0;
    ops_.read_prom(0, chip_.cur_size);
    if (ended_) return COMMAND_LINE_ENDED;

    if (!current_file_name_.empty()) {
        // No answer, no chip or no whole image: the file, which may hold an earlier image, is
        // left alone.
        if (panel_.installed_sockets == 0) return end_program(1);
        if (through_temp) {
            std::error_code ec;
            const auto got = std::filesystem::file_size(store_.temp_path(), ec);
            if (ec || got < chip_.cur_size) return end_program(1);
        }
        const FileOutcome saved = files_.save_file(current_file_name_);
        if (saved == FileOutcome::cannot_open)
            files_.report_cannot_open(cp866::encode(current_file_name_));
        if (saved != FileOutcome::ok) {
            if (saved == FileOutcome::failed) files_.report_file_error(true);
            return end_program(1);
        }
    }
    if (edit) return COMMAND_LINE_EDIT;
    return end_program(0);
}

int CommandLine::load_source_file() {
    if (current_file_name_.empty()) return fatal(" No source file.");
    add_default_extension(current_file_name_, chip_.row().extension);
    const FileOutcome loaded = files_.load_file(current_file_name_);
    if (loaded == FileOutcome::cannot_open)
        return fatal("Can't open file " + cp866::encode(current_file_name_));
    if (loaded == FileOutcome::failed) {
        files_.report_file_error(false);
        return end_program(1);
    }
    return 0;
}

void CommandLine::run_operations() {
    if (options_ & OPT_WRITE_TEST) {
        const int possible = ops_.write_test(0, chip_.cur_size);
        if (ended_) return;
        if (possible == 0) {
            end_program(1);
            return;
        }
    }
    if (options_ & OPT_COMPARE) {
        ops_.compare_prom(0, chip_.cur_size);
        if (ended_) return;
    }
    if ((options_ & OPT_PROGRAM) || options_ == 0) ops_.program_prom(0, chip_.cur_size);
}
