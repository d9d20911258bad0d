#include "editor/editor.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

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

struct TempError {
    const char* message;
    int width;
};
constexpr TempError TEMP_ERRORS[] = {
    {"Ошибка записи временного файл", 29},
    {"Ошибка чтения временного файла", 30},
    {"Ошибка открытия временного файла", 32},
};

bool is_hex_digit(KeyCode k) {
    return (k >= '0' && k <= '9') || (k >= 'A' && k <= 'F');
}
bool is_octal_digit(KeyCode k) {
    return k >= '0' && k <= '7';
}

}  // namespace

void Editor::edit_if_allowed() {
    if (!chip_.is_fuse_map_type()) run_editor();
}

std::uint32_t Editor::cursor_address() const {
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
        state_.block_flags == BLOCK_COMPLETE ? ROLE_EDITOR_BLOCK : ROLE_EDITOR_DATA;
}

void Editor::set_data_window() {
    tk_.screen().window(5, top_line_ + 1, 76, bottom_line_ + 1);
    tk_.screen().text_attr(attr(ROLE_EDITOR_DATA));
}

void Editor::place_cursor() {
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
    if (state_.page_base + page_bytes > static_cast<std::int64_t>(sz) || state_.page_base < 0) {
        state_.page_base = 0;
        state_.cursor_row = 0;
        state_.cursor_col = first_col();
    }
    if (state_.page_base + static_cast<std::int64_t>(ROW_BYTES) * state_.cursor_row >=
            static_cast<std::int64_t>(sz) ||
        state_.cursor_row >= row_count_) {
        state_.page_base = static_cast<std::int32_t>(sz - static_cast<std::uint32_t>(page_bytes));
        state_.cursor_row = row_count_ - 1;
    }

    draw_editor_frame();
    draw_column_header();
    set_data_window();

    window_ = ImageWindow{};
    if (large()) {
        if (!buffer_.open_temp_file("rb+")) {
            bool made = buffer_.open_temp_file("wb");
            if (made) {
                made = std::fputc(chip_.cur_blank, buffer_.temp_file) != EOF;
                made = std::fclose(buffer_.temp_file) == 0 && made;
                buffer_.temp_file = nullptr;
            }
            if (!made || !buffer_.open_temp_file("rb+")) {
                if (buffer_.temp_file) std::fclose(buffer_.temp_file);
                buffer_.temp_file = nullptr;
                show_temp_file_error(2);
                return false;
            }
        }
        std::fseek(buffer_.temp_file, 0, SEEK_END);
        const long length = std::ftell(buffer_.temp_file);
        buffer_.alloc_transfer_block();
        window_.window_size = buffer_.block_size;
        if (length >= 0 && static_cast<std::uint32_t>(length) < sz)
            fill_range_in_file(static_cast<std::uint32_t>(length), sz, chip_.cur_blank);
        const std::uint32_t w = window_.window_size;
        window_.window_start = static_cast<std::uint32_t>(state_.page_base);
        if (window_.window_start + w > sz) window_.window_start = sz - w;
        window_.window_end = window_.window_start + w;
        load_window(window_.window_start, w);
    }
    buffer_.editor_active = true;
    draw_rows();
    return true;
}

void Editor::leave() {
    if (large()) {
        flush_window();
        if (buffer_.temp_file) std::fclose(buffer_.temp_file);
        buffer_.temp_file = nullptr;
        buffer_.release_transfer_block();
    }
    buffer_.editor_active = false;
}

