#include "platform/terminal.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/cell_screen.h"
#include "platform/cp866.h"
#include "support/scratch_files.h"
#include "support/test_locale.h"

namespace {

using Clock = std::chrono::steady_clock;
// Only a guard against hanging: every wait ends long before this unless something is broken.
constexpr auto GUARD = std::chrono::seconds(10);
constexpr std::int32_t READY = -1000;

// A Terminal in a child process on its own pseudo-terminal. The child reports each key it reads
// through a pipe; the parent types into the pty and collects what the child draws.
class PtyTerminal {
  public:
    PtyTerminal(const char* term, unsigned short cols, unsigned short rows,
                const std::function<void(CellScreen&)>& draw, const char* lang = "C.UTF-8") {
        int fds[2];
        if (::pipe(fds) != 0) return;
        winsize size{rows, cols, 0, 0};
        pid_ = ::forkpty(&master_, nullptr, nullptr, &size);
        if (pid_ == 0) {
            ::close(fds[0]);
            run_child(fds[1], term, lang, draw);
        }
        ::close(fds[1]);
        reports_ = fds[0];
    }
    ~PtyTerminal() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        if (master_ >= 0) ::close(master_);
        if (reports_ >= 0) ::close(reports_);
    }

    bool ready() { return pid_ > 0 && next_report() == READY; }

