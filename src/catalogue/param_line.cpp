#include "catalogue/param_line.h"

#include <cstdint>
#include <cstdio>
#include <string>

#include "platform/cp866.h"

namespace {

// "%ld.%ld " of the whole volts and the thousandths divided by `divisor`; the sign is kept in
// front so a negative value cannot print as "-4.-5".
std::string volts(std::int32_t mv, long divisor) {
    const std::int64_t magnitude = mv < 0 ? -std::int64_t{mv} : std::int64_t{mv};
    const long whole = static_cast<long>(magnitude / 1000);
    const long fraction = static_cast<long>(magnitude % 1000) / divisor;
    const char* sign = mv < 0 && (whole != 0 || fraction != 0) ? "-" : "";
    char text[32];
    std::snprintf(text, sizeof text, "%s%ld.%ld ", sign, whole, fraction);
    return text;
}

void put_at(CellScreen& screen, int col, std::string_view text) {
    screen.move_to(col, PARAM_LINE_ROW);
    screen.put_text(text);
}

}  // namespace

void show_param_line(CellScreen& screen, const ParamSet& params) {
    put_at(screen, 9, "Алгоритм:"_cp);
    put_at(screen, 18, algorithm_text(params.algorithm));
    put_at(screen, 28, "Vpp=");
    // The Vpp text is four to six characters: clear the field so a shorter value leaves no
    // digits of a longer one behind.
    put_at(screen, 32, "     ");
    put_at(screen, 32, volts(params.vpp_mv, 10));
    put_at(screen, 37, "В  Vcc="_cp);
    put_at(screen, 44, volts(params.vcc_prog_mv, 100));
    put_at(screen, 47, "В  Vcc1="_cp);
    put_at(screen, 55, volts(params.vcc1_verify_mv, 100));
    put_at(screen, 58, "В  Vcc2="_cp);
    put_at(screen, 66, volts(params.vcc2_verify_mv, 100));
    put_at(screen, 69, "В"_cp);
}
