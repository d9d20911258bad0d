/*
 * Checks the starting parameters and algorithm blocks, the texts looked up by algorithm or
 * verification number, and the parameter line drawn from them. The stored voltages are millivolts,
 * and show_param_line turns them into short texts at fixed columns. The line tests first fill the
 * row with a marker, so they see both what was written and what was left alone. Menu texts are
 * CP866 bytes, while the screen's text is compared with ordinary literals.
 */
#include "catalogue/param_set.h"

#include <gtest/gtest.h>

#include <string>

#include "catalogue/param_line.h"
#include "platform/cp866.h"

TEST(ParamSet, DefaultsAndInitialAlgorithmBlocks) {
    const ParamSet p;
    EXPECT_EQ(p.vcc_prog_mv, 6000);
    EXPECT_EQ(p.vcc1_verify_mv, 4500);
    EXPECT_EQ(p.vcc2_verify_mv, 5500);
    EXPECT_EQ(p.vpp_mv, 12750);
    EXPECT_EQ(p.algorithm, ALGO_NORMAL);
    EXPECT_EQ(p.verify_mode, 1);

    // min, max, step, T, Nmax, K, kind
    const std::int32_t want[3][7] = {
        {1000, 80000, 1000, 50000, 25000, 0, VALUE_WHOLE},
        {1000, 50000, 1000, 1000, 25000, 3000, VALUE_WHOLE},
        {25, 1000, 25, 100, 25000, 0, VALUE_THOUSANDTHS},
    };
    const AlgoParamBlocks blocks = default_algo_params();
    for (std::size_t b = 0; b < 3; ++b) {
        SCOPED_TRACE("block " + std::to_string(b + 1));
        EXPECT_EQ(blocks[b].pulse_min_us, want[b][0]);
        EXPECT_EQ(blocks[b].pulse_max_us, want[b][1]);
        EXPECT_EQ(blocks[b].pulse_step_us, want[b][2]);
        EXPECT_EQ(blocks[b].pulse_us, want[b][3]);
        EXPECT_EQ(blocks[b].max_pulses_x1000, want[b][4]);
        EXPECT_EQ(blocks[b].overprogram_k_x1000, want[b][5]);
        EXPECT_EQ(blocks[b].pulse_kind, want[b][6]);
    }
}

TEST(ParamSet, AlgorithmAndVerifyTexts) {
    EXPECT_EQ(cp866::decode(algorithm_text(ALGO_NORMAL)), " Normal ");
    EXPECT_EQ(cp866::decode(algorithm_text(ALGO_INTEL)), " Intel  ");
    EXPECT_EQ(cp866::decode(algorithm_text(ALGO_QUICK)), " Quick  ");
    // Equal length lets one name fully overwrite another in columns 18 to 25 of the parameter
    // line.
    for (int a = ALGO_NORMAL; a <= ALGO_QUICK; ++a) EXPECT_EQ(algorithm_text(a).size(), 8u);
    EXPECT_EQ(algorithm_text(0), "");
    EXPECT_EQ(algorithm_text(4), "");

    EXPECT_EQ(verify_mode_text(1), " Запись с контролем при номинальном напряжении "_cp);
    EXPECT_EQ(verify_mode_text(2), " Запись без контроля при номинальном напряжении "_cp);
    EXPECT_EQ(verify_mode_text(3), " Запись без контроля "_cp);
    EXPECT_EQ(verify_mode_text(4), " Запись с контролем при двух напряжениях питания "_cp);
    // One byte per character on the screen.
    EXPECT_EQ(verify_mode_text(3).size(), 21u);
    EXPECT_EQ(verify_mode_text(0), "");
    EXPECT_EQ(verify_mode_text(5), "");
}

namespace {

// Row 3 filled with a marker in a non-default attribute, as the main screen would have it.
CellScreen marked_screen() {
    CellScreen s;
    for (int c = 0; c < CellScreen::COLS; ++c) s.set_cell(c, PARAM_LINE_ROW, {'x', 0x1E});
    return s;
}

}  // namespace

TEST(ParamLine, DefaultSetAtItsColumns) {
    CellScreen s = marked_screen();
    show_param_line(s, ParamSet{});
    const int r = PARAM_LINE_ROW;
    EXPECT_EQ(s.text(9, r, 9), "Алгоритм:");
    EXPECT_EQ(s.text(18, r, 8), " Normal ");
    EXPECT_EQ(s.text(28, r, 4), "Vpp=");
    EXPECT_EQ(s.text(32, r, 5), "12.75");
    EXPECT_EQ(s.text(37, r, 7), "В  Vcc=");
    EXPECT_EQ(s.text(44, r, 3), "6.0");
    EXPECT_EQ(s.text(47, r, 8), "В  Vcc1=");
    EXPECT_EQ(s.text(55, r, 3), "4.5");
    EXPECT_EQ(s.text(58, r, 8), "В  Vcc2=");
    EXPECT_EQ(s.text(66, r, 3), "5.5");
    EXPECT_EQ(s.text(69, r, 1), "В");
    // Only the line's own cells change, and none of the attributes.
    EXPECT_EQ(s.row_text(r),
              "xxxxxxxxxАлгоритм: Normal xxVpp=12.75В  Vcc=6.0В  Vcc1=4.5В  Vcc2=5.5Вxxxxxxxxxx");
    // row_attrs gives two hex digits per cell, so an untouched row reads 1E once for each column.
    std::string attrs;
    for (int c = 0; c < CellScreen::COLS; ++c) attrs += "1E";
    EXPECT_EQ(s.row_attrs(r), attrs);
}

TEST(ParamLine, VoltageTextsAndNoStaleDigits) {
    // Whole volts of Vpp get one decimal and other values two: 21000 gives 21.0 and a blank, 12500
    // gives 12.50. The blanks fill the field to five cells.
    const struct {
        std::int32_t vpp;
        const char* vpp_field;  // columns 32..36
        std::int32_t vcc;
        const char* vcc_text;
    } cases[] = {
        {12500, "12.50", 4500, "4.5"}, {9000, "9.0  ", 5000, "5.0"}, {21000, "21.0 ", 5500, "5.5"},
        {24750, "24.75", 6000, "6.0"}, {9250, "9.25 ", 4500, "4.5"},
    };
    CellScreen s = marked_screen();
    for (const auto& c : cases) {
        ParamSet p;
        p.vpp_mv = 24750;  // widest text first, so every case below overwrites it
        // The second drawing goes over the first on the same screen, so 9.0 has to blank the last
        // two cells of 24.75.
        show_param_line(s, p);
        p.vpp_mv = c.vpp;
        p.vcc_prog_mv = c.vcc;
        p.vcc1_verify_mv = c.vcc;
        p.vcc2_verify_mv = c.vcc;
        p.algorithm = ALGO_QUICK;
        show_param_line(s, p);
        const int r = PARAM_LINE_ROW;
        EXPECT_EQ(s.text(32, r, 5), c.vpp_field) << c.vpp;
        EXPECT_EQ(s.text(37, r, 1), "В");
        EXPECT_EQ(s.text(44, r, 3), c.vcc_text);
        EXPECT_EQ(s.text(55, r, 3), c.vcc_text);
        EXPECT_EQ(s.text(66, r, 3), c.vcc_text);
        EXPECT_EQ(s.text(18, r, 8), " Quick  ");
    }
}
