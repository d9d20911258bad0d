#include "platform/pc_speaker.h"

#include <fcntl.h>
#include <glob.h>
#include <linux/input.h>
#include <unistd.h>

#include <cstdlib>
#include <thread>
#include <utility>

PcSpeaker::PcSpeaker(Hooks hooks)
    : PcSpeaker(std::move(hooks), std::getenv("CI") ? "" : find_device(),
                std::getenv("CI") != nullptr) {}

PcSpeaker::PcSpeaker(Hooks hooks, const std::string& device_path, bool silent)
    : hooks_(std::move(hooks)), silent_(silent) {
    // A failed open leaves fd_ at -1, which selects the bell.
    if (!silent_ && !device_path.empty())
        fd_ = ::open(device_path.c_str(), O_WRONLY | O_CLOEXEC | O_NONBLOCK);
}

PcSpeaker::~PcSpeaker() {
    if (fd_ >= 0) ::close(fd_);
}

std::string PcSpeaker::find_device() {
    std::string found;
    glob_t matches{};
    if (::glob("/dev/input/by-path/*-event-spkr", 0, nullptr, &matches) == 0) {
        for (std::size_t i = 0; i < matches.gl_pathc && found.empty(); ++i)
            if (::access(matches.gl_pathv[i], W_OK) == 0) found = matches.gl_pathv[i];
    }
    ::globfree(&matches);
    return found;
}

void PcSpeaker::tone(int hz, int ms) {
    // A pause sounds as the tone before it did: it is part of that melody.
    bool sounds = hz <= 0 && last_sounded_;
    if (!silent_ && hz > 0) {
        if (fd_ >= 0 && !send_tone(hz)) {
            // The device refuses events: fall back to the bell for the rest of the run.
            ::close(fd_);
            fd_ = -1;
        }
        sounds = fd_ >= 0 || ring_for_signal();
    }
    wait(ms, sounds);
    if (fd_ >= 0 && hz > 0) send_tone(0);
    if (hz > 0) {
        last_end_ = now();
        has_last_end_ = true;
        last_sounded_ = sounds;
    }
}

bool PcSpeaker::send_tone(int hz) {
    input_event ev{};
    ev.type = EV_SND;
    ev.code = SND_TONE;
    ev.value = hz;
    return ::write(fd_, &ev, sizeof ev) == static_cast<ssize_t>(sizeof ev);
}

bool PcSpeaker::ring_for_signal() {
    if (has_last_end_ && now() - last_end_ <= SIGNAL_GAP) return last_sounded_;
    if (hooks_.bell) return hooks_.bell();
    return ::isatty(STDERR_FILENO) && ::write(STDERR_FILENO, "\a", 1) == 1;
}

void PcSpeaker::wait(int ms, bool sounds) {
    if (hooks_.flush) hooks_.flush();
    if (ms <= 0 || (!sounds && hooks_.silent_waits && !hooks_.silent_waits())) return;
    const std::chrono::milliseconds d(ms);
    if (hooks_.sleep)
        hooks_.sleep(d);
    else
        std::this_thread::sleep_for(d);
}
