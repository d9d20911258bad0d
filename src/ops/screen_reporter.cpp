/*
 * Turns operation reports into text-mode boxes and progress output through the toolkit. Opening a
 * box returns a ScreenSave, which is moved back into the toolkit to close it, so a box lives as
 * long as its save is held. Cursor and text window are shared screen state: a page of differences
 * takes them over, and the progress field has to be selected again before a compare goes on.
 */
#include "ops/screen_reporter.h"

#include <cstdio>
#include <string>

#include "platform/cp866.h"

namespace {
ColourRole colour_of(Severity severity) {
    switch (severity) {
        case Severity::error:
            return ColourRole::error;
        case Severity::warning:
            return ColourRole::warning;
        case Severity::notice:
            break;
    }
    // A notice, or a value outside the enumeration, gets the question colour.
    return ColourRole::question;
}
}  // namespace

ScreenSave ScreenReporter::open_popup(const Message& message, int height) {
    // A width of 0 asks for one fitted to the text: 10 characters give 12.
    const int width =
        message.width != 0 ? message.width : static_cast<int>(message.text.size()) + 2;
    return tk_.open_popup(message.text, width, height, colour_of(message.severity), message.row);
}

ScreenSave ScreenReporter::open_box(BoxKind, std::string_view title, std::string_view type_name) {
    return tk_.open_operation_box(title, type_name);
}

ScreenSave ScreenReporter::open_message(const Message& message) {
    return open_popup(message, 1);
}

void ScreenReporter::show_message(const Message& message, const MessageDetail& detail) {
    // One line taller than open_message() makes it, to leave room for the detail.
    ScreenSave popup = open_popup(message, 2);
    tk_.screen().gotoxy(detail.col, detail.row);
    tk_.screen().cputs(detail.shown);
    tk_.read_key();
    tk_.restore_screen_rect(std::move(popup));
}

void ScreenReporter::close_after_key(ScreenSave outer, ScreenSave inner, bool wait) {
    if (wait) tk_.read_key();
    // Boxes are closed in the reverse of the order they were opened, so the inner one's save puts
    // back the outer box before that goes too.
    tk_.restore_screen_rect(std::move(inner));
    tk_.restore_screen_rect(std::move(outer));
}

KeyCode ScreenReporter::message_key() {
    return tk_.read_key();
}

void ScreenReporter::progress(const Progress& progress) {
    char text[16];
    // At least two digits: 7 shows as "07 %", 100 as "100 %".
    std::snprintf(text, sizeof text, "%02d %%", progress.percent());
    // A dump writes its figure in the field as the text window; an operation's goes straight
    // to the field's cells.
    if (progress.activity == Activity::dump) {
        // The window is selected at each call, and the carriage return takes the figure back to
        // its start, over the previous one.
        select_progress_field();
        tk_.screen().cputs("\r" + std::string(text));
        return;
    }
    tk_.move_to(PROGRESS_COL, PROGRESS_ROW);
    tk_.put_text_attr(text, tk_.attr(ColourRole::operation));
}

KeyCode ScreenReporter::difference_page(std::uint32_t total, std::span<const std::string> lines,
                                        bool more, int width) {
    const int n = static_cast<int>(lines.size());
    const int extra = more ? 1 : 0;
    // The box grows by a row for the heading when more pages follow, and its top rises by half the
    // line count to keep it about centred. With 10 lines and more to come it is 12 high at row 4;
    // the heading is on row 3 inside it, the lines on 4 to 13 and the prompt on 14. On the last
    // page the lines take 3 to 12 and the total 13.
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
    // The page's box took the text window; the compare goes on in the progress field.
    if (more && k != key::ESC) select_progress_field();
    return k;
}

void ScreenReporter::select_progress_field() {
    // window() counts from 1 while the constants count from 0, hence the + 1: columns 39 to 57 of
    // row 17, one line of 19 cells.
    tk_.screen().window(PROGRESS_COL + 1, PROGRESS_ROW + 1, PROGRESS_COL + 19, PROGRESS_ROW + 1);
    tk_.screen().text_attr(tk_.attr(ColourRole::operation));
}
