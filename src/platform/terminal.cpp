#include "platform/terminal.h"

#define NCURSES_WIDECHAR 1
#include <ncursesw/curses.h>

#include <langinfo.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <string_view>
#include <utility>

#include "platform/cell_screen.h"
#include "platform/cp866.h"
#include "platform/exit_signals.h"

static_assert(sizeof(attr_t) <= sizeof(unsigned), "Rendition keeps attributes in an unsigned");

namespace {

// The terminal's colour for each PC colour 0-7 (the PC puts blue at 1 and red at 4).
constexpr std::array<short, 8> PC_TO_CURSES = {COLOR_BLACK,  COLOR_BLUE, COLOR_GREEN,
                                               COLOR_CYAN,   COLOR_RED,  COLOR_MAGENTA,
                                               COLOR_YELLOW, COLOR_WHITE};

// Colours 8-15 are the bright forms of 0-7 in both orders.
short curses_colour(int pc_colour) {
    return static_cast<short>(PC_TO_CURSES[static_cast<std::size_t>(pc_colour & 7)] +
                              (pc_colour & 8));
}

// Pair 0 is fixed to the terminal's own colours, which stand in for the PC's light grey on
// black; black on black takes that combination's place, so 64 pairs cover all of them.
short eight_colour_pair(int fg, int bg) {
    return static_cast<short>((fg + 8 * bg) ^ 7);
}

constexpr std::string_view TOO_SMALL_NOTICE = "Terminal too small: 80x25 needed";

// The user's locale decides the character set curses writes in. A plain C/POSIX locale mostly
// means none was chosen, on a terminal that shows UTF-8; numbers keep the C format.
void set_locale() {
    if (std::setlocale(LC_ALL, "") == nullptr ||
        std::strcmp(nl_langinfo(CODESET), "ANSI_X3.4-1968") == 0)
        std::setlocale(LC_ALL, "C.UTF-8");
    std::setlocale(LC_NUMERIC, "C");
}

// What a glyph becomes where the terminal's character set lacks it: lines and corners of the
// frames in ASCII, blocks as '#'.
wchar_t ascii_stand_in(char32_t u) {
    switch (u) {
        case U'\u2500':
        case U'\u2501':
        case U'\u2550':
            return L'-';
        case U'\u2502':
        case U'\u2503':
        case U'\u2551':
            return L'|';
        default:
            break;
    }
    if (u >= 0x2500 && u <= 0x257F) return L'+';
    if (u >= 0x2580 && u <= 0x259F) return L'#';
    return L'?';
}

bool representable(wchar_t wc) {
    char bytes[MB_LEN_MAX];
    std::mbstate_t state{};
    return std::wcrtomb(bytes, wc, &state) != static_cast<std::size_t>(-1);
}

}  // namespace

Terminal::Terminal(const CellScreen& screen) : Terminal(screen, Settings{}) {}

Terminal::Terminal(const CellScreen& screen, Settings settings)
    : bound_(screen), settings_(std::move(settings)) {}

Terminal::~Terminal() {
    shutdown();
}

bool Terminal::start(std::string* error) {
    if (started()) return true;
    set_locale();
    if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) {
        if (error) *error = "standard input and output must be a terminal";
        return false;
    }
    termios shell_mode{};
    const bool have_shell_mode = tcgetattr(STDOUT_FILENO, &shell_mode) == 0;
    screen_ = newterm(nullptr, stdout, stdin);
    if (screen_ == nullptr) {
        if (error) {
            const char* term = std::getenv("TERM");
            *error = std::string("cannot use terminal type \"") + (term ? term : "") + "\"";
        }
        return false;
    }
    set_term(screen_);
    // Without cursor addressing every cell would land wherever the last one left off.
    const char* cursor_address = tigetstr("cup");
    if (cursor_address == nullptr || cursor_address == reinterpret_cast<char*>(-1)) {
        endwin();
        delscreen(screen_);
        screen_ = nullptr;
        if (error) {
            const char* term = std::getenv("TERM");
            *error = std::string("terminal type \"") + (term ? term : "") +
                     "\" cannot place the cursor; run the program in a terminal emulator (TERM "
                     "such as xterm-256color) or use batch mode";
        }
        return false;
    }
    for (int b = 0; b < 256; ++b) {
        const char32_t u = cp866::to_unicode(static_cast<std::uint8_t>(b));
        const auto wc = static_cast<wchar_t>(u);
        glyphs_[static_cast<std::size_t>(b)] = representable(wc) ? wc : ascii_stand_in(u);
    }
    raw();
    noecho();
    nonl();
    keypad(stdscr, TRUE);
    meta(stdscr, TRUE);
    set_escdelay(25);
    extended_keys_ = bind_extended_keys();
    set_up_colours();
    shown_screen_ = nullptr;
    redraw_ = true;
    cursor_shown_ = -1;
    pending_key_.reset();
    if (have_shell_mode) exit_signals::set_terminal(STDOUT_FILENO, shell_mode, leave_sequence());
    return true;
}

