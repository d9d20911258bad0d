#include "platform/pc_speaker.h"

#include <gtest/gtest.h>
#include <linux/input.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;

// Time passes only when the speaker waits; every hook call is recorded in order.
struct Rig {
    PcSpeaker::Clock::time_point clock{};
    std::vector<std::string> log;
    bool rings = true;         // whether the bell finds a terminal
    bool silent_waits = true;  // whether a tone that sounds nowhere still waits

    PcSpeaker::Hooks hooks() {
        return {
            [this] { log.push_back("flush"); },
            [this] {
                log.push_back("bell");
                return rings;
            },
            [this](std::chrono::milliseconds ms) {
                log.push_back("sleep " + std::to_string(ms.count()));
                clock += ms;
            },
            [this] { return clock; },
            [this] { return silent_waits; },
        };
    }
    int sleeps() const {
        return static_cast<int>(std::count_if(
            log.begin(), log.end(), [](const std::string& l) { return l.starts_with("sleep"); }));
    }
    int bells() const { return static_cast<int>(std::count(log.begin(), log.end(), "bell")); }
};

void error_signal(Speaker& s) {
    s.tone(90, 150);
    s.tone(150, 150);
    s.tone(70, 150);
}

TEST(PcSpeaker, WithoutDeviceRingsOncePerSignalAndWaitsEachTone) {
    Rig rig;
    PcSpeaker speaker(rig.hooks(), "", false);
    ASSERT_FALSE(speaker.has_device());
    error_signal(speaker);
    EXPECT_EQ(rig.log, (std::vector<std::string>{"bell", "flush", "sleep 150", "flush", "sleep 150",
                                                 "flush", "sleep 150"}));
    // A gap just within the limit continues the signal; a longer one starts a new signal.
    rig.clock += PcSpeaker::SIGNAL_GAP;
    speaker.tone(500, 150);
    EXPECT_EQ(rig.bells(), 1);
    rig.clock += PcSpeaker::SIGNAL_GAP + 1ms;
    speaker.tone(500, 150);
    EXPECT_EQ(rig.bells(), 2);
}

TEST(PcSpeaker, PausesNeitherRingNorJoinASignal) {
    Rig rig;
    PcSpeaker speaker(rig.hooks(), "", false);
    speaker.tone(0, 50);
    EXPECT_EQ(rig.bells(), 0);
    rig.clock += 1s;
    speaker.tone(500, 10);
    speaker.tone(0, 500);  // silence longer than the gap, counted from the last real tone
    speaker.tone(500, 10);
    // One bell before the long pause and one after it; if the pause had extended the signal, the
    // count would have stayed at 1.
    EXPECT_EQ(rig.bells(), 2);
}

TEST(PcSpeaker, SilentStillWaitsButNeverRings) {
    Rig rig;
    PcSpeaker speaker(rig.hooks(), "", true);
    error_signal(speaker);
    EXPECT_EQ(rig.bells(), 0);
    EXPECT_EQ(std::count(rig.log.begin(), rig.log.end(), "sleep 150"), 3);
}

// Batch mode: a signal takes its time only where it sounds, a bell on a terminal or the
// device; with nothing to ring, or CI set, it costs none.
TEST(PcSpeaker, WhereSilentWaitsAreOffOnlyASignalThatSoundsWaits) {
    const struct Case {
        const char* name;
        bool rings;
        bool silent;
        int sleeps;
    } cases[] = {
        {"a terminal rings", true, false, 4},
        {"no terminal", false, false, 0},
        {"CI", true, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        rig.rings = c.rings;
        rig.silent_waits = false;
        PcSpeaker speaker(rig.hooks(), "", c.silent);
        error_signal(speaker);  // one bell for the three tones, which sound with it or not
        speaker.tone(0, 20);    // a pause after them is part of the melody
        EXPECT_EQ(rig.sleeps(), c.sleeps) << testing::PrintToString(rig.log);
        EXPECT_EQ(rig.bells(), c.silent ? 0 : 1);
    }
}

// Reads whole records until the file ends; a short last record makes read fail and is dropped, and
// a file that can't be opened gives an empty list.
std::vector<input_event> read_events(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<input_event> events;
    input_event ev{};
    while (in.read(reinterpret_cast<char*>(&ev), sizeof ev)) events.push_back(ev);
    return events;
}

TEST(PcSpeaker, DeviceGetsEachToneThenSilence) {
    const auto path =
        (std::filesystem::temp_directory_path() / ("pc_speaker_test_" + std::to_string(::getpid())))
            .string();
    { std::ofstream create(path); }
    Rig rig;
    {
        PcSpeaker speaker(rig.hooks(), path, false);
        ASSERT_TRUE(speaker.has_device());
        speaker.tone(500, 150);
        speaker.tone(0, 20);
        speaker.tone(90, 150);
    }
    // Read after the inner block has destroyed the speaker, so whatever it writes up to its end is
    // included. Four records for three calls mean one 0 after each tone, with no second 0 for the
    // pause.
    const auto events = read_events(path);
    std::remove(path.c_str());
    EXPECT_EQ(rig.bells(), 0);
    ASSERT_EQ(events.size(), 4u);
    const int values[] = {500, 0, 90, 0};
    for (std::size_t i = 0; i < events.size(); ++i) {
        EXPECT_EQ(events[i].type, EV_SND);
        EXPECT_EQ(events[i].code, SND_TONE);
        EXPECT_EQ(events[i].value, values[i]) << i;
    }
    EXPECT_EQ(std::count(rig.log.begin(), rig.log.end(), "flush"), 3);
}

TEST(PcSpeaker, SilentDoesNotTouchTheDevice) {
    const auto path = (std::filesystem::temp_directory_path() /
                       ("pc_speaker_silent_" + std::to_string(::getpid())))
                          .string();
    { std::ofstream create(path); }
    Rig rig;
    {
        PcSpeaker speaker(rig.hooks(), path, true);
        // A file exists at this path, so it is the silent flag that makes has_device false.
        EXPECT_FALSE(speaker.has_device());
        speaker.tone(500, 150);
    }
    EXPECT_TRUE(read_events(path).empty());
    std::remove(path.c_str());
}

}  // namespace
