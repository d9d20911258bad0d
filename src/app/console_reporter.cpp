#include "app/console_reporter.h"

#include <cstdio>
#include <string>

#include "platform/cp866.h"

namespace {
bool essential(ColourRole role) {
    return role == ColourRole::error || role == ColourRole::warning;
}
}  // namespace

ScreenSave ConsoleReporter::open_message(std::string_view message, int, int, ColourRole role, int) {
    if (message.empty()) return nullptr;
    const std::string line = "\nTAVIX : " + std::string(message);
    if (essential(role))
        out_.print_essential(line);
    else
        out_.print(line);
    return nullptr;
}

void ConsoleReporter::message_with_detail(std::string_view message, int w, int h, ColourRole role,
                                          int yoff, std::string_view, int, int,
                                          std::string_view printed) {
    open_message(message, w, h, role, yoff);
    if (essential(role))
        out_.print_essential(printed);
    else
        out_.print(printed);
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
    if (!more) {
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
