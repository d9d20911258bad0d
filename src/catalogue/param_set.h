#pragma once
// Programming parameters: voltages, verification mode and per-algorithm pulse timing, all
// as signed thousandths of the unit the user sees.
#include <array>
#include <cstdint>
#include <string>

#include "tui/value_format.h"

struct ParamSet {
    std::int32_t vcc_prog_mv = 6000;
    std::int32_t vcc1_verify_mv = 4500;
    std::int32_t vcc2_verify_mv = 5500;
    std::int32_t vpp_mv = 12750;
    std::int16_t algorithm = 1;    // ALGO_*
    std::int16_t verify_mode = 1;  // 1..4
};

constexpr std::int16_t ALGO_NORMAL = 1;
constexpr std::int16_t ALGO_INTEL = 2;
constexpr std::int16_t ALGO_QUICK = 3;

struct AlgoParams {
    std::int32_t pulse_min_us;
    std::int32_t pulse_max_us;
    std::int32_t pulse_step_us;
    std::int32_t pulse_us;
    std::int32_t max_pulses_x1000;
    std::int32_t overprogram_k_x1000;
    std::int16_t pulse_kind;  // display kind of T (VALUE_*)
};

using AlgoParamBlocks = std::array<AlgoParams, 3>;  // indexed by algorithm - 1
AlgoParamBlocks default_algo_params();

// CP866 texts of the algorithms (8 characters) and of the verification modes.
const std::string& algorithm_text(int algorithm);
const std::string& verify_mode_text(int mode);
