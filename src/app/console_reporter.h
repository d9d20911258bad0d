#pragma once
// The operations' reports as the batch lines on the console.
#include "app/console_output.h"
#include "app/progress_lines.h"
#include "ops/op_reporter.h"

class ConsoleReporter final : public OpReporter {
  public:
    // `lines`: where progress goes as whole lines as well, when they are enabled.
    explicit ConsoleReporter(ConsoleOutput& out, ProgressLines* lines = nullptr)
        : out_(out), lines_(lines) {}

    ScreenSave open_box(BoxKind kind, std::string_view title, std::string_view type_name) override;
    ScreenSave open_message(const Message& message) override;
    void show_message(const Message& message, const MessageDetail& detail) override;
    void close_after_key(ScreenSave, ScreenSave, bool) override {}
    KeyCode message_key() override { return 0; }
    void progress(const Progress& progress) override;
    // Kept for the record a signal that ends the run leaves.
    void confirmed(std::uint32_t bytes) override;
    KeyCode difference_page(std::uint32_t total, std::span<const std::string> lines, bool more,
                            int width) override;
    void block_after_page() override;

  private:
    // The message's line, followed by `more`.
    void print_message(const Message& message, std::string_view more);

    ConsoleOutput& out_;
    ProgressLines* lines_;
};
