/*
 * Checks the parameter values of a batch request, which come as text, and writes them into the
 * chip state. check_request_values() returns the first complaint, or an empty string when there is
 * none. apply_request_params() parses the same texts again without testing for failure, so it may
 * run only after that check has passed. The pulse width is the exception: its limits depend on the
 * chosen algorithm, so its range is tested while applying.
 */
#include "app/batch_params.h"

#include <vector>

#include "catalogue/param_dialogs.h"
#include "link/link_port.h"
#include "ops/image_checksum.h"

namespace {

// The speeds the line-speed menu offers.
constexpr std::int32_t BATCH_BAUDS[] = {4800, 9600, 19200, 57600};

// min, max and step are in thousandths, as parse_thousandths() returns them: 5.25 is 5250. kind
// tells format_value() how to print them.
struct Limit {
    std::int32_t min, max, step;
    std::int16_t kind;
};

Limit limit_of(const FieldItem& item) {
    return {item.min, item.max, item.step, item.kind};
}

// The dialogs' own items, so a limit changed there holds here too.
std::optional<Limit> dialog_limit(std::string_view name) {
    static const std::vector<FieldItem> settings = settings_items();
    static const std::vector<FieldItem> algorithm = algorithm_items();
    // The numbers are positions in the dialogs' lists. Inserting or moving an item there shifts
    // them, and an option would then be held to another field's limits.
    if (name == "--vcc") return limit_of(settings[1]);
    if (name == "--vcc1") return limit_of(settings[2]);
    if (name == "--vcc2") return limit_of(settings[3]);
    if (name == "--vpp") return limit_of(settings[4]);
    if (name == "--max-pulses") return limit_of(algorithm[2]);
    if (name == "--k") return limit_of(algorithm[3]);
    return std::nullopt;
}

std::string range_text(std::string_view name, std::string_view value, const Limit& l,
                       std::string_view unit) {
    return "TAVIX : " + std::string(name) + " " + std::string(value) + ": allowed " +
           format_value(l.kind, l.min) + " to " + format_value(l.kind, l.max) + std::string(unit) +
           " in steps of " + format_value(l.kind, l.step);
}

bool within(const Limit& l, std::int32_t v) {
    // Steps count from min, not from 0: with min 1100 and step 250, 1350 passes and 1250 does not.
    // step must not be 0.
    return v >= l.min && v <= l.max && (v - l.min) % l.step == 0;
}

std::string trimmed_lower(std::string_view text) {
    std::string out;
    // Drops every space, inside the text as well as at its ends, so a listed name can be typed as
    // one word.
    for (const char c : lowered(text))
        if (c != ' ') out += c;
    return out;
}

// 1..3 by the algorithm list's names.
std::optional<std::int16_t> algorithm_by_name(std::string_view text) {
    const std::string wanted = lowered(text);
    for (std::int16_t a = ALGO_NORMAL; a <= ALGO_QUICK; ++a)
        if (trimmed_lower(algorithm_text(a)) == wanted) return a;
    return std::nullopt;
}

std::optional<std::int16_t> verify_mode_number(std::string_view text) {
    if (text.size() != 1 || text[0] < '1' || text[0] > '9') return std::nullopt;
    const auto mode = static_cast<std::int16_t>(text[0] - '0');
    // An empty text marks a mode that does not exist, so the list of texts sets the upper limit.
    if (verify_mode_text(mode).empty()) return std::nullopt;
    return mode;
}

std::string algorithm_names() {
    std::string names;
    for (std::int16_t a = ALGO_NORMAL; a <= ALGO_QUICK; ++a)
        names += (names.empty()     ? ""
                  : a == ALGO_QUICK ? " or "
                                    : ", ") +
                 trimmed_lower(algorithm_text(a));
    return names;
}

std::string unit_of(std::string_view name) {
    if (name == "--max-pulses" || name == "--k") return "";
    return " V";
}

}  // namespace

std::optional<std::int32_t> parse_thousandths(std::string_view text) {
    const std::size_t dot = text.find('.');
    const std::string_view whole = text.substr(0, dot);
    const std::string_view fraction =
        dot == std::string_view::npos ? std::string_view() : text.substr(dot + 1);
    // Six whole digits and three decimals keep the result at 999999999 or less, which fits in 32
    // bits. A sign is refused below as a non-digit.
    if (whole.empty() || whole.size() > 6 || fraction.size() > 3) return std::nullopt;
    if (dot != std::string_view::npos && fraction.empty()) return std::nullopt;
    std::int32_t value = 0;
    for (const char c : whole) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + (c - '0');
    }
    std::int32_t thousandths = 0, scale = 100;
    for (const char c : fraction) {
        if (c < '0' || c > '9') return std::nullopt;
        // The first decimal is worth 100, the next 10, then 1: "12.5" gives 12 * 1000 + 5 * 100 =
        // 12500.
        thousandths += (c - '0') * scale;
        scale /= 10;
    }
    return value * 1000 + thousandths;
}

