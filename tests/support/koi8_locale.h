#pragma once
// A Russian KOI8-R locale compiled into a test's folder, for runs under a non-UTF-8 terminal.
#include <cstdlib>
#include <filesystem>
#include <string>

namespace test_support {

inline constexpr const char* KOI8_LOCALE = "ru_RU.KOI8-R";

// Compiles the locale into dir/ru_RU.KOI8-R; point LOCPATH at dir to use it. False on failure.
inline bool build_koi8_locale(const std::filesystem::path& dir) {
    const std::string cmd =
        "localedef -i ru_RU -f KOI8-R '" + (dir / KOI8_LOCALE).string() + "' > /dev/null 2>&1";
    return std::system(cmd.c_str()) == 0;
}

}  // namespace test_support
