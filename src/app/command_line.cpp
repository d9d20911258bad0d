#include "app/command_line.h"

#include <unistd.h>

#include <grp.h>
#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "app/main_screen.h"
#include "catalogue/type_menus.h"
#include "files/file_name.h"
#include "files/image_format.h"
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

std::string long_options_text() {
    return "\nLong options (before the file name):\n"
           "  --port PATH  serial device of the programmer (also TAVIX_PORT); overrides "
           "com1=/com2=\n"
           "  --format NAME  read and write the file as raw, ihex, srec or tek, whatever its\n"
           "               extension (.hex .ihx .ihex .mcs Intel HEX, .s19 .s28 .s37 .srec\n"
           "               .mot .s S-record, .tek Tektronix, others raw)\n"
           "  --erase      erase an electrically erasable chip before the other operations\n"
           "  --verify     after programming, read every socket back and compare it with the\n"
           "               image (doubles the time)\n"
           "  --quiet      print only errors, warnings and the per-socket result lines\n"
           "  --help, --version\n"
           "Exit status: 0 when every installed socket did what was asked, else 1.\n"
           "Result lines: \"socket K: ok\", \"socket K: not written\", \"socket K: N "
           "differences\", ...\n";
}

int CommandLine::run_command_line(const std::vector<std::string>& args) {
    exit_status_ = 0;
    if (args.empty()) {
        use_port_path(environment_port);
        port_.port_init();
        return COMMAND_LINE_MENU;
    }
    if (!parse_options(args)) {
        print_version();
        return fatal("Illegal option\n\t Type prog /h for help");
    }
    if (name_too_long_) return fatal("File name too long");
    if (help_alias_ || version_alias_) {
        tk_.print(help_alias_ ? usage_text() + "\n" + long_options_text()
                              : "tavix " TAVIX_VERSION + version_text());
        return end_program(0);
    }
    tk_.console_quiet = quiet_;
    type_from_extension();
    use_port_path(port_path_.empty() ? environment_port : port_path_);
    port_.port_init();
    if (options_ & OPT_HELP) {
        tk_.print(usage_text());
        wait_key_();
        return end_program(0);
    }

    options_ &= static_cast<std::uint16_t>(~(OPT_TYPE | OPT_PORT));
    if (current_file_name_.empty() && options_ == 0 && !erase_) return COMMAND_LINE_MENU;

    chip_.select_chip_type();
    print_version();
    // Only the editor without a chip operation does without the programmer.
    const bool edit_only = options_ == OPT_EDIT && !erase_;
    if (!edit_only && !port_ready()) return end_program(1);
    if (erase_) {
        if (const int erased = erase_chip(); erased != 0) return erased;
        if (options_ == 0 && current_file_name_.empty()) return end_program(0);
    }

    if (options_ & OPT_BLANK) {
        const OpResult blank = ops_.blank_check();
        if (blank.outcome == Outcome::link_failure) return link_lost();
        if (blank.ok() || blank.outcome == Outcome::not_blank)
            print_socket_lines(blank.installed, [&](SocketSel s) {
                return std::string(blank.failed_in(s) ? "not blank" : "blank");
            });
        if (!blank.ok() && !(options_ & OPT_WRITE_TEST)) return end_program(1);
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
    if (run_operations() != 0) return COMMAND_LINE_ENDED;
    if (options_ & OPT_EDIT) return COMMAND_LINE_EDIT;
    return end_program(failed_ ? 1 : 0);
}

bool CommandLine::parse_options(const std::vector<std::string>& args) {
    options_ = 0;
    failed_ = false;
    type_given_ = type_by_extension_ = false;
    help_alias_ = version_alias_ = name_too_long_ = false;
    verify_ = erase_ = quiet_ = false;
    port_path_.clear();
    current_file_name_.clear();
    files_.force_format(nullptr);
    for (std::size_t a = 0; a < args.size(); ++a) {
        const std::string& arg = args[a];
        const std::string low = lowered(arg);
        if (low.starts_with("--")) {
            if (!parse_long_option(args, a)) return false;
            continue;
        }
        if (!is_option(low)) {
            // The name keeps its case: the file system tells capitals apart.
            // Any path the system takes; the name entry's limit is for typing, not for scripts.
            name_too_long_ = arg.size() >= PATH_MAX;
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

bool CommandLine::parse_long_option(const std::vector<std::string>& args, std::size_t& i) {
    const std::string& arg = args[i];
    const std::size_t eq = arg.find('=');
    const std::string name = lowered(std::string_view(arg).substr(0, eq));
    // The value of "--name=value" or "--name value"; empty when there is none.
    const auto value = [&]() -> std::string {
        if (eq != std::string::npos) return arg.substr(eq + 1);
        return i + 1 < args.size() ? args[++i] : std::string();
    };
    if (name == "--port") {
        port_path_ = value();
        return !port_path_.empty();
    }
    if (name == "--format") {
        const std::string format_name = value();
        if (format_name.empty()) return false;
        const ImageFormat* format = find_image_format(format_name);
        files_.force_format(format);
        return format != nullptr;
    }
    if (eq != std::string::npos) return false;
    if (name == "--help") return help_alias_ = true;
    if (name == "--version") return version_alias_ = true;
    if (name == "--verify") return verify_ = true;
    if (name == "--erase") return erase_ = true;
    if (name == "--quiet") return quiet_ = true;
    return false;
}

bool CommandLine::parse_type_option(std::string_view text) {
    if (!text.starts_with(':')) return false;
    text.remove_prefix(1);
    int row = find_type_by_name(text);
    if (row < 0) row = find_type_by_menu_name(text);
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
            type_by_extension_ = true;
            return;
        }
    }
}

void CommandLine::print_version() {
    tk_.print(version_text());
}

void CommandLine::use_port_path(const std::string& path) {
    if (path.empty()) return;
    for (int number : {1, 2}) port_.set_device_path(number, path);
}

bool CommandLine::port_ready() {
    if (port_.is_open()) return true;
    const std::string& path = port_.device_path();
    std::string line = "\nTAVIX : COM" + std::to_string(port_.port_number()) + " " + path + ": " +
                       port_.open_error();
    struct stat st {};
    if (port_.open_error() == std::strerror(EACCES) && ::stat(path.c_str(), &st) == 0) {
        const group* g = ::getgrgid(st.st_gid);
        const std::string name = g ? g->gr_name : std::to_string(st.st_gid);
        // Joining the group helps only when the group may read and write; never advise root.
        const bool group_may = (st.st_mode & (S_IRGRP | S_IWGRP)) == (S_IRGRP | S_IWGRP);
        if (group_may && st.st_gid != 0)
            line += "\nTAVIX : the device belongs to group " + name +
                    "; add yourself to it (sudo usermod -aG " + name + " $USER) and log in again";
        else
            line += "\nTAVIX : the device is open to no group of users (group " + name +
                    "); a udev rule can give it to one, such as dialout";
    }
    tk_.print_essential(cp866::encode(line));
    return false;
}

void CommandLine::warn_about_type(long long file_size) {
    const bool size_differs = file_size >= 0 && file_size != chip_.cur_size;
    const bool by_default = !type_given_ && !type_by_extension_;
    if (!size_differs && !by_default) return;
    std::string name(chip_.row().name);
    for (char& c : name)
        if (c == ' ') c = '_';
    std::string line =
        "\nTAVIX : warning: type " + name + " (" + std::to_string(chip_.cur_size) + " bytes)";
    if (by_default)
        line += " is the configured default: neither s: nor the file extension chose it";
    if (by_default && size_differs) line += ";";
    if (size_differs) line += " the file holds " + std::to_string(file_size) + " bytes";
    tk_.print_essential(line);
}

int CommandLine::erase_chip() {
    std::uint8_t mask = 0;
    if (chip_.cur_flags & CHIP_ERASABLE)
        mask = ERASE_ALL;
    else if (chip_.cur_flags & CHIP_FLASH_BLOCKS)
        mask = 0x01;  // the block menu's whole area
    if (mask == 0) {
        std::string name(chip_.row().name);
        tk_.print_essential("\nTAVIX : --erase: type " + name + " cannot be erased electrically");
        return end_program(1);
    }
    const OpResult erased = ops_.erase_chip(mask);
    if (erased.outcome == Outcome::link_failure) return link_lost();
    return erased.ok() ? 0 : end_program(1);
}

int CommandLine::end_program(int status) {
    exit_status_ = status;
    return COMMAND_LINE_ENDED;
}

int CommandLine::fatal(std::string_view message) {
    tk_.fatal_error(message);
    return end_program(1);
}

int CommandLine::link_lost() {
    return fatal(" Ошибка связи "_cp);
}

int CommandLine::read_into_file() {
    if (options_ & ~(OPT_READ | OPT_EDIT)) return fatal("Illegal set of options");
    const bool edit = (options_ & OPT_EDIT) != 0;
    if (current_file_name_.empty() && !edit) return fatal("No output file");

    // A large image arrives in the temp file. One left by an earlier run goes first, so a read
    // that could not write it, or stopped short, does not pass for the chip's contents.
    if (!current_file_name_.empty()) store_.discard_temp_image();
    warn_about_type(-1);
    const OpResult read = ops_.read_prom(0, chip_.cur_size);
    if (read.outcome == Outcome::link_failure) return link_lost();

    if (!current_file_name_.empty()) {
        // No answer, no chip or no whole image: the file, which may hold an earlier image, is
        // left alone.
        if (!read.ok()) return end_program(1);
        // An empty socket reads as blank: that is no image of a chip.
        if (!read.installed_in(read.socket)) {
            tk_.print_essential("\nsocket " + std::to_string(read.socket - SOCKET_MASTER) +
                                ": no chip");
            return end_program(1);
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
    // Only a raw image's size is the image's size; the other formats carry addresses.
    long long size = -1;
    std::error_code ec;
    if (&files_.format_for(current_file_name_) == &raw_format()) {
        const auto bytes = std::filesystem::file_size(current_file_name_, ec);
        if (!ec) size = static_cast<long long>(bytes);
    }
    warn_about_type(size);
    return 0;
}

int CommandLine::run_operations() {
    const std::uint32_t size = chip_.cur_size;
    const SocketMask selected = socket_bit(ops_.selected_socket());
    if (options_ & OPT_WRITE_TEST) {
        const OpResult master = ops_.write_test(0, size);
        if (master.outcome == Outcome::link_failure) return link_lost();
        OpResult copies;
        if (master.ok() || master.outcome == Outcome::not_possible) {
            copies = ops_.write_test_sockets(master.installed & ~selected, 0, size);
            if (copies.outcome == Outcome::link_failure) return link_lost();
        }
        const SocketMask tested = copies.outcome == Outcome::no_answer
                                      ? SocketMask{0}
                                      : static_cast<SocketMask>(master.installed);
        const SocketMask failed = master.failed | copies.failed;
        print_socket_lines(tested, [&](SocketSel s) {
            return std::string(failed & socket_bit(s) ? "not writable" : "writable");
        });
        if (!master.ok() || !copies.ok()) return end_program(1);
    }
    if (options_ & OPT_COMPARE) {
        OpResult master = ops_.compare_prom(0, size);
        if (master.outcome == Outcome::link_failure) return link_lost();
        // With no answer or no chip there is nothing more to compare.
        if (master.ok() || master.outcome == Outcome::differences) {
            const OpResult copies = ops_.compare_sockets(master.installed & ~selected, 0, size);
            if (copies.outcome == Outcome::link_failure) return link_lost();
            if (copies.outcome != Outcome::ok && copies.outcome != Outcome::differences)
                master.outcome = copies.outcome;
            for (std::size_t k = 0; k < master.differences.size(); ++k)
                master.differences[k] += copies.differences[k];
            print_socket_lines(master.installed, [&](SocketSel s) {
                const std::uint32_t n = master.differences_in(s);
                if (n == 0) return std::string("ok");
                return std::to_string(n) + (n == 1 ? " difference" : " differences");
            });
            if (copies.outcome == Outcome::differences) master.outcome = Outcome::differences;
        }
        if (!master.ok()) failed_ = true;
    }
    if ((options_ & OPT_PROGRAM) || options_ == 0) return program_and_verify();
    return 0;
}

int CommandLine::program_and_verify() {
    const std::uint32_t size = chip_.cur_size;
    const OpResult programmed = ops_.program_prom(0, size);
    if (programmed.outcome == Outcome::link_failure) return link_lost();
    OpResult verified;
    if (verify_ && programmed.written() != 0) {
        verified = ops_.compare_sockets(programmed.written(), 0, size);
        if (verified.outcome == Outcome::link_failure) return link_lost();
        if (!verified.ok()) failed_ = true;
    }
    print_socket_lines(programmed.installed, [&](SocketSel s) {
        const SocketMask bit = socket_bit(s);
        if (programmed.not_written & bit) return std::string("not written");
        if (programmed.not_blank & bit) return std::string("not blank");
        if (verified.failed & bit)
            return std::to_string(verified.differences_in(s)) + " differences";
        return std::string("ok");
    });
    if (!programmed.ok()) failed_ = true;
    return 0;
}

void CommandLine::print_socket_lines(SocketMask sockets,
                                     const std::function<std::string(SocketSel)>& word) {
    for (SocketSel s = SOCKET_MASTER; s < SOCKET_ALL; ++s)
        if (sockets & socket_bit(s))
            tk_.print_essential("\nsocket " + std::to_string(s - SOCKET_MASTER) + ": " + word(s));
}
