/*
 * Starts a chip operation, tracks what the device reports about its sockets, and closes its boxes
 * when it ends. A start runs from the box through the link check to the type reply, which sets the
 * installed mask that later steps test and filter by. Write replies then add failure bits until
 * the next panel reset. Boxes are handed on by move, so once a start, an Esc check or a failure
 * report has closed one, the caller must not close it again. Closing a result box waits for a key
 * unless run_goes_on is set.
 */
#include "ops/op_frame.h"

#include <cstdio>

#include "ops/chip_type_link.h"
#include "platform/cp866.h"

ScreenSave OperationFrame::open_box(std::string_view title) {
    return reporter_.open_box(BoxKind::operation, title, chip_.cur_name);
}

bool OperationFrame::open_checked_box(ScreenSave& box, std::string_view title,
                                      std::uint32_t start) {
    box = open_box(title);
    if (check_link(start) == 0) return true;
    tk_.restore_screen_rect(std::move(box));
    return false;
}

FrameStart OperationFrame::start_operation(ScreenSave& box, std::string_view title,
                                           std::uint32_t start, NoChip no_chip) {
    if (!open_checked_box(box, title, start)) return FrameStart::NO_LINK;
    if (sockets.installed != 0) return FrameStart::READY;
    warn_no_chip(box, no_chip);
    return FrameStart::NO_CHIP;
}

FrameStart OperationFrame::start_socket_operation(ScreenSave& box, std::string_view title,
                                                  std::uint32_t start, SocketSel socket,
                                                  NoChip no_chip) {
    const FrameStart started = start_operation(box, title, start, no_chip);
    // Any result but READY has already closed the box, so it returns before a second warning could
    // move from it again.
    if (started != FrameStart::READY || (sockets.installed & socket_bit(socket)) != 0)
        return started;
    warn_no_chip(box, no_chip);
    return FrameStart::EMPTY_SOCKET;
}

bool OperationFrame::send_type() {
    const DeviceReply reply = send_chip_type(prog_, chip_);
    if (!reply.ok()) return false;
    // Stored before reset_panel, which draws the panel from this mask.
    sockets.installed = reply.installed;
    reset_panel();
    return true;
}

void OperationFrame::reset_panel() {
    sockets.not_written = 0;
    sockets.not_blank = 0;
    sockets.stray = 0;
    panel_.update_status_panel(sockets.installed, StatusEvent::reset);
}

// Failures accumulate over the blocks of an operation, so a socket that failed once stays failed
// even if later replies are clean. With installed 0x0C and not_written 0x04, bit 0x08 is left and
// the result is true; a later not_blank of 0x08 makes it false. Stray bits do not affect the
// result.
bool OperationFrame::note_write_reply(const DeviceReply& reply) {
    // Only the mask bits of sockets: the two low bits name none.
    constexpr SocketMask every_socket = 0xFC;
    const SocketMask flagged = reply.not_written | reply.not_blank;
    sockets.stray |= static_cast<SocketMask>(flagged & every_socket & ~sockets.installed);
    sockets.not_written |= static_cast<SocketMask>(reply.not_written & sockets.installed);
    sockets.not_blank |= static_cast<SocketMask>(reply.not_blank & sockets.installed);
    panel_.update_status_panel(sockets.not_written, StatusEvent::not_written);
    panel_.update_status_panel(sockets.not_blank, StatusEvent::not_blank);
    const auto failed = sockets.not_written | sockets.not_blank;
    return (sockets.installed & ~failed) != 0;
}

int OperationFrame::check_link(std::uint32_t start) {
    // The address goes out only after the type was answered; either failure leads to the same
    // message.
    if (send_type() && prog_.cmd_set_address(start) == LinkResult::ok) return 0;
    ScreenSave popup =
        reporter_.open_message({Severity::error, "Нет ответа от EPROM программатора"_cp, 7});
    reporter_.message_key();
    tk_.restore_screen_rect(std::move(popup));
    return -1;
}

int OperationFrame::show_progress(std::uint32_t done, std::uint32_t total) {
    if (total == 0) return 0;
    // Reported before the early return below, so blocks that leave the percentage unchanged still
    // count as confirmed.
    reporter_.confirmed(done);
    const Progress progress{Activity::chip, done, total};
    const auto percent = static_cast<std::int16_t>(progress.percent());
    if (percent == last_percent) return 0;
    reporter_.progress(progress);
    last_percent = percent;
    return -1;
}

int OperationFrame::poll_escape(ScreenSave& box) {
    if (!tk_.key_waiting()) return 0;
    // The key is consumed by this read, whichever it was.
    if (tk_.read_key() != key::ESC) return 0;
    tk_.restore_screen_rect(std::move(box));
    return -1;
}

void OperationFrame::error_signal() {
    speaker_.tone(90, 150);
    speaker_.tone(150, 150);
    speaker_.tone(70, 150);
}

void OperationFrame::success_signal() {
    speaker_.tone(500, 150);
}

void OperationFrame::report_operation_failure(ScreenSave& box, FailureKind kind) {
    ScreenSave popup;
    if (kind == FailureKind::link) {
        popup = reporter_.open_message(
            {.severity = Severity::error, .text = " Ошибка связи "_cp, .printed = false});
    } else {
        popup = reporter_.open_message(
            {Severity::error, "Ошибки во всех установленных микросхемах"_cp});
    }
    // A failure ends the operation, and with it any run over all sockets: let it be read.
    run_goes_on = false;
    close_after_key(std::move(box), std::move(popup));
}

void OperationFrame::close_after_key(ScreenSave outer, ScreenSave inner) {
    reporter_.close_after_key(std::move(outer), std::move(inner), !run_goes_on);
}

void OperationFrame::warn_no_chip(ScreenSave& box, NoChip no_chip) {
    ScreenSave warning =
        reporter_.open_message({Severity::warning, "Нет установленных микросхем"_cp, 7});
    // Must precede close_after_key, which reads the flag to decide whether the warning waits for a
    // key.
    if (no_chip == NoChip::END_RUN) run_goes_on = false;
    close_after_key(std::move(box), std::move(warning));
    reset_panel();
}

void OperationFrame::note_last_socket(SocketSel socket) {
    // The cast keeps bits socket + 2 and up: for socket 3, 0xFFFE << 4 is cut to 0xFFE0, so an
    // installed mask of 0x1C has nothing above and the run ends.
    const auto above = static_cast<std::uint16_t>(0xFFFEu << (socket + 1));
    if ((sockets.installed & above) == 0) run_goes_on = false;
}
