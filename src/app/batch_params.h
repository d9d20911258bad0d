#pragma once
// The values of --expect-sum, --baud and the programming parameter options: checked against the
// limits and steps of the parameter dialogs, and laid over the chip type's preset.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "app/batch_request.h"
#include "catalogue/chip_state.h"

// Thousandths of "12.75" (up to three decimals, no sign); nothing for anything else.
std::optional<std::int32_t> parse_thousandths(std::string_view text);

// Empty when `value` is fit for the long option `name` ("--vpp"); else the line that says what
// it allows. --pulse is checked here only as a number: its range is the algorithm's.
std::string check_option_value(std::string_view name, std::string_view value);
// The first such line among the request's options, or empty.
std::string check_request_values(const BatchRequest& r);

// Applies the request's parameters over the preset now in `chip`; the line for a pulse width
// outside the algorithm's range, or empty.
std::string apply_request_params(const BatchRequest& r, ChipState& chip);

// The speed index of --baud's value.
std::optional<std::int16_t> speed_index_for_baud(std::string_view text);
