// --list: the catalogue as a table, every row checked against the catalogue itself.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

#include "app/batch_request.h"
#include "wire/chip_types.h"

namespace {

// Rounds instead of truncating, because a product just under a whole number would lose a
// millivolt. stod throws on "-", so call this just for rows with a preset.
int millivolts(const std::string& text) {
    return static_cast<int>(std::lround(std::stod(text) * 1000));
}

TEST(TypeList, EveryRowOfTheCatalogueWithItsPreset) {
    std::istringstream table(type_list_text());
    std::string heading;
    std::getline(table, heading);
    std::istringstream heading_fields(heading);
    std::vector<std::string> columns;
    // Splitting at white space makes the test independent of column widths, but a cell may never
    // be empty or the later ones would shift.
    for (std::string f; heading_fields >> f;) columns.push_back(f);
    EXPECT_EQ(columns, (std::vector<std::string>{"row", "name", "ext", "size", "blank", "bits",
                                                 "vpp", "vcc", "algorithm", "erasable"}));
    // Indexed by the preset's algorithm number, which starts at 1; entry 0 fills the gap.
    const char* algorithms[] = {"-", "Normal", "Intel", "Quick"};
    int row = 0;
    for (std::string line; std::getline(table, line); ++row) {
        SCOPED_TRACE(line);
        // Stops before a surplus line could index past the catalogue; the count after the loop
        // catches a table that is too short.
        ASSERT_LT(row, CHIP_TYPE_COUNT);
        const ChipType& t = chip_types[static_cast<std::size_t>(row)];
        std::istringstream in(line);
        int number = -1;
        unsigned size = 0, bits = 0;
        std::string name, ext, blank, vpp, vcc, algorithm, erasable, rest;
        in >> number >> name >> ext >> size >> blank >> bits >> vpp >> vcc >> algorithm >> erasable;
        EXPECT_FALSE(in >> rest);  // nothing more on the line
        EXPECT_EQ(number, row);
        EXPECT_EQ(name, t.name);
        EXPECT_EQ(ext, t.extension);
        EXPECT_EQ(size, t.size);
        EXPECT_EQ(std::stoi(blank, nullptr, 16), t.blank_byte);
        EXPECT_EQ(bits, t.nibble ? 4u : 8u);
        // Either flag is enough to make a type erasable.
        const bool electric = (t.flags & (CHIP_ERASABLE | CHIP_FLASH_BLOCKS)) != 0;
        EXPECT_EQ(erasable, electric ? "yes" : "no");
        if (const std::optional<int> p = preset_for_type(row)) {
            const VoltagePreset& preset = voltage_presets[static_cast<std::size_t>(*p)];
            EXPECT_EQ(millivolts(vpp), preset.vpp_mv);
            EXPECT_EQ(millivolts(vcc), preset.vcc_mv);
            EXPECT_EQ(algorithm, algorithms[preset.algorithm]);
        } else {
            // Without a preset all three cells are a single dash, which join to "---".
            EXPECT_EQ(vpp + vcc + algorithm, "---");
        }
    }
    EXPECT_EQ(row, CHIP_TYPE_COUNT);
}

// Just trailing zeros go: 21050 keeps its inner zero as 21.05, and 18000 loses the point too.
TEST(TypeList, VoltsWithoutTrailingZeros) {
    const std::pair<int, const char*> cases[] = {
        {12750, "12.75"}, {18000, "18"},   {5000, "5"},
        {6000, "6"},      {12500, "12.5"}, {21050, "21.05"},
    };
    for (const auto& [mv, text] : cases) EXPECT_EQ(volts_text(mv), text) << mv;
}

}  // namespace
