#pragma once
// The whole program on fakes: scripted keys, the simulator's firmware behind an in-memory
// line on virtual time, a recording speaker, and a scratch working directory.
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "app/application.h"
#include "firmware.h"
#include "support/image_view.h"
#include "support/sim_line.h"

// Keys given in advance; before handing out each key it records the screen, so a test can
// look at what the user saw when the program waited.
class SnapshotKeys : public KeySource {
  public:
    explicit SnapshotKeys(const CellScreen& screen) : screen_(screen) {}
    void push(KeyCode k) { keys_.push_back(k); }
    KeyCode read_raw_key() override {
        shots.push_back(screen_);
        if (on_read) on_read();
        // A program that does not notice the loss is let out by the exit question, not hung.
        if (gone) return ++reads_gone > 100 ? 'Y' : key::ESC;
        if (next_ >= keys_.size()) {
            ++overruns;
            return overruns > 3 ? 'Y' : key::ESC;  // ends a program whose script ran out
        }
        return keys_[next_++];
    }
    // The user types each key only when the program asks for one: nothing is typed ahead into
    // a running operation's Esc poll.
    bool key_waiting() override { return gone; }
    // A terminal that hung up: Esc to every read from now on.
    bool lost() const override { return gone; }
    bool gone = false;
    int reads_gone = 0;
    std::vector<CellScreen> shots;
    std::function<void()> on_read;  // sees the program's state whenever it waits for a key
    int overruns = 0;

  private:
    const CellScreen& screen_;
    std::vector<KeyCode> keys_;
    std::size_t next_ = 0;
};

struct AppFixture {
    explicit AppFixture(const std::string& type = "2764")
        : fw(*promsim::geometry_for_type(type)), line(fw, clock), opener(line, clock) {
        namespace fs = std::filesystem;
        dir = fs::temp_directory_path() / ("tavix_app_" + std::to_string(::getpid()) + "_" +
                                           std::to_string(reinterpret_cast<std::uintptr_t>(this)));
        fs::create_directories(dir);
        old_dir = fs::current_path();
        fs::current_path(dir);
    }
    ~AppFixture() {
        std::filesystem::current_path(old_dir);
        std::filesystem::remove_all(dir);
    }

    void config(const std::string& text) { std::ofstream(dir / "mivex.cfg") << text; }

    // The program, built on first use so a test can prepare it before running it.
    Application& application() {
        if (!app) {
            PlatformServices services = platform_services({
                .screen = screen,
                .keys = keys,
                .console_out = out,
                .line_opener = opener,
                .clock = clock,
                .speaker = speaker,
                .program_path = (dir / "bin" / "tavix").string(),
            });
            services.console_is_terminal = true;
            services.system_log_socket = system_log_socket;
            app = std::make_unique<Application>(services);
        }
        return *app;
    }

    int run(std::initializer_list<KeyCode> script, std::vector<std::string> args = {}) {
        for (KeyCode k : script) keys.push(k);
        return application().run(args);
    }

    CellScreen screen;
    SnapshotKeys keys{screen};
    std::ostringstream out;
    FakeTickClock clock;
    promsim::Firmware fw;
    promsim::SimSerialLine line;
    promsim::SimLineOpener opener;
    RecordingSpeaker speaker;
    std::string system_log_socket = SYSTEM_LOG_SOCKET;
    std::unique_ptr<Application> app;
    std::filesystem::path dir, old_dir;
};
