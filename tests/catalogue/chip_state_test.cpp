/*
 * Checks how selecting a chip type changes ChipState. select_chip_type copies the fields of the
 * row in current_type and, where that row has a preset, writes three set-wide values and three
 * values of one algorithm block. The rest stays as it was, so the tests compare against a snapshot
 * taken before the call. Setting current_type alone does not load the row; the caller has to call
 * select_chip_type afterwards.
 */
#include "catalogue/chip_state.h"

#include <gtest/gtest.h>

namespace {

struct Snapshot {
    ParamSet params;
    AlgoParamBlocks blocks;
};

// Compares field by field, so a field added to either parameter structure must be added here too
// or a change in it goes unseen. Blocks are reported from 1, like the algorithm numbers.
void expect_same(const Snapshot& want, const ChipState& s) {
    EXPECT_EQ(s.param_set.vcc_prog_mv, want.params.vcc_prog_mv);
    EXPECT_EQ(s.param_set.vcc1_verify_mv, want.params.vcc1_verify_mv);
    EXPECT_EQ(s.param_set.vcc2_verify_mv, want.params.vcc2_verify_mv);
    EXPECT_EQ(s.param_set.vpp_mv, want.params.vpp_mv);
    EXPECT_EQ(s.param_set.algorithm, want.params.algorithm);
    EXPECT_EQ(s.param_set.verify_mode, want.params.verify_mode);
    for (std::size_t b = 0; b < want.blocks.size(); ++b) {
        SCOPED_TRACE("block " + std::to_string(b + 1));
        const AlgoParams& w = want.blocks[b];
        const AlgoParams& g = s.algo_params[b];
        EXPECT_EQ(g.pulse_min_us, w.pulse_min_us);
        EXPECT_EQ(g.pulse_max_us, w.pulse_max_us);
        EXPECT_EQ(g.pulse_step_us, w.pulse_step_us);
        EXPECT_EQ(g.pulse_us, w.pulse_us);
        EXPECT_EQ(g.max_pulses_x1000, w.max_pulses_x1000);
        EXPECT_EQ(g.overprogram_k_x1000, w.overprogram_k_x1000);
        EXPECT_EQ(g.pulse_kind, w.pulse_kind);
    }
}

// A set no preset produces, so a preset that leaks into it shows.
void make_unusual(ChipState& s) {
    s.param_set = {5500, 5000, 6000, 9250, ALGO_INTEL, 3};
    s.algo_params[0].pulse_us = 7000;
    s.algo_params[1].max_pulses_x1000 = 9000;
    s.algo_params[2].overprogram_k_x1000 = 4000;
}

}  // namespace

// Row 22 has a preset, but it is not applied yet: its Vcc would be 5000 mV and its Normal K 2000,
// where the untouched defaults give 6000 and 0.
TEST(ChipState, StartsOnTheFirst2716WithTheDefaultSetUntilATypeIsSelected) {
    const ChipState s;
    EXPECT_EQ(s.current_type, 22);
    EXPECT_EQ(s.cur_name, "2716");
    EXPECT_EQ(s.cur_size, 2048u);
    expect_same({ParamSet{}, default_algo_params()}, s);
    EXPECT_EQ(s.param_set.vcc_prog_mv, 6000);
    EXPECT_EQ(s.algo_params[0].overprogram_k_x1000, 0);
}

// A start-up type gets the defaults plus its own preset, and nothing of row 22's.
TEST(ChipState, StartUpTypeAddsOnlyItsOwnPresetToTheDefaults) {
    const struct {
        int row;
        std::int32_t vcc_mv, vpp_mv;
        std::int16_t algorithm;
        std::int32_t normal_pulse_us, normal_k, quick_pulse_us;
    } cases[] = {
        {0, 6000, 12750, ALGO_NORMAL, 50000, 0, 100},      // bipolar: defaults alone
        {5, 6000, 12750, ALGO_NORMAL, 50000, 0, 100},      // 556rt7
        {22, 5000, 12750, ALGO_NORMAL, 50000, 2000, 100},  // first 2716 preset
        {23, 5000, 18000, ALGO_NORMAL, 50000, 2000, 100},
        {30, 6000, 12750, ALGO_QUICK, 50000, 0, 100},  // Quick preset leaves Normal alone
        {44, 5000, 12750, ALGO_NORMAL, 10, 0, 100},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("row " + std::to_string(c.row));
        // A new state for each row, because presets add up: after row 22 the Normal K of 2000
        // would still be there for row 30, whose preset writes the Quick block.
        ChipState s;
        s.current_type = static_cast<std::int16_t>(c.row);
        s.select_chip_type();
        EXPECT_EQ(s.param_set.vcc_prog_mv, c.vcc_mv);
        EXPECT_EQ(s.param_set.vpp_mv, c.vpp_mv);
        EXPECT_EQ(s.param_set.algorithm, c.algorithm);
        EXPECT_EQ(s.algo_params[0].pulse_us, c.normal_pulse_us);
        EXPECT_EQ(s.algo_params[0].overprogram_k_x1000, c.normal_k);
        EXPECT_EQ(s.algo_params[2].pulse_us, c.quick_pulse_us);
        // None of these rows has an Intel preset, so that block keeps its default K of 3.
        EXPECT_EQ(s.algo_params[1].overprogram_k_x1000, 3000);
    }
}

