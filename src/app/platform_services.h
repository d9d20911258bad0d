#pragma once
// What the program runs on: the screen, the keys, the console, the serial line and the clock,
// given from outside so that tests can hand in fakes.
#include <functional>
#include <memory>
#include <ostream>
#include <string>

#include "app/config.h"
#include "link/line_opener.h"
#include "platform/cell_screen.h"
#include "platform/key_source.h"
#include "platform/speaker.h"
#include "platform/system_log.h"
#include "platform/tick_clock.h"

struct PlatformServices {
    CellScreen& screen;
    KeySource& keys;
    std::ostream& console_out;
    LineOpener& line_opener;
    TickClock& clock;
    Speaker& speaker;
    // Takes over the screen for the interactive part; false, with the reason, when impossible.
    std::function<bool(std::string& error)> start_screen;
    // Whether the screen shows no colours; asked once the screen is taken over.
    std::function<bool()> monochrome;
    // Puts what was drawn on the terminal now, when anything changed; the program calls it
    // before it waits on the line. Unset: the screen is shown at key and speaker waits only.
    std::function<void()> show_screen;
    std::string program_path;  // where the second mivex.cfg is looked for
    // Where the user's configuration folder is found (HOME, XDG_CONFIG_HOME), and the serial
    // device path of TAVIX_PORT.
    EnvironmentLookup environment = process_environment;
    // Whether the console output is a terminal (progress is drawn only there).
    bool console_is_terminal = false;
    // The descriptor of the console output, for a signal to end its unfinished line; -1: none.
    int console_fd = -1;
    // Standard error, where progress lines go (null: nowhere), and whether it is a terminal.
    std::ostream* error_out = nullptr;
    bool errors_are_terminal = false;
    // The socket "--log syslog" sends its records to.
    std::string system_log_socket = SYSTEM_LOG_SOCKET;
};

// The parts every run has. Wired alone they make a run with no terminal of its own: nothing to
// take over, colours, no environment, a console that is not a terminal; main adds its terminal's.
struct PlatformParts {
    CellScreen& screen;
    KeySource& keys;
    std::ostream& console_out;
    LineOpener& line_opener;
    TickClock& clock;
    Speaker& speaker;
    std::string program_path;
};

PlatformServices platform_services(PlatformParts parts);
