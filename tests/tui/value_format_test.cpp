/*
 * Checks how a number held in thousandths becomes text with zero to three decimals, chosen by the
 * kind. Surplus digits are cut, never rounded, and an unknown kind gives an empty string.
 */
#include "tui/value_format.h"

#include <gtest/gtest.h>

#include <climits>

TEST(ValueFormat, CutsDigitsPerKind) {
    // Cutting shows in 5999, which gives 5.9 and not 6.0, and in 1999, which gives 1. The sign
    // depends on what is left after the cut: -500 as a whole number is 0 without a minus.
    // INT32_MIN is included because its magnitude does not fit in 32 bits.
    const struct {
        int kind;
        std::int32_t value;
        const char* text;
    } cases[] = {
        {VALUE_TENTHS, 4500, "4.5"},
        {VALUE_TENTHS, 6000, "6.0"},
        {VALUE_TENTHS, 5999, "5.9"},
        {VALUE_HUNDREDTHS, 12750, "12.75"},
        {VALUE_HUNDREDTHS, 9000, "9.00"},
        {VALUE_HUNDREDTHS, 9059, "9.05"},
        {VALUE_THOUSANDTHS, 25, "0.025"},
        {VALUE_THOUSANDTHS, 1000, "1.000"},
        {VALUE_THOUSANDTHS, 0, "0.000"},
        {VALUE_WHOLE, 50000, "50"},
        {VALUE_WHOLE, 255000, "255"},
        {VALUE_WHOLE, 1999, "1"},
        {VALUE_WHOLE, 10, "0"},
        // Negative values keep one sign in front; a value cut to zero has none.
        {VALUE_TENTHS, -4500, "-4.5"},
        {VALUE_HUNDREDTHS, -12750, "-12.75"},
        {VALUE_THOUSANDTHS, -25, "-0.025"},
        {VALUE_WHOLE, -50000, "-50"},
        {VALUE_WHOLE, -500, "0"},
        {VALUE_TENTHS, -50, "0.0"},
        {VALUE_TENTHS, INT32_MIN, "-2147483.6"},
        {VALUE_THOUSANDTHS, INT32_MAX, "2147483.647"},
        // No text outside the four kinds.
        {0, 1000, ""},
        {4, 1000, ""},
        {9, 1000, ""},
        {11, 1000, ""},
        {-1, 1000, ""},
    };
    for (const auto& c : cases) {
        // Kind and value are added to the failure message, since the loop has no other trace of
        // the failing row.
        EXPECT_EQ(format_value(c.kind, c.value), c.text) << "kind " << c.kind << " " << c.value;
    }
}
