#pragma once
// How the dialogs show a stored value: thousandths of the unit, cut to the kind's digits.
#include <cstdint>
#include <string>

// Display kinds of a value, stored with the items and the algorithm blocks (0: no value).
constexpr std::int16_t VALUE_TENTHS = 1;
constexpr std::int16_t VALUE_HUNDREDTHS = 2;
constexpr std::int16_t VALUE_THOUSANDTHS = 3;
constexpr std::int16_t VALUE_WHOLE = 10;

// Text of a value in a display kind; empty for a kind outside the table.
std::string format_value(int kind, std::int32_t value);

