#pragma once
// The text dump of the image, 16 bytes a line in the editor's display mode, to a printer, a
// file or the screen.
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string_view>

#include "catalogue/chip_state.h"
#include "ops/image_store.h"
#include "ops/op_frame.h"
#include "tui/toolkit.h"

constexpr std::uint32_t ROWS_PER_PAGE = 64;

// Where the dump's text goes: the printer, a file or the screen, which keeps each piece at once.
using DumpOutput = std::function<void(std::string_view)>;

class BufferDump {
  public:
    BufferDump(Toolkit& tk, const ChipState& chip, ImageStore& store, OperationFrame& frame,
               const bool& hex_display)
        : tk_(tk), chip_(chip), store_(store), frame_(frame), hex_display_(hex_display) {}

    // Fuse-map types have no byte image to dump: 0 and nothing written. Otherwise print_image.
    int print_if_allowed(const DumpOutput& out, ScreenSave& box, bool to_device);
    // 0 when the dump is complete (on the screen, after a key), -1 when Esc or a temp-file
    // failure ended it early; then `box` is already closed. to_device: a printer or file, with
    // form feeds between pages and the percentage in the operation box; otherwise `out` is the
    // screen and `box` the save of the whole screen.
    int print_image(const DumpOutput& out, ScreenSave& box, bool to_device);
    // The three header lines of a page.
    void print_page_header();
    void put_repeated(char ch, int count);

  private:
    bool hex() const { return hex_display_; }
    int rule_length() const { return hex() ? 59 : 77; }
    void show_percent(std::uint32_t rows_done, std::uint32_t rows);
    // The lines of the dump; false when Esc or a temp-file failure stopped it.
    bool print_rows(ScreenSave& box, bool to_device);

    Toolkit& tk_;
    const ChipState& chip_;
    ImageStore& store_;
    OperationFrame& frame_;
    const bool& hex_display_;
    // printf-style text for the output, bounded as the dump's fields are.
    template <class... Args>
    void put_format(const char* format, Args... args) {
        char text[32];
        std::snprintf(text, sizeof text, format, args...);
        put(text);
    }
    void put(std::string_view text) { out_(text); }

    DumpOutput out_;
};
