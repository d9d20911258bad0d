#include "editor/editor.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/cp866.h"

namespace {

struct TempError {
    const char* message;
    int width;
};
constexpr TempError TEMP_ERRORS[] = {
    {"Ошибка записи временного файл", 29},
    {"Ошибка чтения временного файла", 30},
    {"Ошибка открытия временного файла", 32},
};

}  // namespace

// Hex letters count in upper case only. G, R and the space are no digits, so key_loop can take
// them as commands without stealing input.
bool Editor::is_digit(KeyCode k) const {
    if (!hex_display_) return k >= '0' && k <= '7';
    return (k >= '0' && k <= '9') || (k >= 'A' && k <= 'F');
}

void Editor::edit_if_allowed() {
    if (!chip_.is_fuse_map_type()) run_editor();
}

std::uint32_t Editor::cursor_address() const {
    // The division drops the digit position within a byte: hex column 7 is 7 / 3 = 2, so page base
    // 0x100 and row 2 give 0x122.
    return static_cast<std::uint32_t>(state_.page_base + ROW_BYTES * state_.cursor_row +
                                      state_.cursor_col / layout().cell_width);
}

void Editor::run_editor() {
    if (!enter()) return;
    key_loop();
    leave();
}

void Editor::set_block_colour() {
    state_.block_colour =
        state_.block_flags == BLOCK_COMPLETE ? ColourRole::editor_block : ColourRole::editor_data;
}

void Editor::set_data_window() {
    tk_.screen().window(5, top_line_ + 1, 76, bottom_line_ + 1);
    tk_.screen().text_attr(attr(ColourRole::editor_data));
}

void Editor::place_cursor() {
    // Must land on the digits draw_row prints. Window coordinates count from 1 and those of
    // move_to from 0: hex column 0 gives x = 8 in a window starting at column 4, which is screen
    // column 11, after the address in 5 to 9 and a blank.
    tk_.screen().gotoxy(layout().data_offset + state_.cursor_col + 1, state_.cursor_row + 1);
}

bool Editor::enter() {
    set_block_colour();
    const std::uint32_t sz = size();
    if (sz < 256) {
        row_count_ = static_cast<int>(sz / ROW_BYTES);
        top_line_ = 6;
    } else {
        row_count_ = 16;
        top_line_ = 3;
    }
    bottom_line_ = top_line_ + row_count_ - 1;
    draw_title();
    draw_hints();

    const RadixLayout& lay = layout();
    if (state_.cursor_col < first_col() || state_.cursor_col > lay.last_col)
        state_.cursor_col = first_col();
    if (chip_.cur_nibble && state_.cursor_col % lay.cell_width == 0) state_.cursor_col += 1;
    const auto page_bytes = static_cast<std::int64_t>(ROW_BYTES) * row_count_;
    // A page that would run past the image sends the cursor back to the start. Signed 64-bit sums
    // keep the comparison right for a negative base.
    if (state_.page_base + page_bytes > static_cast<std::int64_t>(sz) || state_.page_base < 0) {
        state_.page_base = 0;
        state_.cursor_row = 0;
        state_.cursor_col = first_col();
    }
    // A row left from a taller page is pulled up to the last one: row 12 in a 32-byte image
    // becomes page base 0, row 1.
    if (state_.page_base + static_cast<std::int64_t>(ROW_BYTES) * state_.cursor_row >=
            static_cast<std::int64_t>(sz) ||
        state_.cursor_row >= row_count_) {
        state_.page_base = static_cast<std::int32_t>(sz - static_cast<std::uint32_t>(page_bytes));
        state_.cursor_row = row_count_ - 1;
    }

    draw_editor_frame();
    draw_column_header();
    set_data_window();

    if (!open_window()) return false;
    draw_rows();
    return true;
}

bool Editor::open_window() {
    if (!window_.open()) {
        show_temp_file_error(StoreStatus::open_failed);
        return false;
    }
    const std::uint32_t sz = size();
    const std::uint32_t length = window_.held_length();
    if (length < sz) range_command([&] { return store_.fill(length, sz, chip_.cur_blank); });
    report(window_.show_from(static_cast<std::uint32_t>(state_.page_base)));
    return true;
}

void Editor::leave() {
    flush_window();
    window_.close();
}

