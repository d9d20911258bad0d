/*
 * Puts the OpReporter calls of an operation onto a screen reached through a borrowed Toolkit. The
 * open_ calls hand the caller a ScreenSave, and the caller passes it back when the box is to go,
 * for instance to close_after_key, which takes an outer and an inner one.
 */
#pragma once
// The operations' reports drawn on the screen: boxes, the progress field, the difference pages.
#include "ops/op_reporter.h"

class ScreenReporter final : public OpReporter {
  public:
    explicit ScreenReporter(Toolkit& tk) : tk_(tk) {}

    ScreenSave open_message(std::string_view message, int w, int h, ColourRole role,
                            int yoff) override;
    void message_with_detail(std::string_view message, int w, int h, ColourRole role, int yoff,
                             std::string_view shown, int col, int row,
                             std::string_view printed) override;
    // A link failure looks like any other message here, so the caller owns the returned ScreenSave
    // just as it does after open_message.
    ScreenSave open_link_failure(std::string_view message, int w, int h, ColourRole role,
                                 int yoff) override {
        return open_message(message, w, h, role, yoff);
    }
    ScreenSave open_operation_box(std::string_view title, std::string_view type_name) override;
    ScreenSave open_check_box(std::string_view title, std::string_view type_name) override;
    void close_after_key(ScreenSave outer, ScreenSave inner, bool wait) override;
    KeyCode message_key() override;
    void progress(std::string_view text) override;
    KeyCode difference_page(std::uint32_t total, std::span<const std::string> lines, bool more,
                            int width) override;
    void page_closed() override;
    void block_after_page() override {}
    void select_progress_field() override;
    // Carries no position of its own: the text lands where the screen's cursor stands, so select
    // the field first.
    void print_in_field(std::string_view text) override { tk_.screen().cputs(text); }

  private:
    // Where the progress text goes: the box's progress field, 0-based screen cells.
    static constexpr int PROGRESS_COL = 38;
    static constexpr int PROGRESS_ROW = 16;

    // Held by reference, so the Toolkit must outlive the reporter.
    Toolkit& tk_;
};
