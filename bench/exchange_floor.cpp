// The least host CPU one stop-and-wait exchange can cost over a pseudo-terminal: one write of
// the request, one sleep, one read of the whole answer, against a peer process that answers at
// once, or byte by byte at 57600 baud with the host sleeping through the line time of request
// and answer (as against promsim --pace). No framing, no parsing, no time-outs: what is left is
// the kernel's price of three system calls and a wake-up.
// `cpu_s_per_MiB` scales it to the exchanges one MiB takes (16384 writes of 64 bytes, 4096 reads
// of 256): the floor under BM_Pty* on the same machine.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cstdint>
#include <vector>

#include "thread_usage.h"

namespace {

constexpr long BYTE_NS = 11'000'000'000L / 57600;

long thread_context_switches() {
    rusage use{};
    getrusage(RUSAGE_THREAD, &use);
    return use.ru_nvcsw + use.ru_nivcsw;
}

void add_ns(timespec& t, long ns) {
    t.tv_nsec += ns;
    if (t.tv_nsec >= 1'000'000'000) {
        t.tv_nsec -= 1'000'000'000;
        ++t.tv_sec;
    }
}

// Answers every `request` bytes read from the master with `reply` bytes, for ever.
[[noreturn]] void answer(int master, std::size_t request, std::size_t reply, bool paced) {
    std::vector<std::uint8_t> in(4096), out(reply, 0x55);
    std::size_t have = 0;
    for (;;) {
        pollfd p{master, POLLIN, 0};
        if (poll(&p, 1, -1) <= 0) continue;
        const ssize_t n = read(master, in.data(), in.size());
        if (n <= 0) continue;
        for (have += static_cast<std::size_t>(n); have >= request; have -= request) {
            if (!paced) {
                if (write(master, out.data(), out.size()) < 0) _exit(1);
                continue;
            }
            timespec at{};
            clock_gettime(CLOCK_MONOTONIC, &at);
            for (const std::uint8_t& b : out) {
                add_ns(at, BYTE_NS);
                clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr);
                if (write(master, &b, 1) < 0) _exit(1);
            }
        }
    }
}

// Arguments: request bytes, reply bytes, exchanges per MiB, paced.
void BM_PtyExchangeFloor(benchmark::State& state) {
    const auto request = static_cast<std::size_t>(state.range(0));
    const auto reply = static_cast<std::size_t>(state.range(1));
    const auto per_mib = static_cast<double>(state.range(2));
    const bool paced = state.range(3) != 0;
    int master = -1, slave = -1;
    if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) {
        state.SkipWithError("openpty failed");
        return;
    }
    termios t{};
    tcgetattr(slave, &t);
    cfmakeraw(&t);
    t.c_cc[VMIN] = 0;
    t.c_cc[VTIME] = 0;
    tcsetattr(slave, TCSANOW, &t);
    fcntl(slave, F_SETFL, fcntl(slave, F_GETFL) | O_NONBLOCK);
    const pid_t peer = fork();
    if (peer == 0) {
        close(slave);
        answer(master, request, reply, paced);
    }

    const std::vector<std::uint8_t> req(request, 0x33);
    std::vector<std::uint8_t> in(4096);
    // Long enough for the whole answer to be there when the host looks; paced, as long as the
    // request and the answer take on a real line, since how long the host sleeps matters: a
    // wake-up after 15 ms costs several times one after 1 ms.
    const long gap_ns = paced ? static_cast<long>(request + reply) * BYTE_NS + 100'000 : 500'000;
    const timespec gap{gap_ns / 1'000'000'000, gap_ns % 1'000'000'000};
    double cpu = 0;
    long switches = 0;
    std::int64_t exchanges = 0, late = 0;
    for (auto _ : state) {
        const double c0 = thread_cpu_seconds();
        const long s0 = thread_context_switches();
        if (write(slave, req.data(), req.size()) != static_cast<ssize_t>(req.size())) {
            state.SkipWithError("write failed");
            break;
        }
        clock_nanosleep(CLOCK_MONOTONIC, 0, &gap, nullptr);
        for (std::size_t got = 0; got < reply;) {
            const ssize_t n = read(slave, in.data(), in.size());
            if (n > 0) {
                got += static_cast<std::size_t>(n);
                continue;
            }
            pollfd p{slave, POLLIN, 0};
            poll(&p, 1, 100);
            ++late;
        }
        cpu += thread_cpu_seconds() - c0;
        switches += thread_context_switches() - s0;
        ++exchanges;
    }
    kill(peer, SIGKILL);
    waitpid(peer, nullptr, 0);
    close(slave);
    close(master);
    if (exchanges == 0) return;
    const double n = static_cast<double>(exchanges);
    state.counters["cpu_us_per_exchange"] = cpu / n * 1e6;
    state.counters["cpu_s_per_MiB"] = cpu / n * per_mib;
    state.counters["csw_per_exchange"] = static_cast<double>(switches) / n;
    state.counters["late_answers"] = static_cast<double>(late);
}

}  // namespace

// A program's write of 64 bytes (68 on the wire, 8 back) and a read of 256 (5 out, 262 back).
BENCHMARK(BM_PtyExchangeFloor)
    ->ArgNames({"request", "reply", "per_MiB", "paced"})
    ->Args({68, 8, 16384, 0})
    ->Args({5, 262, 4096, 0})
    ->Args({68, 8, 16384, 1})
    ->Args({5, 262, 4096, 1})
    ->Iterations(300)
    ->UseRealTime();