TEST(ChipState, EveryRowCopiesItsFieldsAndAppliesItsPreset) {
    for (int i = 0; i < CHIP_TYPE_COUNT; ++i) {
        SCOPED_TRACE("row " + std::to_string(i));
        ChipState s;
        make_unusual(s);
        // Taken after make_unusual and before the selection, so each difference found later comes
        // from select_chip_type.
        const Snapshot before{s.param_set, s.algo_params};
        int redraws = 0;
        // Counts the callback: once for a row with a preset and not at all for a row without one.
        s.on_preset_applied = [&] { ++redraws; };
        s.current_type = static_cast<std::int16_t>(i);
        s.select_chip_type();

        const ChipType& t = chip_types[static_cast<std::size_t>(i)];
        EXPECT_EQ(s.cur_size, t.size);
        EXPECT_EQ(s.cur_nibble, t.nibble);
        EXPECT_EQ(s.cur_blank, t.blank_byte);
        EXPECT_EQ(s.cur_name, t.name);
        EXPECT_EQ(s.cur_flags, t.flags);
        EXPECT_EQ(s.large_image, t.size > 65536 ? CHIP_BIG : 0);

        const std::optional<int> preset = preset_for_type(i);
        if (!preset) {
            // Without a preset the row's own fields are loaded but the parameters of the previous
            // type stay in force.
            expect_same(before, s);
            EXPECT_EQ(redraws, 0);
            continue;
        }
        const VoltagePreset& p = voltage_presets[static_cast<std::size_t>(*preset)];
        // Starts from the old values and changes just what a preset carries. Both verify voltages,
        // the verify mode and the pulse limits must therefore come through unchanged.
        Snapshot want = before;
        want.params.vpp_mv = p.vpp_mv;
        want.params.vcc_prog_mv = p.vcc_mv;
        want.params.algorithm = p.algorithm;
        // Algorithms count from 1 and blocks from 0: row 30 has preset 12 with algorithm 3, so its
        // timing goes into blocks[2].
        AlgoParams& block = want.blocks[static_cast<std::size_t>(p.algorithm - 1)];
        block.pulse_us = p.pulse_us;
        block.max_pulses_x1000 = p.max_pulses_x1000;
        block.overprogram_k_x1000 = p.overprogram_k_x1000;
        expect_same(want, s);
        EXPECT_EQ(redraws, 1);
    }
}

// The limit itself is not large: 65536 bytes give 0, and 131072 give CHIP_BIG.
TEST(ChipState, LargeImageStartsAbove64K) {
    ChipState s;
    s.current_type = 38;  // 27512, exactly 64 KB
    s.select_chip_type();
    EXPECT_EQ(s.large_image, 0);
    s.current_type = 39;  // 27010
    s.select_chip_type();
    EXPECT_EQ(s.large_image, CHIP_BIG);
}

// Selecting one type after another leaves traces. Row 34 writes the Quick block and leaves the
// Normal pulse at 7000; row 35 then overwrites that with 50000 and leaves Quick alone.
// current_algo() follows the algorithm in force, so it names a different block after each
// selection.
TEST(ChipState, First27256PresetGoesIntoTheQuickBlock) {
    ChipState s;
    make_unusual(s);
    s.current_type = 34;
    s.select_chip_type();
    EXPECT_EQ(s.param_set.vpp_mv, 12750);
    EXPECT_EQ(s.param_set.vcc_prog_mv, 6000);
    EXPECT_EQ(s.param_set.algorithm, ALGO_QUICK);
    EXPECT_EQ(s.current_algo().pulse_us, 100);
    EXPECT_EQ(s.current_algo().max_pulses_x1000, 25000);
    EXPECT_EQ(s.current_algo().overprogram_k_x1000, 0);
    EXPECT_EQ(s.algo_params[0].pulse_us, 7000);  // Normal block left alone
    EXPECT_EQ(s.param_set.vcc1_verify_mv, 5000);
    EXPECT_EQ(s.param_set.vcc2_verify_mv, 6000);
    EXPECT_EQ(s.param_set.verify_mode, 3);

    s.current_type = 35;  // preset 17: back to Normal
    s.select_chip_type();
    EXPECT_EQ(s.param_set.algorithm, ALGO_NORMAL);
    EXPECT_EQ(s.param_set.vcc_prog_mv, 5000);
    EXPECT_EQ(s.algo_params[0].pulse_us, 50000);
    EXPECT_EQ(s.algo_params[0].overprogram_k_x1000, 2000);
    EXPECT_EQ(s.algo_params[2].pulse_us, 100);  // Quick keeps what row 34 wrote
}

// The preset is stored without being raised to the dialog's minimum. 10 us is 0.01 ms, which the
// whole-millisecond format shows as 0, while the pulse limit of 1000 is thousandths and shows as
// 1.
TEST(ChipState, CommonPresetCanPutPulseBelowTheDialogMinimum) {
    ChipState s;
    s.current_type = 44;  // 573rr3, preset 21
    s.select_chip_type();
    const AlgoParams& normal = s.current_algo();
    EXPECT_EQ(normal.pulse_us, 10);
    EXPECT_LT(normal.pulse_us, normal.pulse_min_us);
    EXPECT_EQ(format_value(normal.pulse_kind, normal.pulse_us), "0");
    EXPECT_EQ(format_value(VALUE_WHOLE, normal.max_pulses_x1000), "1");
}

// Both answers depend on current_type alone, so select_chip_type is not needed here. The cases sit
// on the edges: rows 90 to 95 hold fuse maps and 96 to 101 EPLDs.
TEST(ChipState, FuseMapAndEpldRanges) {
    ChipState s;
    const struct {
        int row;
        bool fuse_map, epld;
    } cases[] = {{89, false, false}, {90, true, false},  {95, true, false},
                 {96, false, true},  {101, false, true}, {22, false, false}};
    for (const auto& c : cases) {
        s.current_type = static_cast<std::int16_t>(c.row);
        EXPECT_EQ(s.is_fuse_map_type(), c.fuse_map) << c.row;
        EXPECT_EQ(s.is_epld_type(), c.epld) << c.row;
    }
}
