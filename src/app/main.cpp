// tavix: the PC program of the gang PROM programmer.
#include <unistd.h>

#include <climits>
#include <iostream>
#include <string>
#include <vector>

#include "app/application.h"
#include "link/line_opener.h"
#include "platform/cell_screen.h"
#include "platform/exit_signals.h"
#include "platform/locale_output.h"
#include "platform/pc_speaker.h"
#include "platform/terminal.h"
#include "platform/tick_clock.h"

namespace {
// The system's own idea of where the program lies, else what the shell called it.
std::string program_path(const char* argv0) {
    char path[PATH_MAX];
    ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
    if (n > 0) return std::string(path, static_cast<std::size_t>(n));
    return argv0 ? argv0 : "tavix";
}
}  // namespace

int main(int argc, char** argv) {
    // First, so the terminal library finds these signals taken and leaves them alone.
    exit_signals::Scope signal_cleanup;
    CellScreen screen;
    // A terminal that is gone answers every key with Esc and says it is lost; the main loop
    // then ends the program, so the image and its temp file are given up as on a normal exit.
    Terminal terminal(screen, Terminal::Settings{.bright_background = false, .on_lost = {}});
    // The menus keep a signal's timing; in batch mode a signal that sounds nowhere takes none.
    PcSpeaker speaker(PcSpeaker::Hooks{.flush = [&] { terminal.flush(); },
                                       .bell = [&] { return terminal.bell(); },
                                       .sleep = {},
                                       .now = {},
                                       .silent_waits = [&] { return terminal.started(); }});
    // Batch lines reach a terminal that is not UTF-8 in its own character set.
    const std::string charset = user_output_charset();
    CharsetConverter converter(charset.empty() ? "UTF-8" : charset);
    ConvertingStreambuf converted(*std::cout.rdbuf(), converter);
    std::ostream converted_out(&converted);
    std::ostream& console_out = charset.empty() || !converter.valid() ? std::cout : converted_out;
    TermiosOpener opener;
    MonotonicTickClock clock;
    PlatformServices services = platform_services({
        .screen = screen,
        .keys = terminal,
        .console_out = console_out,
        .line_opener = opener,
        .clock = clock,
        .speaker = speaker,
        .program_path = program_path(argc > 0 ? argv[0] : nullptr),
    });
    services.start_screen = [&](std::string& error) { return terminal.start(&error); };
    services.monochrome = [&] { return terminal.monochrome(); };
    services.show_screen = [&] { terminal.show_changes(); };
    services.environment = process_environment;
    services.console_is_terminal = ::isatty(STDOUT_FILENO) == 1;
    services.console_fd = STDOUT_FILENO;
    services.error_out = &std::cerr;
    services.errors_are_terminal = ::isatty(STDERR_FILENO) == 1;

    Application app(services);
    std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    int status = app.run(args);
    terminal.shutdown();
    std::cout.flush();
    return status;
}
