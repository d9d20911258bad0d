/*
 * Paints the parts of the main screen around the menu and answers F1 to F4 while the menu runs.
 * draw_header asks the programmer to identify itself and then writes the speed and port at fixed
 * places; function_key later overwrites just those digits, so the columns in both must agree. F1
 * and F2 change the port's settings, initialise it again and report a failure in the row below the
 * picture. The hints and the F3 and F4 keys both follow the current chip, which is read anew at
 * each call.
 */
#include "app/main_screen.h"

#include <array>
#include <cstdio>
#include <string>

#include "platform/cp866.h"

const char* const MAKER_NOTICE_LINE = " tavix for Linux ";
const char* const MAKER_NOTICE_COLUMN = "tavix team";

namespace {

constexpr std::uint8_t PICTURE_CELL = 0xB2;
constexpr int PICTURE_LEFT = 13;
constexpr int PICTURE_TOP = 15;
// The picture's nine rows run from 15 to 23, so this is the first row below it.
constexpr int PORT_PROBLEM_ROW = 24;

// 64 x 9 bits, four 16-bit words a row, most significant bit first; the right twelve columns
// stay clear of the status panel.
constexpr std::array<const char*, 9> PICTURE_ROWS = {
    "##########     ####     ###    ###  ####  ###    ###            ",
    "##########    ######    ###    ###  ####   ###  ###             ",
    "   ####      ###  ###   ###    ###  ####    ######              ",
    "   ####     ###    ###   ###  ###   ####     ####               ",
    "   ####     ##########   ###  ###   ####      ##                ",
    "   ####     ##########    ######    ####     ####               ",
    "   ####     ###    ###    ######    ####    ######              ",
    "   ####     ###    ###     ####     ####   ###  ###             ",
    "   ####     ###    ###      ##      ####  ###    ###            ",
};

// Packs the drawing into words at compile time. Column 17 of a row is word 1, bit 1, so a '#'
// there sets 0x8000 >> 1 = 0x4000. Each string must hold at least 64 characters.
constexpr std::array<std::array<std::uint16_t, 4>, 9> make_picture() {
    std::array<std::array<std::uint16_t, 4>, 9> words{};
    for (std::size_t r = 0; r < 9; ++r)
        for (std::size_t w = 0; w < 4; ++w)
            for (std::size_t b = 0; b < 16; ++b)
                if (PICTURE_ROWS[r][w * 16 + b] == '#')
                    words[r][w] = static_cast<std::uint16_t>(words[r][w] | (0x8000u >> b));
    return words;
}
constexpr auto PICTURE = make_picture();

constexpr std::uint8_t F3_FLAGS =
    CHIP_SECRET_BIT | CHIP_ERASABLE | CHIP_SECRET_ENCRYPT | CHIP_FLASH_BLOCKS | CHIP_POWER_OFF;

}  // namespace

void MainScreen::draw_picture() {
    for (std::size_t r = 0; r < PICTURE.size(); ++r) {
        tk_.move_to(PICTURE_LEFT, PICTURE_TOP + static_cast<int>(r));
        for (std::uint16_t word : PICTURE[r])
            for (int b = 15; b >= 0; --b) {
                // Goes from bit 15 down, matching the order in which make_picture filled the word;
                // clear bits are written as blanks, so they wipe what was there.
                if ((word >> b) & 1)
                    tk_.put_char_attr(PICTURE_CELL, 0x0F);
                else
                    tk_.put_char(' ');
            }
    }
}

void MainScreen::draw_header() {
    tk_.move_to(16, 0);
    tk_.put_text("VORNEKAL  Программатор (PC -> 6)  Версия 1.01"_cp);

    // Zeroed beforehand, so bytes that a shorter answer does not fill end the text below.
    std::array<std::uint8_t, 40> record{};
    if (programmer_.cmd_identify(record) != LinkResult::ok) {
        tk_.move_to(26, 1);
        tk_.put_text("(через асинхронный порт)"_cp);
    } else {
        // A zero in byte 29 would end the text early, so it becomes a space; the text runs from
        // byte 16 to the next zero or the end of the record.
        record[29] = ' ';
        std::string text;
        for (std::size_t i = 16; i < record.size() && record[i] != 0; ++i)
            text.push_back(static_cast<char>(record[i]));
        tk_.move_to(22, 1);
        tk_.put_text("(Hardware " + text + ")");
    }

    char text[32];
    std::snprintf(text, sizeof text, "%u",
                  static_cast<unsigned>(baud_for_speed_index(port_.link_port.speed_index)));
    // The label takes 10 cells, which puts the number at column 54, where F1 rewrites it. The
    // port's label takes 9 from column 60, which puts its digit at 69, where F2 rewrites it.
    tk_.move_to(44, 2);
    tk_.put_text("Скорость: "_cp + text);
    std::snprintf(text, sizeof text, "%01o", static_cast<unsigned>(port_.port_number()));
    tk_.move_to(60, 2);
    tk_.put_text("Порт: Com"_cp + text);

    draw_picture();
    tk_.move_to(30, 16);
    tk_.put_text(MAKER_NOTICE_LINE);
    show_port_problem();
}

// Writes the notice downwards, one character a row: the ten of "tavix team" take rows 1 to 10.
void MainScreen::draw_notice_column() {
    const std::string_view notice = MAKER_NOTICE_COLUMN;
    for (std::size_t i = 0; i < notice.size(); ++i) {
        tk_.move_to(2, static_cast<int>(i) + 1);
        tk_.put_char(static_cast<std::uint8_t>(notice[i]));
    }
}

