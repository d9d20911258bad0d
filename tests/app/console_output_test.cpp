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
    EXPECT_EQ(reporter.open_message("", 20, 1, ColourRole::error, 0), nullptr);
    EXPECT_EQ(
        reporter.open_message("Нет установленных микросхем"_cp, 29, 1, ColourRole::warning, 7),
        nullptr);
    ScreenSave box = reporter.open_operation_box("       Чтение PROM"_cp, "27010");
    reporter.close_after_key(std::move(box), nullptr, true);
    EXPECT_EQ(out.str(), "\nTAVIX : Нет установленных микросхем\nTAVIX :        Чтение PROM 27010");
    EXPECT_EQ(keys.remaining(), 1u);
    EXPECT_EQ(screen.row_text(12), std::string(80, ' '));

    // Once start-up has taken the screen over, the same report is a box that waits for its key.
    reporter.console_mode = false;
    box = reporter.open_operation_box("       Чтение PROM"_cp, "27010");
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
