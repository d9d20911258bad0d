/*
 * Holds the chip catalogue and the voltage presets against a second copy written out as text, so a
 * changed value has to be changed in both places. expected_types parses the type table for the row
 * and preset tests, while the preset table is read within its own test. The remaining tests check
 * rules that other code can build on: which rows count as big, which row a name or extension
 * finds, and which rows have a settings dialog. Row numbers serve as identifiers throughout, so
 * inserting or moving a row shifts the expectations in many tests.
 */
#include "wire/chip_types.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace {

// Index, name, extension, size, width in bits, blank byte, flags, device code, preset ('-': none).
constexpr const char* EXPECTED_TYPES = R"(
  0 155re3      re3      32 8 0x00 0x00 0x01 -
  1 556rt4      rt4     256 4 0x00 0x00 0x02 -
  2 556rt4a     r4a     256 4 0x00 0x00 0x03 -
  3 556rt5      rt5     512 8 0xFF 0x00 0x04 -
  4 556rt6      rt6    2048 8 0x00 0x00 0x05 -
  5 556rt7      rt7    2048 8 0x00 0x00 0x05 -
  6 556rt7a     rt7    2048 8 0x00 0x00 0x0A -
  7 556rt11     r11     256 4 0x00 0x00 0x03 -
  8 556rt12     r12    1024 4 0x00 0x00 0x06 -
  9 556rt13     r13    1024 4 0x00 0x00 0x06 -
 10 556rt14     r14    2048 4 0x00 0x00 0x07 -
 11 556rt15     r15    2048 4 0x00 0x00 0x07 -
 12 556rt16     r16    8192 8 0x00 0x00 0x08 -
 13 556rt17     r17     512 8 0xFF 0x00 0x09 -
 14 556rt18     r18    2048 8 0x00 0x00 0x0A -
 15 556rt20     r20    1024 8 0x00 0x00 0x0B -
 16 541rt1      541     256 4 0xFF 0x00 0x0C -
 17 541rt2      542    2048 8 0xFF 0x00 0x0D -
 18 1608rt1     681      32 8 0x00 0x00 0x0E -
 19 1608rt2     682     512 8 0x00 0x00 0x0F -
 20 1608rt3     683     256 4 0x00 0x00 0x10 -
 21 1623rt1     623    2048 8 0x00 0x00 0x11 -
 22 2716        rf2    2048 8 0xFF 0x00 0x01 0
 23 2716        rf2    2048 8 0xFF 0x00 0x01 1
 24 2716        rf2    2048 8 0xFF 0x00 0x01 2
 25 573rf2      rf2    2048 8 0xFF 0x00 0x01 3
 26 2764        rf4    8192 8 0xFF 0x00 0x03 8
 27 2764        rf4    8192 8 0xFF 0x00 0x03 9
 28 2764        rf4    8192 8 0xFF 0x00 0x03 10
 29 2764        rf4    8192 8 0xFF 0x00 0x03 11
 30 27128       128   16384 8 0xFF 0x00 0x04 12
 31 27128       128   16384 8 0xFF 0x00 0x04 13
 32 27128       128   16384 8 0xFF 0x00 0x04 14
 33 27128       128   16384 8 0xFF 0x00 0x04 15
 34 27256       256   32768 8 0xFF 0x00 0x05 16
 35 27256       256   32768 8 0xFF 0x00 0x05 17
 36 27256       256   32768 8 0xFF 0x00 0x05 18
 37 27256       256   32768 8 0xFF 0x00 0x05 19
 38 27512       512   65536 8 0xFF 0x00 0x06 20
 39 27010       010  131072 8 0xFF 0x04 0x07 20
 40 27020       020  262144 8 0xFF 0x04 0x08 20
 41 27040       040  524288 8 0xFF 0x04 0x09 20
 42 27080       080 1048576 8 0xFF 0x04 0x0A 20
 43 27100       100  131072 8 0xFF 0x04 0x0B 20
 44 573rr3      rr3    8192 8 0xFF 0x02 0x14 21
 45 558rr2      rr2    2048 8 0xFF 0x02 0x10 21
 46 28c256      256   32768 8 0xFF 0x02 0x15 21
 47 28c010      010  131072 8 0xFF 0x06 0x16 21
 48 28c020      020  262144 8 0xFF 0x06 0x17 21
 49 28c040      040  524288 8 0xFF 0x06 0x18 21
 50 573rr2      rr2    2048 8 0xFF 0x02 0x11 21
 51 558rr3      rr3    8192 8 0x00 0x02 0x12 21
 52 558rr4      rr4    8192 8 0xFF 0x02 0x13 21
 53 1609rr2     rr2    8192 8 0xFF 0x02 0x13 21
 54 28f256      256   32768 8 0xFF 0x02 0x0C 21
 55 28f512      512   65536 8 0xFF 0x02 0x0D 21
 56 28f010      010  131072 8 0xFF 0x06 0x0E 21
 57 28f020      020  262144 8 0xFF 0x06 0x0F 21
 58 8741        741    1024 8 0x00 0x00 0x36 21
 59 8748        748    1024 8 0x00 0x00 0x36 21
 60 8741a       741    1024 8 0x00 0x00 0x37 21
 61 8748h       748    1024 8 0x00 0x00 0x38 21
 62 8749h       749    2048 8 0x00 0x00 0x38 21
 63 8048        048    1024 8 0x00 0x00 0x39 21
 64 8049        049    2048 8 0x00 0x00 0x39 21
 65 8050        050    4096 8 0x00 0x00 0x39 21
 66 8751h       751    4096 8 0xFF 0x01 0x3A 21
 67 8744h       744    4096 8 0xFF 0x01 0x3A 21
 68 8755a       755    2048 8 0xFF 0x00 0x43 21
 69 87c51fa     51A    8192 8 0xFF 0x08 0x44 21
 70 87c51fb     51B   16384 8 0xFF 0x08 0x45 21
 71 87c51fc     51C   32768 8 0xFF 0x08 0x46 21
 72 8751bh      51H    4096 8 0xFF 0x08 0x47 21
 73 8752bh      52H    8192 8 0xFF 0x08 0x48 21
 74 87c51       C51    4096 8 0xFF 0x08 0x49 21
 75 2732        032    4096 8 0xFF 0x00 0x02 4
 76 2732        032    4096 8 0xFF 0x00 0x02 5
 77 2732        032    4096 8 0xFF 0x00 0x02 6
 78 2732        032    4096 8 0xFF 0x00 0x02 7
 79 537ru10     rf2    2048 8 0x00 0x20 0x4E 21
 80 537ru17     rf4    8192 8 0x00 0x20 0x4F 21
 81 573rf3      rf3   65536 8 0xFF 0x00 0x50 21
 82 28f001bx-t  001  131072 8 0xFF 0x14 0x10 21
 83 28f001bx-b  001  131072 8 0xFF 0x14 0x11 21
 84 28f002bx-t  002  262144 8 0xFF 0x34 0x53 21
 85 28f002bx-b  002  262144 8 0xFF 0x34 0x54 21
 86 28f004bx-tl 004  524288 8 0xFF 0x14 0x55 21
 87 28f004bx-bl 004  524288 8 0xFF 0x14 0x56 21
 88 28f400bx-tl 400  524288 8 0xFF 0x14 0x55 21
 89 28f400bx-bl 400  524288 8 0xFF 0x14 0x56 21
 90 556rt1      jed    1024 8 0x00 0x00 0x3B 21
 91 556rt2      jed    1024 8 0x00 0x00 0x3B 21
 92 1556hl8     jed     512 8 0x00 0x01 0x3C 21
 93 1556hp4     jed     512 8 0x00 0x01 0x3C 21
 94 1556hp6     jed     512 8 0x00 0x01 0x3C 21
 95 1556hp8     jed     512 8 0x00 0x01 0x3C 21
 96 85c220      jed    1024 8 0x00 0x01 0x3D 21
 97 85c060      jed    2048 8 0x00 0x01 0x3E 21
 98 85c090      jed    8192 8 0x00 0x01 0x3F 21
 99 85c224      jed    1024 8 0x00 0x01 0x40 21
