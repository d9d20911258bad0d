// mivex.cfg as anyone may write it: any bytes, any line lengths, any values.
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

#include "app/config.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
    const ConfigValues values = parse_config(in);
    StartupSettings settings;
    apply_config(values, settings);
    return 0;
}
