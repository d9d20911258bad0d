/*
 * Draws a framed box with one numbered row per socket and writes a state word into the rows a mask
 * selects. Each event picks a word and a colour, and the words go through a local helper that
 * encodes them to CP866 before write_word places them. The frame and digits come from draw_panel
 * alone, so that event has to come before the others.
 */
#include "ops/status_panel.h"

#include <string>

#include "platform/cp866.h"

namespace {
constexpr int PANEL_LEFT = 65;  // 0-based screen cells
constexpr int PANEL_TOP = 17;
constexpr std::uint8_t ATTR_FRAME = 0x1B;
constexpr std::uint8_t ATTR_LABEL = 0x1E;
constexpr std::uint8_t ATTR_FAILURE = 0x4E;
constexpr int SOCKETS = 6;

// Socket 0 sits at bit 2 of the mask, so 0b1100 selects sockets 0 and 1; the two lowest bits are
// ignored.
bool in_mask(SocketMask mask, int socket) {
    return (mask >> (socket + 2)) & 1;
}
}  // namespace

// Expects text already in CP866. Words are 12 cells wide, padded with spaces, so a new one covers
// the old one fully.
void StatusPanel::write_word(int socket, std::string_view word, std::uint8_t attr) {
    tk_.move_to(PANEL_LEFT + 2, PANEL_TOP + 1 + socket);
    tk_.put_text_attr(word, attr);
}

void StatusPanel::update_status_panel(SocketMask mask, StatusEvent event) {
    // Opens the window to the full screen, since the panel's cells count from the screen corner;
    // it is left that way on return.
    tk_.screen().window(1, 1, CellScreen::COLS, CellScreen::ROWS);
    // Called for every block programmed, mostly with no socket to mark: encode only when needed.
    auto mark = [&](std::string_view utf8_word, std::uint8_t attr) {
        std::string word;
        for (int k = 0; k < SOCKETS; ++k) {
            if (!in_mask(mask, k)) continue;
            if (word.empty()) word = cp866::encode(utf8_word);
            write_word(k, word, attr);
        }
    };
    switch (event) {
        case StatusEvent::draw_panel: {
            tk_.draw_frame(PANEL_LEFT, PANEL_TOP, PANEL_LEFT + 14, PANEL_TOP + 7, ATTR_FRAME);
            tk_.move_to(PANEL_LEFT + 4, PANEL_TOP);
            tk_.put_text_attr(" Статус "_cp, ATTR_LABEL);
            for (int k = 0; k < SOCKETS; ++k) {
                tk_.move_to(PANEL_LEFT + 1, PANEL_TOP + 1 + k);
                // The digit and 12 blanks fill the 13 cells inside the frame, wiping any earlier
                // word.
                tk_.put_text_attr(std::string(1, static_cast<char>('0' + k)) + std::string(12, ' '),
                                  ATTR_LABEL);
            }
            break;
        }
        case StatusEvent::reset:
            // Starts one cell right of the digit, so the numbers survive a reset.
            for (int k = 0; k < SOCKETS; ++k) write_word(k, std::string(12, ' '), ATTR_FRAME);
            mark(" ++++++++++ ", ATTR_FRAME);
            break;
        case StatusEvent::reading:
            mark(" Чтение     ", ATTR_FRAME);
            break;
        case StatusEvent::writing:
            mark(" Запись     ", ATTR_FRAME);
            break;
        case StatusEvent::not_written:
            mark(" Не пишется ", ATTR_FAILURE);
            break;
        case StatusEvent::not_blank:
            mark(" Не чистая  ", ATTR_FAILURE);
            break;
        case StatusEvent::comparing:
            mark(" Сравнение  ", ATTR_FRAME);
            break;
        case StatusEvent::write_testing:
            mark(" На запись  ", ATTR_FRAME);
            break;
        case StatusEvent::blank_testing:
            mark(" На чистоту ", ATTR_FRAME);
            break;
        case StatusEvent::blank:
            mark(" Чистая     ", ATTR_FRAME);
            break;
        default:
            break;
    }
}