100 85c22v10    jed    4096 8 0x00 0x01 0x41 21
101 5ac312      jed    8192 8 0x00 0x01 0x42 21
)";

// Preset, Vpp mV, Vcc mV, T us, Nmax x1000, K x1000, algorithm.
constexpr const char* EXPECTED_PRESETS = R"(
 0 12750 5000 50000 25000 2000 1
 1 18000 5000 50000 25000 2000 1
 2 21000 5000 50000 25000 2000 1
 3 24750 5000 50000 25000 2000 1
 4 12750 5000 50000 25000 2000 1
 5 18000 5000 50000 25000 2000 1
 6 21000 5000 50000 25000 2000 1
 7 24750 5000 50000 25000 2000 1
 8 12750 5000 50000 25000 2000 1
 9 18000 5000 50000 25000 2000 1
10 21000 5000 50000 25000 2000 1
11 24750 5000 50000 25000 2000 1
12 12750 6000   100 25000    0 3
13 18000 5000 50000 25000 2000 1
14 21000 5000 50000 25000 2000 1
15 24750 5000 50000 25000 2000 1
16 12750 6000   100 25000    0 3
17 12750 5000 50000 25000 2000 1
18 21000 5000 50000 25000 2000 1
19 24750 5000 50000 25000 2000 1
20 12750 6000   100 25000    0 3
21 12750 5000    10  1000    0 1
)";

