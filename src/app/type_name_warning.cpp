// Rows of the catalogue that share a name differ in their programming preset (Vpp, and for
// some names Vcc and the algorithm); -s: by name takes the first, and the batch mode says so,
// naming what differs.
#include <functional>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "wire/chip_types.h"

namespace {

// The parts of a row's preset that set it apart from the other rows of its name.
struct Trait {
    const char* name;  // "Vpp", or empty: the value alone
    const char* unit;
    std::function<std::string(const VoltagePreset&)> value;
};

const Trait TRAITS[] = {
    {"Vpp", " V", [](const VoltagePreset& p) { return volts_text(p.vpp_mv); }},
    {"Vcc", " V", [](const VoltagePreset& p) { return volts_text(p.vcc_mv); }},
    {"", "", [](const VoltagePreset& p) { return std::string(algorithm_name(p.algorithm)); }},
};

std::string trait_value(const Trait& trait, int row) {
    const std::optional<int> preset = preset_for_type(row);
    return preset ? trait.value(voltage_presets[static_cast<std::size_t>(*preset)])
                  : std::string("-");
}

std::string joined(const std::vector<std::string>& values) {
    std::string text;
    for (std::size_t i = 0; i < values.size(); ++i) text += (i == 0 ? "" : ", ") + values[i];
    return text;
}

std::string rows_text(const std::vector<int>& rows) {
    if (rows.size() == 1) return "row " + std::to_string(rows.front()) + " is";
    if (rows.back() - rows.front() + 1 == static_cast<int>(rows.size()))
        return "rows " + std::to_string(rows.front()) + "-" + std::to_string(rows.back()) + " are";
    std::vector<std::string> numbers;
    for (const int row : rows) numbers.push_back(std::to_string(row));
    return "rows " + joined(numbers) + " are";
}

}  // namespace

void CommandLine::warn_about_shared_name() {
    if (request_.type_name.empty() || !request_.type) return;
    const int taken = *request_.type;
    const std::string_view name = chip_types[static_cast<std::size_t>(taken)].name;
    std::vector<int> others;
    for (int row = 0; row < CHIP_TYPE_COUNT; ++row)
        if (row != taken && chip_types[static_cast<std::size_t>(row)].name == name)
            others.push_back(row);
    if (others.empty()) return;

    // Each trait in which any of the rows differ: the taken row's value, and the others' in
    // order, said once when they all agree.
    std::vector<std::string> own, theirs;
    for (const Trait& trait : TRAITS) {
        const std::string mine = trait_value(trait, taken);
        std::vector<std::string> values;
        bool differ = false, agree = true;
        for (const int row : others) {
            values.push_back(trait_value(trait, row));
            differ = differ || values.back() != mine;
            agree = agree && values.back() == values.front();
        }
        if (!differ) continue;
        if (agree) values.resize(1);
        const std::string label = *trait.name ? std::string(trait.name) + " " : "";
        own.push_back(label + mine + trait.unit);
        theirs.push_back(label + joined(values) + trait.unit);
    }
    out_.print_essential("\nTAVIX : warning: -s:" + request_.type_name + " is row " +
                         std::to_string(taken) + " (" + joined(own) + "); " + rows_text(others) +
                         " " + std::string(name) + " with " + joined(theirs));
}
