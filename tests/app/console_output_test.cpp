#include "app/console_output.h"

#include <gtest/gtest.h>

#include <sstream>

#include "app/console_reporter.h"
#include "app/mode_reporter.h"
#include "ops/screen_reporter.h"
#include "platform/cp866.h"

namespace {

// The reporters as the program wires them, over one screen and one console.
struct Reporters : ::testing::Test {
    CellScreen screen;
    ScriptedKeys keys;
    std::ostringstream out;
    Toolkit tk{screen, keys};
    ConsoleOutput console{out};
    ScreenReporter screen_reporter{tk};
    ConsoleReporter console_reporter{console};
    ModeReporter reporter{screen_reporter, console_reporter};
};

}  // namespace

TEST_F(Reporters, TheConsolePrintsLinesNeverWaitsAndLeavesTheScreen) {
    keys.push('x');
    EXPECT_EQ(reporter.open_message({Severity::error, "", 0, 20}), nullptr);
    EXPECT_EQ(reporter.open_message({Severity::warning, "Нет установленных микросхем"_cp, 7}),
              nullptr);
    ScreenSave box = reporter.open_box(BoxKind::operation, "       Чтение PROM"_cp, "27010");
    reporter.close_after_key(std::move(box), nullptr, true);
    EXPECT_EQ(out.str(), "\nTAVIX : Нет установленных микросхем\nTAVIX :        Чтение PROM 27010");
    EXPECT_EQ(keys.remaining(), 1u);
    EXPECT_EQ(screen.row_text(12), std::string(80, ' '));

    // Once start-up has taken the screen over, the same report is a box that waits for its key.
    reporter.console_mode = false;
    box = reporter.open_box(BoxKind::operation, "       Чтение PROM"_cp, "27010");
    EXPECT_NE(box, nullptr);
    EXPECT_EQ(screen.text(26, 14, 18), "       Чтение PROM");
    reporter.close_after_key(std::move(box), nullptr, true);
    EXPECT_EQ(keys.remaining(), 0u);
    EXPECT_EQ(screen.row_text(14), std::string(80, ' '));
    EXPECT_EQ(out.str(), "\nTAVIX : Нет установленных микросхем\nTAVIX :        Чтение PROM 27010");
}

TEST(ConsoleOutput, FatalErrorPrintsTheLine) {
    std::ostringstream out;
    ConsoleOutput console(out);
    console.fatal_error("Can't allocate buffer");
    EXPECT_EQ(out.str(), "\nTAVIX : fatal error : Can't allocate buffer");
}

namespace {

// A stream buffer that, like a file's, holds what it is given until it is flushed.
class HeldBuffer : public std::streambuf {
  public:
    std::string delivered;

  protected:
    int_type overflow(int_type ch) override {
        if (!traits_type::eq_int_type(ch, traits_type::eof()))
            held_.push_back(traits_type::to_char_type(ch));
        return traits_type::not_eof(ch);
    }
    std::streamsize xsputn(const char* s, std::streamsize n) override {
        held_.append(s, static_cast<std::size_t>(n));
        return n;
    }
    int sync() override {
        delivered += held_;
        held_.clear();
        return 0;
    }

  private:
    std::string held_;
};

}  // namespace

// A log file or a pipe must hold each line while the run goes on: nothing waits for the end.
TEST(ConsoleOutput, EveryWriteReachesTheTargetAtOnce) {
    HeldBuffer target;
    std::ostream stream(&target);
    ConsoleOutput console(stream);
    console.progress_shown = false;
    console.print(" Программирование PROM"_cp);
    EXPECT_EQ(target.delivered, " Программирование PROM");
    console.print_essential("\nsocket 0: ok");
    EXPECT_EQ(target.delivered, " Программирование PROM\nsocket 0: ok");
    console.quiet = true;
    console.print_essential("\nTAVIX : warning");
    EXPECT_EQ(target.delivered, " Программирование PROM\nsocket 0: ok\nTAVIX : warning");
    console.fatal_error("x");
    EXPECT_TRUE(target.delivered.ends_with("\nTAVIX : fatal error : x"));
}

TEST(ConsoleOutput, QuietKeepsTheEssentialLinesWithoutAnEmptyLineFirst) {
    struct Case {
        bool quiet;
        bool progress_shown;
        const char* printed;
    } cases[] = {
        {false, false, "\nProm Programmer\nTAVIX : warning\nsocket 0: ok\n"},
        {false, true, "\nProm Programmer\r50 %\nTAVIX : warning\nsocket 0: ok\n"},
        {true, true, "TAVIX : warning\nsocket 0: ok\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.printed);
        std::ostringstream out;
        ConsoleOutput console(out);
        console.quiet = c.quiet;
        console.progress_shown = c.progress_shown;
        console.print("\nProm Programmer");
        console.print_progress("\r50 %");
        console.print_essential("\n");  // an empty first line alone prints nothing when quiet
        console.print_essential("TAVIX : warning");
        console.print_essential("\nsocket 0: ok");
        console.finish();
        EXPECT_EQ(out.str(), c.printed);
    }
}

// An error's reason is part of the error: --quiet keeps it, and drops the detail of a notice.
TEST_F(Reporters, QuietKeepsTheReasonOfAnError) {
    console.quiet = true;
    reporter.show_message(
        {Severity::error, "Ошибка загрузки файла"_cp, 3, 38},
        {"line 1: checksum mismatch", 5, 4, "\nline 1: checksum mismatch (01 != 00)"});
    reporter.show_message({Severity::notice, "Различий не найдено"_cp, 3, 21},
                          {"x", 5, 4, " detail"});
    EXPECT_EQ(out.str(), "TAVIX : Ошибка загрузки файла\nline 1: checksum mismatch (01 != 00)");
    EXPECT_EQ(keys.remaining(), 0u);
}
