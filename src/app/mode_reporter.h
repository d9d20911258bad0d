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

    ScreenSave open_message(std::string_view message, int w, int h, ColourRole role,
                            int yoff) override {
        return now().open_message(message, w, h, role, yoff);
    }
    void message_with_detail(std::string_view message, int w, int h, ColourRole role, int yoff,
                             std::string_view shown, int col, int row,
                             std::string_view printed) override {
        now().message_with_detail(message, w, h, role, yoff, shown, col, row, printed);
    }
    ScreenSave open_link_failure(std::string_view message, int w, int h, ColourRole role,
                                 int yoff) override {
        return now().open_link_failure(message, w, h, role, yoff);
    }
    ScreenSave open_operation_box(std::string_view title, std::string_view type_name) override {
        return now().open_operation_box(title, type_name);
    }
    ScreenSave open_check_box(std::string_view title, std::string_view type_name) override {
        return now().open_check_box(title, type_name);
    }
    void close_after_key(ScreenSave outer, ScreenSave inner, bool wait) override {
        now().close_after_key(std::move(outer), std::move(inner), wait);
    }
    KeyCode message_key() override { return now().message_key(); }
    void progress(std::string_view text) override { now().progress(text); }
    KeyCode difference_page(std::uint32_t total, std::span<const std::string> lines, bool more,
                            int width) override {
        return now().difference_page(total, lines, more, width);
    }
    void page_closed() override { now().page_closed(); }
    void block_after_page() override { now().block_after_page(); }
    void select_progress_field() override { now().select_progress_field(); }
    void print_in_field(std::string_view text) override { now().print_in_field(text); }

  private:
    OpReporter& now() { return console_mode ? console_ : screen_; }
    OpReporter& screen_;
    OpReporter& console_;
};