void Editor::key_loop() {
    for (;;) {
        set_data_window();
        place_cursor();
        const KeyCode k = tk_.read_key();
        if (move_cursor(k)) continue;
        switch (k) {
            case key::TAB:
                toggle_display();
                break;
            case key::ESC:
                return;
            case ' ':
                next_byte();
                break;
            case 'G':
                go_to();
                break;
            case 'R':
                draw_rows();
                break;
            case key::F1:
                show_help();
                break;
            case key::F3:
                block_command();
                break;
            case key::F4:
            case key::F5:
            case key::F6:
            case key::F7:
            case key::F8:
            case key::F10:
                data_command(k);
                break;
            default:
                if (k < key::EXTENDED) enter_digit(k);
                break;
        }
    }
}

bool Editor::move_cursor(KeyCode k) {
    const RadixLayout& lay = layout();
    switch (k) {
        case key::ENTER:
            state_.cursor_col = state_.cursor_col != first_col() ? first_col() : lay.last_col;
            return true;
        case key::HOME:
            state_.cursor_col = first_col();
            return true;
        case key::END:
            state_.cursor_col = lay.last_col;
            return true;
        case key::UP:
            cursor_up();
            return true;
        case key::DOWN:
            cursor_down();
            return true;
        case key::LEFT:
            cursor_left();
            return true;
        case key::RIGHT:
            cursor_right();
            return true;
        case key::PGUP:
            page_up();
            return true;
        case key::PGDN:
            page_down();
            return true;
        case key::CTRL_PGUP:
            first_page();
            return true;
        case key::CTRL_PGDN:
            last_page();
            return true;
        default:
            return false;
    }
}

// --- movement

void Editor::cursor_up() {
    if (state_.cursor_row > 0) {
        --state_.cursor_row;
    } else if (state_.page_base != 0) {
        state_.page_base -= ROW_BYTES;
        draw_rows();
    }
}

void Editor::cursor_down() {
    if (state_.cursor_row < row_count_ - 1) {
        ++state_.cursor_row;
    } else if (static_cast<std::uint32_t>(state_.page_base + ROW_BYTES * row_count_) < size()) {
        state_.page_base += ROW_BYTES;
        draw_rows();
    }
}

void Editor::cursor_right() {
    const RadixLayout& lay = layout();
    state_.cursor_col += 1;
    // Past the last digit the column wraps even when cursor_down cannot move, so the image's final
    // digit leads back to the start of its own row.
    if (state_.cursor_col > lay.last_col) {
        state_.cursor_col = first_col();
        cursor_down();
    } else if (state_.cursor_col % lay.cell_width == lay.cell_width - 1) {
        // Skips the blank, and with 4-bit data the high digit too: hex column 1 goes to 2 and then
        // to 3, or to 4 for a nibble.
        state_.cursor_col += chip_.cur_nibble ? 2 : 1;
    }
}

void Editor::cursor_left() {
    const RadixLayout& lay = layout();
    state_.cursor_col -= 1;
    // With 4-bit data the high digit is stepped over before the blank: hex column 4 goes to 3, 2
    // and then 1.
    if (chip_.cur_nibble && state_.cursor_col % lay.cell_width == 0) state_.cursor_col -= 1;
    if (state_.cursor_col < 0) {
        state_.cursor_col = lay.last_col;
        cursor_up();
    } else if (state_.cursor_col % lay.cell_width == lay.cell_width - 1) {
        state_.cursor_col -= 1;
    }
}

void Editor::next_byte() {
    const RadixLayout& lay = layout();
    const int next = (state_.cursor_col / lay.cell_width + 1) * lay.cell_width + first_col();
    // From the last byte, hex column 45 or 46, the next start would be 48. Going to the last
    // column first lets cursor_right do the wrap and the row change.
    if (next > lay.last_col) {
        state_.cursor_col = lay.last_col;
        cursor_right();
    } else {
        state_.cursor_col = next;
    }
}

void Editor::page_up() {
    state_.page_base = std::max(0, state_.page_base - ROW_BYTES * row_count_);
    draw_rows();
}

void Editor::page_down() {
    const auto last = static_cast<std::int32_t>(size()) - ROW_BYTES * row_count_;
    // The clamp keeps the last page full: with 0x2000 bytes and 16 rows, a page down from 0x1E80
    // stops at 0x1F00. The cursor keeps its row.
    state_.page_base = std::min(last, state_.page_base + ROW_BYTES * row_count_);
    draw_rows();
}

void Editor::first_page() {
    state_.cursor_row = 0;
    if (state_.page_base != 0) {
        state_.page_base = 0;
        draw_rows();
    }
}

