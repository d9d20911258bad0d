#pragma once
// The operations wired as the program wires them, over the in-process simulator on the fake
// clock, with scripted keys, a recording speaker and the temp file in a scratch folder.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "app/console_reporter.h"
#include "app/mode_reporter.h"
#include "catalogue/chip_state.h"
#include "firmware.h"
#include "link/link_port.h"
#include "link/programmer.h"
#include "ops/image_store.h"
#include "ops/op_frame.h"
#include "ops/prom_ops.h"
#include "ops/screen_reporter.h"
#include "ops/status_panel.h"
#include "platform/cell_screen.h"
#include "platform/cp866.h"
#include "platform/key_source.h"
#include "platform/speaker.h"
#include "support/image_view.h"
#include "support/scratch_files.h"
#include "support/sim_line.h"
#include "tui/toolkit.h"

namespace ops_test {

using test_support::Bytes;
namespace fs = std::filesystem;

// A scratch folder of this suite's own name.
class ScratchDir : public test_support::ScratchDir {
  public:
    ScratchDir() : test_support::ScratchDir("tavix_ops") {}
};
using test_support::read_file;
using test_support::write_file;

// A pattern that is nowhere blank: byte i is (i * 7 + i / 256 + 1) mod 251 + 1.
inline Bytes pattern(std::size_t n) {
    Bytes b(n);
    for (std::size_t i = 0; i < n; ++i)
        b[i] = static_cast<std::uint8_t>((i * 7 + i / 256 + 1) % 251 + 1);
    return b;
}

inline int row_of(const std::string& type) {
    const int row = find_type_by_name(type);
    if (row < 0) throw std::runtime_error("no such type " + type);
    return row;
}

// Keys for the operations: answers to the boxes that wait, and a key pressed while an operation
// runs, once `when` holds at one of its key polls.
class OpKeys : public KeySource {
  public:
    void answer(std::initializer_list<KeyCode> keys) { answers_.insert(answers_.end(), keys); }
    void press_when(std::function<bool()> when, KeyCode k) {
        when_ = std::move(when);
        when_key_ = k;
    }
    bool key_waiting() override {
        ++polls;
        if (!pending_ && when_ && when_()) {
            pending_ = when_key_;
            when_ = nullptr;
        }
        return pending_.has_value();
    }
    KeyCode read_raw_key() override {
        if (pending_) {
            const KeyCode k = *pending_;
            pending_.reset();
            return k;
        }
        ++waits;
        if (on_wait) on_wait();
        if (answers_.empty()) {
            ++overruns;
            return key::ESC;
        }
        const KeyCode k = answers_.front();
        answers_.pop_front();
        return k;
    }
    std::size_t unanswered() const { return answers_.size(); }

    std::function<void()> on_wait;
    int polls = 0;     // key_waiting calls
    int waits = 0;     // reads that waited for a key
    int overruns = 0;  // waits with no answer left (then Esc)

  private:
    std::deque<KeyCode> answers_;
    std::function<bool()> when_;
    KeyCode when_key_ = 0;
    std::optional<KeyCode> pending_;
};

struct ChipSetup {
    ChipState state;
    explicit ChipSetup(const std::string& type) {
        state.current_type = static_cast<std::int16_t>(row_of(type));
        state.select_chip_type();
    }
};

struct Bench {
    explicit Bench(const std::string& type, bool refuse_heap_block = false)
        : chip_setup(type),
          firmware(*promsim::geometry_for_type(type)),
          store(chip, (scratch.path() / "tavixbuf.tmp").string(),
                [this](std::size_t n) { return n == TRANSFER_BLOCK_SIZE && refuse_block; }),
          refuse_block(refuse_heap_block) {
        reporter.console_mode = false;
        port.port_init();
        panel.update_status_panel(0, StatusEvent::draw_panel);
        keys.on_wait = [this] { shots.push_back(screen); };
    }

