#include "catalogue/param_set.h"

#include <cstdio>

#include "platform/cp866.h"

AlgoParamBlocks default_algo_params() {
    return {{
        {1000, 80000, 1000, 50000, 25000, 0, VALUE_WHOLE},    // Normal
        {1000, 50000, 1000, 1000, 25000, 3000, VALUE_WHOLE},  // Intel
        {25, 1000, 25, 100, 25000, 0, VALUE_THOUSANDTHS},     // Quick
    }};
}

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

const std::string& algorithm_text(int algorithm) {
    static const std::string texts[] = {" Normal "_cp, " Intel  "_cp, " Quick  "_cp};
    static const std::string none;
    if (algorithm < ALGO_NORMAL || algorithm > ALGO_QUICK) return none;
    return texts[algorithm - 1];
}

const std::string& verify_mode_text(int mode) {
    static const std::string texts[] = {
        " Запись с контролем при номинальном напряжении "_cp,
        " Запись без контроля при номинальном напряжении "_cp,
        " Запись без контроля "_cp,
        " Запись с контролем при двух напряжениях питания "_cp,
    };
    static const std::string none;
    if (mode < 1 || mode > 4) return none;
    return texts[mode - 1];
}