void Editor::key_loop() {
    for (;;) {
        set_data_window();
        place_cursor();
        const KeyCode k = tk_.read_key();
        const RadixLayout& lay = layout();
        switch (k) {
            case key::TAB:
                toggle_display();
                break;
            case key::ENTER:
                state_.cursor_col = state_.cursor_col != first_col() ? first_col() : lay.last_col;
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
            case key::HOME:
                state_.cursor_col = first_col();
                break;
            case key::UP:
                cursor_up();
                break;
            case key::PGUP:
                page_up();
                break;
            case key::LEFT:
                cursor_left();
                break;
            case key::RIGHT:
                cursor_right();
                break;
            case key::END:
                state_.cursor_col = lay.last_col;
                break;
            case key::DOWN:
                cursor_down();
                break;
            case key::PGDN:
                page_down();
                break;
            case key::CTRL_PGDN:
                last_page();
                break;
            case key::CTRL_PGUP:
                first_page();
                break;
            default:
                if (k < key::EXTENDED) enter_digit(k);
                break;
        }
    }
}

// --- drawing

void Editor::draw_title() {
    const int line = top_line_ - 3;
    tk_.move_to(17, line);
    tk_.put_text(std::string(13, ' '));
    tk_.move_to(44, line);
    tk_.put_char(' ');
    tk_.move_to(30, line);
    tk_.put_text_attr(" ROM Редактор "_cp, attr(ROLE_EDITOR_TITLE));
    tk_.move_to(7, line);
    tk_.put_text_attr(" Тип "_cp + std::string(chip_.cur_name) + " ", attr(ROLE_EDITOR_TYPE));
    tk_.move_to(45, line);
    tk_.put_text_attr(NOTICE, attr(ROLE_EDITOR_NOTICE));
}

void Editor::draw_hints() {
    const std::uint8_t a = attr(ROLE_EDITOR_HINTS);
    for (int line = bottom_line_ + 2; line <= bottom_line_ + 6; ++line) {
        tk_.move_to(3, line);
        tk_.put_text_attr(std::string(74, ' '), a);
    }
    tk_.draw_frame(3, bottom_line_ + 2, 76, bottom_line_ + 6, a);
    for (const Hint& h : HINTS) {
        tk_.move_to(h.col, bottom_line_ + h.line);
        const std::string text = cp866::encode(h.text);
        if (h.two_tone)
            tk_.put_two_tone(text, attr(ROLE_EDITOR_HINT_KEY), a);
        else
            tk_.put_text_attr(text, a);
    }
}

void Editor::draw_editor_frame() {
    for (int line = top_line_ - 1; line <= bottom_line_; ++line) {
        tk_.move_to(4, line);
        tk_.put_text_attr(std::string(72, ' '), attr(ROLE_EDITOR_DATA));
    }
    tk_.draw_frame(3, top_line_ - 2, 76, bottom_line_ + 1, attr(ROLE_EDITOR_FRAME));
}

void Editor::draw_column_header() {
    const RadixLayout& lay = layout();
    const std::uint8_t a = attr(ROLE_EDITOR_FRAME);
    tk_.move_to(5, top_line_ - 1);
    tk_.put_text_attr(lay.header_label, a);
    char text[8];
    for (unsigned i = 0; i < ROW_BYTES; ++i) {
        tk_.put_char(' ');
        std::snprintf(text, sizeof text, hex_display_ ? "%02X" : "%03o", i);
        tk_.put_text_attr(text, a);
    }
    if (hex_display_) tk_.put_text(std::string(18, ' '));
}

void Editor::draw_row(int r, std::uint32_t address) {
    if (address < window_.window_start || address >= window_.window_end) move_window(address);
    const RadixLayout& lay = layout();
    char text[16];
    tk_.move_to(5, top_line_ + r);
    std::snprintf(text, sizeof text, lay.address_format, static_cast<unsigned long>(address));
    tk_.put_text_attr(text, attr(ROLE_EDITOR_FRAME));
    const bool complete = state_.block_flags == BLOCK_COMPLETE;
    for (std::uint32_t i = 0; i < ROW_BYTES; ++i) {
        const std::uint32_t a = address + i;
        const bool in_block = complete && static_cast<std::int64_t>(a) >= state_.block_begin &&
                              static_cast<std::int64_t>(a) <= state_.block_end;
        const std::uint8_t at = attr(in_block ? state_.block_colour : ROLE_EDITOR_DATA);
        const unsigned v = byte_at(a) & data_mask();
        std::snprintf(text, sizeof text, hex_display_ ? " %02X" : " %03o", v);
        tk_.put_text_attr(text, at);
    }
    if (hex_display_) tk_.put_text_attr(std::string(18, ' '), attr(ROLE_EDITOR_DATA));
}

