// Rows of the catalogue that share a name differ only in their voltage preset; -s: by name
// takes the first, and the batch mode says so.
#include <string>
#include <vector>

#include "app/command_line.h"
#include "wire/chip_types.h"

// Stays silent unless the type was given by name, was resolved to a row, and shares its catalogue
// name with at least one other row.
void CommandLine::warn_about_shared_name() {
    if (request_.type_name.empty() || !request_.type) return;
    const std::string_view name = chip_types[static_cast<std::size_t>(*request_.type)].name;
    std::vector<int> others;
    for (int row = 0; row < CHIP_TYPE_COUNT; ++row)
        if (row != *request_.type && chip_types[static_cast<std::size_t>(row)].name == name)
            others.push_back(row);
    if (others.empty()) return;

    // Vpp of the row's preset in volts, or "-" for a row without a preset.
    auto vpp = [](int row) {
        const std::optional<int> preset = preset_for_type(row);
        return preset ? volts_text(voltage_presets[static_cast<std::size_t>(*preset)].vpp_mv)
                      : std::string("-");
    };
    // The rows were gathered in ascending order without repeats, so span equals count only when
    // there is no gap: 5, 6, 7 gives 7 - 5 + 1 = 3. The chosen row is left out, so if it is 5
    // among 4 to 7, the others span 4 for 3 rows and are listed singly.
    const bool consecutive = others.back() - others.front() + 1 == static_cast<int>(others.size());
    std::string rows;
    if (others.size() == 1) {
        rows = "row " + std::to_string(others.front()) + " is";
    } else if (consecutive) {
        rows =
            "rows " + std::to_string(others.front()) + "-" + std::to_string(others.back()) + " are";
    } else {
        rows = "rows";
        for (std::size_t i = 0; i < others.size(); ++i)
            rows += (i == 0 ? " " : ", ") + std::to_string(others[i]);
        rows += " are";
    }
    std::string voltages;
    // Same order as the rows, so a reader can pair each voltage with its row.
    for (std::size_t i = 0; i < others.size(); ++i)
        voltages += (i == 0 ? "" : ", ") + vpp(others[i]);
    out_.print_essential("\nTAVIX : warning: -s:" + request_.type_name + " is row " +
                         std::to_string(*request_.type) + " (Vpp " + vpp(*request_.type) + " V); " +
                         rows + " " + std::string(name) + " with Vpp " + voltages + " V");
}
