// Whole-chip reads and programs by the program in batch mode against promsim paced at the line
// speed over a real pseudo-terminal, each followed in the same run by the smallest host loop
// making the same exchanges (transfer_floor.h) against a simulator with the same settings.
// `late_us`: the simulator hands every byte over up to that late, as a USB adapter does.
// `ratio` is the wall time over the wire bound: the bytes the simulator actually received and
// sent, at 11 bits per byte; `floor_ratio` the same for the floor; `vs_floor` the program's wall
// time over the floor's, and `span_vs_floor` over the time from the first request byte to the
// last reply byte (which leaves out the program's start-up and its closing tone).
// `answer_*_us`: from the last byte of a reply to the first of the next request, at the
// simulator. `cpu_s_per_MiB` and `csw_per_MiB` are the program's own CPU time and context
// switches (getrusage of the child), per MiB of chip.
// The 1 MiB cases take about eight minutes at 57600 and twenty at 19200, floor included; pick
// cases with --benchmark_filter.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "transfer_floor.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

const std::string BIN = TAVIX_BIN_DIR;
constexpr std::size_t CHUNK = 64;  // what the program skips when it is blank

std::string chip_type(std::size_t size) {
    return size == (std::size_t{1} << 20) ? "27080" : "27512";
}

// Nowhere blank, or blank but for every tenth 64-byte chunk.
Bytes image(std::size_t size, bool mostly_blank) {
    Bytes b(size, 0xFF);
    for (std::size_t i = 0; i < size; ++i)
        if (!mostly_blank || (i / CHUNK) % 10 == 0)
            b[i] = static_cast<std::uint8_t>((i * 7 + i / 256 + 1) % 251 + 1);
    return b;
}

pid_t spawn(const std::vector<std::string>& args, const fs::path& dir, const fs::path& out) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (::chdir(dir.c_str()) != 0) ::_exit(127);
        const int in = ::open("/dev/null", O_RDONLY);
        const int o = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (in < 0 || o < 0) ::_exit(127);
        ::dup2(in, 0);
        ::dup2(o, 1);
        ::dup2(o, 2);
        std::vector<char*> argv;
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    return pid;
}

