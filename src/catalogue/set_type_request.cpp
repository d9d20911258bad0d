/*
 * Packs a row's device code and the current programming parameters into the twelve bytes of the
 * request. Only the device code depends on the row passed in.
 */
#include "catalogue/set_type_request.h"

namespace {
std::uint8_t low8(std::int32_t v) {
    return static_cast<std::uint8_t>(v & 0xFF);
}
}  // namespace

std::optional<SetTypePayload> set_type_payload(const ChipState& chip, int row) {
    if (row < 0 || row >= CHIP_TYPE_COUNT) return std::nullopt;
    const ParamSet& p = chip.param_set;
    const AlgoParams& a = chip.current_algo();
    // Pulse width in units of 1.25 us, after truncation to a multiple of 25 us.
    const std::int32_t w = (a.pulse_us / 25) * 20;
    // Voltages become step counts above their minimum: Vcc 6000 gives 3, Vpp 12750 gives 15. A
    // 1000 us pulse makes w 800, or 0x320, sent as 20 then 03.
    return SetTypePayload{
        11,
        chip_types[static_cast<std::size_t>(row)].device_code,
        low8((p.vcc_prog_mv - 4500) / 500),
        low8((p.vcc1_verify_mv - 4500) / 500),
        low8((p.vcc2_verify_mv - 4500) / 500),
        low8((p.vpp_mv - 9000) / 250),
        low8(w),
        low8(w >> 8),
        low8(a.max_pulses_x1000 / 1000),
        low8(a.overprogram_k_x1000 / 1000),
        low8(p.algorithm - 1),
        low8(p.verify_mode - 1),
    };
}
