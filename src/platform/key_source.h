#pragma once
#include <deque>

#include "platform/key_code.h"

// Where keys come from: the terminal, or a script in tests.
class KeySource {
  public:
    virtual ~KeySource() = default;
    // Waits for one key, without echo.
    virtual KeyCode read_raw_key() = 0;
    // True when a key is waiting to be read.
    virtual bool key_waiting() = 0;
    // The keys are gone for good (the terminal hung up): every read gives Esc from now on, and
    // the program should wind down as on its normal exit.
    virtual bool lost() const { return false; }
};

// Keys given in advance. Reading past the end is a test fault: it returns Esc so that
// a menu loop under test ends instead of hanging, and counts the overrun.
class ScriptedKeys : public KeySource {
  public:
    ScriptedKeys() = default;
    ScriptedKeys(std::initializer_list<KeyCode> keys) : keys_(keys) {}
    void push(KeyCode k) { keys_.push_back(k); }
    KeyCode read_raw_key() override {
        if (keys_.empty()) {
            ++overruns_;
            return key::ESC;
        }
        KeyCode k = keys_.front();
        keys_.pop_front();
        return k;
    }
    bool key_waiting() override { return !keys_.empty(); }
    std::size_t remaining() const { return keys_.size(); }
    int overruns() const { return overruns_; }

  private:
    std::deque<KeyCode> keys_;
    int overruns_ = 0;
};
