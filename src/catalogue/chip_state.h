#pragma once
// The current chip type and the programming parameters it governs.
// Errors in catalogue: nothing throws; a lookup that finds nothing gives no value (std::nullopt,
// or -1 for a row), and a menu or dialog gives its item, or -1 or a negative item for Esc.
#include <cstdint>
#include <functional>
#include <string_view>

#include "catalogue/param_set.h"
#include "wire/chip_types.h"

class ChipState {
  public:
    // Row selected; written by the configuration, the command line and the type menus
    // before select_chip_type() is called.
    std::int16_t current_type = DEFAULT_CHIP_TYPE;
    std::uint32_t cur_size = 0;
    bool cur_nibble = false;
    std::uint8_t cur_blank = 0xFF;
    std::string_view cur_name;
    std::uint8_t cur_flags = 0;
    std::uint8_t large_image = 0;  // cur_flags & CHIP_BIG

    ParamSet param_set;
    AlgoParamBlocks algo_params = default_algo_params();

    // Called after a preset was applied, to redraw the parameter line.
    std::function<void()> on_preset_applied;

    // The default parameter set stays untouched until a type is selected: the start-up type is
    // known only after the configuration and the command line, and its preset alone may apply.
    ChipState() { copy_row_fields(); }

    // Makes row current_type current and applies its voltage preset, if any.
    void select_chip_type();

    const ChipType& row() const { return chip_types[static_cast<std::size_t>(current_type)]; }
    AlgoParams& current_algo() {
        return algo_params[static_cast<std::size_t>(param_set.algorithm - 1)];
    }
    const AlgoParams& current_algo() const {
        return algo_params[static_cast<std::size_t>(param_set.algorithm - 1)];
    }
    bool is_fuse_map_type() const {
        return current_type >= TYPE_FIRST_PLA && current_type < TYPE_FIRST_EPLD;
    }
    bool is_epld_type() const { return current_type >= TYPE_FIRST_EPLD; }

  private:
    void copy_row_fields();
};
