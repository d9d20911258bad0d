#pragma once
// Where the dump goes, by the name the user typed: "prn" is the system's default printer
// through the fixed command `lp`, "con" the screen, anything else a file or a device. Every "\n"
// goes out as carriage return and line feed, as printers and the dump's readers expect. A file
// is replaced only when the whole dump is written; a character device (a printer port, a
// terminal) is written directly.
#include <string>
#include <string_view>

#include "files/atomic_output.h"
#include "ops/op_reporter.h"
#include "tui/toolkit.h"

enum class PrintKind { PRINTER, CONSOLE, NAMED_FILE };

// The comparison ignores the case of ASCII letters only; "con:" and "prn.txt" are files.
PrintKind print_kind(std::string_view name);

class PrintTarget {
  public:
    // printer_command is fixed by the program; tests put a harmless command in its place. A
    // failed dump is reported to `reporter`.
    PrintTarget(Toolkit& tk, OpReporter& reporter, std::string printer_command = "lp");
    ~PrintTarget();
    PrintTarget(const PrintTarget&) = delete;
    PrintTarget& operator=(const PrintTarget&) = delete;

    // Opens `name`; false when it cannot be opened (errno tells why; a directory, FIFO, socket
    // or block device is refused at once, and a character device's open does not wait). Closes
    // any earlier target first.
    bool open(std::string_view name);
    // Text for the target: on the screen through the toolkit's console window at once, to a
    // file, a device or the printer in blocks.
    void write(std::string_view text);
    PrintKind kind() const { return kind_; }
    const std::string& printer_command() const { return printer_command_; }

    // Closes the stream. -1 when a write failed or the printer command did not succeed; that
    // is reported to the user here.
    int close();

  private:
    // Sends what is held, each "\n" as carriage return and line feed.
    void send_pending();
    // Sends bytes to the file or the printer pipe; never raises SIGPIPE.
    void send(const char* data, std::size_t size);
    int finish_sink();
    void report_failure();

    Toolkit& tk_;
    OpReporter& reporter_;
    std::string printer_command_;
    PrintKind kind_ = PrintKind::NAMED_FILE;
    bool open_ = false;
    std::string pending_;        // text not yet sent
    std::FILE* sink_ = nullptr;  // the printer pipe
    AtomicOutput file_;          // or the file
    int device_fd_ = -1;         // or the character device
    bool write_failed_ = false;
    int printer_status_ = 0;  // exit status of the printer command, when it did not succeed
};
