// Waiting costs no CPU: a receive time-out on a real pty, with the far end silent and with it
// hung up. `cpu_per_wall` is the thread's CPU time over the wall time of the wait (near 0).
#include <benchmark/benchmark.h>
#include <pty.h>
#include <unistd.h>

#include <chrono>

#include "platform/serial_termios.h"
#include "thread_usage.h"

namespace {

void BM_ReceiveTimeout(benchmark::State& state) {
    const bool hung_up = state.range(0) != 0;
    int master = -1, slave = -1;
    char name[128] = {};
    if (openpty(&master, &slave, name, nullptr, nullptr) != 0) {
        state.SkipWithError("openpty failed");
        return;
    }
    TermiosLine::Opened o = TermiosLine::open(name, 19200);
    close(slave);
    if (!o.line) {
        state.SkipWithError(o.error.c_str());
        return;
    }
    if (hung_up) {
        close(master);
        master = -1;
    }
    double cpu = 0, wall = 0;
    for (auto _ : state) {
        const double c0 = thread_cpu_seconds();
        const auto w0 = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(o.line->receive(std::chrono::milliseconds(200)));
        wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - w0).count();
        cpu += thread_cpu_seconds() - c0;
    }
    state.counters["cpu_per_wall"] = cpu / wall;
    if (master >= 0) close(master);
}

}  // namespace

BENCHMARK(BM_ReceiveTimeout)->ArgName("hung_up")->Arg(0)->Arg(1)->Iterations(5)->UseRealTime();
