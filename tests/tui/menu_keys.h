#pragma once
// Scripted keys that also keep the screen as it was when each key was read, so a test can
// look at a menu or dialog that is already closed again.
#include <deque>
#include <initializer_list>
#include <sstream>
#include <vector>

#include "platform/cell_screen.h"
#include "platform/key_source.h"
#include "tui/toolkit.h"

class PeekKeys : public KeySource {
  public:
    explicit PeekKeys(const CellScreen& screen) : screen_(screen) {}
    void push(std::initializer_list<KeyCode> keys) { keys_.insert(keys_.end(), keys); }
    KeyCode read_raw_key() override {
        shots.push_back(screen_);
        if (keys_.empty()) {
            ++overruns;
            return key::ESC;
        }
        const KeyCode k = keys_.front();
        keys_.pop_front();
        return k;
    }
    bool key_waiting() override { return !keys_.empty(); }
    std::size_t remaining() const { return keys_.size(); }

    std::vector<CellScreen> shots;  // the screen when key i was read
    int overruns = 0;

  private:
    const CellScreen& screen_;
    std::deque<KeyCode> keys_;
};

// A screen with a toolkit, filled with a pattern that restores must bring back.
struct ScreenFixture {
    CellScreen screen;
    PeekKeys keys{screen};
    Toolkit tk{screen, keys};
    CellScreen before;

    ScreenFixture() {
        for (int r = 0; r < CellScreen::ROWS; ++r)
            for (int c = 0; c < CellScreen::COLS; ++c)
                screen.set_cell(c, r, {static_cast<std::uint8_t>('a' + (c + r) % 26), 0x3F});
        before = screen;
    }
    bool restored() const { return screen.to_text() == before.to_text() && same_attrs(); }
    bool same_attrs() const {
        for (int r = 0; r < CellScreen::ROWS; ++r)
            if (screen.row_attrs(r) != before.row_attrs(r)) return false;
        return true;
    }
};
