#pragma once
// The console output of the batch mode (standard output in the program): CP866 text, written
// as UTF-8.
#include <ostream>
#include <string_view>

class ConsoleOutput {
  public:
    explicit ConsoleOutput(std::ostream& out) : out_(out) {}

    // With quiet set only print_essential gets through: errors, warnings, result lines.
    bool quiet = false;
    // Progress is drawn only on a terminal: a log file gets lines, not carriage returns.
    bool progress_shown = true;

    void print(std::string_view text);
    void print_essential(std::string_view text);
    // Progress text (carriage return and percentage), written at once.
    void print_progress(std::string_view text);
    // Ends the output with a line feed if anything was written, and flushes it.
    void finish();
    // Prints "\nTAVIX : fatal error : %s"; the caller ends the program with status 1.
    void fatal_error(std::string_view message);

  private:
    std::ostream& out_;
    char last_printed_ = '\n';
};
