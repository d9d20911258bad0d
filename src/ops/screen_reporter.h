#pragma once
// The operations' reports drawn on the screen: boxes, the progress field, the difference pages.
#include "ops/op_reporter.h"

class ScreenReporter final : public OpReporter {
  public:
    explicit ScreenReporter(Toolkit& tk) : tk_(tk) {}

    ScreenSave open_box(BoxKind kind, std::string_view title, std::string_view type_name) override;
    ScreenSave open_message(const Message& message) override;
    void show_message(const Message& message, const MessageDetail& detail) override;
    void close_after_key(ScreenSave outer, ScreenSave inner, bool wait) override;
    KeyCode message_key() override;
    void progress(const Progress& progress) override;
    KeyCode difference_page(std::uint32_t total, std::span<const std::string> lines, bool more,
                            int width) override;
    void block_after_page() override {}

  private:
    // Where the progress text goes: the box's progress field, 0-based screen cells.
    static constexpr int PROGRESS_COL = 38;
    static constexpr int PROGRESS_ROW = 16;

    ScreenSave open_popup(const Message& message, int height);
    // Makes the progress field the text window.
    void select_progress_field();

    // Held by reference, so the Toolkit must outlive the reporter.
    Toolkit& tk_;
};
