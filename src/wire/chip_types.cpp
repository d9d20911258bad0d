/*
 * Holds the chip catalogue and the voltage presets as two fixed tables, and answers questions
 * about a chip by its row number. A search by name or extension walks the catalogue from the top
 * and yields a row; the row in turn selects a preset and tells whether there is a settings dialog.
 * The row numbers are written into the range tests below and into constants of the header, so
 * inserting or moving a row means adjusting those as well. The tables are constant and the
 * functions keep no state between calls.
 */
#include "wire/chip_types.h"

// Rows sharing a name differ only in their voltage preset; lookups by name find the first.
const std::array<ChipType, CHIP_TYPE_COUNT> chip_types{{
    {"155re3", "re3", 32, false, 0x00, 0, 0x01},                                     // 0
    {"556rt4", "rt4", 256, true, 0x00, 0, 0x02},                                     // 1
    {"556rt4a", "r4a", 256, true, 0x00, 0, 0x03},                                    // 2
    {"556rt5", "rt5", 512, false, 0xFF, 0, 0x04},                                    // 3
    {"556rt6", "rt6", 2048, false, 0x00, 0, 0x05},                                   // 4
    {"556rt7", "rt7", 2048, false, 0x00, 0, 0x05},                                   // 5
    {"556rt7a", "rt7", 2048, false, 0x00, 0, 0x0A},                                  // 6
    {"556rt11", "r11", 256, true, 0x00, 0, 0x03},                                    // 7
    {"556rt12", "r12", 1024, true, 0x00, 0, 0x06},                                   // 8
    {"556rt13", "r13", 1024, true, 0x00, 0, 0x06},                                   // 9
    {"556rt14", "r14", 2048, true, 0x00, 0, 0x07},                                   // 10
    {"556rt15", "r15", 2048, true, 0x00, 0, 0x07},                                   // 11
    {"556rt16", "r16", 8192, false, 0x00, 0, 0x08},                                  // 12
    {"556rt17", "r17", 512, false, 0xFF, 0, 0x09},                                   // 13
    {"556rt18", "r18", 2048, false, 0x00, 0, 0x0A},                                  // 14
    {"556rt20", "r20", 1024, false, 0x00, 0, 0x0B},                                  // 15
    {"541rt1", "541", 256, true, 0xFF, 0, 0x0C},                                     // 16
    {"541rt2", "542", 2048, false, 0xFF, 0, 0x0D},                                   // 17
    {"1608rt1", "681", 32, false, 0x00, 0, 0x0E},                                    // 18
    {"1608rt2", "682", 512, false, 0x00, 0, 0x0F},                                   // 19
    {"1608rt3", "683", 256, true, 0x00, 0, 0x10},                                    // 20
    {"1623rt1", "623", 2048, false, 0x00, 0, 0x11},                                  // 21
    {"2716", "rf2", 2048, false, 0xFF, 0, 0x01},                                     // 22
    {"2716", "rf2", 2048, false, 0xFF, 0, 0x01},                                     // 23
    {"2716", "rf2", 2048, false, 0xFF, 0, 0x01},                                     // 24
    {"573rf2", "rf2", 2048, false, 0xFF, 0, 0x01},                                   // 25
    {"2764", "rf4", 8192, false, 0xFF, 0, 0x03},                                     // 26
    {"2764", "rf4", 8192, false, 0xFF, 0, 0x03},                                     // 27
    {"2764", "rf4", 8192, false, 0xFF, 0, 0x03},                                     // 28
    {"2764", "rf4", 8192, false, 0xFF, 0, 0x03},                                     // 29
    {"27128", "128", 16384, false, 0xFF, 0, 0x04},                                   // 30
    {"27128", "128", 16384, false, 0xFF, 0, 0x04},                                   // 31
    {"27128", "128", 16384, false, 0xFF, 0, 0x04},                                   // 32
    {"27128", "128", 16384, false, 0xFF, 0, 0x04},                                   // 33
    {"27256", "256", 32768, false, 0xFF, 0, 0x05},                                   // 34
    {"27256", "256", 32768, false, 0xFF, 0, 0x05},                                   // 35
    {"27256", "256", 32768, false, 0xFF, 0, 0x05},                                   // 36
    {"27256", "256", 32768, false, 0xFF, 0, 0x05},                                   // 37
    {"27512", "512", 65536, false, 0xFF, 0, 0x06},                                   // 38
    {"27010", "010", 131072, false, 0xFF, CHIP_BIG, 0x07},                           // 39
    {"27020", "020", 262144, false, 0xFF, CHIP_BIG, 0x08},                           // 40
    {"27040", "040", 524288, false, 0xFF, CHIP_BIG, 0x09},                           // 41
    {"27080", "080", 1048576, false, 0xFF, CHIP_BIG, 0x0A},                          // 42
    {"27100", "100", 131072, false, 0xFF, CHIP_BIG, 0x0B},                           // 43
    {"573rr3", "rr3", 8192, false, 0xFF, CHIP_ERASABLE, 0x14},                       // 44
    {"558rr2", "rr2", 2048, false, 0xFF, CHIP_ERASABLE, 0x10},                       // 45
    {"28c256", "256", 32768, false, 0xFF, CHIP_ERASABLE, 0x15},                      // 46
    {"28c010", "010", 131072, false, 0xFF, CHIP_ERASABLE | CHIP_BIG, 0x16},          // 47
    {"28c020", "020", 262144, false, 0xFF, CHIP_ERASABLE | CHIP_BIG, 0x17},          // 48
    {"28c040", "040", 524288, false, 0xFF, CHIP_ERASABLE | CHIP_BIG, 0x18},          // 49
    {"573rr2", "rr2", 2048, false, 0xFF, CHIP_ERASABLE, 0x11},                       // 50
    {"558rr3", "rr3", 8192, false, 0x00, CHIP_ERASABLE, 0x12},                       // 51
    {"558rr4", "rr4", 8192, false, 0xFF, CHIP_ERASABLE, 0x13},                       // 52
    {"1609rr2", "rr2", 8192, false, 0xFF, CHIP_ERASABLE, 0x13},                      // 53
    {"28f256", "256", 32768, false, 0xFF, CHIP_ERASABLE, 0x0C},                      // 54
    {"28f512", "512", 65536, false, 0xFF, CHIP_ERASABLE, 0x0D},                      // 55
    {"28f010", "010", 131072, false, 0xFF, CHIP_ERASABLE | CHIP_BIG, 0x0E},          // 56
    {"28f020", "020", 262144, false, 0xFF, CHIP_ERASABLE | CHIP_BIG, 0x0F},          // 57
    {"8741", "741", 1024, false, 0x00, 0, 0x36},                                     // 58
    {"8748", "748", 1024, false, 0x00, 0, 0x36},                                     // 59
    {"8741a", "741", 1024, false, 0x00, 0, 0x37},                                    // 60
    {"8748h", "748", 1024, false, 0x00, 0, 0x38},                                    // 61
    {"8749h", "749", 2048, false, 0x00, 0, 0x38},                                    // 62
    {"8048", "048", 1024, false, 0x00, 0, 0x39},                                     // 63
    {"8049", "049", 2048, false, 0x00, 0, 0x39},                                     // 64
    {"8050", "050", 4096, false, 0x00, 0, 0x39},                                     // 65
    {"8751h", "751", 4096, false, 0xFF, CHIP_SECRET_BIT, 0x3A},                      // 66
    {"8744h", "744", 4096, false, 0xFF, CHIP_SECRET_BIT, 0x3A},                      // 67
    {"8755a", "755", 2048, false, 0xFF, 0, 0x43},                                    // 68
    {"87c51fa", "51A", 8192, false, 0xFF, CHIP_SECRET_ENCRYPT, 0x44},                // 69
    {"87c51fb", "51B", 16384, false, 0xFF, CHIP_SECRET_ENCRYPT, 0x45},               // 70
    {"87c51fc", "51C", 32768, false, 0xFF, CHIP_SECRET_ENCRYPT, 0x46},               // 71
    {"8751bh", "51H", 4096, false, 0xFF, CHIP_SECRET_ENCRYPT, 0x47},                 // 72
    {"8752bh", "52H", 8192, false, 0xFF, CHIP_SECRET_ENCRYPT, 0x48},                 // 73
    {"87c51", "C51", 4096, false, 0xFF, CHIP_SECRET_ENCRYPT, 0x49},                  // 74
    {"2732", "032", 4096, false, 0xFF, 0, 0x02},                                     // 75
    {"2732", "032", 4096, false, 0xFF, 0, 0x02},                                     // 76
    {"2732", "032", 4096, false, 0xFF, 0, 0x02},                                     // 77
    {"2732", "032", 4096, false, 0xFF, 0, 0x02},                                     // 78
    {"537ru10", "rf2", 2048, false, 0x00, CHIP_POWER_OFF, 0x4E},                     // 79
    {"537ru17", "rf4", 8192, false, 0x00, CHIP_POWER_OFF, 0x4F},                     // 80
    {"573rf3", "rf3", 65536, false, 0xFF, 0, 0x50},                                  // 81
    {"28f001bx-t", "001", 131072, false, 0xFF, CHIP_BIG | CHIP_FLASH_BLOCKS, 0x10},  // 82
    {"28f001bx-b", "001", 131072, false, 0xFF, CHIP_BIG | CHIP_FLASH_BLOCKS, 0x11},  // 83
    {"28f002bx-t", "002", 262144, false, 0xFF, CHIP_BIG | CHIP_FLASH_BLOCKS | CHIP_POWER_OFF,
     0x53},  // 84
    {"28f002bx-b", "002", 262144, false, 0xFF, CHIP_BIG | CHIP_FLASH_BLOCKS | CHIP_POWER_OFF,
     0x54},                                                                           // 85
    {"28f004bx-tl", "004", 524288, false, 0xFF, CHIP_BIG | CHIP_FLASH_BLOCKS, 0x55},  // 86
    {"28f004bx-bl", "004", 524288, false, 0xFF, CHIP_BIG | CHIP_FLASH_BLOCKS, 0x56},  // 87
    {"28f400bx-tl", "400", 524288, false, 0xFF, CHIP_BIG | CHIP_FLASH_BLOCKS, 0x55},  // 88
    {"28f400bx-bl", "400", 524288, false, 0xFF, CHIP_BIG | CHIP_FLASH_BLOCKS, 0x56},  // 89
    {"556rt1", "jed", 1024, false, 0x00, 0, 0x3B},                                    // 90
    {"556rt2", "jed", 1024, false, 0x00, 0, 0x3B},                                    // 91
    {"1556hl8", "jed", 512, false, 0x00, CHIP_SECRET_BIT, 0x3C},                      // 92
    {"1556hp4", "jed", 512, false, 0x00, CHIP_SECRET_BIT, 0x3C},                      // 93
    {"1556hp6", "jed", 512, false, 0x00, CHIP_SECRET_BIT, 0x3C},                      // 94
    {"1556hp8", "jed", 512, false, 0x00, CHIP_SECRET_BIT, 0x3C},                      // 95
    {"85c220", "jed", 1024, false, 0x00, CHIP_SECRET_BIT, 0x3D},                      // 96
    {"85c060", "jed", 2048, false, 0x00, CHIP_SECRET_BIT, 0x3E},                      // 97
    {"85c090", "jed", 8192, false, 0x00, CHIP_SECRET_BIT, 0x3F},                      // 98
    {"85c224", "jed", 1024, false, 0x00, CHIP_SECRET_BIT, 0x40},                      // 99
    {"85c22v10", "jed", 4096, false, 0x00, CHIP_SECRET_BIT, 0x41},                    // 100
    {"5ac312", "jed", 8192, false, 0x00, CHIP_SECRET_BIT, 0x42},                      // 101
}};

