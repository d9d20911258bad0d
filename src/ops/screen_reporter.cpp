/*
 * Shows the operations' messages, boxes, progress and difference pages on the text screen. A call
 * that opens a box returns the saved screen, which the caller must give back later, while the
 * detail message and the difference page open, wait for a key and restore by themselves. Popups
 * take over the text window, so the progress field has to be selected again after a page.
 */
#include "ops/screen_reporter.h"

#include <cstdio>

#include "platform/cp866.h"

ScreenSave ScreenReporter::open_message(std::string_view message, int w, int h, ColourRole role,
                                        int yoff) {
    return tk_.open_popup(message, w, h, role, yoff);
}

void ScreenReporter::message_with_detail(std::string_view message, int w, int h, ColourRole role,
                                         int yoff, std::string_view shown, int col, int row,
                                         std::string_view) {
    ScreenSave popup = tk_.open_popup(message, w, h, role, yoff);
    // The position counts within the popup, which holds the text window once it is open.
    tk_.screen().gotoxy(col, row);
    tk_.screen().cputs(shown);
    tk_.read_key();
    tk_.restore_screen_rect(std::move(popup));
}

ScreenSave ScreenReporter::open_operation_box(std::string_view title, std::string_view type_name) {
    return tk_.open_operation_box(title, type_name);
}

ScreenSave ScreenReporter::open_check_box(std::string_view title, std::string_view type_name) {
    return tk_.open_operation_box(title, type_name);
}

void ScreenReporter::close_after_key(ScreenSave outer, ScreenSave inner, bool wait) {
    if (wait) tk_.read_key();
    // The inner box lies over the outer one, so it goes first; in the other order its saved cells
    // would be drawn over the screen already restored.
    tk_.restore_screen_rect(std::move(inner));
    tk_.restore_screen_rect(std::move(outer));
}

KeyCode ScreenReporter::message_key() {
    return tk_.read_key();
}

void ScreenReporter::progress(std::string_view text) {
    tk_.move_to(PROGRESS_COL, PROGRESS_ROW);
    // The first character is dropped, so the text must not be empty: substr(1) throws on an empty
    // view.
    tk_.put_text_attr(text.substr(1), tk_.attr(ColourRole::operation));
}

KeyCode ScreenReporter::difference_page(std::uint32_t total, std::span<const std::string> lines,
                                        bool more, int width) {
    const int n = static_cast<int>(lines.size());
    const int extra = more ? 1 : 0;
    // The height is the entries, one row for the total and, if more follow, one for the key hint.
    // The offset falls as the page grows: 16 entries with more to come give height 18 and offset
    // 1, three on the last page give height 4 and offset 8.
    ScreenSave popup = tk_.open_popup("", width, n + 1 + extra, ColourRole::warning, 9 - n / 2);
    CellScreen& screen = tk_.screen();
    char text[64];
    if (more) {
        std::snprintf(text, sizeof text,
                      "      %lu difference's:", static_cast<unsigned long>(total));
        screen.gotoxy(5, 3);
        screen.cputs(text);
    }
    for (int i = 0; i < n; ++i) {
        screen.gotoxy(6, i + 3 + extra);
        screen.cputs(lines[static_cast<std::size_t>(i)]);
    }
    if (more) {
        screen.gotoxy(4, n + 4);
        screen.cputs("Нажмите клавишу; ESC - прервать"_cp);
    } else {
        std::snprintf(text, sizeof text, "%s%lu ", " Всего найдено различий: "_cp.c_str(),
                      static_cast<unsigned long>(total));
        screen.gotoxy(4, n + 3);
        screen.cputs(text);
    }
    const KeyCode k = tk_.read_key();
    tk_.restore_screen_rect(std::move(popup));
    return k;
}

// The page's box took the text window; the progress field gets it back.
void ScreenReporter::page_closed() {
    select_progress_field();
}

void ScreenReporter::select_progress_field() {
    // The field is one row high and 19 columns wide. The colour is set along with the window, so
    // that text written there does not keep the page's warning colour.
    tk_.screen().window(PROGRESS_COL + 1, PROGRESS_ROW + 1, PROGRESS_COL + 19, PROGRESS_ROW + 1);
    tk_.screen().text_attr(tk_.attr(ColourRole::operation));
}
