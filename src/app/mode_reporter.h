#pragma once
// The reporter the operations see: the console until start-up has taken the screen over, then
// the screen. It holds the program's one record of which mode it runs in.
#include "ops/op_reporter.h"

class ModeReporter final : public OpReporter {
  public:
    ModeReporter(OpReporter& screen, OpReporter& console) : screen_(screen), console_(console) {}

    // Set while the output is the console's batch lines, from the start until the screen has
    // been taken over.
    bool console_mode = true;

    ScreenSave open_box(BoxKind kind, std::string_view title, std::string_view type_name) override {
        return now().open_box(kind, title, type_name);
    }
    ScreenSave open_message(const Message& message) override { return now().open_message(message); }
    void show_message(const Message& message, const MessageDetail& detail) override {
        now().show_message(message, detail);
    }
    void close_after_key(ScreenSave outer, ScreenSave inner, bool wait) override {
        now().close_after_key(std::move(outer), std::move(inner), wait);
    }
    KeyCode message_key() override { return now().message_key(); }
    void progress(const Progress& progress) override { now().progress(progress); }
    void confirmed(std::uint32_t bytes) override { now().confirmed(bytes); }
    KeyCode difference_page(std::uint32_t total, std::span<const std::string> lines, bool more,
                            int width) override {
        return now().difference_page(total, lines, more, width);
    }
    void block_after_page() override { now().block_after_page(); }

  private:
    OpReporter& now() { return console_mode ? console_ : screen_; }
    OpReporter& screen_;
    OpReporter& console_;
};
