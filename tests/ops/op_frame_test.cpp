/*
 * Checks the layer the PROM operations share: the progress field, the boxes and their closing, Esc
 * polling, the two signals, failure reports and the link check. Each test builds a Bench, calls
 * OperationFrame directly and then reads the result from the simulated screen, the console text,
 * the recorded tones or the key counters. Setting reporter.console_mode sends messages to the
 * console stream instead of the screen, and keys.waits tells whether a call stopped for a key.
 */
#include "ops/op_frame.h"

#include <gtest/gtest.h>

#include "ops/ops_fixture.h"

using namespace ops_test;

namespace {

// The expected result is -1 when the field is drawn and 0 when the percentage equals the last one,
// so nothing is redrawn. For 64 KB, 256 bytes is unit 1 of 256 and 512 bytes is unit 2, both 00 %,
// so the second call returns 0. For 32 KB, 3277 * 100 / 32768 just reaches 10.
TEST(ShowProgress, PercentagesAndWhenTheyAreDrawn) {
    struct Step {
        std::uint32_t done;
        int result;
        const char* field;  // the progress field after the step
    };
    struct Case {
        const char* name;
        std::uint32_t total;
        // -1 equals no percentage, so the first call draws even 00 %.
        std::int16_t last_before;
        std::vector<Step> steps;
    } cases[] = {
        // Over 32 KB, counted in units of 256 bytes.
        {"64 KB", 65536, -1, {{256, -1, "00 %"}, {512, 0, "00 %"}, {65536, -1, "100 %"}}},
        {"32 KB is not scaled", 32768, -1, {{256, -1, "00 %"}, {3277, -1, "10 %"}}},
        {"one chunk", 32, -1, {{32, -1, "100 %"}}},
        {"one chunk after 100 %", 32, 100, {{32, 0, "    "}}},
        {"1 MB", 1048576, 5, {{1048576 / 2, -1, "50 %"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bench b("2764");
        b.frame.last_percent = c.last_before;
        for (const Step& s : c.steps) {
            EXPECT_EQ(b.frame.show_progress(s.done, c.total), s.result) << s.done;
            EXPECT_EQ(b.screen.text(38, 16, static_cast<int>(std::strlen(s.field))), s.field);
        }
        // The case that starts at 100 draws nothing, so its cell keeps the plain 0x07.
        EXPECT_EQ(b.screen.attr_at(38, 16), c.last_before == 100 ? 0x07 : 0x71);
    }
}

TEST(OperationFrame, CloseAfterKeyWaitsOnlyOutsideAllSocketRuns) {
    Bench b("2764");
    const std::string before = b.screen.to_text();
    b.keys.answer({'x'});
    ScreenSave box = b.frame.open_box("t");
    ScreenSave message = b.reporter.open_message({Severity::notice, "m", 7});
    b.frame.close_after_key(std::move(box), std::move(message));
    EXPECT_EQ(b.keys.waits, 1);
    EXPECT_EQ(b.screen.to_text(), before);

    // No second answer is queued: with run_goes_on set, a wait would raise waits to 2. The box
    // must still be taken off the screen.
    b.frame.run_goes_on = true;
    b.frame.close_after_key(b.frame.open_box("t"), nullptr);
    EXPECT_EQ(b.keys.waits, 1);
    EXPECT_EQ(b.screen.to_text(), before);
}

TEST(ShowProgress, ConsoleModeWritesTheCarriageReturn) {
    Bench b("2764");
    b.reporter.console_mode = true;
    b.frame.show_progress(7, 100);
    b.frame.show_progress(100, 100);
    EXPECT_EQ(b.console(), "\r07 %\r100 %");
    EXPECT_EQ(b.screen.text(38, 16, 4), "    ");
}

TEST(PollEscape, EscClosesTheBoxAndOtherKeysAreDropped) {
    Bench b("2764");
    const std::string before = b.screen.to_text();
    ScreenSave box = b.frame.open_box("       Чтение PROM"_cp);
    EXPECT_EQ(b.frame.poll_escape(box), 0);  // nothing waiting
    // The condition holds at once, so the key appears at the next poll and is delivered a single
    // time.
    b.keys.press_when([] { return true; }, 'a');
    EXPECT_EQ(b.frame.poll_escape(box), 0);
    EXPECT_TRUE(shows(b.screen, "Чтение PROM"));
    b.keys.press_when([] { return true; }, key::ESC);
    EXPECT_EQ(b.frame.poll_escape(box), -1);
    EXPECT_EQ(b.screen.to_text(), before);
    EXPECT_EQ(b.keys.waits, 0);
}

TEST(Signals, Tones) {
    Bench b("2764");
    b.frame.error_signal();
    EXPECT_TRUE(b.error_signalled_once());
    // success_signalled compares the whole tone list, so the error tones must go first.
    b.speaker.tones.clear();
    b.frame.success_signal();
    EXPECT_TRUE(b.success_signalled());
}

TEST(ReportOperationFailure, ConsoleForms) {
    Bench b("2764");
    b.reporter.console_mode = true;
    ScreenSave none;
    b.frame.report_operation_failure(none, FailureKind::all_sockets);
    EXPECT_EQ(b.console(), "\nTAVIX : Ошибки во всех установленных микросхемах");
    // The link failure is the batch mode's to print, as its fatal error.
    b.frame.report_operation_failure(none, FailureKind::link);
    EXPECT_EQ(b.console(), "\nTAVIX : Ошибки во всех установленных микросхемах");
    EXPECT_EQ(b.keys.waits, 0);
}

TEST(CheckLink, NoAnswerInConsoleModePrintsAndGoesOn) {
    Bench b("2764");
    b.reporter.console_mode = true;
    b.go_silent_from(1);
    EXPECT_EQ(b.frame.check_link(0), -1);
    EXPECT_EQ(b.console(), "\nTAVIX : Нет ответа от EPROM программатора");
    EXPECT_EQ(b.keys.waits, 0);
}

TEST(CheckLink, LearnsTheInstalledSocketsAndSetsTheAddress) {
    Bench b("2764");
    b.install_blank(0);
    b.install_blank(3);
    // 0xFC marks all six sockets, bits 2 to 7, as failed by an earlier run. The link check has to
    // clear this and find sockets 0 and 3, which are 0x04 + 0x20 = 0x24.
    b.frame.sockets.not_written = 0xFC;
    b.panel.update_status_panel(0xFC, StatusEvent::not_written);
    EXPECT_EQ(b.frame.check_link(0x1234), 0);
    EXPECT_EQ(b.frame.sockets.installed, 0x24);
    EXPECT_EQ(b.frame.sockets.not_written, 0);
    EXPECT_EQ(b.words(), (std::vector<std::string>{IDLE, EMPTY, EMPTY, IDLE, EMPTY, EMPTY}));
    EXPECT_EQ(b.firmware.address(), 0x1234u);
}

}  // namespace
