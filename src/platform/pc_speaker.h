#pragma once
// The PC speaker on Linux: tones through the input event interface of a PC-speaker device when
// there is one to write to, otherwise one terminal bell for each signal.
#include <chrono>
#include <functional>
#include <string>

#include "platform/speaker.h"

class PcSpeaker : public Speaker {
  public:
    using Clock = std::chrono::steady_clock;
    // A tone that starts within this time after the previous one ended belongs to the same
    // signal, so a bell-only terminal rings once for a whole melody.
    static constexpr std::chrono::milliseconds SIGNAL_GAP{100};

    struct Hooks {
        std::function<void()> flush;  // before every wait, so the screen is current meanwhile
        // Rings and says whether anything rang; unset: BEL on standard error when that is a
        // terminal.
        std::function<bool()> bell;
        std::function<void(std::chrono::milliseconds)> sleep;  // unset: the thread sleeps
        std::function<Clock::time_point()> now;                // unset: the steady clock
        // Whether a tone that sounds nowhere still takes its time (the menus keep a signal's
        // timing); unset: it does. Where it does not, a silent signal costs no time.
        std::function<bool()> silent_waits;
    };

    // Searches /dev/input/by-path for a speaker device; silent when CI is set.
    explicit PcSpeaker(Hooks hooks = {});
    // An explicit device path ("" for none) and silence.
    PcSpeaker(Hooks hooks, const std::string& device_path, bool silent);
    ~PcSpeaker() override;
    PcSpeaker(const PcSpeaker&) = delete;
    PcSpeaker& operator=(const PcSpeaker&) = delete;

    // Sounds hz (0 or less: a pause) and waits ms; the speaker is off again afterwards.
    void tone(int hz, int ms) override;
    bool has_device() const { return fd_ >= 0; }

    // The first writable PC-speaker event device, or "".
    static std::string find_device();

  private:
    bool send_tone(int hz);
    // Whether the signal sounds: rings once for it, and a tone that joins it sounds as it did.
    bool ring_for_signal();
    void wait(int ms, bool sounds);
    Clock::time_point now() const { return hooks_.now ? hooks_.now() : Clock::now(); }

    Hooks hooks_;
    bool silent_;
    int fd_ = -1;
    bool has_last_end_ = false;
    bool last_sounded_ = false;
    Clock::time_point last_end_{};
};
