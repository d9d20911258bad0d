#pragma once
// The frame every chip operation runs in: the operation box, the link check that learns the
// installed sockets, the progress field with its Esc check, the signals and the failure boxes.
#include <cstdint>
#include <string_view>

#include "catalogue/chip_state.h"
#include "link/programmer.h"
#include "ops/op_reporter.h"
#include "ops/status_panel.h"
#include "platform/speaker.h"
#include "tui/toolkit.h"

enum class FailureKind { link, all_sockets };

// What the device said about the sockets during the current operation.
struct SocketState {
    SocketMask installed = 0;    // at the last set-type reply
    SocketMask not_written = 0;  // did not take data, since the last reset
    SocketMask not_blank = 0;    // were not blank where needed, or in the blank check
    SocketMask stray = 0;        // flagged by a write reply although they hold no chip
};

// How an operation's start came out; past READY the box is closed and the operation ends.
enum class FrameStart { READY, NO_LINK, NO_CHIP, EMPTY_SOCKET };
// What the "no chip" warning does to a run over all sockets: lets the run go on, or ends it so
// that the warning waits for its key.
enum class NoChip { LEAVE_RUN, END_RUN };

class OperationFrame {
  public:
    OperationFrame(Toolkit& tk, OpReporter& reporter, Programmer& programmer, StatusPanel& panel,
                   const ChipState& chip, Speaker& speaker)
        : tk_(tk),
          reporter_(reporter),
          prog_(programmer),
          panel_(panel),
          chip_(chip),
          speaker_(speaker) {}

    OpReporter& reporter() { return reporter_; }
    // Set while a run over all sockets goes on: the result boxes of its sockets close without
    // waiting for a key, up to the last socket's.
    bool run_goes_on = false;

    // The last percentage shown; -1 until the first one.
    std::int16_t last_percent = -1;
    SocketState sockets;

    // Sends the current chip type; on a reply the installed sockets are the device's, the
    // failures are forgotten and the panel shows it. False when the device did not answer.
    bool send_type();
    // Adds a write reply's failures in installed sockets to the state and the panel, and those
    // in empty sockets to `stray`; false when no installed socket is left taking data.
    bool note_write_reply(const DeviceReply& reply);

    // The operation box with the current type's name.
    ScreenSave open_box(std::string_view title);
    // Opens the box into `box` and checks the link from `start`; false when the link failed,
    // after closing the box.
    bool open_checked_box(ScreenSave& box, std::string_view title, std::uint32_t start);
    // open_checked_box, then, when no socket holds a chip, the warning: it closes together with
    // the box (after a key unless a run goes on) and the panel is reset.
    FrameStart start_operation(ScreenSave& box, std::string_view title, std::uint32_t start,
                               NoChip no_chip = NoChip::LEAVE_RUN);
    // start_operation for an operation on `socket` alone: when other sockets hold chips but
    // `socket` does not, the same warning, and EMPTY_SOCKET. An empty socket reads as blank,
    // which is no chip's contents.
    FrameStart start_socket_operation(ScreenSave& box, std::string_view title, std::uint32_t start,
                                      SocketSel socket, NoChip no_chip);
    // Sends the type and then `start` as the address; on failure tells the user and returns -1
    // (the caller still closes its box).
    int check_link(std::uint32_t start);
    // -1 when a new percentage was shown, else 0.
    int show_progress(std::uint32_t done, std::uint32_t total);
    // -1 when Esc was pressed, after closing `box`; any other waiting key is dropped.
    int poll_escape(ScreenSave& box);
    // show_progress, and poll_escape when a new percentage was shown: true when Esc closed `box`.
    bool progress_escaped(ScreenSave& box, std::uint32_t done, std::uint32_t total) {
        return show_progress(done, total) == -1 && poll_escape(box) == -1;
    }
    void error_signal();
    void success_signal();
    // Shows the failure and closes it together with `box`.
    void report_operation_failure(ScreenSave& box, FailureKind kind);
    // Restores inner, then outer, after a key unless a run over all sockets goes on.
    void close_after_key(ScreenSave outer, ScreenSave inner);

    // Ends the run when no installed socket lies above `socket`, so the result of the last
    // socket of a run waits for a key.
    void note_last_socket(SocketSel socket);
    // Forgets the failures and shows the installed sockets.
    void reset_panel();

  private:
    // "No chip installed", closed with `box` (after a key unless the run goes on), and the
    // panel reset.
    void warn_no_chip(ScreenSave& box, NoChip no_chip);

    Toolkit& tk_;
    OpReporter& reporter_;
    Programmer& prog_;
    StatusPanel& panel_;
    const ChipState& chip_;
    Speaker& speaker_;
};