void Terminal::shutdown() {
    if (!started()) return;
    exit_signals::clear_terminal();
    endwin();
    delscreen(screen_);
    screen_ = nullptr;
}

std::string Terminal::leave_sequence() {
    std::string leave;
    for (const char* cap : {"sgr0", "cnorm", "rmkx", "rmcup"}) {
        const char* seq = tigetstr(cap);
        if (seq == nullptr || seq == reinterpret_cast<char*>(-1)) continue;
        // Padding ("$<5>") is for the library's output routine, not for the terminal.
        for (std::string_view rest(seq); !rest.empty();) {
            if (rest.starts_with("$<") && rest.find('>') != std::string_view::npos) {
                rest.remove_prefix(rest.find('>') + 1);
                continue;
            }
            leave += rest.front();
            rest.remove_prefix(1);
        }
    }
    return leave;
}

void Terminal::set_up_colours() {
    colours_ = Colours::NONE;
    if (has_colors() && start_color() == OK) {
        // Every pair is set up here, so drawing never has to ask whether one exists.
        if (COLORS >= 16 && COLOR_PAIRS >= 1 + 16 * 16) {
            colours_ = Colours::SIXTEEN;
            for (int bg = 0; bg < 16; ++bg)
                for (int fg = 0; fg < 16; ++fg)
                    init_pair(static_cast<short>(1 + fg + 16 * bg), curses_colour(fg),
                              curses_colour(bg));
        } else if (COLORS >= 8 && COLOR_PAIRS >= 8 * 8) {
            // 8-colour terminals often have just 64 pairs, pair 0 included.
            colours_ = Colours::EIGHT;
            for (int bg = 0; bg < 8; ++bg)
                for (int fg = 0; fg < 8; ++fg)
                    if (const short pair = eight_colour_pair(fg, bg); pair != 0)
                        init_pair(pair, curses_colour(fg), curses_colour(bg));
        }
    }
    for (int a = 0; a < 256; ++a)
        renditions_[static_cast<std::size_t>(a)] = render(static_cast<std::uint8_t>(a));
}

Terminal::Rendition Terminal::render(std::uint8_t attr) const {
    const int fg = attr & 0x0F;
    const bool blink = (attr & 0x80) != 0 && !settings_.bright_background;
    const int bg = settings_.bright_background ? attr >> 4 : (attr >> 4) & 0x07;
    attr_t attrs = blink ? A_BLINK : A_NORMAL;
    short pair = 0;
    switch (colours_) {
        case Colours::SIXTEEN:
            pair = static_cast<short>(1 + fg + 16 * bg);
            break;
        case Colours::EIGHT:
            pair = eight_colour_pair(fg & 7, bg & 7);
            if (fg & 8) attrs |= A_BOLD;
            break;
        case Colours::NONE:
            // As a monochrome adapter shows its attributes: a light background is inverse,
            // a bright foreground intense, blue-on-black underlined.
            if (bg != 0) attrs |= A_REVERSE;
            if (fg & 8) attrs |= A_BOLD;
            if ((fg & 7) == 1 && bg == 0) attrs |= A_UNDERLINE;
            break;
    }
    return {static_cast<unsigned>(attrs), pair};
}

void Terminal::present(const CellScreen& cells) {
    if (!started()) return;
    int rows = 0, cols = 0;
    getmaxyx(stdscr, rows, cols);
    const bool too_small = rows < CellScreen::ROWS || cols < CellScreen::COLS;
    if (redraw_ || shown_screen_ != &cells || shown_generation_ != cells.generation()) {
        if (redraw_) werase(stdscr);
        draw_cells(cells, too_small ? rows - 1 : rows, cols);
        if (too_small) draw_notice(rows, cols);
        shown_screen_ = &cells;
        shown_generation_ = cells.generation();
        redraw_ = false;
    }
    place_cursor(cells, too_small ? rows - 1 : rows, cols);
    wnoutrefresh(stdscr);
}

void Terminal::draw_cells(const CellScreen& cells, int rows, int cols) {
    const int shown_rows = std::min(rows, CellScreen::ROWS);
    const int shown_cols = std::min(cols, CellScreen::COLS);
    for (int row = 0; row < shown_rows; ++row) {
        for (int col = 0; col < shown_cols; ++col) {
            const Cell c = cells.cell(col, row);
            const Rendition& r = renditions_[c.attr];
            const wchar_t text[2] = {glyphs_[c.ch], L'\0'};
            cchar_t cc;
            setcchar(&cc, text, static_cast<attr_t>(r.attrs), r.pair, nullptr);
            // The bottom-right cell reports an error (the cursor cannot advance) but is drawn.
            mvwadd_wch(stdscr, row, col, &cc);
        }
    }
}

