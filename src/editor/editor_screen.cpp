#include <cstdio>
#include <string>

#include "editor/editor.h"
#include "platform/cp866.h"

namespace {

// At most 35 characters: it ends in the last column.
constexpr std::string_view NOTICE = " Gang programmer image editor";

struct Hint {
    const char* text;
    int col;
    int line;  // below bottom_line
    bool two_tone;
};
constexpr Hint HINTS[] = {
    {"PgUp,PgDn,Home,End,Enter,Ctrl/PgUp,Ctrl/PgDn", 5, 3, true},
    {"F4 - Инверт.", 51, 3, true},
    {"Esc -", 69, 3, true},
    {"F1 - Помощь", 5, 4, true},
    {"F10 - Очистить буфер", 27, 4, true},
    {"F5 - Инверт.строку", 51, 4, true},
    {"Exit", 69, 4, false},
    {"F6 - Инверт. адрес", 5, 5, true},
    {"F7 - Заполнить строку", 27, 5, true},
    {"F8 - до конца", 51, 5, true},
    {"editor", 69, 5, false},
};

// show_help draws 14 entries by a fixed count, so its loop and box height must follow a change in
// the number of lines here.
constexpr const char* HELP_LINES[] = {
    "F3 B - Начало блока",
    "F3 E - Конец блока",
    "F3 H - Убрать блок",
    "F3 R - Прочитать блок из PROM",
    "F3 W - Записать блок в PROM",
    "F3 V - Сравнить блок с PROM",
    "F3 T - Тест блока на запись",
    "F3 C - Копировать блок в текущую позицию",
    "F3 F - Заполнить блок текущим значением",
    "F3 I - Инвертировать данные в блоке",
    "F3 S - Контрольная сумма блока",
    "",
    "   G - Перейти по адресу",
    " Tab - Режим Hex/Oct",
};

}  // namespace

void Editor::draw_title() {
    const int line = top_line_ - 3;
    // The blanks go first and may be overprinted: the title fills columns 30 to 43 and the type
    // label starts at 7, so a name of up to 17 characters ends before the title.
    tk_.move_to(17, line);
    tk_.put_text(std::string(13, ' '));
    tk_.move_to(44, line);
    tk_.put_char(' ');
    tk_.move_to(30, line);
    tk_.put_text_attr(" ROM Редактор "_cp, attr(ColourRole::editor_title));
    tk_.move_to(7, line);
    tk_.put_text_attr(" Тип "_cp + std::string(chip_.cur_name) + " ",
                      attr(ColourRole::editor_type));
    tk_.move_to(45, line);
    tk_.put_text_attr(NOTICE, attr(ColourRole::editor_notice));
}

void Editor::draw_hints() {
    const std::uint8_t a = attr(ColourRole::editor_hints);
    for (int line = bottom_line_ + 2; line <= bottom_line_ + 6; ++line) {
        tk_.move_to(3, line);
        tk_.put_text_attr(std::string(74, ' '), a);
    }
    tk_.draw_frame(3, bottom_line_ + 2, 76, bottom_line_ + 6, a);
    for (const Hint& h : HINTS) {
        tk_.move_to(h.col, bottom_line_ + h.line);
        const std::string text = cp866::encode(h.text);
        if (h.two_tone)
            tk_.put_two_tone(text, attr(ColourRole::editor_hint_key), a);
        else
            tk_.put_text_attr(text, a);
    }
}

void Editor::draw_editor_frame() {
    for (int line = top_line_ - 1; line <= bottom_line_; ++line) {
        tk_.move_to(4, line);
        tk_.put_text_attr(std::string(72, ' '), attr(ColourRole::editor_data));
    }
    tk_.draw_frame(3, top_line_ - 2, 76, bottom_line_ + 1, attr(ColourRole::editor_frame));
}

void Editor::draw_column_header() {
    const RadixLayout& lay = layout();
    const std::uint8_t a = attr(ColourRole::editor_frame);
    tk_.move_to(5, top_line_ - 1);
    tk_.put_text_attr(lay.header_label, a);
    char text[8];
    for (unsigned i = 0; i < ROW_BYTES; ++i) {
        // A blank and the digits take the same width as a byte in draw_row, which keeps the header
        // above the data.
        tk_.put_char(' ');
        std::snprintf(text, sizeof text, hex_display_ ? "%02X" : "%03o", i);
        tk_.put_text_attr(text, a);
    }
    // A hex line ends at column 57 and an octal one at 75, so 18 blanks wipe what octal leaves
    // behind after Tab.
    if (hex_display_) tk_.put_text(std::string(18, ' '));
}

void Editor::draw_row(int r, std::uint32_t address) {
    // The rows of a page may not fit in one position of the window, so it is checked for each row
    // and may end up away from the cursor.
    if (!window_.covers(address)) move_window(address);
    const RadixLayout& lay = layout();
    char text[16];
    tk_.move_to(5, top_line_ + r);
    std::snprintf(text, sizeof text, lay.address_format, static_cast<unsigned long>(address));
    tk_.put_text_attr(text, attr(ColourRole::editor_frame));
    const bool complete = state_.block_flags == BLOCK_COMPLETE;
    for (std::uint32_t i = 0; i < ROW_BYTES; ++i) {
        const std::uint32_t a = address + i;
        // Both ends belong to the block. The 64-bit cast avoids comparing an unsigned address with
        // signed ends.
        const bool in_block = complete && static_cast<std::int64_t>(a) >= state_.block_begin &&
                              static_cast<std::int64_t>(a) <= state_.block_end;
        const std::uint8_t at = attr(in_block ? state_.block_colour : ColourRole::editor_data);
        // With 4-bit data the upper half is hidden on screen, while the stored byte is left as it
        // is.
        const unsigned v = byte_at(a) & data_mask();
        std::snprintf(text, sizeof text, hex_display_ ? " %02X" : " %03o", v);
        tk_.put_text_attr(text, at);
    }
    if (hex_display_) tk_.put_text_attr(std::string(18, ' '), attr(ColourRole::editor_data));
}

void Editor::draw_rows() {
    for (int r = 0; r < row_count_; ++r)
        draw_row(r, static_cast<std::uint32_t>(state_.page_base + ROW_BYTES * r));
}

void Editor::show_help() {
    ScreenSave box = tk_.open_popup("              Помощь"_cp, 43, 17, ColourRole::editor_hints, 1);
    const int left = (73 - 43) >> 1;
    const int top = ((20 - 17) >> 1) + 1;
    for (int i = 0; i < 14; ++i) {
        tk_.move_to(left + 4, top + 4 + i);
        tk_.put_two_tone(cp866::encode(HELP_LINES[i]), attr(ColourRole::editor_hint_key),
                         attr(ColourRole::editor_hints));
    }
    tk_.read_key();
    tk_.restore_screen_rect(std::move(box));
    set_data_window();
}