void Editor::draw_rows() {
    for (int r = 0; r < row_count_; ++r)
        draw_row(r, static_cast<std::uint32_t>(state_.page_base + ROW_BYTES * r));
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
    if (state_.cursor_col > lay.last_col) {
        state_.cursor_col = first_col();
        cursor_down();
    } else if (state_.cursor_col % lay.cell_width == lay.cell_width - 1) {
        state_.cursor_col += chip_.cur_nibble ? 2 : 1;
    }
}

void Editor::cursor_left() {
    const RadixLayout& lay = layout();
    state_.cursor_col -= 1;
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
    state_.cursor_col = cell * layout().cell_width + (pos != 0 ? 1 : 0);
    draw_column_header();
    draw_rows();
}

void Editor::go_to() {
    const RadixLayout& lay = layout();
    ScreenSave box = tk_.open_popup("Перейти по адресу : "_cp, lay.goto_width, 1, ROLE_QUESTION, 3);
    std::uint32_t a = 0;
    if (read_goto_address(a) == 0) {
        const std::uint32_t sz = size();
        if (a >= sz) a = sz - 1;
        const std::uint32_t last = sz - static_cast<std::uint32_t>(ROW_BYTES * row_count_);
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
        const bool digit = hex_display_ ? is_hex_digit(k) : is_octal_digit(k);
        if (digit && static_cast<int>(field.size()) < lay.goto_digits) {
            field.push_back(static_cast<char>(k));
            tk_.screen().cputc(static_cast<std::uint8_t>(k));
        }
    }
}

void Editor::show_help() {
    ScreenSave box = tk_.open_popup("              Помощь"_cp, 43, 17, ROLE_EDITOR_HINTS, 1);
    const int left = (73 - 43) >> 1;
    const int top = ((20 - 17) >> 1) + 1;
    for (int i = 0; i < 14; ++i) {
        tk_.move_to(left + 4, top + 4 + i);
        tk_.put_two_tone(cp866::encode(HELP_LINES[i]), attr(ROLE_EDITOR_HINT_KEY),
                         attr(ROLE_EDITOR_HINTS));
    }
    tk_.read_key();
    tk_.restore_screen_rect(std::move(box));
    set_data_window();
}

// --- the image window

std::uint8_t& Editor::byte_at(std::uint32_t address) {
    return buffer_.image_buffer()[address - window_.window_start];
}

void Editor::cover_cursor_row() {
    const auto row = static_cast<std::uint32_t>(state_.page_base + ROW_BYTES * state_.cursor_row);
    if (row < window_.window_start || row >= window_.window_end) move_window(row);
}

std::uint8_t Editor::cursor_byte() {
    cover_cursor_row();
    return byte_at(cursor_address());
}

int Editor::window_read(std::uint32_t offset, std::size_t n, std::size_t block_offset) {
    std::FILE* f = buffer_.temp_file;
    if (!f || std::fseek(f, static_cast<long>(offset), SEEK_SET) != 0 ||
        std::fread(buffer_.transfer_block() + block_offset, 1, n, f) != n) {
        show_temp_file_error(1);
        return -1;
    }
    return 0;
}

int Editor::window_write(std::uint32_t offset, std::size_t n, std::size_t block_offset) {
    std::FILE* f = buffer_.temp_file;
    if (!f || std::fseek(f, static_cast<long>(offset), SEEK_SET) != 0 ||
        std::fwrite(buffer_.transfer_block() + block_offset, 1, n, f) != n || std::fflush(f) != 0) {
        show_temp_file_error(0);
        return -1;
    }
    return 0;
}