    ScratchDir scratch;
    ChipSetup chip_setup;
    ChipState& chip = chip_setup.state;
    FakeTickClock clock;
    promsim::Firmware firmware;
    promsim::SimSerialLine line{firmware, clock};
    promsim::SimLineOpener opener{line, clock};
    SerialPort port{opener, clock};
    CellScreen screen;
    OpKeys keys;
    std::ostringstream out;
    Toolkit tk{screen, keys};
    ConsoleOutput console_output{out};
    StatusPanel panel{tk};
    Programmer prog{port};
    RecordingSpeaker speaker;
    // The program's reporters, switched by reporter.console_mode as start-up switches them.
    ScreenReporter screen_reporter{tk};
    ConsoleReporter console_reporter{console_output};
    ModeReporter reporter{screen_reporter, console_reporter};
    OperationFrame frame{tk, reporter, prog, panel, chip, speaker};
    ImageStore store;
    bool refuse_block;
    bool hex_display = true;
    PromOperations ops{tk, prog, panel, chip, store, frame, hex_display};
    std::vector<CellScreen> shots;  // the screen at each wait for a key

    fs::path temp_path() const { return store.temp_path(); }
    test_support::ImageView image() { return test_support::buffer_view(store); }

    // The requests the device received, as "read 256 socket 0x04", "write 64", ...
    std::vector<std::string> requests() const {
        std::vector<std::string> r;
        for (const auto& q : firmware.requests()) r.push_back(promsim::describe(q));
        return r;
    }
    // The same without the set-type that opens every operation.
    std::vector<std::string> transfers() const {
        std::vector<std::string> r;
        for (const auto& s : requests())
            if (!s.starts_with("set-type")) r.push_back(s);
        return r;
    }
    void install(int socket, Bytes contents) {
        ASSERT_TRUE(firmware.install(socket, std::move(contents)));
    }
    void install_blank(int socket) { firmware.install_blank(socket); }
    // From request `from` on (1 = the first), the device answers nothing.
    void go_silent_from(std::uint64_t from) {
        for (std::uint64_t n = from; n < from + 40; ++n)
            firmware.faults().scheduled.push_back({promsim::FaultKind::Silence, n});
    }
    // The number of the next request the device will receive.
    std::uint64_t next_request() const { return firmware.counts().requests + 1; }

    // The status word of socket k (0 master) and its attribute.
    std::string word(int k) const { return screen.text(67, 18 + k, 12); }
    std::uint8_t word_attr(int k) const { return screen.attr_at(67, 18 + k); }
    std::vector<std::string> words() const {
        std::vector<std::string> w;
        for (int k = 0; k < 6; ++k) w.push_back(word(k));
        return w;
    }
    std::string console() const { return out.str(); }
    // The screen at wait i (a failing check when there was none).
    const CellScreen& shot(std::size_t i) const {
        static const CellScreen none;
        EXPECT_LT(i, shots.size()) << "no wait " << i;
        return i < shots.size() ? shots[i] : none;
    }
    int tones() const { return static_cast<int>(speaker.tones.size()); }
    bool error_signalled_once() const {
        return speaker.tones == std::vector<Tone>{{90, 150}, {150, 150}, {70, 150}};
    }
    bool success_signalled() const { return speaker.tones == std::vector<Tone>{{500, 150}}; }
};

// The operations' results in the terms of the old numeric returns: blank check 0 when all
// chips are blank, write test 1 when possible, compare 1 when nothing differs or no chip is in.
inline int blank_result(const OpResult& r) {
    return r.ok() ? 0 : 1;
}
inline int write_test_result(const OpResult& r) {
    return r.ok() ? 1 : 0;
}
inline int compare_result(const OpResult& r) {
    return r.ok() || r.outcome == Outcome::no_chip ? 1 : 0;
}

// Text of a pop-up's window line `row` from column `col` (1-based, as the toolkit places them)
// for a box of width w, height h and vertical offset yoff, `len` cells long.
inline std::string popup_text(const CellScreen& s, int w, int h, int yoff, int col, int row,
                              int len) {
    const int left = (73 - w) >> 1;
    const int top = ((20 - h) >> 1) + yoff;
    return s.text(left + col - 1, top + row - 1, len);
}
// The message line of a one-line pop-up.
inline std::string message_of(const CellScreen& s, int w, int yoff) {
    return popup_text(s, w, 1, yoff, 5, 3, w - 1);
}
inline std::uint8_t message_attr(const CellScreen& s, int w, int yoff) {
    const int left = (73 - w) >> 1;
    return s.attr_at(left + 4, ((20 - 1) >> 1) + yoff + 2);
}
inline bool shows(const CellScreen& s, const std::string& text) {
    return s.to_text().find(text) != std::string::npos;
}

inline const std::string IDLE = " ++++++++++ ";
inline const std::string EMPTY = "            ";

}  // namespace ops_test