void MainScreen::show_port_problem() {
    constexpr std::size_t WIDTH = 60;
    // The row is blanked only if a reason was put there, so an open port with no earlier trouble
    // draws nothing.
    if (port_.is_open()) {
        if (!port_problem_shown_) return;
        tk_.move_to(4, PORT_PROBLEM_ROW);
        tk_.put_text(std::string(WIDTH, ' '));
        port_problem_shown_ = false;
        return;
    }
    // With no new notice the row is left alone, so a reason already shown stays until the port
    // opens.
    std::string notice = port_.take_open_error_notice();
    if (notice.empty()) return;
    std::string line =
        "COM" + std::to_string(port_.port_number()) + " " + port_.device_path() + ": " + notice;
    line.resize(WIDTH, ' ');
    tk_.move_to(4, PORT_PROBLEM_ROW);
    tk_.put_text(cp866::encode(line));
    port_problem_shown_ = true;
}

void MainScreen::show_type_line() {
    tk_.move_to(9, 2);
    // The 13 blanks wipe the previous name; the label's 5 cells from column 9 put the new one at
    // 14.
    tk_.put_text("Тип: "_cp + std::string(13, ' '));
    tk_.move_to(14, 2);
    tk_.put_text(chip_.cur_name);
}

void MainScreen::show_f3_hint() {
    const std::uint8_t flags = chip_.cur_flags;
    const std::uint8_t a = tk_.attr(ColourRole::menu_hotkey);
    auto hint = [&](const std::string& text) {
        tk_.move_to(12, 13);
        tk_.put_text_attr(text, a);
    };
    // All the hints go to the same place, so the order of these tests is their priority: a later
    // match covers an earlier one. A chip with both CHIP_POWER_OFF and CHIP_ERASABLE ends up with
    // the erase hint.
    if (flags & CHIP_POWER_OFF) hint("[ F3 - Выкл. питание ]        "_cp);
    if (flags & (CHIP_ERASABLE | CHIP_FLASH_BLOCKS)) hint("[ F3 - Очистить PROM ]     "_cp);
    if (flags & CHIP_SECRET_ENCRYPT) {
        hint("[ F3 - Secret & Encrypt ]");
        return;
    }
    if (flags & CHIP_SECRET_BIT) hint("[ F3 - Запись секретного бита ]"_cp);
    // CHIP_SECRET_ENCRYPT is not in this mask because that case has already returned.
    if (!(flags & (CHIP_SECRET_BIT | CHIP_ERASABLE | CHIP_FLASH_BLOCKS | CHIP_POWER_OFF)))
        hint(std::string(24, ' '));
}

void MainScreen::show_f4_hint() {
    // The hint and the blanks are both 22 cells wide, so either one fully replaces the other when
    // the type changes.
    tk_.move_to(12, 12);
    tk_.put_text_attr(has_settings_dialog(chip_.current_type) ? "[ F4 - Настройка     ]"_cp
                                                              : std::string(22, ' '),
                      tk_.attr(ColourRole::menu_hotkey));
}

void MainScreen::draw_hints() {
    const std::uint8_t a = tk_.attr(ColourRole::menu_hotkey);
    tk_.move_to(39, 13);
    tk_.put_text_attr("[ F2 - Изменить порт       ]"_cp, a);
    tk_.move_to(39, 12);
    tk_.put_text_attr("[ F1 - Установить скорость ]"_cp, a);
    show_f3_hint();
    show_f4_hint();
}

// The result tells run_menu whether to draw the whole menu again; F1 to F3 return false because
// they leave it standing.
bool MainScreen::function_key(KeyCode key) {
    switch (key) {
        case key::F1: {
            // A reference, so the steps below change the port's own setting. The keys go round 6,
            // 7, 8, 10 and back to 6.
            std::int16_t& s = port_.link_port.speed_index;
            s = static_cast<std::int16_t>(s + 1);
            if (s == 9) s = 10;  // 38400 is not offered
            if (s > 10) s = 6;
            port_.port_init();
            tk_.move_to(54, 2);
            tk_.put_format("%5u", baud_for_speed_index(s));
            show_port_problem();
            return false;
        }
        case key::F2:
            // Port 1 goes to 2, and any other number goes to 1.
            port_.set_port_number(port_.port_number() == 1 ? 2 : 1);
            port_.port_init();
            tk_.move_to(69, 2);
            tk_.put_format("%01o", port_.port_number());
            show_port_problem();
            return false;
        case key::F3:
            if (!(chip_.cur_flags & F3_FLAGS)) return false;
            // An action may be unset, and calling an empty std::function throws, so each is tested
            // first. For a chip with both flags the block menu comes before the whole erase.
            if ((chip_.cur_flags & CHIP_FLASH_BLOCKS) && actions_.flash_block_menu)
                actions_.flash_block_menu();
            if ((chip_.cur_flags & CHIP_ERASABLE) && actions_.erase_whole_chip)
                actions_.erase_whole_chip();
            return false;
        case key::F4:
            if (has_settings_dialog(chip_.current_type) && actions_.edit_parameters)
                actions_.edit_parameters();
            // The menu is drawn again after F4 even when the chip has no settings dialog.
            return true;
        default:
            return false;
    }
}
