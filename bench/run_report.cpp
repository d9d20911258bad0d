// tavix --report over a log of a million records, streamed to it through a pipe as they are
// made, so the log needs no disk. `seconds` is the program's wall time, `records_per_s` its
// rate and `peak_rss_MB` its largest resident set (getrusage of the child); a peak of 50 MB or
// more fails the case: the report must not grow with the records.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>

namespace {

constexpr double RSS_LIMIT_MB = 50;

// Record `n` of a line of 8 stations over 28 days, six sockets each, a few images, with now
// and then a failure and a damaged line.
std::string record(std::uint64_t n) {
    char time[32];
    std::snprintf(time, sizeof time, "2027-%02d-%02dT%02d:%02d:00Z",
                  static_cast<int>(1 + n / 1000000 % 2), static_cast<int>(1 + n / 20000 % 28),
                  static_cast<int>(n / 60 % 24), static_cast<int>(n % 60));
    const unsigned station = static_cast<unsigned>(n % 8);
    std::string results;
    for (int socket = 0; socket < 6; ++socket) {
        const std::uint64_t h = (n * 2654435761u + static_cast<unsigned>(socket) * 40503u) % 97;
        const char* word = h == 0 ? "differences" : h == 1 ? "not written" : "ok";
        results += std::string(socket ? "," : "") + "{\"socket\":" + std::to_string(socket) +
                   ",\"result\":\"" + word + "\"" + (h == 0 ? ",\"count\":25872" : "") + "}";
    }
    if (n % 100000 == 99999) return "{\"time\":\"2027-01-0";
    return std::string("{\"time\":\"") + time + "\",\"version\":\"1.0\",\"port\":\"/dev/ttyUSB" +
           std::to_string(station) + "\",\"type\":\"27512\",\"file\":\"boot" +
           std::to_string(n % 5) +
           ".hex\",\"operations\":[\"program\",\"verify\"],\"sum16\":\"E7CE\",\"crc32\":\"BD6BCF" +
           std::to_string(10 + n % 5) +
           "\",\"sockets\":{},\"status\":0,\"message\":null,\"seconds\":41.2,\"host\":\"line1\","
           "\"station\":\"bench-" +
           std::to_string(station) +
           "\",\"job\":\"boot.job\",\"tags\":{\"lot\":\"L17\"},\"row\":38,\"params\":{\"vpp\":12.5}"
           ","
           "\"port_id\":\"/dev/serial/by-id/usb-" +
           std::to_string(station) + "\",\"results\":[" + results + "],\"planned\":[\"program\"]}";
}

void BM_ReportOfAMillionRecords(benchmark::State& state) {
    const std::uint64_t records = static_cast<std::uint64_t>(state.range(0));
    for (auto _ : state) {
        int pipe_fds[2];
        if (::pipe(pipe_fds) != 0) {
            state.SkipWithError("pipe");
            return;
        }
        const auto started = std::chrono::steady_clock::now();
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::dup2(pipe_fds[0], 0);
            ::close(pipe_fds[0]);
            ::close(pipe_fds[1]);
            const int null = ::open("/dev/null", O_WRONLY);
            ::dup2(null, 1);
            const std::string tavix = std::string(TAVIX_BIN_DIR) + "/tavix";
            ::execl(tavix.c_str(), tavix.c_str(), "--report", "/dev/stdin",
                    static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(pipe_fds[0]);
        std::string batch;
        bool writing = true;
        for (std::uint64_t n = 0; n < records && writing; ++n) {
            batch += record(n);
            batch += '\n';
            if (batch.size() < (1 << 16) && n + 1 < records) continue;
            for (std::size_t done = 0; done < batch.size();) {
                const ssize_t w = ::write(pipe_fds[1], batch.data() + done, batch.size() - done);
                if (w <= 0) {
                    writing = false;
                    break;
                }
                done += static_cast<std::size_t>(w);
            }
            batch.clear();
        }
        ::close(pipe_fds[1]);
        int status = 0;
        rusage usage{};
        ::wait4(pid, &status, 0, &usage);
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            state.SkipWithError("the report failed");
            return;
        }
        const double rss_mb = static_cast<double>(usage.ru_maxrss) / 1024.0;
        state.counters["seconds"] = seconds;
        state.counters["records_per_s"] = static_cast<double>(records) / seconds;
        state.counters["peak_rss_MB"] = rss_mb;
        state.counters["cpu_s"] = static_cast<double>(usage.ru_utime.tv_sec) +
                                  static_cast<double>(usage.ru_utime.tv_usec) / 1e6;
        if (rss_mb >= RSS_LIMIT_MB) state.SkipWithError("peak RSS of 50 MB or more");
    }
}

BENCHMARK(BM_ReportOfAMillionRecords)
    ->Arg(1000000)
    ->Unit(benchmark::kSecond)
    ->Iterations(1)
    ->UseRealTime();

}  // namespace
