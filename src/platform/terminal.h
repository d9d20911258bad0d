#pragma once
// The real screen and keyboard: presents a CellScreen on the terminal and reads keys from it.
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "platform/key_map.h"
#include "platform/key_source.h"

class CellScreen;
struct screen;  // the terminal library's SCREEN

class Terminal : public KeySource {
  public:
    struct Settings {
        // Attribute bit 7 brightens the background instead of blinking.
        bool bright_background = false;
        // Called, once the terminal is restored, when a key read finds it gone (hang-up, end of
        // input). The read then gives Esc, and so does every read after it (lost()).
        std::function<void()> on_lost;
    };

    // Presents `screen` whenever the program waits; the screen must outlive the terminal.
    explicit Terminal(const CellScreen& screen);
    Terminal(const CellScreen& screen, Settings settings);
    ~Terminal() override;
    Terminal(const Terminal&) = delete;
    Terminal& operator=(const Terminal&) = delete;

    // Takes over the terminal. False, with the reason in *error, when there is none to take.
    bool start(std::string* error = nullptr);
    // Gives the terminal back to the shell. Safe to call more than once, and from an exit path.
    void shutdown();
    bool started() const { return screen_ != nullptr; }

    // The terminal shows no colours: the program should use its monochrome attributes.
    bool monochrome() const { return colours_ == Colours::NONE; }

    // Draws the cells and the cursor (a cheap no-op when nothing changed since the last call);
    // the output reaches the terminal with the next flush.
    void present(const CellScreen& cells);
    // Presents the bound screen and sends everything pending to the terminal.
    void flush();
    // The same, only when the cells changed since they were last presented: cheap enough to
    // call before every wait on the serial line.
    void show_changes();
    // The terminal's bell: the screen's while it is taken over, else a BEL on standard error or
    // standard output, whichever is a terminal. False when there is none to ring.
    bool bell();

    KeyCode read_raw_key() override;
    // Once the terminal is lost an Esc is always waiting, so a running operation stops.
    bool key_waiting() override;
    bool lost() const override { return lost_; }

  private:
    enum class Colours { NONE, EIGHT, SIXTEEN };
    struct Rendition {
        unsigned attrs = 0;  // the library's attr_t
        short pair = 0;
    };

    void set_up_colours();
    // What gives the terminal back to the shell's screen when a signal cuts the program short.
    static std::string leave_sequence();
    Rendition render(std::uint8_t attr) const;
    void draw_cells(const CellScreen& cells, int rows, int cols);
    void draw_notice(int rows, int cols);
    void place_cursor(const CellScreen& cells, int rows, int cols);
    void handle_resize();
    std::optional<KeyCode> next_key(bool wait);
    // An Esc just read: itself when it came alone, else Alt with the key right behind it.
    KeyCode esc_or_alt_key();
    bool input_lost();

    const CellScreen& bound_;
    Settings settings_;
    screen* screen_ = nullptr;
    Colours colours_ = Colours::NONE;
    std::array<Rendition, 256> renditions_{};
    // What each CP866 byte is drawn as in the terminal's character set.
    std::array<wchar_t, 256> glyphs_{};
    ExtendedKeys extended_keys_;

    // What the terminal shows now, to skip redraws.
    const CellScreen* shown_screen_ = nullptr;
    std::uint64_t shown_generation_ = 0;
    bool redraw_ = true;
    int cursor_shown_ = -1;  // -1 unknown, else the last curs_set value

    std::optional<KeyCode> pending_key_;
    int read_errors_ = 0;
    bool lost_ = false;
};
