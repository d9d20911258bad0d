/*
 * Supplies the starting pulse timing of the three algorithms and the display texts of algorithms
 * and verification modes.
 */
#include "catalogue/param_set.h"

#include "platform/cp866.h"

AlgoParamBlocks default_algo_params() {
    // The order must follow ALGO_*, since a block is found by algorithm - 1.
    return {{
        {1000, 80000, 1000, 50000, 25000, 0, VALUE_WHOLE},    // Normal
        {1000, 50000, 1000, 1000, 25000, 3000, VALUE_WHOLE},  // Intel
        {25, 1000, 25, 100, 25000, 0, VALUE_THOUSANDTHS},     // Quick
    }};
}

// The texts are static, so the returned reference stays valid; a number outside 1 to 3 gets a
// static empty string.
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
