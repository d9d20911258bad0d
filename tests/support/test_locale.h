#pragma once
// Russian locales in 8-bit character sets compiled into a test's folder, for runs under a
// terminal that is not UTF-8.
#include <cstdlib>
#include <filesystem>
#include <string>

namespace test_support {

inline constexpr const char* KOI8_LOCALE = "ru_RU.KOI8-R";
inline constexpr const char* CP1251_LOCALE = "ru_RU.CP1251";

// Compiles ru_RU in `charset` into dir/ru_RU.<charset>; point LOCPATH at dir to use it. False on
// failure.
inline bool build_locale(const std::filesystem::path& dir, const std::string& charset = "KOI8-R") {
    const std::string cmd = "localedef -i ru_RU -f " + charset + " '" +
                            (dir / ("ru_RU." + charset)).string() + "' > /dev/null 2>&1";
    return std::system(cmd.c_str()) == 0;
}

}  // namespace test_support
