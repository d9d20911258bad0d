#pragma once
// The buffer files wired over a cell screen, scripted keys and a temp file in a scratch folder.
#include <stdlib.h>

#include <cstdio>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "catalogue/chip_state.h"
#include "files/image_file.h"
#include "ops/prom_buffer.h"
#include "platform/cell_screen.h"
#include "platform/key_source.h"
#include "tui/toolkit.h"

namespace files_test {

using Bytes = std::vector<std::uint8_t>;
namespace fs = std::filesystem;

class ScratchDir {
  public:
    ScratchDir() {
        std::string pattern = (fs::temp_directory_path() / "tavix_files_XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp");
        path_ = pattern;
    }
    ~ScratchDir() {
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    const fs::path& path() const { return path_; }

  private:
    fs::path path_;
};

inline Bytes read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}
inline void write_file(const fs::path& p, const Bytes& bytes) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}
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
        : tk(screen, keys, out),
          buffer(tk, chip, (dir.path() / "tavixbuf.tmp").string(),
                 [refuse_heap_block](std::size_t n) {
                     return refuse_heap_block && n == TRANSFER_BLOCK_SIZE;
                 }),
          files(tk, chip, buffer) {
        const int row = find_type_by_name(type);
        if (row < 0) throw std::runtime_error("no such type " + type);
        chip.current_type = static_cast<std::int16_t>(row);
        chip.select_chip_type();
        tk.console_mode = false;
    }
    fs::path temp_path() const { return buffer.temp_path(); }
    fs::path file(const char* name) const { return dir.path() / name; }

    ScratchDir dir;
    CellScreen screen;
    FileKeys keys;
    std::ostringstream out;
    Toolkit tk;
    ChipState chip;
    PromBuffer buffer;
    ImageFiles files;
};

}  // namespace files_test