std::string slurp(const fs::path& p) {
    std::ifstream in(p);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

struct Run {
    double wall_s = 0;
    double cpu_s = 0;
    long context_switches = 0;
    std::uint64_t line_bytes = 0;  // received and sent by the simulator
    std::uint64_t requests = 0;
    double answer_median_us = 0;  // from the last byte of a reply to the next request
    double answer_p90_us = 0;
    double span_s = 0;  // from the first request byte to the last reply byte, at the simulator
    bool ok = false;
    std::string error;
};

// A fresh paced simulator in a scratch folder, holding `chip` in the master.
class PacedSim {
  public:
    PacedSim(const std::string& type, const std::string& chip, int late_us)
        : dir_(fs::temp_directory_path() / ("tavix_bench_pty_" + std::to_string(::getpid()))) {
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        pid_ = spawn({BIN + "/promsim", "--pace", "--late-us", std::to_string(late_us), "--type",
                      type, "--socket", "0=" + chip, "--link", link().string(), "--log",
                      (dir_ / "sim.log").string()},
                     dir_, dir_ / "sim.out");
        for (int i = 0; i < 250 && !fs::exists(link()); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ~PacedSim() { fs::remove_all(dir_); }
    PacedSim(const PacedSim&) = delete;
    PacedSim& operator=(const PacedSim&) = delete;

    const fs::path& dir() const { return dir_; }
    fs::path link() const { return dir_ / "programmer"; }

    // Stops the simulator and takes what its log says about the line into `r`.
    void finish(Run& r) {
        ::kill(pid_, SIGTERM);
        ::waitpid(pid_, nullptr, 0);
        log_ = slurp(dir_ / "sim.log");
        unsigned long long in = 0, out = 0, requests = 0, answers = 0, median = 0, p90 = 0,
                           span = 0;
        if (const std::size_t at = log_.rfind("bytes: ");
            at != std::string::npos &&
            std::sscanf(log_.c_str() + at, "bytes: %llu received, %llu sent", &in, &out) == 2)
            r.line_bytes = in + out;
        if (const std::size_t at = log_.rfind("requests "); at != std::string::npos)
            std::sscanf(log_.c_str() + at, "requests %llu", &requests);
        if (const std::size_t at = log_.rfind("answers: "); at != std::string::npos)
            std::sscanf(log_.c_str() + at,
                        "answers: %llu, median %llu us, p90 %llu us, span %llu us", &answers,
                        &median, &p90, &span);
        r.requests = requests;
        r.answer_median_us = static_cast<double>(median);
        r.answer_p90_us = static_cast<double>(p90);
        r.span_s = static_cast<double>(span) / 1e6;
    }
    const std::string& log() const { return log_; }

  private:
    fs::path dir_;
    pid_t pid_ = -1;
    std::string log_;
};

// One batch run of the program against a fresh paced simulator holding `chip` in the master.
Run run_batch(const std::string& type, int baud, const std::string& chip, const Bytes* file,
              const std::vector<std::string>& options, int late_us) {
    Run r;
    PacedSim sim(type, chip, late_us);
    const fs::path& dir = sim.dir();
    const std::string name = "image." + type.substr(type.size() - 3);
    if (file) {
        std::ofstream(dir / name, std::ios::binary)
            .write(reinterpret_cast<const char*>(file->data()),
                   static_cast<std::streamsize>(file->size()));
    }
    std::ofstream(dir / "mivex.cfg") << "com1=" << sim.link().string() << "\nbaud=" << baud << "\n";

    const auto start = std::chrono::steady_clock::now();
    std::vector<std::string> args = {BIN + "/tavix"};
    args.insert(args.end(), options.begin(), options.end());
    args.insert(args.end(), {"-s:" + type, name});
    const pid_t host = spawn(args, dir, dir / "out.txt");
    int status = 0;
    rusage use{};
    ::wait4(host, &status, 0, &use);
    r.wall_s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    r.cpu_s = static_cast<double>(use.ru_utime.tv_sec + use.ru_stime.tv_sec) +
              static_cast<double>(use.ru_utime.tv_usec + use.ru_stime.tv_usec) / 1e6;
    r.context_switches = use.ru_nvcsw + use.ru_nivcsw;

    sim.finish(r);
    r.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0 && r.line_bytes > 0;
    if (!r.ok)
        r.error = "run failed: " + slurp(dir / "out.txt").substr(0, 200) + sim.log().substr(0, 300);
    return r;
}

// The same exchanges made by the smallest host loop, over a simulator with the same settings;
// a read `reads` times over, one after the other.
Run run_floor(const std::string& type, int baud, const std::string& chip, const Bytes* file,
              int late_us, std::size_t size, int reads = 1) {
    Run r;
    PacedSim sim(type, chip, late_us);
    FloorRun f;
    for (int k = 0; k < (file ? 1 : reads); ++k) {
        const FloorRun one = file ? floor_program(sim.link().string(), baud, *file, 0xFF)
                                  : floor_read(sim.link().string(), baud, size);
        f.ok = one.ok;
        f.error = one.error;
        f.wall_s += one.wall_s;
        if (!one.ok) break;
    }
    sim.finish(r);
    r.wall_s = f.wall_s;
    r.ok = f.ok && r.line_bytes > 0;
    if (!r.ok) r.error = "floor failed: " + f.error + " " + sim.log().substr(0, 300);
    return r;
}

void report(benchmark::State& state, const Run& r, const Run& floor, std::size_t size, int baud) {
    if (!r.ok || !floor.ok) {
        state.SkipWithError((r.ok ? floor.error : r.error).c_str());
        return;
    }
    if (r.requests != floor.requests) {
        const std::string e = "the floor made " + std::to_string(floor.requests) +
                              " requests, the program " + std::to_string(r.requests);
        state.SkipWithError(e.c_str());
        return;
    }
    const double mib = static_cast<double>(size) / (1 << 20);
    const double bound_s = static_cast<double>(r.line_bytes) * 11.0 / baud;
    const double floor_bound_s = static_cast<double>(floor.line_bytes) * 11.0 / baud;
    state.SetIterationTime(r.wall_s);
    state.counters["wall_s"] = r.wall_s;
    state.counters["bound_s"] = bound_s;
    state.counters["ratio"] = r.wall_s / bound_s;
    state.counters["floor_s"] = floor.wall_s;
    state.counters["floor_ratio"] = floor.wall_s / floor_bound_s;
    state.counters["vs_floor"] = r.wall_s / floor.wall_s;
    state.counters["span_vs_floor"] = r.span_s / floor.span_s;
    state.counters["answer_med_us"] = r.answer_median_us;
    state.counters["answer_p90_us"] = r.answer_p90_us;
    state.counters["floor_answer_med_us"] = floor.answer_median_us;
    state.counters["floor_answer_p90_us"] = floor.answer_p90_us;
    state.counters["cpu_s_per_MiB"] = r.cpu_s / mib;
    state.counters["csw_per_MiB"] = static_cast<double>(r.context_switches) / mib;
}

// Arguments: chip size in KiB, baud, lateness of the line in microseconds.
void BM_PtyRead(benchmark::State& state) {
    const std::size_t size = static_cast<std::size_t>(state.range(0)) << 10;
    const int baud = static_cast<int>(state.range(1));
    const int late_us = static_cast<int>(state.range(2));
    for (auto _ : state) {
        const Run r = run_batch(chip_type(size), baud, "pattern", nullptr, {"-r"}, late_us);
        const Run f = run_floor(chip_type(size), baud, "pattern", nullptr, late_us, size);
        report(state, r, f, size, baud);
    }
}

// Five reads of a sound chip and the vote over them, against five reads' floor: the tally and
// the vote must cost next to nothing beside the line.
void BM_PtyReadVote(benchmark::State& state) {
    const std::size_t size = static_cast<std::size_t>(state.range(0)) << 10;
    const int baud = static_cast<int>(state.range(1));
    const int late_us = static_cast<int>(state.range(2));
    constexpr int READS = 5;
    for (auto _ : state) {
        const Run r = run_batch(chip_type(size), baud, "pattern", nullptr,
                                {"--reads", std::to_string(READS), "--vote", "-r"}, late_us);
        const Run f = run_floor(chip_type(size), baud, "pattern", nullptr, late_us, size, READS);
        report(state, r, f, size * READS, baud);
    }
}

void program(benchmark::State& state, bool mostly_blank) {
    const std::size_t size = static_cast<std::size_t>(state.range(0)) << 10;
    const int baud = static_cast<int>(state.range(1));
    const int late_us = static_cast<int>(state.range(2));
    const Bytes img = image(size, mostly_blank);
    for (auto _ : state) {
        const Run r = run_batch(chip_type(size), baud, "blank", &img, {"-w"}, late_us);
        const Run f = run_floor(chip_type(size), baud, "blank", &img, late_us, size);
        report(state, r, f, size, baud);
    }
}

void BM_PtyProgram(benchmark::State& state) {
    program(state, false);
}

// Programs skip blank chunks: this should take about a tenth of BM_PtyProgram.
void BM_PtyProgramNinetyPercentBlank(benchmark::State& state) {
    program(state, true);
}

// Bytes handed over up to this late, as through a USB adapter (0: on time).
constexpr int LATE_US = 250;

void cases(benchmark::internal::Benchmark* b) {
    b->ArgNames({"KiB", "baud", "late_us"});
    for (int baud : {57600, 19200})
        for (int kib : {64, 1024})
            for (int late : {0, LATE_US}) b->Args({kib, baud, late});
    b->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
}

}  // namespace

BENCHMARK(BM_PtyRead)->Apply(cases);
BENCHMARK(BM_PtyProgram)->Apply(cases);
BENCHMARK(BM_PtyReadVote)
    ->ArgNames({"KiB", "baud", "late_us"})
    ->Args({64, 57600, 0})
    ->Args({64, 57600, LATE_US})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);
BENCHMARK(BM_PtyProgramNinetyPercentBlank)
    ->ArgNames({"KiB", "baud", "late_us"})
    ->Args({1024, 57600, 0})
    ->Args({1024, 57600, LATE_US})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);
