#pragma once
// Where an operation's boxes, progress, messages and difference pages go: drawn on the screen,
// or printed as the batch lines. The operations tell it what happens and never ask which.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "tui/toolkit.h"

class OpReporter {
  public:
    virtual ~OpReporter() = default;

    // A message box; on the console the line "\nTAVIX : message" (errors and warnings get
    // through --quiet), and nothing for an empty message.
    virtual ScreenSave open_message(std::string_view message, int w, int h, ColourRole role,
                                    int yoff) = 0;
    // A message box with a second line, closed after a key: on the screen `shown` at (col, row)
    // of the box, on the console `printed` right after the message line (and through --quiet
    // with it: an error's reason is part of the error).
    virtual void message_with_detail(std::string_view message, int w, int h, ColourRole role,
                                     int yoff, std::string_view shown, int col, int row,
                                     std::string_view printed) = 0;
    // The link failed inside an operation: a message box on the screen; nothing on the
    // console, where the caller ends the program with its fatal line.
    virtual ScreenSave open_link_failure(std::string_view message, int w, int h, ColourRole role,
                                         int yoff) = 0;
    // The box an operation runs in, with the chip type's name.
    virtual ScreenSave open_operation_box(std::string_view title, std::string_view type_name) = 0;
    // The box of a check that the console shows no line for.
    virtual ScreenSave open_check_box(std::string_view title, std::string_view type_name) = 0;
    // Closes inner, then outer; on the screen after a key when `wait` is set.
    virtual void close_after_key(ScreenSave outer, ScreenSave inner, bool wait) = 0;
    // The key that answers an open message box; the console waits for none and gives 0.
    virtual KeyCode message_key() = 0;
    // "\r%02d %" for the progress field of the operation box.
    virtual void progress(std::string_view text) = 0;
    // A page of compare differences, already formatted. `more`: a full page with more to
    // come, else the last one with the total. Returns the key pressed, 0 on the console.
    virtual KeyCode difference_page(std::uint32_t total, std::span<const std::string> lines,
                                    bool more, int width) = 0;
    // After a full page of differences, the compare goes on.
    virtual void page_closed() = 0;
    // The next block after a full page has been read.
    virtual void block_after_page() = 0;
    // The dump's percentage: select_progress_field makes the operation box's progress field the
    // text window, and print_in_field writes there, text with its own carriage return. The
    // console prints the text as it comes.
    virtual void select_progress_field() = 0;
    virtual void print_in_field(std::string_view text) = 0;
};
