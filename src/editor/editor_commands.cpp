#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "editor/editor.h"
#include "platform/cp866.h"

// --- digit entry and data commands

void Editor::enter_digit(KeyCode key) {
    if (!is_digit(key)) return;
    const RadixLayout& lay = layout();
    const int pos = state_.cursor_col % lay.cell_width;
    // The leading octal digit must keep the byte within 0377, so one bit of the key is cleared:
    // '7' becomes '3' and '4' becomes '0'. For 4-bit data the limit is 017, so the middle digit
    // becomes '0' or '1'.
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
    // One digit is replaced in the text of the old value: 072 with '7' typed at position 0,
    // already reduced to '3', gives 372, which is 0xFA.
    text[pos] = static_cast<char>(key);
    b = static_cast<std::uint8_t>(std::strtoul(text, nullptr, hex_display_ ? 16 : 8) & 0xFF);
    window_.mark_changed();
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
            range_command([&] { return store_.complement(0, sz, mask); });
            draw_rows();
            break;
        case key::F5:
            cover_cursor_row();
            window_.mark_changed();
            // The mask clears the upper half of 4-bit data: 0x35 becomes 0x0A. Only the row's
            // first address was checked, so the window must hold whole rows.
            for (std::uint32_t a = row; a < row + ROW_BYTES; ++a)
                byte_at(a) = static_cast<std::uint8_t>(~byte_at(a) & mask);
            draw_row(state_.cursor_row, row);
            break;
        case key::F6:
            range_command([&] { return store_.reverse(0, sz); });
            draw_rows();
            break;
        case key::F7: {
            const std::uint8_t v = cursor_byte();
            window_.mark_changed();
            for (std::uint32_t a = cursor_address(); a <= row + ROW_BYTES - 1; ++a) byte_at(a) = v;
            draw_row(state_.cursor_row, row);
            break;
        }
        case key::F8: {
            const std::uint8_t v = cursor_byte();
            range_command([&] { return store_.fill(cursor_address(), sz, v); });
            draw_rows();
            break;
        }
        case key::F10:
            range_command([&] {
                return store_.clear_image(false) ? StoreStatus::ok : StoreStatus::write_failed;
            });
            draw_rows();
            break;
        default:
            break;
    }
}

void Editor::range_command(const std::function<StoreStatus()>& command) {
    // Without the flush the command would work on old bytes; without the reload a later flush
    // could put old bytes back over its result.
    flush_window();
    report(command());
    reload_window();
}

// --- block commands

void Editor::block_command() {
    tk_.move_to(0, 0);
    tk_.put_char_attr('B', attr(ColourRole::editor_data));
    const KeyCode k = tk_.read_key();
    if (k == 'B' || k == 'E') {
        if (k == 'B') {
            state_.block_begin = static_cast<std::int32_t>(cursor_address());
            state_.block_flags |= BLOCK_BEGIN_SET;
        } else {
            state_.block_end = static_cast<std::int32_t>(cursor_address());
            state_.block_flags |= BLOCK_END_SET;
        }
        // Worked out again at each mark, so ends in the wrong order can be mended by moving one:
        // begin 0x20 and end 0x10 leave flags 3, a new end 0x30 makes them 7. This also brings
        // back a block hidden by H, which keeps both marks.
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
    tk_.put_char_attr(' ', attr(ColourRole::screen));
}

void Editor::run_block_command(KeyCode key) {
    const std::uint32_t sz = size();
    // A block marked under a larger type may reach past this image: commands stop at its end.
    if (static_cast<std::uint32_t>(state_.block_begin) >= sz && key != 'H') return;
    const auto begin = static_cast<std::uint32_t>(state_.block_begin);
    const std::uint32_t end = std::min(static_cast<std::uint32_t>(state_.block_end), sz - 1);
    std::uint8_t under_cursor = 0;
    if (key == 'F') under_cursor = cursor_byte();
    // The operations behind R, W, V and T do not pass through range_command, so the window is
    // written out here.
    flush_window();
    switch (key) {
        case 'H':
            state_.block_flags &= static_cast<std::uint16_t>(~BLOCK_ORDERED);
            set_block_colour();
            break;
        case 'C': {
            const std::uint32_t d = cursor_address();
            // The block mark moves to the copy, cut at the image end: 0x10 to 0x1F copied to 0xF8
            // in 256 bytes marks 0xF8 to 0xFF, with length 8. The local begin still names the
            // source.
            const std::uint32_t new_end = std::min(d + (end - begin), sz - 1);
            state_.block_begin = static_cast<std::int32_t>(d);
            state_.block_end = static_cast<std::int32_t>(new_end);
            range_command([&] { return store_.copy(begin, d, new_end - d + 1); });
            break;
        }
        case 'F':
            range_command([&] { return store_.fill(begin, end + 1, under_cursor); });
            break;
        case 'I':
            range_command([&] { return store_.complement(begin, end + 1, data_mask()); });
            break;
        case 'S': {
            std::uint16_t sum = 0;
            range_command([&] { return store_.sum(begin, end + 1, sum); });
            show_checksum(sum);
            break;
        }
        case 'R':
        case 'W':
        case 'V':
        case 'T':
            run_block_operation(key, begin, end + 1);
            break;
        default:
            break;
    }
}

void Editor::run_block_operation(KeyCode key, std::uint32_t begin, std::uint32_t end) {
    if (key == 'R')
        ops_.read_prom(socket_, begin, end);
    else if (key == 'W')
        ops_.program_prom(begin, end);
    else if (key == 'V')
        ops_.compare_prom(socket_, begin, end);
    else
        ops_.write_test(socket_, begin, end);
    set_data_window();
    // The operation may have changed the file under the window.
    reload_window();
}

void Editor::show_checksum(std::uint16_t sum) {
    // The width is the 13-character prompt, the digits and 2 more: 4 hex digits give 19, 6 octal
    // digits give 21.
    ScreenSave box =
        tk_.open_popup("Check summ : ", hex_display_ ? 19 : 21, 1, ColourRole::question, 3);
    char text[12];
    std::snprintf(text, sizeof text, hex_display_ ? "%04X" : "%06o", static_cast<unsigned>(sum));
    tk_.screen().cputs(text);
    tk_.read_key();
    tk_.restore_screen_rect(std::move(box));
    set_data_window();
}