void Editor::last_page() {
    state_.cursor_row = row_count_ - 1;
    const auto last = static_cast<std::int32_t>(size()) - ROW_BYTES * row_count_;
    if (state_.page_base != last) {
        state_.page_base = last;
        draw_rows();
    }
}

void Editor::toggle_display() {
    const RadixLayout& old = layout();
    const int cell = state_.cursor_col / old.cell_width;
    const int pos = state_.cursor_col % old.cell_width;
    hex_display_ = !hex_display_;
    // The third octal digit has no hex counterpart and becomes the second: octal column 10 is byte
    // 2, digit 2, and gives hex column 7; switching back gives 9.
    state_.cursor_col = cell * layout().cell_width + (pos != 0 ? 1 : 0);
    draw_column_header();
    draw_rows();
}

void Editor::go_to() {
    const RadixLayout& lay = layout();
    ScreenSave box =
        tk_.open_popup("Перейти по адресу : "_cp, lay.goto_width, 1, ColourRole::question, 3);
    std::uint32_t a = 0;
    if (read_goto_address(a) == 0) {
        const std::uint32_t sz = size();
        if (a >= sz) a = sz - 1;
        const std::uint32_t last = sz - static_cast<std::uint32_t>(ROW_BYTES * row_count_);
        // The page starts at the row of the address unless it would then run past the end. With
        // 0x2000 bytes and 16 rows, 0x1FF5 gives base 0x1F00, row 15 and hex column 15.
        const std::uint32_t base = std::min(a & ~std::uint32_t{15}, last);
        state_.page_base = static_cast<std::int32_t>(base);
        state_.cursor_row = static_cast<int>((a - base) / ROW_BYTES);
        state_.cursor_col = lay.cell_width * static_cast<int>(a % ROW_BYTES) + first_col();
    }
    tk_.restore_screen_rect(std::move(box));
    set_data_window();
    draw_rows();
}

int Editor::read_goto_address(std::uint32_t& address) {
    const RadixLayout& lay = layout();
    std::string field;
    for (;;) {
        const KeyCode k = tk_.read_key();
        if (k == key::ESC) return -1;
        if (k == key::ENTER) {
            // An empty field names no address: taken as a cancel.
            if (field.empty()) return -1;
            address = static_cast<std::uint32_t>(
                std::strtoul(field.c_str(), nullptr, hex_display_ ? 16 : 8));
            return 0;
        }
        if (k == key::BACKSPACE) {
            if (!field.empty()) {
                field.pop_back();
                tk_.screen().cputs("\b \b");
            }
            continue;
        }
        const bool digit = is_digit(k);
        // Further digits are ignored, which bounds the value at 0xFFFFF in hex and 07777777 in
        // octal, well inside 32 bits.
        if (digit && static_cast<int>(field.size()) < lay.goto_digits) {
            field.push_back(static_cast<char>(k));
            tk_.screen().cputc(static_cast<std::uint8_t>(k));
        }
    }
}

// --- the image window

std::uint8_t& Editor::byte_at(std::uint32_t address) {
    return window_.byte(address);
}

void Editor::cover_cursor_row() {
    const auto row = static_cast<std::uint32_t>(state_.page_base + ROW_BYTES * state_.cursor_row);
    // Redrawing a page can leave the window away from the cursor, so commands that touch the
    // cursor's bytes come through here first.
    if (!window_.covers(row)) move_window(row);
}

// Returns a copy, so the value survives a later flush, reload or move of the window.
std::uint8_t Editor::cursor_byte() {
    cover_cursor_row();
    return byte_at(cursor_address());
}

void Editor::reload_window() {
    report(window_.reload());
}

void Editor::flush_window() {
    report(window_.flush());
}

void Editor::move_window(std::uint32_t address) {
    // Changes go out before the window's bytes are replaced. A failed write shows its box and the
    // move still follows.
    flush_window();
    report(window_.move_to(address));
}

void Editor::show_temp_file_error(StoreStatus status) {
    // A status other than a failed write or read gets the open message.
    const TempError& e = status == StoreStatus::write_failed  ? TEMP_ERRORS[0]
                         : status == StoreStatus::read_failed ? TEMP_ERRORS[1]
                                                              : TEMP_ERRORS[2];
    ScreenSave box = tk_.open_popup(cp866::encode(e.message), e.width, 1, ColourRole::error, 3);
    tk_.read_key();
    tk_.restore_screen_rect(std::move(box));
    set_data_window();
}