std::optional<std::int16_t> speed_index_for_baud(std::string_view text) {
    for (const std::int32_t baud : BATCH_BAUDS) {
        // Compared as text, so "09600" or "9600 " is refused. The result is the position in
        // BAUD_TABLE, not in the list of offered speeds.
        if (text != std::to_string(baud)) continue;
        for (std::size_t i = 0; i < BAUD_TABLE.size(); ++i)
            if (BAUD_TABLE[i] == baud) return static_cast<std::int16_t>(i);
    }
    return std::nullopt;
}

std::string check_option_value(std::string_view name, std::string_view value) {
    const std::string given = std::string(name) + " " + std::string(value);
    if (const std::optional<Limit> limit = dialog_limit(name)) {
        const std::optional<std::int32_t> v = parse_thousandths(value);
        if (v && within(*limit, *v)) return {};
        return range_text(name, value, *limit, unit_of(name));
    }
    if (name == "--algorithm")
        return algorithm_by_name(value) ? std::string()
                                        : "TAVIX : " + given + ": allowed " + algorithm_names();
    if (name == "--verify-mode") {
        if (verify_mode_number(value)) return {};
        // Counts up to the last mode that has a text, so the message follows the list.
        int last = 1;
        while (!verify_mode_text(last + 1).empty()) ++last;
        return "TAVIX : " + given + ": allowed 1 to " + std::to_string(last);
    }
    if (name == "--pulse")
        return parse_thousandths(value)
                   ? std::string()
                   : "TAVIX : " + given + ": a pulse width in ms, as 10 or 0.1";
    // The speeds in this message are written out by hand; a change to BATCH_BAUDS has to be made
    // here too.
    if (name == "--baud")
        return speed_index_for_baud(value)
                   ? std::string()
                   : "TAVIX : " + given + ": allowed 4800, 9600, 19200 or 57600";
    if (name == "--expect-sum")
        return parse_expected_sum(value)
                   ? std::string()
                   : "TAVIX : " + given +
                         ": four hex digits (the 16-bit sum) or eight (the CRC-32), 0x allowed";
    // A name that matches none of the options above counts as having no complaint.
    return {};
}

std::string check_request_values(const BatchRequest& r) {
    const std::pair<std::string_view, const std::string*> values[] = {
        {"--expect-sum", &r.expect_sum},
        {"--baud", &r.baud},
        {"--vcc", &r.vcc},
        {"--vcc1", &r.vcc1},
        {"--vcc2", &r.vcc2},
        {"--vpp", &r.vpp},
        {"--algorithm", &r.algorithm},
        {"--verify-mode", &r.verify_mode},
        {"--pulse", &r.pulse},
        {"--max-pulses", &r.max_pulses},
        {"--k", &r.k},
    };
    for (const auto& [name, value] : values) {
        // Empty means the option was not given. The order of the table decides which of several
        // bad values is reported.
        if (value->empty()) continue;
        std::string line = check_option_value(name, *value);
        if (!line.empty()) return line;
    }
    return {};
}

std::string apply_request_params(const BatchRequest& r, ChipState& chip) {
    ParamSet& p = chip.param_set;
    auto set = [](const std::string& text, std::int32_t& field) {
        // An empty text leaves the field as it is; any other must have passed the check, since
        // dereferencing an empty optional is undefined.
        if (!text.empty()) field = *parse_thousandths(text);
    };
    set(r.vcc, p.vcc_prog_mv);
    set(r.vcc1, p.vcc1_verify_mv);
    set(r.vcc2, p.vcc2_verify_mv);
    set(r.vpp, p.vpp_mv);
    if (!r.algorithm.empty()) p.algorithm = *algorithm_by_name(r.algorithm);
    if (!r.verify_mode.empty()) p.verify_mode = *verify_mode_number(r.verify_mode);
    // Fetched after the algorithm is set, so pulse width, pulse count and factor go to the block
    // of the algorithm just chosen.
    AlgoParams& block = chip.current_algo();
    if (!r.pulse.empty()) {
        const Limit limit{block.pulse_min_us, block.pulse_max_us, block.pulse_step_us,
                          block.pulse_kind};
        // Milliseconds in thousandths are microseconds: "0.1" gives 100, directly comparable with
        // the limits in us.
        const std::int32_t width = *parse_thousandths(r.pulse);
        // A refusal leaves the block untouched, but the voltages, algorithm and verify mode set
        // above stay in chip.
        if (!within(limit, width))
            return range_text("--pulse", r.pulse, limit, " ms") + " for the " +
                   trimmed_lower(algorithm_text(p.algorithm)) + " algorithm";
        block.pulse_us = width;
    }
    set(r.max_pulses, block.max_pulses_x1000);
    set(r.k, block.overprogram_k_x1000);
    return {};
}
