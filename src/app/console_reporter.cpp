#include "app/console_reporter.h"

#include "platform/exit_signals.h"

#include <cstdio>
#include <string>

#include "platform/cp866.h"

// Errors and warnings get through --quiet and are the run's problems; a notice is the run's
// chatter.
void ConsoleReporter::print_message(const Message& message, std::string_view more) {
    if (message.text.empty() || !message.printed) return;
    const std::string line = "TAVIX : " + std::string(message.text);
    if (message.severity == Severity::notice) {
        out_.print("\n" + line);
        out_.print(more);
    } else {
        out_.print_problem(line, more);
    }
}

ScreenSave ConsoleReporter::open_message(const Message& message) {
    print_message(message, {});
    return nullptr;
}

void ConsoleReporter::show_message(const Message& message, const MessageDetail& detail) {
    if (!detail.own_line) {
        print_message(message, detail.printed);
        return;
    }
    print_message(message, {});
    print_message({message.severity, detail.printed}, {});
}

ScreenSave ConsoleReporter::open_box(BoxKind kind, std::string_view title,
                                     std::string_view type_name) {
    if (kind == BoxKind::check) return nullptr;
    open_message({Severity::notice, title});
    out_.print(" ");
    out_.print(type_name);
    return nullptr;
}

void ConsoleReporter::confirmed(std::uint32_t bytes) {
    exit_signals::note_progress(bytes);
}

void ConsoleReporter::progress(const Progress& progress) {
    char text[16];
    std::snprintf(text, sizeof text, "\r%02d %%", progress.percent());
    // A dump's figures are its output; an operation's are drawn only on a terminal.
    if (progress.activity == Activity::dump) {
        out_.print(text);
        return;
    }
    out_.print_progress(text);
    if (lines_) lines_->update(progress.done, progress.total);
}

KeyCode ConsoleReporter::difference_page(std::uint32_t total, std::span<const std::string> lines,
                                         bool more, int) {
    for (const std::string& line : lines) {
        out_.print("\n  ");
        out_.print(line);
    }
    // The total is held back until the last page, so it appears once below the whole list.
    if (!more) {
        // CP866 takes one byte a character, so the 25-byte label, up to ten digits, a space and
        // the terminator need 37 bytes of the 64.
        char text[64];
        std::snprintf(text, sizeof text, "%s%lu ", " Всего найдено различий: "_cp.c_str(),
                      static_cast<unsigned long>(total));
        out_.print("\n   ");
        out_.print(text);
    }
    return 0;
}

void ConsoleReporter::block_after_page() {
    out_.print("\n");
}