void Editor::load_window(std::uint32_t start, std::size_t n) {
    if (window_read(start, n) == 0)
        std::memcpy(buffer_.image_buffer().data(), buffer_.transfer_block(), window_.window_size);
}

void Editor::flush_window() {
    if (!window_.window_dirty) return;
    std::memcpy(buffer_.transfer_block(), buffer_.image_buffer().data(), window_.window_size);
    window_write(window_.window_start, window_.window_size);
    window_.window_dirty = false;
}

void Editor::move_window(std::uint32_t address) {
    flush_window();
    const std::uint32_t w = window_.window_size;
    std::uint32_t end;
    if (address < window_.window_start)
        end = address < w / 2 ? w : address + w / 2;
    else
        end = std::min(address + w, size());
    window_.window_start = end - w;
    window_.window_end = end;
    load_window(window_.window_start, w);
}

void Editor::show_temp_file_error(int n) {
    const TempError& e = TEMP_ERRORS[n];
    ScreenSave box = tk_.open_popup(cp866::encode(e.message), e.width, 1, ROLE_ERROR, 3);
    tk_.read_key();
    tk_.restore_screen_rect(std::move(box));
    set_data_window();
}

// --- digit entry and data commands

void Editor::enter_digit(KeyCode key) {
    if (hex_display_ ? !is_hex_digit(key) : !is_octal_digit(key)) return;
    const RadixLayout& lay = layout();
    const int pos = state_.cursor_col % lay.cell_width;
    if (!hex_display_) {
        if (pos == 0)
            key &= 0x33;
        else if (chip_.cur_nibble && pos == 1)
            key &= 0x31;
    }
    cover_cursor_row();
    std::uint8_t& b = byte_at(cursor_address());
    char text[8];
    std::snprintf(text, sizeof text, hex_display_ ? "%02x" : "%03o", static_cast<unsigned>(b));
    text[pos] = static_cast<char>(key);
    b = static_cast<std::uint8_t>(std::strtoul(text, nullptr, hex_display_ ? 16 : 8) & 0xFF);
    window_.window_dirty = true;
    tk_.move_to(4 + lay.data_offset + state_.cursor_col, top_line_ + state_.cursor_row);
    tk_.put_char(static_cast<std::uint8_t>(key));
    cursor_right();
}

void Editor::data_command(KeyCode key) {
    const std::uint8_t mask = data_mask();
    const std::uint32_t sz = size();
    const auto row = static_cast<std::uint32_t>(state_.page_base + ROW_BYTES * state_.cursor_row);
    switch (key) {
        case key::F4:
            if (large()) {
                fill_range_in_file(0, sz, static_cast<std::uint16_t>(~mask & 0xFFFF));
            } else {
                for (std::uint32_t a = 0; a < sz; ++a)
                    buffer_.image_buffer()[a] =
                        static_cast<std::uint8_t>(~buffer_.image_buffer()[a] & mask);
            }
            draw_rows();
            break;
        case key::F5:
            cover_cursor_row();
            window_.window_dirty = true;
            for (std::uint32_t a = row; a < row + ROW_BYTES; ++a)
                byte_at(a) = static_cast<std::uint8_t>(~byte_at(a) & mask);
            draw_row(state_.cursor_row, row);
            break;
        case key::F6:
            if (large()) {
                mirror_image_in_file();
            } else {
                auto img = buffer_.image_buffer();
                std::reverse(img.begin(), img.begin() + sz);
            }
            draw_rows();
            break;
        case key::F7: {
            const std::uint8_t v = cursor_byte();
            window_.window_dirty = true;
            for (std::uint32_t a = cursor_address(); a <= row + ROW_BYTES - 1; ++a) byte_at(a) = v;
            draw_row(state_.cursor_row, row);
            break;
        }
        case key::F8: {
            const std::uint8_t v = cursor_byte();
            if (large()) {
                fill_range_in_file(cursor_address(), sz, v);
            } else {
                auto img = buffer_.image_buffer();
                std::fill(img.begin() + cursor_address(), img.begin() + sz, v);
            }
            draw_rows();
            break;
        }
        case key::F10:
            // The open file is filled through the transfer block, like every range command.
            if (large())
                fill_range_in_file(0, sz, chip_.cur_blank);
            else
                buffer_.clear_image(false);
            draw_rows();
            break;
        default:
            break;
    }
}

