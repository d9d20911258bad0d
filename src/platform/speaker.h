#pragma once
#include <vector>

// The PC speaker: a tone of a frequency for a duration, then silence.
class Speaker {
public:
    virtual ~Speaker() = default;
    virtual void tone(int hz, int ms) = 0;
};

struct Tone {
    int hz;
    int ms;
    bool operator==(const Tone&) const = default;
};

class RecordingSpeaker : public Speaker {
public:
    void tone(int hz, int ms) override { tones.push_back({hz, ms}); }
    std::vector<Tone> tones;
};
