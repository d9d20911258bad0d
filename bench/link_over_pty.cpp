// Whole-chip reads and programs by the program in batch mode against promsim paced at the line
// speed over a real pseudo-terminal. `ratio` is the wall time over the wire bound: the bytes the
// simulator actually received and sent, at 11 bits per byte. `cpu_s_per_MiB` and `csw_per_MiB`
// are the program's own CPU time and context switches (getrusage of the child), per MiB of chip.
// The 1 MiB cases at 19200 take about ten minutes each; pick cases with --benchmark_filter.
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
    bool ok = false;
    std::string error;
};

// One batch run of the program against a fresh paced simulator holding `chip` in the master.
Run run_batch(const std::string& type, int baud, const std::string& chip, const Bytes* file,
              const std::string& option) {
    Run r;
    const fs::path dir =
        fs::temp_directory_path() / ("tavix_bench_pty_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    const std::string name = "image." + type.substr(type.size() - 3);
    if (file) {
        std::ofstream(dir / name, std::ios::binary)
            .write(reinterpret_cast<const char*>(file->data()),
                   static_cast<std::streamsize>(file->size()));
    }
    const fs::path link = dir / "programmer";
    const pid_t sim = spawn({BIN + "/promsim", "--pace", "--type", type, "--socket", "0=" + chip,
                             "--link", link.string(), "--log", (dir / "sim.log").string()},
                            dir, dir / "sim.out");
    for (int i = 0; i < 250 && !fs::exists(link); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    std::ofstream(dir / "mivex.cfg") << "com1=" << link.string() << "\nbaud=" << baud << "\n";

    const auto start = std::chrono::steady_clock::now();
    const pid_t host = spawn({BIN + "/tavix", option, "-s:" + type, name}, dir, dir / "out.txt");
    int status = 0;
    rusage use{};
    ::wait4(host, &status, 0, &use);
    r.wall_s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    r.cpu_s = static_cast<double>(use.ru_utime.tv_sec + use.ru_stime.tv_sec) +
              static_cast<double>(use.ru_utime.tv_usec + use.ru_stime.tv_usec) / 1e6;
    r.context_switches = use.ru_nvcsw + use.ru_nivcsw;

    ::kill(sim, SIGTERM);
    ::waitpid(sim, nullptr, 0);
    const std::string log = slurp(dir / "sim.log");
    unsigned long long in = 0, out = 0;
    const std::size_t at = log.rfind("bytes: ");
    if (at != std::string::npos &&
        std::sscanf(log.c_str() + at, "bytes: %llu received, %llu sent", &in, &out) == 2)
        r.line_bytes = in + out;
    r.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0 && r.line_bytes > 0;
    if (!r.ok)
        r.error = "run failed: " + slurp(dir / "out.txt").substr(0, 200) + log.substr(0, 300);
    fs::remove_all(dir);
    return r;
}

void report(benchmark::State& state, const Run& r, std::size_t size, int baud) {
    if (!r.ok) {
        state.SkipWithError(r.error.c_str());
        return;
    }
    const double mib = static_cast<double>(size) / (1 << 20);
    const double bound_s = static_cast<double>(r.line_bytes) * 11.0 / baud;
    state.SetIterationTime(r.wall_s);
    state.counters["wall_s"] = r.wall_s;
    state.counters["bound_s"] = bound_s;
    state.counters["ratio"] = r.wall_s / bound_s;
    state.counters["cpu_s_per_MiB"] = r.cpu_s / mib;
    state.counters["csw_per_MiB"] = static_cast<double>(r.context_switches) / mib;
}

// Arguments: chip size in KiB, baud.
void BM_PtyRead(benchmark::State& state) {
    const std::size_t size = static_cast<std::size_t>(state.range(0)) << 10;
    const int baud = static_cast<int>(state.range(1));
    for (auto _ : state) {
        const Run r = run_batch(chip_type(size), baud, "pattern", nullptr, "-r");
        report(state, r, size, baud);
    }
}

void program(benchmark::State& state, bool mostly_blank) {
    const std::size_t size = static_cast<std::size_t>(state.range(0)) << 10;
    const int baud = static_cast<int>(state.range(1));
    const Bytes img = image(size, mostly_blank);
    for (auto _ : state) {
        const Run r = run_batch(chip_type(size), baud, "blank", &img, "-w");
        report(state, r, size, baud);
    }
}

void BM_PtyProgram(benchmark::State& state) {
    program(state, false);
}

// Programs skip blank chunks: this should take about a tenth of BM_PtyProgram.
void BM_PtyProgramNinetyPercentBlank(benchmark::State& state) {
    program(state, true);
}

void cases(benchmark::internal::Benchmark* b) {
    b->ArgNames({"KiB", "baud"});
    for (int baud : {57600, 19200})
        for (int kib : {64, 1024}) b->Args({kib, baud});
    b->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
}

}  // namespace

BENCHMARK(BM_PtyRead)->Apply(cases);
BENCHMARK(BM_PtyProgram)->Apply(cases);
BENCHMARK(BM_PtyProgramNinetyPercentBlank)
    ->ArgNames({"KiB", "baud"})
    ->Args({1024, 57600})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);
