#pragma once
// The payload of the set-type request: the chip's device code, voltages and programming
// algorithm, in the programmer's units.
#include <array>
#include <cstdint>
#include <optional>

#include "catalogue/chip_state.h"

using SetTypePayload = std::array<std::uint8_t, 12>;

// For type row `row` under the current parameter set; nothing for a row outside the table.
std::optional<SetTypePayload> set_type_payload(const ChipState& chip, int row);
