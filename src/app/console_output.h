#pragma once
// The console output of the batch mode (standard output in the program): CP866 text, written
// as UTF-8. Every write reaches the stream's target at once, so a log file or a pipe holds
// each line while the run goes on and after a signal ends it.
#include <ostream>
#include <string>
#include <string_view>

class ConsoleOutput {
  public:
    explicit ConsoleOutput(std::ostream& out) : out_(out) {}

    // With quiet set only print_essential and print_problem get through: errors, warnings, the
    // checksum line, result lines.
    bool quiet = false;
    // Progress is drawn only on a terminal: a log file gets lines, not carriage returns.
    bool progress_shown = true;
    // The descriptor the stream writes to, whose unfinished line a signal ends; -1: none.
    int line_fd = -1;

    void print(std::string_view text);
    // Quiet output starts with its first line, not with the empty line before it.
    void print_essential(std::string_view text);
    // An error or an operation's warning: "\n" + line + more, its first line kept as the run's
    // last problem (`more` may go on with its reason's own lines).
    void print_problem(std::string_view line, std::string_view more = {});
    // The first line of the last problem printed since forget_problems; empty when none.
    const std::string& last_problem() const { return last_problem_; }
    void forget_problems() { last_problem_.clear(); }
    // Text that is UTF-8 already (a report), written as it is, quiet or not.
    void print_utf8(std::string_view text);
    // Progress text (carriage return and percentage).
    void print_progress(std::string_view text);
    // Ends the output with a line feed if anything was written.
    void finish();
    // Prints "\nTAVIX : fatal error : %s", then `more`, as a problem; the caller ends the
    // program with status 1.
    void fatal_error(std::string_view message, std::string_view more = {});

  private:
    void write(std::string_view text);

    std::ostream& out_;
    bool written_ = false;
    char last_printed_ = '\n';
    std::string last_problem_;
};
