#include "tui/value_format.h"

#include <cstdio>

std::string format_value(int kind, std::int32_t value) {
    // Split the magnitude so a negative value reads "-4.5", not "-4.-5"; the digits are cut
    // toward zero, and a value that cuts to zero shows no sign.
    const std::int64_t magnitude = value < 0 ? -std::int64_t{value} : std::int64_t{value};
    const long whole = static_cast<long>(magnitude / 1000);
    const long thousandths = static_cast<long>(magnitude % 1000);
    long fraction = 0;
    const char* format = nullptr;
    switch (kind) {
        case VALUE_TENTHS:
            format = "%s%ld.%01ld";
            fraction = thousandths / 100;
            break;
        case VALUE_HUNDREDTHS:
            format = "%s%ld.%02ld";
            fraction = thousandths / 10;
            break;
        case VALUE_THOUSANDTHS:
            format = "%s%ld.%03ld";
            fraction = thousandths;
            break;
        case VALUE_WHOLE:
            break;
        default:
            return {};
    }
    const char* sign = value < 0 && (whole != 0 || fraction != 0) ? "-" : "";
    char text[32];
    if (format == nullptr) {
        std::snprintf(text, sizeof text, "%s%ld", sign, whole);
    } else {
        std::snprintf(text, sizeof text, format, sign, whole, fraction);
    }
    return text;
}