// Vpp mV, Vcc mV, T us, Nmax x1000, K x1000, algorithm.
const std::array<VoltagePreset, VOLTAGE_PRESET_COUNT> voltage_presets{{
    {12750, 5000, 50000, 25000, 2000, 1},  // 0
    {18000, 5000, 50000, 25000, 2000, 1},  // 1
    {21000, 5000, 50000, 25000, 2000, 1},  // 2
    {24750, 5000, 50000, 25000, 2000, 1},  // 3
    {12750, 5000, 50000, 25000, 2000, 1},  // 4
    {18000, 5000, 50000, 25000, 2000, 1},  // 5
    {21000, 5000, 50000, 25000, 2000, 1},  // 6
    {24750, 5000, 50000, 25000, 2000, 1},  // 7
    {12750, 5000, 50000, 25000, 2000, 1},  // 8
    {18000, 5000, 50000, 25000, 2000, 1},  // 9
    {21000, 5000, 50000, 25000, 2000, 1},  // 10
    {24750, 5000, 50000, 25000, 2000, 1},  // 11
    {12750, 6000, 100, 25000, 0, 3},       // 12
    {18000, 5000, 50000, 25000, 2000, 1},  // 13
    {21000, 5000, 50000, 25000, 2000, 1},  // 14
    {24750, 5000, 50000, 25000, 2000, 1},  // 15
    {12750, 6000, 100, 25000, 0, 3},       // 16
    {12750, 5000, 50000, 25000, 2000, 1},  // 17
    {21000, 5000, 50000, 25000, 2000, 1},  // 18
    {24750, 5000, 50000, 25000, 2000, 1},  // 19
    {12750, 6000, 100, 25000, 0, 3},       // 20
    {12750, 5000, 10, 1000, 0, 1},         // 21
}};

