/*
 * Turns reports into running text: a message opens a line with a line feed and the program's
 * prefix, and details, type names and progress are added behind it. The colour role only selects
 * which of the two ConsoleOutput paths is taken. There is no screen to save and no key to wait
 * for, so the openers return null and a page of differences answers 0.
 */
#include "app/console_reporter.h"

#include <cstdio>
#include <string>

#include "platform/cp866.h"

namespace {
// Errors and warnings get through --quiet; everything else is the run's chatter.
void print_as(ConsoleOutput& out, ColourRole role, std::string_view text) {
    if (role == ColourRole::error || role == ColourRole::warning)
        out.print_essential(text);
    else
        out.print(text);
}
}  // namespace

ScreenSave ConsoleReporter::open_message(std::string_view message, int, int, ColourRole role, int) {
    if (message.empty()) return nullptr;
    print_as(out_, role, "\nTAVIX : " + std::string(message));
    return nullptr;
}

void ConsoleReporter::message_with_detail(std::string_view message, int w, int h, ColourRole role,
                                          int yoff, std::string_view, int, int,
                                          std::string_view printed) {
    // An empty message writes no prefix, but the printed text still goes out under the same role.
    open_message(message, w, h, role, yoff);
    print_as(out_, role, printed);
}

ScreenSave ConsoleReporter::open_operation_box(std::string_view title, std::string_view type_name) {
    open_message(title, 0, 0, ColourRole::operation, 0);
    out_.print(" ");
    out_.print(type_name);
    return nullptr;
}

void ConsoleReporter::progress(std::string_view text) {
    out_.print_progress(text);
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
