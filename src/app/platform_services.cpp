/*
 * Turns the given parts into a full set of services, filling the rest with neutral values that the
 * caller may replace afterwards.
 */
#include "app/platform_services.h"

#include <utility>

// The references are passed on, so the objects behind them must outlive the result.
PlatformServices platform_services(PlatformParts parts) {
    return PlatformServices{
        .screen = parts.screen,
        .keys = parts.keys,
        .console_out = parts.console_out,
        .line_opener = parts.line_opener,
        .clock = parts.clock,
        .speaker = parts.speaker,
        .start_screen = {},
        .monochrome = {},
        .show_screen = {},
        .program_path = std::move(parts.program_path),
        .environment = [](const char*) -> const char* { return nullptr; },
        .console_is_terminal = false,
        .console_fd = -1,
        .error_out = nullptr,
        .errors_are_terminal = false,
        .system_log_socket = SYSTEM_LOG_SOCKET,
    };
}
