/*
 * Erases a chip, or one block of a boot-block flash type, by writing a one-byte mask to the
 * programmer. The block menu turns a function key into such a mask and passes it through the Y/N
 * question to the erase step, which opens its own box and reports how the write went.
 */
#include <array>
#include <string_view>

#include "ops/prom_ops.h"
#include "platform/cp866.h"

namespace {
// Row i belongs to key F1 + i and to bit i of the erase mask, so these rows and both address
// tables must keep the same order.
constexpr std::array<std::string_view, 5> BLOCK_KEY_LINES = {
    "F1 - ВСЮ ОБЛАСТЬ", "F2 - Блок загрузки", "F3 - Блок параметров", "F4 - Блок параметров",
    "F5 - Первый главный блок"};
// Blocks of the 128 KB boot-block parts: addresses (hex) and size in KB.
constexpr std::array<std::string_view, 5> TOP_BOOT_BLOCKS = {
    "1FFFF - 00000    128", "1FFFF - 1E000      8", "1DFFF - 1D000      4", "1CFFF - 1C000      4",
    "1BFFF - 00000    112"};
// Both ends of a block are inclusive: 04000 to 1FFFF is 1C000 hex bytes, or 112 KB.
constexpr std::array<std::string_view, 5> BOTTOM_BOOT_BLOCKS = {
    "00000 - 1FFFF    128", "00000 - 01FFF      8", "02000 - 02FFF      4", "03000 - 03FFF      4",
    "04000 - 1FFFF    112"};
}  // namespace

// Any key code but 'Y' returns aborted before anything is sent.
OpResult PromOperations::erase_prom(std::uint8_t mask) {
    ScreenSave question =
        tk_.open_popup("Вы хотите очистить PROM? [Y/N]"_cp, 32, 1, ColourRole::question, 6);
    const KeyCode answer = tk_.read_key();
    tk_.restore_screen_rect(std::move(question));
    if (answer != 'Y') return result(Outcome::aborted);
    return erase_chip(mask);
}

OpResult PromOperations::erase_chip(std::uint8_t mask) {
    ScreenSave box;
    // The byte just past the chip's end carries the erase mask.
    if (!frame_.open_checked_box(box, "       Очистка PROM"_cp, chip_.cur_size))
        return result(Outcome::no_answer);
    const std::array<std::uint8_t, 1> request = {mask};
    // The mask carries no mark of its own, so this write must directly follow the box opened with
    // cur_size as its address.
    if (!prog_.cmd_write_block(request).ok()) {
        frame_.report_operation_failure(box, FailureKind::link);
        return result(Outcome::link_failure);
    }
    frame_.close_after_key(std::move(box),
                           frame_.reporter().open_message({Severity::notice, "  Ok  ", 7}));
    return result(Outcome::ok);
}

void PromOperations::flash_block_menu() {
    ScreenSave menu =
        tk_.open_popup("              Очистка FLASH памяти:"_cp, 51, 9, ColourRole::warning, 0);
    CellScreen& screen = tk_.screen();
    screen.gotoxy(30, 5);
    screen.cputs("АДРЕС  (hex)  Размер (Кб)"_cp);
    // Stays null for other types, whose menu then shows the keys without addresses.
    const std::array<std::string_view, 5>* addresses = nullptr;
    if (chip_.current_type == TYPE_BOOT_BLOCK_T) addresses = &TOP_BOOT_BLOCKS;
    if (chip_.current_type == TYPE_BOOT_BLOCK_B) addresses = &BOTTOM_BOOT_BLOCKS;
    for (int i = 0; i < 5; ++i) {
        const auto at = static_cast<std::size_t>(i);
        screen.gotoxy(5, 6 + i);
        screen.cputs(cp866::encode(BLOCK_KEY_LINES[at]));
        if (addresses) {
            screen.gotoxy(30, 6 + i);
            screen.cputs((*addresses)[at]);
        }
    }
    const KeyCode k = tk_.read_key();
    // F3, for example, gives 1 << 2, mask 04. The result can be dropped because the operation has
    // already shown its outcome.
    if (k >= key::F1 && k <= key::F5) erase_prom(static_cast<std::uint8_t>(1u << (k - key::F1)));
    tk_.restore_screen_rect(std::move(menu));
}