// --- block commands

void Editor::block_command() {
    tk_.move_to(0, 0);
    tk_.put_char_attr('B', attr(ROLE_EDITOR_DATA));
    const KeyCode k = tk_.read_key();
    if (k == 'B' || k == 'E') {
        if (k == 'B') {
            state_.block_begin = static_cast<std::int32_t>(cursor_address());
            state_.block_flags |= BLOCK_BEGIN_SET;
        } else {
            state_.block_end = static_cast<std::int32_t>(cursor_address());
            state_.block_flags |= BLOCK_END_SET;
        }
        if (state_.block_end >= state_.block_begin)
            state_.block_flags |= BLOCK_ORDERED;
        else
            state_.block_flags &= static_cast<std::uint16_t>(~BLOCK_ORDERED);
        set_block_colour();
    } else if (state_.block_flags == BLOCK_COMPLETE) {
        run_block_command(k);
    }
    draw_rows();
    tk_.move_to(0, 0);
    tk_.put_char_attr(' ', attr(ROLE_SCREEN));
}

void Editor::run_block_command(KeyCode key) {
    const std::uint32_t sz = size();
    // A block marked under a larger type may reach past this image: commands stop at its end.
    if (static_cast<std::uint32_t>(state_.block_begin) >= sz && key != 'H') return;
    const auto begin = static_cast<std::uint32_t>(state_.block_begin);
    const std::uint32_t end = std::min(static_cast<std::uint32_t>(state_.block_end), sz - 1);
    const std::uint8_t mask = data_mask();
    const bool in_file = large();
    std::uint8_t under_cursor = 0;
    if (key == 'F') under_cursor = cursor_byte();
    if (in_file) flush_window();
    auto img = buffer_.image_buffer();
    switch (key) {
        case 'H':
            state_.block_flags &= static_cast<std::uint16_t>(~BLOCK_ORDERED);
            set_block_colour();
            break;
        case 'C': {
            const std::uint32_t d = cursor_address();
            const std::uint32_t new_end = std::min(d + (end - begin), sz - 1);
            state_.block_begin = static_cast<std::int32_t>(d);
            state_.block_end = static_cast<std::int32_t>(new_end);
            if (in_file)
                copy_block_in_file(begin);
            else
                std::memmove(img.data() + d, img.data() + begin, new_end - d + 1);
            break;
        }
        case 'F':
            if (in_file)
                fill_range_in_file(begin, end + 1, under_cursor);
            else
                std::fill(img.begin() + begin, img.begin() + end + 1, under_cursor);
            break;
        case 'I':
            if (in_file) {
                fill_range_in_file(begin, end + 1, static_cast<std::uint16_t>(~mask & 0xFFFF));
            } else {
                for (std::uint32_t a = begin; a <= end; ++a)
                    img[a] = static_cast<std::uint8_t>(~img[a] & mask);
            }
            break;
        case 'S': {
            std::uint16_t sum = 0;
            if (in_file) {
                sum = sum_block_in_file(begin, end);
            } else {
                for (std::uint32_t a = begin; a <= end; ++a)
                    sum = static_cast<std::uint16_t>(sum + img[a]);
            }
            show_checksum(sum);
            break;
        }
        case 'R':
        case 'W':
        case 'V':
        case 'T':
            if (key == 'R')
                ops_.read_prom(begin, end + 1);
            else if (key == 'W')
                ops_.program_prom(begin, end + 1);
            else if (key == 'V')
                ops_.compare_prom(begin, end + 1);
            else
                ops_.write_test(begin, end + 1);
            set_data_window();
            if (in_file) load_window(window_.window_start, window_.window_size);
            break;
        default:
            break;
    }
}

