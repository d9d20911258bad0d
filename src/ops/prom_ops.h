#pragma once
// The operations against the chips in the sockets: read, program, compare, blank check, write
// test and erase. Ranges are [start, end), end exclusive.
// Error contract of the ops: an operation shows its own failure to the user and returns an
// OpResult whose Outcome says what happened; nothing is thrown and no status is left behind.
#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <string_view>

#include "catalogue/chip_state.h"
#include "link/programmer.h"
#include "ops/image_store.h"
#include "ops/image_stream.h"
#include "ops/op_frame.h"
#include "ops/op_result.h"
#include "ops/status_panel.h"
#include "tui/toolkit.h"

constexpr std::size_t READ_CHUNK = 256;
constexpr std::size_t PROGRAM_CHUNK = 64;
constexpr int DIFF_PAGE_ROWS = 16;
constexpr std::uint8_t ERASE_ALL = 0xFF;

struct Difference {
    std::uint32_t address;
    std::uint8_t chip;
    std::uint8_t image;
};

class PromOperations {
  public:
    // `hex_display` belongs to the caller: 1 hexadecimal, 0 octal.
    PromOperations(Toolkit& tk, Programmer& programmer, StatusPanel& panel, ChipState& chip,
                   ImageStore& store, OperationFrame& frame, const bool& hex_display)
        : tk_(tk),
          prog_(programmer),
          panel_(panel),
          chip_(chip),
          store_(store),
          frame_(frame),
          hex_display_(hex_display) {}

    OperationFrame& frame() { return frame_; }

    // Each operation has shown its outcome when it returns; the result tells it to the caller.
    // `socket` is the one a one-socket operation addresses (SOCKET_MASTER..6).
    // From the chip in `socket` into the image.
    OpResult read_prom(SocketSel socket, std::uint32_t start, std::uint32_t end);
    // Into every installed chip; the outcome is on the panel and in the signal too.
    OpResult program_prom(std::uint32_t start, std::uint32_t end);
    // The chip in `socket` against the image: ok when the range matches.
    OpResult compare_prom(SocketSel socket, std::uint32_t start, std::uint32_t end);
    // Shows a page of differences; returns the key pressed (0 when none was waited for).
    KeyCode show_difference_page(std::uint32_t total, std::span<const Difference> entries,
                                 bool more);
    // Every installed chip: ok when all are blank.
    OpResult blank_check();
    // ok when the image can still be programmed into the chip in `socket`.
    OpResult write_test(SocketSel socket, std::uint32_t start, std::uint32_t end);
    // ok, not_possible, or why the scan of `socket` stopped (the box is then closed).
    Outcome write_test_scan(ScreenSave& box, SocketSel socket, std::uint32_t start,
                            std::uint32_t end);

    // Reads every socket of `sockets` back and counts where it differs from the image, with
    // an operation box of its own outside console mode: ok, differences (the sockets in
    // `failed`, marked not written on the panel), or why it stopped. The one read-back compare:
    // the check after programming and the compare of the copy sockets use it.
    OpResult compare_sockets(SocketMask sockets, std::uint32_t start, std::uint32_t end);
    // The write test's scan in every socket of `sockets`, without boxes: ok, not_possible (the
    // sockets in `failed`), or why it stopped.
    OpResult write_test_sockets(SocketMask sockets, std::uint32_t start, std::uint32_t end);

    // Erases what `mask` names (ERASE_ALL: the whole chip) after asking.
    OpResult erase_prom(std::uint8_t mask);
    // The same without the question.
    OpResult erase_chip(std::uint8_t mask);
    // The block menu of the boot-block flash types.
    void flash_block_menu();

  private:
    // The result of `outcome` with the sockets the frame knows; `socket` is the one a
    // one-socket operation addressed.
    OpResult result(Outcome outcome, SocketSel socket = SOCKET_MASTER) const;
    // The result of a start that did not reach READY.
    OpResult start_result(FrameStart start, SocketSel socket = SOCKET_MASTER) const;
    Outcome read_range(ScreenSave& box, SocketSel socket, std::uint32_t start, std::uint32_t end);
    Outcome program_range(ScreenSave& box, std::uint32_t start, std::uint32_t end);
    bool write_conflict(std::uint32_t address, unsigned on_chip, unsigned wanted);
    struct DifferencePages {
        std::array<Difference, DIFF_PAGE_ROWS> page{};
        std::size_t count = 0;  // entries of the page not shown yet
        std::uint32_t total = 0;
        bool signalled = false;
    };
    // `n` image bytes at `address` (null after a temp file failure, which has closed the box).
    const std::uint8_t* image_bytes(ScreenSave& box, ImageReader& reader, std::uint32_t address,
                                    std::size_t n);
    // The compare itself, the full pages shown on the way; past ok the box is closed.
    Outcome compare_scan(ScreenSave& box, SocketSel socket, std::uint32_t start, std::uint32_t end,
                         DifferencePages& pages);
    // The next chunk from the chip in `socket`; false after a link failure, which has closed
    // the box.
    bool read_chip_block(ScreenSave& box, SocketSel socket, std::span<std::uint8_t> data);
    // Clamps a range to the image buffer for the in-memory types.
    std::uint32_t image_end(std::uint32_t end) const;
    // Reads every installed chip; `not_blank` gets the mask of those not blank.
    Outcome epld_blank_scan(ScreenSave& box, SocketMask& not_blank);
    std::string format_difference(const Difference& d) const;

    Toolkit& tk_;
    Programmer& prog_;
    StatusPanel& panel_;
    ChipState& chip_;
    ImageStore& store_;
    OperationFrame& frame_;
    const bool& hex_display_;
};

// Runs `op` once for each installed socket, master first, until one returns false. Used by
// Compare and Write test with "all sockets". Returns the last socket run (SOCKET_ALL when the
// device did not answer and none was), which the socket menu starts on next time.
SocketSel run_on_all_sockets(OperationFrame& frame, const std::function<bool(SocketSel)>& op);
