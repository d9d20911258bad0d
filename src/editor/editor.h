#pragma once
// The full-screen editor of the image: rows of 16 bytes in hexadecimal or octal, a digit
// cursor over the whole image, data and block commands. Images over 64 KB stay in the temp
// file and are seen through a window of one transfer block held at the start of image_buffer.
// Errors in editor: nothing throws; a transfer of the temp file that fails (a StoreStatus other
// than ok) is shown in the temp-file error box and the editor goes on with what it has.
#include <cstdint>
#include <functional>
#include <string_view>

#include "catalogue/chip_state.h"
#include "ops/edit_window.h"
#include "ops/image_store.h"
#include "ops/prom_ops.h"
#include "tui/toolkit.h"

constexpr int ROW_BYTES = 16;

struct RadixLayout {
    int cell_width;   // characters per byte, the separating blank included
    int last_col;     // last cursor column of a row
    int data_offset;  // cursor column 0 relative to the address column
    const char* address_format;
    std::string_view header_label;
    int digits;       // digits of one byte
    int goto_digits;  // longest goto entry
    int goto_width;   // width of the goto pop-up
};

constexpr RadixLayout OCTAL_LAYOUT{4, 62, 9, "%07lo", "  ADDR ", 3, 7, 30};
constexpr RadixLayout HEX_LAYOUT{3, 46, 7, "%05lX", " ADDR", 2, 5, 28};

// Bits of EditorState::block_flags.
constexpr std::uint16_t BLOCK_BEGIN_SET = 1;
constexpr std::uint16_t BLOCK_END_SET = 2;
constexpr std::uint16_t BLOCK_ORDERED = 4;
constexpr std::uint16_t BLOCK_COMPLETE = 7;

struct EditorState {
    std::int32_t page_base = 0;  // image address of the first row on screen, a multiple of 16
    int cursor_row = 0;
    int cursor_col = 0;            // character position in a row's data part
    std::int32_t block_begin = 0;  // inclusive
    std::int32_t block_end = 0;    // inclusive
    std::uint16_t block_flags = 0;
    ColourRole block_colour = ColourRole::editor_data;
};

class Editor {
  public:
    // `hex_display` belongs to the caller (1 hexadecimal, 0 octal); Tab changes it for the run.
    // `socket` is the caller's too: the socket the block operations read from.
    Editor(Toolkit& tk, ChipState& chip, ImageStore& store, PromOperations& ops, bool& hex_display,
           const SocketSel& socket)
        : tk_(tk),
          chip_(chip),
          store_(store),
          ops_(ops),
          hex_display_(hex_display),
          socket_(socket) {}

    // Runs the editor unless the type is a fuse map. The caller saves the screen and shows the
    // cursor before, and hides it and restores the screen after.
    void edit_if_allowed();
    // One session; returns on Esc, or at once when the temp file cannot be opened.
    void run_editor();

    EditorState& state() { return state_; }
    const EditorState& state() const { return state_; }
    const ImageWindow& window() const { return window_.position(); }
    std::uint32_t cursor_address() const;
    const RadixLayout& layout() const { return hex_display_ ? HEX_LAYOUT : OCTAL_LAYOUT; }

  private:
    int first_col() const { return chip_.cur_nibble ? 1 : 0; }
    std::uint8_t data_mask() const { return chip_.cur_nibble ? 0x0F : 0xFF; }
    std::uint32_t size() const { return chip_.cur_size; }
    bool is_digit(KeyCode k) const;
    std::uint8_t attr(ColourRole role) const { return tk_.attr(role); }

    bool enter();
    // Opens the temp file of a large image and reads the window in; false after the error box.
    bool open_window();
    void leave();
    void key_loop();
    // The keys that move the cursor or the page; false for any other.
    bool move_cursor(KeyCode k);
    void set_block_colour();
    void set_data_window();
    void place_cursor();

    void draw_title();
    void draw_hints();
    void draw_editor_frame();
    void draw_column_header();
    void draw_row(int r, std::uint32_t address);
    void draw_rows();

    void cursor_up();
    void cursor_down();
    void cursor_left();
    void cursor_right();
    void next_byte();
    void page_up();
    void page_down();
    void first_page();
    void last_page();
    void toggle_display();
    void go_to();
    int read_goto_address(std::uint32_t& address);
    void show_help();

    // Image bytes through the window; the address must lie inside it.
    std::uint8_t& byte_at(std::uint32_t address);
    // Moves the window over the cursor row when it lies outside.
    void cover_cursor_row();
    std::uint8_t cursor_byte();

    // The window's transfers, with the error box of a failure.
    void reload_window();
    void flush_window();
    void move_window(std::uint32_t address);
    void show_temp_file_error(StoreStatus status);
    void report(StoreStatus status) {
        if (status != StoreStatus::ok) show_temp_file_error(status);
    }

    void enter_digit(KeyCode key);
    void data_command(KeyCode key);
    void block_command();
    void run_block_command(KeyCode key);
    // F3 R, W, V and T over [begin, end).
    void run_block_operation(KeyCode key, std::uint32_t begin, std::uint32_t end);
    void show_checksum(std::uint16_t sum);
    // A range routine of the store: the window goes to the image before and is read back after,
    // with the error box of a failure in between.
    void range_command(const std::function<StoreStatus()>& command);

    Toolkit& tk_;
    ChipState& chip_;
    ImageStore& store_;
    PromOperations& ops_;
    bool& hex_display_;
    const SocketSel& socket_;
    EditorState state_;
    EditWindow window_{store_};
    int row_count_ = 16;
    int top_line_ = 3;
    int bottom_line_ = 18;
};
