// Link throughput against the wire bound: the whole-chip read and program of a 27256 through
// the real link layer, over the in-process simulator paced at the line speed on virtual time.
// `line_s` is the virtual time the transfer took, `wire_s` the time its data bytes alone need at
// 11 bits per byte, and `efficiency` their ratio; the benchmark's own time is the host's CPU cost.
#include <benchmark/benchmark.h>

#include <sstream>
#include <vector>

#include "catalogue/chip_state.h"
#include "firmware.h"
#include "link/link_port.h"
#include "link/programmer.h"
#include "platform/key_source.h"
#include "support/sim_line.h"
#include "tui/toolkit.h"

namespace {

struct Bench {
    explicit Bench(int speed_index)
        : fw(*promsim::geometry_for_type("27256")),
          line(fw, clock),
          opener(line, clock),
          port(opener, clock),
          tk(screen, keys),
          programmer(port) {
        line.set_paced(true);
        fw.install_blank(0);
        port.link_port.speed_index = static_cast<std::int16_t>(speed_index);
        port.port_init();
        chip.current_type = 34;
        chip.select_chip_type();
    }
    FakeTickClock clock;
    promsim::Firmware fw;
    promsim::SimSerialLine line;
    promsim::SimLineOpener opener;
    SerialPort port;
    CellScreen screen;
    ScriptedKeys keys;
    Toolkit tk;
    ChipState chip;
    Programmer programmer;
};

void report(benchmark::State& state, Bench& b, std::int64_t start_ns, std::uint32_t bytes) {
    const double line_s = static_cast<double>(b.clock.elapsed_ns() - start_ns) / 1e9;
    const double wire_s =
        static_cast<double>(bytes) * 11.0 / baud_for_speed_index(b.port.link_port.speed_index);
    state.counters["line_s"] = line_s;
    state.counters["wire_s"] = wire_s;
    state.counters["efficiency"] = wire_s / line_s;
}

void BM_ReadWholeChip(benchmark::State& state) {
    Bench b(static_cast<int>(state.range(0)));
    const std::uint32_t size = b.chip.cur_size;
    std::vector<std::uint8_t> block(256);
    std::int64_t start = 0;
    for (auto _ : state) {
        start = b.clock.elapsed_ns();
        b.programmer.cmd_set_address(0);
        for (std::uint32_t a = 0; a < size; a += 256)
            benchmark::DoNotOptimize(b.programmer.cmd_read_block(SOCKET_MASTER, block));
    }
    report(state, b, start, size);
}

void BM_ProgramWholeChip(benchmark::State& state) {
    Bench b(static_cast<int>(state.range(0)));
    const std::uint32_t size = b.chip.cur_size;
    std::vector<std::uint8_t> chunk(64, 0x5A);
    std::int64_t start = 0;
    for (auto _ : state) {
        start = b.clock.elapsed_ns();
        b.programmer.cmd_set_address(0);
        for (std::uint32_t a = 0; a < size; a += 64)
            benchmark::DoNotOptimize(b.programmer.cmd_write_block(chunk));
    }
    report(state, b, start, size);
}

}  // namespace

BENCHMARK(BM_ReadWholeChip)->Arg(8)->Arg(10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ProgramWholeChip)->Arg(8)->Arg(10)->Unit(benchmark::kMillisecond);
