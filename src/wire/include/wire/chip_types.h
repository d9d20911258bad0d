#pragma once
// The fixed catalogue of the chip types the programmer supports, and their voltage presets.
#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

struct ChipType {
    std::string_view name;       // lower case, no blanks
    std::string_view extension;  // default extension of buffer files
    std::uint32_t size;          // bytes (4-bit chips: words, one per image byte)
    bool nibble;                 // 4 bits wide: values shown and edited masked with 0x0F
    std::uint8_t blank_byte;
    std::uint8_t flags;  // CHIP_*
    std::uint8_t device_code;
};

constexpr std::uint8_t CHIP_SECRET_BIT = 0x01;
constexpr std::uint8_t CHIP_ERASABLE = 0x02;
constexpr std::uint8_t CHIP_BIG = 0x04;
constexpr std::uint8_t CHIP_SECRET_ENCRYPT = 0x08;
constexpr std::uint8_t CHIP_FLASH_BLOCKS = 0x10;
constexpr std::uint8_t CHIP_POWER_OFF = 0x20;

constexpr int CHIP_TYPE_COUNT = 102;
constexpr int DEFAULT_CHIP_TYPE = 22;
constexpr int TYPE_FIRST_PLA = 90;
constexpr int TYPE_FIRST_PAL = 92;
constexpr int TYPE_FIRST_EPLD = 96;
constexpr int TYPE_BOOT_BLOCK_T = 82;
constexpr int TYPE_BOOT_BLOCK_B = 83;

extern const std::array<ChipType, CHIP_TYPE_COUNT> chip_types;

struct VoltagePreset {
    std::int32_t vpp_mv;
    std::int32_t vcc_mv;
    std::int32_t pulse_us;
    std::int32_t max_pulses_x1000;
    std::int32_t overprogram_k_x1000;
    std::int16_t algorithm;
};

constexpr int VOLTAGE_PRESET_COUNT = 22;
extern const std::array<VoltagePreset, VOLTAGE_PRESET_COUNT> voltage_presets;

// Preset number of a row, or none (bipolar PROMs).
std::optional<int> preset_for_type(int row);

// First row whose name equals `text`, a '_' in the text standing for a blank; -1 if none.
int find_type_by_name(std::string_view text);
// First row whose extension equals `ext` exactly; -1 if none.
int find_type_by_extension(std::string_view ext);

// Rows 44..57 and 82..83 have no settings dialog (F4 does nothing, its hint is blank).
bool has_settings_dialog(int row);