void Terminal::draw_notice(int rows, int cols) {
    if (rows < 1 || cols < 1) return;
    std::string line(TOO_SMALL_NOTICE.substr(0, static_cast<std::size_t>(cols)));
    line.resize(static_cast<std::size_t>(cols), ' ');
    wattr_set(stdscr, A_REVERSE, 0, nullptr);
    mvwaddnstr(stdscr, rows - 1, 0, line.c_str(), cols);
    wattr_set(stdscr, A_NORMAL, 0, nullptr);
}

void Terminal::place_cursor(const CellScreen& cells, int rows, int cols) {
    const int col = cells.cursor_col(), row = cells.cursor_row();
    const bool show = cells.cursor_visible() && row >= 0 && col >= 0 && row < rows && col < cols &&
                      row < CellScreen::ROWS && col < CellScreen::COLS;
    if (show) wmove(stdscr, row, col);
    const int want = show ? 1 : 0;
    if (want != cursor_shown_) {
        curs_set(want);
        cursor_shown_ = want;
    }
}

void Terminal::flush() {
    if (!started()) return;
    present(bound_);
    doupdate();
}

void Terminal::show_changes() {
    if (!started()) return;
    if (!redraw_ && shown_screen_ == &bound_ && shown_generation_ == bound_.generation()) return;
    flush();
}

bool Terminal::bell() {
    if (started()) {
        beep();
        return true;
    }
    for (const int fd : {STDERR_FILENO, STDOUT_FILENO})
        if (::isatty(fd)) return ::write(fd, "\a", 1) == 1;
    return false;
}

void Terminal::handle_resize() {
    redraw_ = true;
    clearok(stdscr, TRUE);
    flush();
}

bool Terminal::input_lost() {
    // A signal other than a resize interrupts a read harmlessly, and so does the end of a
    // periodic wait with nothing to read; a hang-up or end of input does not go away, so a few
    // errors in a row with input pending but no key mean the end.
    if (errno == EINTR) return false;
    pollfd pfd{STDIN_FILENO, POLLIN, 0};
    const int ready = poll(&pfd, 1, 0);
    if (ready < 0) return errno != EINTR && ++read_errors_ >= 3;
    if (ready == 0) return false;
    if (pfd.revents & (POLLHUP | POLLERR | POLLNVAL)) return true;
    return ++read_errors_ >= 3;
}

namespace {
constexpr int RESIZE_CHECK_MS = 200;
}  // namespace

std::optional<KeyCode> Terminal::next_key(bool wait) {
    for (;;) {
        // A resize signal that lands just before the library blocks in its read would be seen
        // only with the next key; waking up now and then lets it be handled meanwhile.
        wtimeout(stdscr, wait ? RESIZE_CHECK_MS : 0);
        wint_t ch = 0;
        errno = 0;
        const int kind = wget_wch(stdscr, &ch);
        if (kind == ERR) {
            if (!wait) return std::nullopt;
            if (input_lost()) {
                lost_ = true;
                shutdown();
                if (settings_.on_lost) settings_.on_lost();
                return key::ESC;
            }
            continue;
        }
        read_errors_ = 0;
        if (kind == KEY_CODE_YES && ch == KEY_RESIZE) {
            handle_resize();
            continue;
        }
        const KeyInput input{
            kind == KEY_CODE_YES ? KeyInput::Kind::FUNCTION_KEY : KeyInput::Kind::CHARACTER,
            static_cast<int>(ch)};
        if (input.kind == KeyInput::Kind::CHARACTER && input.value == key::ESC)
            return esc_or_alt_key();
        if (auto k = map_key(input, extended_keys_)) return k;
    }
}

KeyCode Terminal::esc_or_alt_key() {
    // The library has already waited out its escape delay for a sequence it knows; a key
    // still arriving within one more delay came with the Esc.
    wtimeout(stdscr, get_escdelay());
    wint_t ch = 0;
    const int kind = wget_wch(stdscr, &ch);
    if (kind == ERR) return key::ESC;
    if (kind == KEY_CODE_YES && ch == KEY_RESIZE) {
        handle_resize();
        return key::ESC;
    }
    if (kind != KEY_CODE_YES && ch == static_cast<wint_t>(key::ESC)) {
        // Two Escs are two keys, not Alt-Esc: the second is read again on its own.
        unget_wch(static_cast<wchar_t>(ch));
        return key::ESC;
    }
    const KeyInput input{
        kind == KEY_CODE_YES ? KeyInput::Kind::FUNCTION_KEY : KeyInput::Kind::CHARACTER,
        static_cast<int>(ch)};
    return map_alt_key(input, extended_keys_);
}

KeyCode Terminal::read_raw_key() {
    if (pending_key_) {
        KeyCode k = *pending_key_;
        pending_key_.reset();
        return k;
    }
    if (!started()) return key::ESC;
    flush();
    return *next_key(true);
}

bool Terminal::key_waiting() {
    if (pending_key_ || lost_) return true;
    if (!started()) return false;
    flush();
    pending_key_ = next_key(false);
    return pending_key_.has_value();
}