void Editor::show_checksum(std::uint16_t sum) {
    ScreenSave box = tk_.open_popup("Check summ : ", hex_display_ ? 19 : 21, 1, ROLE_QUESTION, 3);
    char text[12];
    std::snprintf(text, sizeof text, hex_display_ ? "%04X" : "%06o", static_cast<unsigned>(sum));
    tk_.screen().cputs(text);
    tk_.read_key();
    tk_.restore_screen_rect(std::move(box));
    set_data_window();
}

// --- range routines over the temp file

void Editor::fill_range_in_file(std::uint32_t from, std::uint32_t to, std::uint16_t value) {
    flush_window();
    const std::uint32_t w = window_.window_size;
    std::uint8_t* block = buffer_.transfer_block();
    const bool complement = value >= 256;
    const auto keep = static_cast<std::uint8_t>(~value & 0xFF);
    std::memset(block, value & 0xFF, w);
    for (std::uint32_t a = from; a < to; a += w) {
        const std::size_t n = std::min(w, to - a);
        if (complement) {
            if (window_read(a, n) != 0) break;
            for (std::size_t i = 0; i < n; ++i)
                block[i] = static_cast<std::uint8_t>(~block[i] & keep);
        }
        if (window_write(a, n) != 0) break;
    }
    load_window(window_.window_start, w);
}

void Editor::copy_block_in_file(std::uint32_t source) {
    flush_window();
    const std::uint32_t w = window_.window_size;
    const auto b = static_cast<std::uint32_t>(state_.block_begin);
    const auto e = static_cast<std::uint32_t>(state_.block_end);
    std::uint32_t n = w;
    if (b <= source) {
        for (std::uint32_t d = b, s = source; d <= e; d += w, s += w) {
            if (e - d + 1 < n) n = e - d + 1;
            if (window_read(s, n) != 0 || window_write(d, n) != 0) break;
        }
    } else {
        std::int64_t d = std::int64_t{e} + 1;
        std::int64_t s = std::int64_t{source} + (e - b + 1);
        while (d > b) {
            if (d - b < n) n = static_cast<std::uint32_t>(d - b);
            if (window_read(static_cast<std::uint32_t>(s - n), n) != 0 ||
                window_write(static_cast<std::uint32_t>(d - n), n) != 0)
                break;
            d -= w;
            s -= w;
        }
    }
    load_window(window_.window_start, w);
}

void Editor::mirror_image_in_file() {
    flush_window();
    const std::uint32_t w = window_.window_size;
    const std::uint32_t h = w / 2;
    const std::uint32_t sz = size();
    std::uint8_t* block = buffer_.transfer_block();
    for (std::uint32_t d = 0; d < sz / 2; d += h) {
        if (window_read(d, h) != 0 || window_read(sz - d - h, h, h) != 0) break;
        std::reverse(block, block + w);
        if (window_write(d, h) != 0 || window_write(sz - d - h, h, h) != 0) break;
    }
    load_window(window_.window_start, w);
}

std::uint16_t Editor::sum_block_in_file(std::uint32_t begin, std::uint32_t end) {
    flush_window();
    const std::uint32_t w = window_.window_size;
    std::uint16_t sum = 0;
    for (std::uint32_t a = begin; a <= end; a += w) {
        const std::size_t n = std::min(w, end + 1 - a);
        if (window_read(a, n) != 0) break;
        for (std::size_t i = 0; i < n; ++i)
            sum = static_cast<std::uint16_t>(sum + buffer_.transfer_block()[i]);
    }
    load_window(window_.window_start, w);
    return sum;
}
