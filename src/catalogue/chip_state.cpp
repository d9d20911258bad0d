/*
 * Copies the current catalogue row into the chip state and, on selection, loads the row's voltage
 * preset into the parameter set and one algorithm block.
 */
#include "catalogue/chip_state.h"

void ChipState::copy_row_fields() {
    const ChipType& type = row();
    cur_size = type.size;
    cur_nibble = type.nibble;
    cur_blank = type.blank_byte;
    cur_name = type.name;
    cur_flags = type.flags;
    large_image = static_cast<std::uint8_t>(cur_flags & CHIP_BIG);
}

void ChipState::select_chip_type() {
    copy_row_fields();

    const std::optional<int> preset = preset_for_type(current_type);
    if (!preset) return;  // bipolar PROMs keep whatever the user set
    const VoltagePreset& p = voltage_presets[static_cast<std::size_t>(*preset)];
    param_set.vpp_mv = p.vpp_mv;
    param_set.vcc_prog_mv = p.vcc_mv;
    param_set.algorithm = p.algorithm;
    // Must follow the change of algorithm: current_algo() indexes by it, so taken earlier the
    // timing would overwrite the previous algorithm's block.
    AlgoParams& block = current_algo();
    block.pulse_us = p.pulse_us;
    block.max_pulses_x1000 = p.max_pulses_x1000;
    block.overprogram_k_x1000 = p.overprogram_k_x1000;
    if (on_preset_applied) on_preset_applied();
}
