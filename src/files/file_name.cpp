#include "files/file_name.h"

#include "platform/cp866.h"

namespace {
constexpr int LINE_COL = 26;  // 0-based
constexpr int LINE_ROW = 2;
// The line runs up to the blank before the speed: 18 cells, so an 8.3 name shows whole. Longer
// names are cut and marked so they stay inside it.
constexpr std::size_t LINE_WIDTH = 18;
constexpr std::size_t SHOWN_NAME_MAX = 12;
}  // namespace

void add_default_extension(std::string& name, std::string_view extension) {
    if (name.find('.') != std::string::npos) return;
    name += '.';
    name += extension;
}

std::string short_file_name(std::string_view path) {
    std::string out;
    std::size_t mark = 0;
    for (char c : path) {
        if (c == '/') {
            out.resize(mark);
            continue;
        }
        out.push_back(c);
        if (c == ':') mark = out.size();
    }
    return out;
}

void show_file_name(Toolkit& tk, std::string_view name, bool show) {
    tk.move_to(LINE_COL, LINE_ROW);
    tk.put_text(std::string(LINE_WIDTH, ' '));
    if (!show || name.empty()) return;
    std::string shown = short_file_name(name);
    if (shown.size() > SHOWN_NAME_MAX) {
        shown.resize(SHOWN_NAME_MAX - 1);
        shown.push_back('~');
    }
    tk.move_to(LINE_COL, LINE_ROW);
    tk.put_text("Файл: "_cp + shown);
}
