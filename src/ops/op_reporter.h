#pragma once
// Where an operation's boxes, progress, messages and difference pages go: drawn on the screen,
// or printed as the batch lines. The operations tell it what happens and never ask which; each
// reporter decides how that looks.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "tui/toolkit.h"

// How grave a message is. Errors and warnings end an operation short of what was asked and
// get through --quiet; a notice tells how it went.
enum class Severity { error, warning, notice };

struct Message {
    Severity severity;
    std::string_view text;
    // On the screen: the box's rows below the middle, and its width (0: the text's, with a
    // margin); the console has lines only.
    int row = 8;
    int width = 0;
    // False when the console's caller says it in a line of its own (a lost link ends the run
    // with the fatal line).
    bool printed = true;
};

// The second line of a message: on the screen `shown` at (col, row) of the box, on the console
// `printed` (through --quiet with an error: its reason is part of it), right after the message
// line, or with `own_line` as a message line of its own with the message's severity.
struct MessageDetail {
    std::string_view shown;
    int col = 5, row = 4;
    std::string_view printed;
    bool own_line = false;
};

// What counts up while an operation runs: the chip's bytes, or the rows of a dump.
enum class Activity { chip, dump };

struct Progress {
    Activity activity;
    std::uint32_t done;
    std::uint32_t total;  // above 0

    // Over 32 KB the chip's bytes count in units of 256, as the device's own figures do.
    int percent() const {
        std::uint32_t d = done, t = total;
        if (activity == Activity::chip && t > 0x8000) {
            d >>= 8;
            t >>= 8;
        }
        return t == 0 ? 0 : static_cast<int>(d * 100 / t);
    }
};

// The box an operation runs in, or the box of a check that the console shows no line for.
enum class BoxKind { operation, check };

class OpReporter {
  public:
    virtual ~OpReporter() = default;

    // The box of an operation or a check, with the chip type's name.
    virtual ScreenSave open_box(BoxKind kind, std::string_view title,
                                std::string_view type_name) = 0;
    // A message box; on the console the line "\nTAVIX : text", nothing for an empty text.
    virtual ScreenSave open_message(const Message& message) = 0;
    // A message with its second line, closed after a key.
    virtual void show_message(const Message& message, const MessageDetail& detail) = 0;
    // Closes inner, then outer; on the screen after a key when `wait` is set.
    virtual void close_after_key(ScreenSave outer, ScreenSave inner, bool wait) = 0;
    // The key that answers an open message box; the console waits for none and gives 0.
    virtual KeyCode message_key() = 0;
    // A new percentage of the operation's progress.
    virtual void progress(const Progress& progress) = 0;
    // The bytes of the operation the programmer has confirmed, after every block, whether the
    // percentage changed or not.
    virtual void confirmed(std::uint32_t /*bytes*/) {}
    // A page of compare differences, already formatted. `more`: a full page with more to
    // come, else the last one with the total. Returns the key pressed, 0 on the console.
    virtual KeyCode difference_page(std::uint32_t total, std::span<const std::string> lines,
                                    bool more, int width) = 0;
    // The next block after a full page has been read.
    virtual void block_after_page() = 0;
};