// One parsed line of the type table. The width is kept in bits and the preset as a plain number,
// with -1 for none, so that the tests translate them into the catalogue's nibble flag and optional
// preset.
struct ExpectedType {
    int index;
    std::string name, extension;
    unsigned long size;
    int bits;
    unsigned blank, flags, device_code;
    int preset;  // -1: none
};

// Parses the table anew on each call, so no test can disturb another's copy. Fields are split at
// white space: the padding is free, but a name or extension must not contain a space.
std::vector<ExpectedType> expected_types() {
    std::vector<ExpectedType> rows;
    std::istringstream in(EXPECTED_TYPES);
    std::string line;
    while (std::getline(in, line)) {
        // The raw string starts with a line feed straight after its opening bracket, so the first
        // line read is empty.
        if (line.empty()) continue;
        std::istringstream fields(line);
        ExpectedType r;
        // The hexadecimal columns and the preset are read as text first: a stream in its default
        // decimal mode would stop at the x of 0xFF, and a dash is no number.
        std::string blank, flags, code, preset;
        fields >> r.index >> r.name >> r.extension >> r.size >> r.bits >> blank >> flags >> code >>
            preset;
        // A fatal assertion needs a function returning void, so a malformed line is reported here
        // without leaving the function.
        EXPECT_FALSE(fields.fail()) << line;
        // With base 16, stoul accepts the 0x prefix: 0xFF becomes 255.
        r.blank = static_cast<unsigned>(std::stoul(blank, nullptr, 16));
        r.flags = static_cast<unsigned>(std::stoul(flags, nullptr, 16));
        r.device_code = static_cast<unsigned>(std::stoul(code, nullptr, 16));
        r.preset = preset == "-" ? -1 : std::stoi(preset);
        rows.push_back(r);
    }
    return rows;
}

}  // namespace

TEST(ChipTypes, EveryRowMatchesTheCatalogue) {
    const auto expected = expected_types();
    // Must come before the loop, which uses the same index for both tables; with unequal lengths
    // it could run past the catalogue.
    ASSERT_EQ(expected.size(), static_cast<std::size_t>(CHIP_TYPE_COUNT));
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const ExpectedType& e = expected[i];
        const ChipType& t = chip_types[i];
        SCOPED_TRACE("row " + std::to_string(i));
        // The number written in the line must equal its position. A missing or doubled line stops
        // the test here instead of giving a mismatch for every row after it.
        ASSERT_EQ(e.index, static_cast<int>(i));
        EXPECT_EQ(t.name, e.name);
        EXPECT_EQ(t.extension, e.extension);
        EXPECT_EQ(t.size, e.size);
        // The catalogue stores the width as a yes or no: 4 bits set nibble, and the table's other
        // width, 8, leaves it clear.
        EXPECT_EQ(t.nibble, e.bits == 4);
        EXPECT_EQ(t.blank_byte, e.blank);
        EXPECT_EQ(t.flags, e.flags);
        EXPECT_EQ(t.device_code, e.device_code);
    }
}

// Checked in both directions: a big row without the flag fails, and so does a flagged row of 64 KB
// or less. 27512 with exactly 65536 bytes must not carry it, while 27010 with 131072 must.
TEST(ChipTypes, BigFlagMarksExactlyTheRowsOver64K) {
    for (const ChipType& t : chip_types) {
        EXPECT_EQ((t.flags & CHIP_BIG) != 0, t.size > 65536) << t.name;
    }
}

TEST(ChipTypes, PresetOfEveryRowMatchesTheCatalogue) {
    for (const ExpectedType& e : expected_types()) {
        const std::optional<int> preset = preset_for_type(e.index);
        // Rows 0 to 21 have no preset, which the lookup reports as an empty optional and not as a
        // number.
        if (e.preset < 0) {
            EXPECT_FALSE(preset.has_value()) << "row " << e.index;
        } else {
            // An empty optional never equals a number, so a missing preset fails here without
            // being dereferenced.
            EXPECT_EQ(preset, e.preset) << "row " << e.index;
        }
    }
    // The lookup also has to take numbers just outside the catalogue, -1 and the row count, and
    // answer with no preset.
    EXPECT_FALSE(preset_for_type(-1).has_value());
    EXPECT_FALSE(preset_for_type(CHIP_TYPE_COUNT).has_value());
}

