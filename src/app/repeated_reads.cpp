// The batch mode's defences for chips that do not read the same twice (a worn cell, a line
// fault the checksum cannot see), and the warning for a type name several rows share.
#include <cstdio>
#include <vector>

#include "app/command_line.h"
#include "wire/chip_types.h"

int CommandLine::reads_wanted() const {
    return request_.reads > 0 ? request_.reads : configured_reads;
}

OpResult CommandLine::read_agreeing(std::string& disagreement) {
    disagreement.clear();
    const std::uint32_t size = chip_.cur_size;
    OpResult read = ops_.read_prom(0, size);
    const int reads = reads_wanted();
    if (reads < 2 || !read.ok() || !read.installed_in(read.socket)) return read;

    std::vector<std::uint8_t> spare;
    std::span<const std::uint8_t> image;
    if (store_.whole_image(spare, image) != StoreStatus::ok) {
        read.outcome = Outcome::temp_file_error;
        return read;
    }
    // The first read is what every later one is held against; the last read stays the image.
    const std::vector<std::uint8_t> first(image.begin(), image.end());
    for (int k = 2; k <= reads; ++k) {
        read = ops_.read_prom(0, size);
        if (!read.ok()) return read;
        spare.clear();
        if (store_.whole_image(spare, image) != StoreStatus::ok) {
            read.outcome = Outcome::temp_file_error;
            return read;
        }
        for (std::size_t at = 0; at < first.size() && at < image.size(); ++at) {
            if (first[at] == image[at]) continue;
            char line[80];
            std::snprintf(line, sizeof line, "TAVIX : reads differ at 0x%05lX: %02X %02X",
                          static_cast<unsigned long>(at), first[at], image[at]);
            disagreement = line;
            return read;
        }
    }
    return read;
}

BatchStep CommandLine::compare_repeated() {
    BatchStep step = compare_step();
    for (int k = 2; k <= reads_wanted() && step.status == StepStatus::ok; ++k)
        step = compare_step();
    return step;
}

void CommandLine::warn_about_shared_name() {
    if (request_.type_name.empty() || !request_.type) return;
    const std::string_view name = chip_types[static_cast<std::size_t>(*request_.type)].name;
    std::vector<int> others;
    for (int row = 0; row < CHIP_TYPE_COUNT; ++row)
        if (row != *request_.type && chip_types[static_cast<std::size_t>(row)].name == name)
            others.push_back(row);
    if (others.empty()) return;

    auto vpp = [](int row) {
        const std::optional<int> preset = preset_for_type(row);
        return preset ? volts_text(voltage_presets[static_cast<std::size_t>(*preset)].vpp_mv)
                      : std::string("-");
    };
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
    for (std::size_t i = 0; i < others.size(); ++i)
        voltages += (i == 0 ? "" : ", ") + vpp(others[i]);
    out_.print_essential("\nTAVIX : warning: -s:" + request_.type_name + " is row " +
                         std::to_string(*request_.type) + " (Vpp " + vpp(*request_.type) + " V); " +
                         rows + " " + std::string(name) + " with Vpp " + voltages + " V");
}