// Maps rows to presets by range, with a fixed offset where neighbouring rows each have a preset of
// their own. The result is an index into voltage_presets, from 0 to 21. Callers must check that
// there is a value before using it. One of the ranges lies inside another, so the order of the
// tests matters.
std::optional<int> preset_for_type(int row) {
    // No value is returned here rather than 0, because 0 is itself a valid preset, the one of row
    // 22.
    if (row >= 0 && row <= 21) return std::nullopt;  // bipolar PROMs take no voltages
    // The three 2716 rows and the 573rf2 take presets 0 to 3, which step Vpp through 12.75, 18, 21
    // and 24.75 V: row 24 gives 2, hence 21 V.
    if (row >= 22 && row <= 25) return row - 22;
    // One offset serves four groups: rows 26 to 29 give 8 to 11, 30 to 33 give 12 to 15, 34 to 37
    // give 16 to 19, and 38 gives 20. Row 30 thus lands on preset 12 with Vcc at 6 V and algorithm
    // 3, while row 31, the same chip by name, lands on 13 with Vcc at 5 V and algorithm 1.
    if (row >= 26 && row <= 38) return row - 18;
    // These rows have no choice of Vpp, so the whole range shares preset 20 with row 38 instead of
    // using an offset.
    if (row >= 39 && row <= 43) return 20;
    // The 2732 rows stand far down the catalogue but use presets 4 to 7. This test has to stay
    // ahead of the next one, whose range covers 75 to 78 too: behind it, row 75 would get 21 in
    // place of 4.
    if (row >= 75 && row <= 78) return row - 71;
    // Whatever is left from row 44 up shares the last preset, 21, with its 10 us pulse. A row
    // appended to the catalogue falls in here unless it gets a test of its own above.
    if (row >= 44 && row < CHIP_TYPE_COUNT) return 21;
    // Reached only by numbers below 0 or from CHIP_TYPE_COUNT up.
    return std::nullopt;
}

