#include "app/console_output.h"

#include <string>

#include "platform/cp866.h"
#include "platform/exit_signals.h"

void ConsoleOutput::print(std::string_view text) {
    if (!quiet) write(text);
}

void ConsoleOutput::print_essential(std::string_view text) {
    write(text);
}

void ConsoleOutput::print_problem(std::string_view line, std::string_view more) {
    const std::string text = std::string(line) + std::string(more);
    write("\n" + text);
    last_problem_ = text.substr(0, text.find('\n'));
}

void ConsoleOutput::write(std::string_view text) {
    if (quiet && !written_ && text.starts_with('\n')) text.remove_prefix(1);
    if (text.empty()) return;
    out_ << cp866::decode(text);
    out_.flush();
    written_ = true;
    last_printed_ = text.back();
    if (line_fd >= 0) exit_signals::set_open_line(line_fd, last_printed_ != '\n');
}

void ConsoleOutput::print_utf8(std::string_view text) {
    if (text.empty()) return;
    out_ << text;
    out_.flush();
    written_ = true;
    last_printed_ = text.back();
}

void ConsoleOutput::print_progress(std::string_view text) {
    if (progress_shown) print(text);
}

void ConsoleOutput::finish() {
    if (last_printed_ != '\n') print_essential("\n");
    out_.flush();
}

void ConsoleOutput::fatal_error(std::string_view message, std::string_view more) {
    print_problem("TAVIX : fatal error : " + std::string(message), more);
}