    void type(const std::string& bytes) {
        ASSERT_EQ(::write(master_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }

    // The next key code the child read, or nothing when it stopped reporting.
    std::optional<std::int32_t> next_report() {
        std::int32_t code = 0;
        if (!pump([&] {
                return ::read(reports_, &code, sizeof code) == static_cast<ssize_t>(sizeof code);
            }))
            return std::nullopt;
        return code;
    }

    // Waits until the child's output since the last mark holds `text`.
    bool wait_output(const std::string& text) {
        return pump([&] { return output_.find(text, mark_) != std::string::npos; }, false);
    }
    void mark() { mark_ = output_.size(); }
    const std::string& output() const { return output_; }

    void resize(unsigned short cols, unsigned short rows) {
        winsize size{rows, cols, 0, 0};
        ::ioctl(master_, TIOCSWINSZ, &size);
    }

    // Ends the child with 'x' and returns its exit status.
    int finish() {
        type("x");
        if (next_report() != 'x') return -1;
        int status = 0;
        // Drain until the child closes the pty, so its last output is in output_.
        pump([] { return false; }, false);
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

  private:
    [[noreturn]] static void run_child(int report_fd, const char* term, const char* lang,
                                       const std::function<void(CellScreen&)>& draw) {
        ::setenv("TERM", term, 1);
        ::setenv("LANG", lang, 1);
        ::unsetenv("LC_ALL");
        auto report = [report_fd](std::int32_t code) {
            if (::write(report_fd, &code, sizeof code) != sizeof code) ::_exit(4);
        };
        CellScreen screen;
        draw(screen);
        Terminal::Settings settings;
        settings.on_lost = [] { ::_exit(3); };
        Terminal terminal(screen, settings);
        std::string error;
        if (!terminal.start(&error)) {
            std::fputs(error.c_str(), stdout);
            std::fflush(stdout);
            ::_exit(2);
        }
        terminal.flush();
        report(READY);
        for (;;) {
            KeyCode k = terminal.read_raw_key();
            if (k == 'x') terminal.shutdown();
            report(k);
            if (k == 'x') ::_exit(0);
        }
    }

    // Moves the child's output into output_ until done() holds; when wait_report is set, done()
    // is tried only when the report pipe has data. False on the guard or when the child is gone.
    bool pump(const std::function<bool()>& done, bool wait_report = true) {
        const auto end = Clock::now() + GUARD;
        for (;;) {
            if (!wait_report && done()) return true;
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now());
            if (left.count() <= 0) return false;
            pollfd fds[2] = {{master_, POLLIN, 0}, {reports_, POLLIN, 0}};
            if (::poll(fds, 2, static_cast<int>(left.count())) < 0) return false;
            if (fds[0].revents & POLLIN) {
                char buf[4096];
                const ssize_t n = ::read(master_, buf, sizeof buf);
                if (n > 0) output_.append(buf, static_cast<std::size_t>(n));
            } else if (fds[0].revents & (POLLHUP | POLLERR)) {
                if (!wait_report) return done();
            }
            if (wait_report && (fds[1].revents & POLLIN)) return done();
            if (wait_report && (fds[1].revents & POLLHUP)) return false;
        }
    }

    pid_t pid_ = -1;
    int master_ = -1;
    int reports_ = -1;
    std::string output_;
    std::size_t mark_ = 0;
};

void blank(CellScreen&) {}

struct KeyCase {
    const char* bytes;
    KeyCode expected;
};

// What an xterm-like emulator sends (in keypad-transmit mode) and the key it should be.
const std::vector<KeyCase> XTERM_KEYS = {
    {"\033OP", 571},       // F1
    {"\033[21~", 580},     // F10
    {"\033[15;3~", 620},   // Alt-F5
    {"\033[17;3~", 621},   // Alt-F6
    {"\033[6;5~", 630},    // Ctrl-PgDn
    {"\033[5;5~", 644},    // Ctrl-PgUp
    {"\033[Z", 527},       // Shift-Tab
    {"\033OA", 584},       // Up
    {"\033OD", 587},       // Left
    {"\033[6~", 593},      // PgDn
    {"\033[3~", 595},      // Del
    {"\xD0\xB4", 164},     // д
    {"\xE2\x82\xAC", -1},  // € has no CP866 form: dropped, the next key arrives
    {"\x7F", 8},           // Backspace
    {"\r", 13},            // Enter
    {"\t", 9},             // Tab
    {"q", 'q'},
};

TEST(Terminal, KeysArriveAsPcKeyCodesOnEachTerminalType) {
    // vt100 describes none of Alt-F5/F6, Ctrl-PgDn/PgUp and Shift-Tab: they must be bound.
    for (const char* term : {"xterm-256color", "xterm", "vt100"}) {
        SCOPED_TRACE(term);
        PtyTerminal t(term, 80, 25, blank);
        ASSERT_TRUE(t.ready());
        for (const KeyCase& k : XTERM_KEYS) {
            if (std::string(term) == "vt100" &&
                (k.expected == 580 || k.expected == 593 || k.expected == 595))
                continue;  // vt100 has no F10, PgDn or Del
            t.type(k.bytes);
            if (k.expected < 0) continue;
            EXPECT_EQ(t.next_report(), k.expected) << k.expected;
        }
        EXPECT_EQ(t.finish(), 0);
    }
}

// The last SGR code in the output before the first `text` that begins with `prefix` ("3", "4",
// "9" for the colour classes of a 256-colour xterm), with its digit; "" when there is none.
std::string last_colour_before(const std::string& output, const std::string& text,
                               const std::string& prefix) {
    const std::size_t end = output.find(text);
    if (end == std::string::npos) return "";
    const std::string lead = "\033[" + prefix;
    std::string found;
    for (std::size_t at = output.find(lead); at != std::string::npos && at < end;
         at = output.find(lead, at + 1)) {
        const std::size_t digit = at + lead.size();
        if (digit + 1 < output.size() && output[digit + 1] == 'm') found = prefix + output[digit];
    }
    return found;
}

void sample(CellScreen& s) {
    s.move_to(2, 1);
    s.put_text_attr("Тип: 27c256"_cp, 0x1E);  // bright yellow on blue
    s.move_to(2, 2);
    s.put_text_attr("┌──┐"_cp, 0x4F);  // white on red
    s.move_to(0, 24);
    s.put_text_attr("bottom row"_cp, 0x07);
}

TEST(Terminal, DrawsCodePageTextInPcColoursAndRestoresTheTerminal) {
    PtyTerminal t("xterm-256color", 80, 25, sample);
    ASSERT_TRUE(t.ready());
    EXPECT_TRUE(t.wait_output("Тип: 27c256"));
    EXPECT_TRUE(t.wait_output("┌──┐"));
    EXPECT_TRUE(t.wait_output("bottom row"));
    // PC blue and red are the terminal's colours 4 and 1, bright yellow is 11, white 15.
    EXPECT_EQ(last_colour_before(t.output(), "Тип", "9"), "93");
    EXPECT_EQ(last_colour_before(t.output(), "Тип", "4"), "44");
    EXPECT_EQ(last_colour_before(t.output(), "┌──┐", "9"), "97");
    EXPECT_EQ(last_colour_before(t.output(), "┌──┐", "4"), "41");
    EXPECT_EQ(t.output().find("Terminal too small"), std::string::npos);
    t.mark();
    EXPECT_EQ(t.finish(), 0);
    EXPECT_TRUE(t.wait_output("\033[?1049l"));  // back from the alternate screen
}

TEST(Terminal, TerminalThatCannotShowTheScreenIsRefused) {
    struct Case {
        const char* term;
        const char* reason;
    } cases[] = {
        {"dumb", "terminal type \"dumb\" cannot place the cursor"},
        {"no-such-terminal", "cannot use terminal type \"no-such-terminal\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.term);
        PtyTerminal t(c.term, 80, 25, sample);
        EXPECT_FALSE(t.ready());
        EXPECT_TRUE(t.wait_output(c.reason)) << t.output();
        EXPECT_EQ(t.output().find("Тип"), std::string::npos);  // nothing was drawn
    }
}

TEST(Terminal, NonUtf8LocaleGetsTheScreenAndTakesKeysInItsCharacterSet) {
    struct Case {
        const char* charset;
        const char* locale;
        std::vector<std::string> shown;  // "Тип: 27c256", "┌──┐", "xЄx", "x░x"
        const char* typed;               // "д"
    } cases[] = {
        {"KOI8-R",
         test_support::KOI8_LOCALE,
         {"\xF4\xC9\xD0: 27c256", "\x82\x80\x80\x83", "x?x", "x\x90x"},
         "\xC4"},
        // CP1251 has no frames: they are drawn in ASCII.
        {"CP1251",
         test_support::CP1251_LOCALE,
         {"\xD2\xE8\xEF: 27c256", "+--+", "x\xAAx", "x#x"},
         "\xE4"},
    };
    test_support::ScratchDir dir("tavix_8bit");
    const char* old = std::getenv("LOCPATH");
    const std::string saved = old ? old : "";
    ::setenv("LOCPATH", dir.path().c_str(), 1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.charset);
        ASSERT_TRUE(test_support::build_locale(dir.path(), c.charset));
        PtyTerminal t(
            "xterm", 80, 25,
            [](CellScreen& s) {
                sample(s);
                s.move_to(2, 3);
                s.put_text_attr("xЄx"_cp, 0x07);
                s.move_to(2, 4);
                s.put_text_attr("x░x"_cp, 0x07);
            },
            c.locale);
        ASSERT_TRUE(t.ready());
        for (const std::string& text : c.shown) EXPECT_TRUE(t.wait_output(text)) << text;
        EXPECT_EQ(t.output().find("\xD0\xA2"), std::string::npos);  // no UTF-8 "Т"
        t.type(c.typed);
        EXPECT_EQ(t.next_report(), 164);
        EXPECT_EQ(t.finish(), 0);
    }
    if (old)
        ::setenv("LOCPATH", saved.c_str(), 1);
    else
        ::unsetenv("LOCPATH");
}

TEST(Terminal, SmallTerminalShowsANoticeAndRedrawsWhenEnlarged) {
    PtyTerminal t("xterm-256color", 70, 20, sample);
    ASSERT_TRUE(t.ready());
    EXPECT_TRUE(t.wait_output("Terminal too small: 80x25 needed"));
    EXPECT_TRUE(t.wait_output("Тип: 27c256"));
    EXPECT_EQ(t.output().find("bottom row"), std::string::npos);
    // Keys still arrive while the notice is up.
    t.type("a");
    EXPECT_EQ(t.next_report(), 'a');

    t.mark();
    t.resize(80, 25);
    EXPECT_TRUE(t.wait_output("bottom row"));
    t.type("b");
    EXPECT_EQ(t.next_report(), 'b');  // the resize itself was no key
    EXPECT_EQ(t.finish(), 0);
}

}  // namespace
