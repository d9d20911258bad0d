/*
 * Lets operations that talk to an OpReporter run with no screen or keyboard behind them. Calls
 * that carry text end in the ConsoleOutput, while those that only manage boxes, fields or keys do
 * nothing and return at once.
 */
#pragma once
// The operations' reports as the batch lines on the console.
#include "app/console_output.h"
#include "ops/op_reporter.h"

class ConsoleReporter final : public OpReporter {
  public:
    explicit ConsoleReporter(ConsoleOutput& out) : out_(out) {}

    ScreenSave open_message(std::string_view message, int w, int h, ColourRole role,
                            int yoff) override;
    void message_with_detail(std::string_view message, int w, int h, ColourRole role, int yoff,
                             std::string_view shown, int col, int row,
                             std::string_view printed) override;
    // Writes nothing to the console, unlike open_message; a caller sees only the null ScreenSave.
    ScreenSave open_link_failure(std::string_view, int, int, ColourRole, int) override {
        return nullptr;
    }
    ScreenSave open_operation_box(std::string_view title, std::string_view type_name) override;
    ScreenSave open_check_box(std::string_view, std::string_view) override { return nullptr; }
    void close_after_key(ScreenSave, ScreenSave, bool) override {}
    // Answers 0 without reading a key, so a batch run does not stop here.
    KeyCode message_key() override { return 0; }
    void progress(std::string_view text) override;
    KeyCode difference_page(std::uint32_t total, std::span<const std::string> lines, bool more,
                            int width) override;
    void page_closed() override {}
    void block_after_page() override;
    void select_progress_field() override {}
    // Goes through print, so quiet silences it.
    void print_in_field(std::string_view text) override { out_.print(text); }

  private:
    // Held by reference: the output must outlive the reporter.
    ConsoleOutput& out_;
};
