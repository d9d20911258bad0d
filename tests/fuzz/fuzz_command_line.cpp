// The command line as a script or a user may type it: up to eight arguments, one a line, given
// to the whole program on fakes (keys that end every menu, an in-memory programmer on virtual
// time) in a scratch folder that is emptied after each run.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "app/application.h"
#include "firmware.h"
#include "platform/cell_screen.h"
#include "platform/key_source.h"
#include "platform/speaker.h"
#include "platform/tick_clock.h"
#include "support/sim_line.h"

namespace {

// Esc to whatever asks, then 'Y' to the exit question, so every run comes to an end.
class EndingKeys final : public KeySource {
  public:
    KeyCode read_raw_key() override { return ++reads % 2 == 1 ? key::ESC : 'Y'; }
    bool key_waiting() override { return false; }
    long reads = 0;
};

class QuietSpeaker final : public Speaker {
  public:
    void tone(int, int) override {}
};

std::filesystem::path scratch;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    scratch = std::filesystem::temp_directory_path() /
              ("tavix_fuzz_command_line_" + std::to_string(::getpid()));
    std::filesystem::create_directories(scratch);
    std::filesystem::current_path(scratch);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<std::string> args;
    std::string arg;
    for (std::size_t i = 0; i < size && args.size() < 8; ++i) {
        if (data[i] == '\n') {
            args.push_back(arg);
            arg.clear();
        } else if (arg.size() < 80) {
            arg += static_cast<char>(data[i]);
        }
    }
    if (!arg.empty() && args.size() < 8) args.push_back(arg);
    // Runs write files (-r, --log): a name that leaves the scratch folder could overwrite any
    // file of the fuzzing machine. A lone leading '/' is a DOS-style option ("/rw").
    for (const std::string& a : args) {
        const bool leaves = a.find('/', 1) != std::string::npos ||
                            (a.starts_with('/') && a.find('.') != std::string::npos);
        if (leaves) return 0;
    }

    CellScreen screen;
    EndingKeys keys;
    std::ostringstream out;
    FakeTickClock clock;
    promsim::Firmware firmware(*promsim::geometry_for_type("2716"));
    firmware.install_blank(0);
    promsim::SimSerialLine line(firmware, clock);
    promsim::SimLineOpener opener(line, clock);
    QuietSpeaker speaker;
    PlatformServices services = platform_services({
        .screen = screen,
        .keys = keys,
        .console_out = out,
        .line_opener = opener,
        .clock = clock,
        .speaker = speaker,
        .program_path = (scratch / "tavix").string(),
    });
    {
        Application app(services);
        app.run(args);
    }
    for (const auto& e : std::filesystem::directory_iterator(scratch)) {
        std::error_code ec;
        std::filesystem::remove_all(e.path(), ec);
    }
    return 0;
}
