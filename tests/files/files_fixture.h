#pragma once
// The buffer files wired over a cell screen, scripted keys and a temp file in a scratch folder.
#include <stdlib.h>
#include <sys/stat.h>

#include <cstdio>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/console_reporter.h"
#include "app/mode_reporter.h"
#include "catalogue/chip_state.h"
#include "files/fd_io.h"
#include "files/image_file.h"
#include "ops/image_store.h"
#include "ops/screen_reporter.h"
#include "platform/cell_screen.h"
#include "platform/key_source.h"
#include "support/image_view.h"
#include "support/scratch_files.h"
#include "tui/toolkit.h"

namespace files_test {

using test_support::Bytes;
namespace fs = std::filesystem;

// A scratch folder of this suite's own name.
class ScratchDir : public test_support::ScratchDir {
  public:
    ScratchDir() : test_support::ScratchDir("tavix_files") {}
};
using test_support::read_file;
using test_support::write_file;

// Nowhere 0x00 or 0xFF, and different in every block.
inline Bytes pattern(std::size_t n) {
    Bytes b(n);
    for (std::size_t i = 0; i < n; ++i)
        b[i] = static_cast<std::uint8_t>((i * 7 + i / 4096 + 1) % 251 + 1);
    return b;
}

// Keys given in advance; `on_read` sees the screen each time a key is asked for.
class FileKeys : public KeySource {
  public:
    KeyCode read_raw_key() override {
        ++reads;
        if (on_read) on_read();
        if (keys.empty()) {
            ++overruns;
            return key::ESC;
        }
        const KeyCode k = keys.front();
        keys.pop_front();
        return k;
    }
    bool key_waiting() override { return !keys.empty(); }

    std::deque<KeyCode> keys;
    std::function<void()> on_read;
    int reads = 0;
    int overruns = 0;
};

struct Bench {
    explicit Bench(const std::string& type, bool refuse_heap_block = false)
        : tk(screen, keys),
          store(chip, (dir.path() / "tavixbuf.tmp").string(),
                [refuse_heap_block](std::size_t n) {
                    return refuse_heap_block && n == TRANSFER_BLOCK_SIZE;
                }),
          files(tk, chip, store) {
        const int row = find_type_by_name(type);
        if (row < 0) throw std::runtime_error("no such type " + type);
        chip.current_type = static_cast<std::int16_t>(row);
        chip.select_chip_type();
        reporter.console_mode = false;
    }
    fs::path temp_path() const { return store.temp_path(); }
    fs::path file(const char* name) const { return dir.path() / name; }

    ScratchDir dir;
    CellScreen screen;
    FileKeys keys;
    std::ostringstream out;
    Toolkit tk;
    ConsoleOutput console{out};
    // The program's reporters, switched by reporter.console_mode as start-up switches them.
    ScreenReporter screen_reporter{tk};
    ConsoleReporter console_reporter{console};
    ModeReporter reporter{screen_reporter, console_reporter};
    ChipState chip;
    ImageStore store;
    ImageFiles files;
};

// The disk calls of a save in their order, each passed on to the system: "fsync file",
// "fsync folder", "link NAME", "rename NAME NAME", with a temporary side name shown as "side".
class RecordingDisk : public DiskCalls {
  public:
    int fsync(int fd) override {
        struct stat st {};
        const bool folder = ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode);
        calls.push_back(folder ? "fsync folder" : "fsync file");
        return DiskCalls::fsync(fd);
    }
    int renameat(int from_dir, const char* from, int to_dir, const char* to) override {
        calls.push_back("rename " + shown(from) + " " + shown(to));
        return DiskCalls::renameat(from_dir, from, to_dir, to);
    }
    int linkat(int from_dir, const char* from, int to_dir, const char* to, int flags) override {
        calls.push_back("link " + shown(to));
        return DiskCalls::linkat(from_dir, from, to_dir, to, flags);
    }

    std::vector<std::string> calls;

  private:
    static std::string shown(const char* name) { return name[0] == '.' ? "side" : name; }
};

}  // namespace files_test
