/*
 * Runs the settings dialog, the algorithm dialog and the two selection lists on scripted keys,
 * then compares the screen, the parameters and the beeps with the expected ones. keys.shots gets a
 * picture of the screen as a key is read, so shots.at(i) shows the state before key i takes
 * effect. The dialogs work on the fixture's own params and algo, so a test may change these after
 * the fixture is built. Closing the settings dialog runs a callback that repaints the parameter
 * line. Table tests build a new fixture per case, so nothing carries over.
 */
#include "catalogue/param_dialogs.h"

#include <gtest/gtest.h>

#include "catalogue/param_line.h"
#include "tui/menu_keys.h"

namespace {

constexpr std::uint8_t BAR = 0x7F, BOX = 0x1F;
constexpr std::uint8_t LIST_BAR = 0x1F + SUBMENU_SHIFT;
// Settings box origin (73 - 43) >> 1, (20 - 9) >> 1; algorithm box (73 - 66) >> 1, (20 - 5) >> 1.
constexpr int SX = 15, SY = 5, AX = 3, AY = 7;

// Member order matters: dialogs is built from speaker, params and algo and has to be declared
// after them. Its callback captures this, so it stays tied to the object it was created in.
struct Dialogs : ScreenFixture {
    RecordingSpeaker speaker;
    ParamSet params;
    AlgoParamBlocks algo = default_algo_params();
    int redraws = 0;
    ParamDialogs dialogs{tk, speaker, params, algo, [this] {
                             ++redraws;
                             show_param_line(screen, params);
                         }};
    // Appends to the queue, so table tests can feed a vector key by key; a vector does not convert
    // to an initializer_list.
    void script(std::initializer_list<KeyCode> k) { keys.push(k); }
};

struct ParamDialogsTest : ::testing::Test, Dialogs {};

TEST_F(ParamDialogsTest, SettingsDialogLayout) {
    script({key::ESC});
    EXPECT_EQ(dialogs.edit_parameters(), 0);
    const CellScreen& s = keys.shots.at(0);
    // The box is 6 columns wider and 4 rows higher than its 43 by 9 interior: columns 15 to 63 are
    // 49 cells, rows 5 to 17 are 13.
    EXPECT_EQ(s.attr_at(15, 5), BOX);
    EXPECT_EQ(s.attr_at(63, 17), BOX);
    EXPECT_EQ(s.cell(14, 5), before.cell(14, 5));
    EXPECT_EQ(s.cell(64, 17), before.cell(64, 17));
    EXPECT_EQ(s.cell(63, 18), before.cell(63, 18));
    EXPECT_EQ(s.text(17, 6, 1), "┌");
    EXPECT_EQ(s.text(61, 16, 1), "┘");
    EXPECT_EQ(s.text(SX + 10, SY + 1, 28), " Параметры программирования ");
    EXPECT_EQ(s.text(SX + 4, SY + 3, 37), "1 Vcc  (при программировании), В =  6");
    EXPECT_EQ(s.text(SX + 40, SY + 3, 3), "6.0");
    EXPECT_EQ(s.text(SX + 40, SY + 4, 3), "4.5");
    EXPECT_EQ(s.text(SX + 40, SY + 5, 3), "5.5");
    // Two-digit volts start one column further left, so the decimal points of 6.0 and 12.75 both
    // fall on SX + 41.
    EXPECT_EQ(s.text(SX + 39, SY + 6, 5), "12.75");
    EXPECT_EQ(s.text(SX + 4, SY + 8, 36), "5 Тип проверки при программировании ");
    EXPECT_EQ(s.text(SX + 4, SY + 10, 28), "7 Алгоритм программирования ");
    EXPECT_EQ(s.attr_at(SX + 4, SY + 3), BAR);
    EXPECT_EQ(redraws, 1);
}

TEST_F(ParamDialogsTest, AlgorithmDialogLayout) {
    algo[0].overprogram_k_x1000 = 2000;
    script({key::ESC});
    EXPECT_EQ(dialogs.edit_algorithm(), 0);
    EXPECT_TRUE(restored());
    const CellScreen& s = keys.shots.at(0);
    EXPECT_EQ(s.attr_at(3, 7), BOX);
    EXPECT_EQ(s.attr_at(74, 15), BOX);
    EXPECT_EQ(s.cell(2, 7), before.cell(2, 7));
    EXPECT_EQ(s.cell(75, 15), before.cell(75, 15));
    EXPECT_EQ(s.text(AX + 17, AY + 1, 38), " Параметры алгоритма программирования ");
    EXPECT_EQ(s.text(AX + 4, AY + 5, 58),
              "3 Длительность импульса допрограммирования (K*N*T)   K   =");
    // T is kept in microseconds and shown here in whole milliseconds, 50000 as 50; N is kept times
    // 1000, so 25000 shows as 25.
    EXPECT_EQ(s.text(AX + 63, AY + 3, 3), "50 ");
    EXPECT_EQ(s.text(AX + 63, AY + 4, 3), "25 ");
    EXPECT_EQ(s.text(AX + 63, AY + 5, 3), "2  ");
}

struct SettingsCase {
    const char* name;
    ParamSet start;
    std::vector<KeyCode> keys;
    int result;
    ParamSet after;  // voltages compared
    std::size_t beeps;
};

TEST(SettingsDialogKeys, Table) {
    const ParamSet d;
    auto with = [&](std::int32_t vcc, std::int32_t vcc1, std::int32_t vpp) {
        ParamSet p = d;
        p.vcc_prog_mv = vcc;
        p.vcc1_verify_mv = vcc1;
        p.vpp_mv = vpp;
        return p;
    };
    // Vcc and Vcc1 move by 500 mV, Vpp by 250 mV, so two Lefts take 12750 to 12250. A step past a
    // limit leaves the value alone and beeps once. Enter returns the kind of the current value
    // item, Esc returns 0.
    const SettingsCase cases[] = {
        {"Vcc at 6.0: Right beeps",
         with(6000, 4500, 12750),
         {key::RIGHT, key::ESC},
         0,
         with(6000, 4500, 12750),
         1},
        {"Vcc at 6.0: Left gives 5.5",
         with(6000, 4500, 12750),
         {key::LEFT, key::ESC},
         0,
         with(5500, 4500, 12750),
         0},
        {"Vpp 12.75: Right gives 13.00",
         with(6000, 4500, 12750),
         {'4', key::RIGHT, key::ESC},
         0,
         with(6000, 4500, 13000),
         0},
        {"Vpp 9.00: Left beeps",
         with(6000, 4500, 9000),
         {'4', key::LEFT, key::ESC},
         0,
         with(6000, 4500, 9000),
         1},
        {"Esc keeps what was stepped",
         with(6000, 4500, 12750),
         {'4', key::LEFT, key::LEFT, key::ESC},
         0,
         with(6000, 4500, 12250),
         0},
        {"Enter on a value item closes like Esc",
         with(6000, 4500, 12750),
         {key::DOWN, key::RIGHT, key::ENTER},
         VALUE_TENTHS,
         with(6000, 5000, 12750),
         0},
        {"Left and Right on a command item beep",
         with(6000, 4500, 12750),
         {'7', key::LEFT, key::RIGHT, key::ESC},
         0,
         with(6000, 4500, 12750),
         2},
    };
    for (const SettingsCase& c : cases) {
        SCOPED_TRACE(c.name);
        Dialogs f;
        f.params = c.start;
        for (KeyCode k : c.keys) f.script({k});
        EXPECT_EQ(f.dialogs.edit_parameters(), c.result);
        EXPECT_EQ(f.keys.shots.size(), c.keys.size());  // nothing read after the closing key
        EXPECT_EQ(f.params.vcc_prog_mv, c.after.vcc_prog_mv);
        EXPECT_EQ(f.params.vcc1_verify_mv, c.after.vcc1_verify_mv);
        EXPECT_EQ(f.params.vpp_mv, c.after.vpp_mv);
        EXPECT_EQ(f.speaker.tones.size(), c.beeps);
        EXPECT_EQ(f.redraws, 1);
    }
}

TEST_F(ParamDialogsTest, ParameterLineShowsTheNewValueOnClosing) {
    script({key::LEFT, key::ESC});
    dialogs.edit_parameters();
    EXPECT_EQ(screen.text(44, 3, 3), "5.5");
}

TEST_F(ParamDialogsTest, VerificationListReturnsToItem5) {
    // Screens 0 and 1 show the settings dialog, 2 and 3 the list, 4 the settings dialog again.
    // Down moves the bar from mode 1 to 2 and the second Enter stores it.
    script({'5', key::ENTER, key::DOWN, key::ENTER, key::ESC});
    EXPECT_EQ(dialogs.edit_parameters(), 0);
    EXPECT_EQ(params.verify_mode, 2);
    EXPECT_EQ(keys.overruns, 0);
    const CellScreen& list = keys.shots.at(2);
    EXPECT_EQ(list.text(19, 6, 35), " Тип проверки при программировании ");
    EXPECT_EQ(list.text(13, 8, 47), " Запись с контролем при номинальном напряжении ");
    EXPECT_EQ(list.attr_at(13, 8), LIST_BAR);
    EXPECT_EQ(list.text(13, 11, 10), " Запись с ");
    const CellScreen& reopened = keys.shots.at(4);
    EXPECT_EQ(reopened.attr_at(SX + 4, SY + 8), BAR);
    EXPECT_EQ(reopened.attr_at(SX + 4, SY + 3), 0x1F);  // item 1 drawn normally (hot key)
    // The callback runs when Enter leaves the dialog for the list and again when Esc closes it.
    EXPECT_EQ(redraws, 2);
}

TEST_F(ParamDialogsTest, AuthorLineOfTheAlgorithmListGoesWithTheDialogs) {
    script({'7', key::ENTER, key::ALT_F6, key::ALT_F5, key::ESC, key::ESC});
    dialogs.edit_parameters();
    EXPECT_EQ(keys.overruns, 0);
    EXPECT_EQ(keys.shots.at(4).text(38, 15, 6), " tavix");  // shown while the list is open
    const int width = 80 - 38;
    EXPECT_EQ(screen.text(38, 15, width), before.text(38, 15, width));
    // text() compares characters only, so a leftover colour would be noticed only here.
    for (int c = 38; c < 80; ++c) EXPECT_EQ(screen.attr_at(c, 15), before.attr_at(c, 15)) << c;
}

TEST_F(ParamDialogsTest, VoltagesReachTheParameterLineBeforeTheDialogReopens) {
    // Left makes Vcc 5.5, '5' and Enter open the list, and the next Enter confirms the mode
    // already set. Screen 4 is checked instead of the final one because a repaint that came too
    // late would still look right at the end.
    script({key::LEFT, '5', key::ENTER, key::ENTER, key::ESC});
    dialogs.edit_parameters();
    EXPECT_EQ(params.vcc_prog_mv, 5500);
    EXPECT_EQ(keys.shots.at(4).text(44, 3, 3), "5.5");  // settings dialog reopened
}

// In the verification list Enter returns the chosen number, while Esc returns the current line's
// number negated and keeps the setting. AlgorithmList reuses the struct, with mode_after holding
// the algorithm.
struct ListCase {
    std::int16_t start;
    std::vector<KeyCode> keys;
    int result;
    std::int16_t mode_after;
};

TEST(VerificationList, StopsAtTheEnds) {
    // Down on 4 and Up on 1 stay put. Home then Esc gives -1 but keeps mode 2, since moving the
    // bar does not choose. The blank that starts all four mode texts takes the bar to the last
    // one.
    const ListCase cases[] = {
        {1, {key::DOWN, key::ENTER}, 2, 2}, {4, {key::DOWN, key::ENTER}, 4, 4},
        {1, {key::UP, key::ENTER}, 1, 1},   {3, {key::ESC}, -3, 3},
        {2, {key::HOME, key::ESC}, -1, 2},  {1, {' ', key::ENTER}, 4, 4},
    };
    for (const ListCase& c : cases) {
        SCOPED_TRACE(c.start);
        Dialogs f;
        f.params.verify_mode = c.start;
        for (KeyCode k : c.keys) f.script({k});
        EXPECT_EQ(f.dialogs.choose_verify_mode(), c.result);
        EXPECT_EQ(f.params.verify_mode, c.mode_after);
        EXPECT_TRUE(f.restored());
    }
}

TEST_F(ParamDialogsTest, AlgorithmListStaysOpenAfterTheAlgorithmDialog) {
    // Screen 2 is the list on Normal, 3 the list on Intel, 4 the algorithm dialog opened by Enter,
    // 5 the list again and 6 the settings dialog. Hence three Escs, one per level.
    script({'7', key::ENTER, key::DOWN, key::ENTER, key::ESC, key::ESC, key::ESC});
    EXPECT_EQ(dialogs.edit_parameters(), 0);
    EXPECT_EQ(params.algorithm, ALGO_INTEL);
    EXPECT_EQ(keys.overruns, 0);

    const CellScreen& list = keys.shots.at(2);
    EXPECT_EQ(list.text(28, 7, 18), " Выбор алгоритма: ");  // first interior row
    EXPECT_EQ(list.text(34, 8, 8), " Normal ");
    EXPECT_EQ(list.attr_at(34, 8), LIST_BAR);
    EXPECT_EQ(list.text(34, 10, 8), " Quick  ");

    const CellScreen& intel = keys.shots.at(4);
    EXPECT_EQ(intel.text(AX + 63, AY + 3, 2), "1 ");
    EXPECT_EQ(intel.text(AX + 63, AY + 4, 2), "25");
    EXPECT_EQ(intel.text(AX + 63, AY + 5, 2), "3 ");
    // Row 3 already names Intel, so the callback must run after the choice and before the
    // algorithm dialog opens.
    EXPECT_EQ(intel.text(18, 3, 8), " Intel  ");  // the parameter line before the dialog

    const CellScreen& back = keys.shots.at(5);
    EXPECT_EQ(back.text(28, 7, 18), " Выбор алгоритма: ");
    EXPECT_EQ(back.attr_at(34, 9), LIST_BAR);
    EXPECT_EQ(back.cell(AX + 63, AY + 4), before.cell(AX + 63, AY + 4));  // dialog closed

    EXPECT_EQ(keys.shots.at(6).attr_at(SX + 4, SY + 10), BAR);  // settings back on item 6
}

TEST(AlgorithmList, StopsAtTheEnds) {
    // Enter opens the algorithm dialog and then returns to the list, so the first case needs one
    // Esc for the dialog and one for the list. The result is minus the current line.
    const ListCase cases[] = {
        {1, {key::UP, key::ENTER, key::ESC, key::ESC}, -1, 1},
        {3, {key::DOWN, key::ESC}, -3, 3},
        {3, {key::HOME, key::ESC}, -1, 3},  // only Enter chooses
    };
    for (const ListCase& c : cases) {
        Dialogs f;
        f.params.algorithm = c.start;
        for (KeyCode k : c.keys) f.script({k});
        EXPECT_EQ(f.dialogs.choose_algorithm(), c.result);
        EXPECT_EQ(f.params.algorithm, c.mode_after);
        EXPECT_EQ(f.keys.overruns, 0);
        // It restores nothing: the settings dialog and the main screen cover it.
        EXPECT_EQ(f.screen.text(28, 7, 18), " Выбор алгоритма: ");
    }
}

struct TimingCase {
    const char* name;
    std::int16_t algorithm;
    std::int32_t pulse_us;
    std::vector<KeyCode> keys;
    std::int32_t pulse_after;
    std::size_t beeps;
    const char* shown;  // T as shown when the last key was read
};

TEST(AlgorithmDialogKeys, PulseWidthSteps) {
    // Quick goes 100, 75, 50, 25 and beeps on the fourth Left. A start value below the minimum is
    // not pulled up to it: from 10 us Left is refused and Right adds the whole step, giving 1010,
    // shown as 1.
    const TimingCase cases[] = {
        {"Quick steps 0.025 down to 0.025",
         ALGO_QUICK,
         100,
         {key::LEFT, key::LEFT, key::LEFT, key::LEFT, key::ESC},
         25,
         1,
         "0.025"},
        {"Quick up to 1.000",
         ALGO_QUICK,
         975,
         {key::RIGHT, key::RIGHT, key::ESC},
         1000,
         1,
         "1.000"},
        {"Normal steps whole ms", ALGO_NORMAL, 50000, {key::RIGHT, key::ESC}, 51000, 0, "51   "},
        {"Normal stops at 1", ALGO_NORMAL, 1000, {key::LEFT, key::ESC}, 1000, 1, "1    "},
        {"Normal stops at 80", ALGO_NORMAL, 80000, {key::RIGHT, key::ESC}, 80000, 1, "80   "},
        {"Intel stops at 50", ALGO_INTEL, 50000, {key::RIGHT, key::ESC}, 50000, 1, "50   "},
        {"a preset's 10 us only steps upwards",
         ALGO_NORMAL,
         10,
         {key::LEFT, key::RIGHT, key::ESC},
         1010,
         1,
         "1    "},
    };
    for (const TimingCase& c : cases) {
        SCOPED_TRACE(c.name);
        Dialogs f;
        f.params.algorithm = c.algorithm;
        // Algorithm numbers start at 1, block indexes at 0. Writing pulse_us directly bypasses the
        // limits, which the 10 us case relies on.
        f.algo[static_cast<std::size_t>(c.algorithm - 1)].pulse_us = c.pulse_us;
        for (KeyCode k : c.keys) f.script({k});
        EXPECT_EQ(f.dialogs.edit_algorithm(), 0);
        EXPECT_EQ(f.algo[static_cast<std::size_t>(c.algorithm - 1)].pulse_us, c.pulse_after);
        EXPECT_EQ(f.speaker.tones.size(), c.beeps);
        EXPECT_EQ(f.keys.shots.back().text(AX + 63, AY + 3, 5), c.shown);
    }
}

TEST_F(ParamDialogsTest, AlgorithmDialogWritesTheBlockBackAndTakesItsLimits) {
    params.algorithm = ALGO_QUICK;
    script({key::RIGHT, key::ESC});
    dialogs.edit_algorithm();
    EXPECT_EQ(algo[2].pulse_us, 125);

    // Normal afterwards: T's limits, step and format are Normal's, not Quick's.
    params.algorithm = ALGO_NORMAL;
    // T goes from 50000 to 51000, N from 25000 to 26000 and K from 0 to 1000. Under Quick's
    // maximum of 1000, T could not reach 51000. Enter then closes the dialog on K and returns its
    // kind.
    script({key::RIGHT, key::DOWN, key::RIGHT, key::DOWN, key::RIGHT, key::ENTER});
    EXPECT_EQ(dialogs.edit_algorithm(), VALUE_WHOLE);
    EXPECT_EQ(algo[0].pulse_us, 51000);
    EXPECT_EQ(algo[0].max_pulses_x1000, 26000);
    EXPECT_EQ(algo[0].overprogram_k_x1000, 1000);
    EXPECT_EQ(algo[2].pulse_us, 125);
    EXPECT_TRUE(speaker.tones.empty());
}

}  // namespace