// Matching is by case, and the names are stored in lower case, so 28f256 is found and 28F256 is
// not. Where a name has several rows the search settles the voltage too: 27128 gives row 30 and
// with it preset 12.
int find_type_by_name(std::string_view text) {
    for (int i = 0; i < CHIP_TYPE_COUNT; ++i) {
        const std::string_view name = chip_types[static_cast<std::size_t>(i)].name;
        // Equal lengths keep text[k] within bounds below and stop a prefix from matching: 556rt7
        // finds row 5, and 556rt7a is left to row 6. An empty text finds nothing, since no name in
        // the table is empty.
        if (name.size() != text.size()) continue;
        bool same = true;
        for (std::size_t k = 0; k < name.size() && same; ++k) {
            // Only the typed side is translated, so a name stored with an underscore could not be
            // found by this search.
            const char typed = text[k] == '_' ? ' ' : text[k];
            same = typed == name[k];
        }
        if (same) return i;
    }
    // Rule this out before indexing chip_types with the result. preset_for_type and
    // has_settings_dialog do accept -1, answering with no value and false.
    return -1;
}

// The comparison is by case and without a leading dot: 51A finds row 69, while 51a and .51A find
// nothing.
int find_type_by_extension(std::string_view ext) {
    for (int i = 0; i < CHIP_TYPE_COUNT; ++i) {
        // Many chips share an extension, and the earliest row wins: rf2 gives row 22, not the
        // 573rf2 or the 537ru10, and 256 gives row 34, not the 28c256 or the 28f256. Reordering
        // the catalogue would change which chip an extension stands for.
        if (chip_types[static_cast<std::size_t>(i)].extension == ext) return i;
    }
    return -1;
}

// Starts from the rule that a row has a dialog and takes out the exceptions by number.
bool has_settings_dialog(int row) {
    // Covers the -1 of a failed search, which would otherwise pass both tests below and count as a
    // chip with a dialog.
    if (row < 0 || row >= CHIP_TYPE_COUNT) return false;
    // These are exactly the rows flagged CHIP_ERASABLE, but the test goes by number: an erasable
    // chip added outside the range would have the dialog.
    if (row >= 44 && row <= 57) return false;
    // The flag CHIP_FLASH_BLOCKS could not replace this test, because rows 84 to 89 carry it as
    // well and do have the dialog.
    return row != TYPE_BOOT_BLOCK_T && row != TYPE_BOOT_BLOCK_B;
}