// Voltages are in millivolts and the pulse in microseconds, while the pulse limit and K are
// thousandths: 25000 means 25 pulses and 2000 a K of 2. The algorithm counts from 1, so 3 in
// presets 12, 16 and 20 is Quick.
TEST(ChipTypes, VoltagePresetsMatchTheTable) {
    std::istringstream in(EXPECTED_PRESETS);
    std::string line;
    int rows = 0;
    while (std::getline(in, line)) {
        if (line.empty()) continue;
        std::istringstream fields(line);
        int n = 0, vpp = 0, vcc = 0, t = 0, nmax = 0, k = 0, algorithm = 0;
        fields >> n >> vpp >> vcc >> t >> nmax >> k >> algorithm;
        ASSERT_FALSE(fields.fail()) << line;
        // Keeps the presets consecutive from 0, since the number read is used as the index just
        // below.
        ASSERT_EQ(n, rows);
        const VoltagePreset& p = voltage_presets[static_cast<std::size_t>(n)];
        SCOPED_TRACE("preset " + std::to_string(n));
        EXPECT_EQ(p.vpp_mv, vpp);
        EXPECT_EQ(p.vcc_mv, vcc);
        EXPECT_EQ(p.pulse_us, t);
        EXPECT_EQ(p.max_pulses_x1000, nmax);
        EXPECT_EQ(p.overprogram_k_x1000, k);
        EXPECT_EQ(p.algorithm, algorithm);
        ++rows;
    }
    // Catches a preset added to the program's table but not to this one.
    EXPECT_EQ(rows, VOLTAGE_PRESET_COUNT);
}

// Names are compared character by character: 556RT7 fails on case, 556rt is just a beginning, and
// a trailing space is not trimmed. Several rows may share a name, as 2716 does in rows 22 to 24,
// and the lowest is returned. The other voltage variants can therefore not be reached by name.
TEST(ChipTypes, NameLookupIsExactAndTakesTheFirstRow) {
    const struct {
        const char* text;
        int row;
    } cases[] = {
        {"2716", 22},   {"2732", 75},    {"556rt7", 5},   {"556rt7a", 6}, {"28f001bx-b", 83},
        {"27256", 34},  {"5ac312", 101}, {"155re3", 0},   {"2717", -1},   {"", -1},
        {"556RT7", -1}, {"556rt", -1},   {"556rt7 ", -1}, {"2716_", -1},  {"28f001bx_b", -1},
    };
    for (const auto& c : cases) EXPECT_EQ(find_type_by_name(c.text), c.row) << c.text;

    // Every name finds the lowest row that carries it.
    for (int i = 0; i < CHIP_TYPE_COUNT; ++i) {
        const std::string_view name = chip_types[static_cast<std::size_t>(i)].name;
        // Walks back while the row above has the same name: from 24 over 23 to 22 for 2716. This
        // finds the lowest row just because equal names stand next to each other, so a new variant
        // belongs beside its namesakes.
        int first = i;
        while (first > 0 && chip_types[static_cast<std::size_t>(first - 1)].name == name) --first;
        EXPECT_EQ(find_type_by_name(name), first) << name;
    }
}

// An extension does not identify a chip. rf2 belongs to the 2716 rows but also to 573rf2 and
// 537ru10, and 256 to 27256, 28c256 and 28f256; the lowest row is returned, 22 and 34. Unlike
// names, equal extensions can lie far apart, so the order of the table decides which type a file's
// extension suggests. Case counts here too: 51A is found and 51a is not.
TEST(ChipTypes, ExtensionLookupIsExactAndTakesTheFirstRow) {
    const struct {
        const char* ext;
        int row;
    } cases[] = {
        {"rt7", 5},  {"rf2", 22}, {"256", 34}, {"001", 82}, {"jed", 90},
        {"51A", 69}, {"51a", -1}, {"C51", 74}, {"re", -1},  {"", -1},
    };
    for (const auto& c : cases) EXPECT_EQ(find_type_by_extension(c.ext), c.row) << c.ext;
}

TEST(ChipTypes, SettingsDialogIsMissingForEepromsAndTheFirstBootBlockRows) {
    for (int i = 0; i < CHIP_TYPE_COUNT; ++i) {
        // The flags alone cannot give this answer: rows 82 and 86 both carry 0x14, yet 82 has no
        // dialog and 86 has one. A row inserted ahead of these ranges moves them.
        const bool none = (i >= 44 && i <= 57) || i == 82 || i == 83;
        EXPECT_EQ(has_settings_dialog(i), !none) << "row " << i;
    }
    // Numbers outside the catalogue count as having no dialog, so a failed lookup's -1 can be
    // passed in directly.
    EXPECT_FALSE(has_settings_dialog(-1));
    EXPECT_FALSE(has_settings_dialog(CHIP_TYPE_COUNT));
}
