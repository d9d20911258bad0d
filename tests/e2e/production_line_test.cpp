// A production line's batch runs against the simulator over a pseudo-terminal: the checksum
// line, --expect-sum, the run log, the parameter options, job files and several stations.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <regex>
#include <sstream>
#include <thread>

#include "e2e/shell_run.h"
#include "e2e/sim_process.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// The result of one finished command: its exit code, or -1 when the shell did not exit normally,
// and everything it printed, with standard error mixed into standard output in the order written.
struct BatchRun {
    int status;
    std::string out;
};

// A file that cannot be opened gives an empty string, the same as an empty file, so callers that
// need content check the number of records or the text they expect.
std::string slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// What a shell command prints, without its trailing line feed.
std::string output_of(const std::string& command) {
    // Stays empty when the command cannot be started, which the caller then sees as a mismatch and
    // not as an error of its own.
    std::string out;
    if (std::FILE* p = ::popen(command.c_str(), "r")) {
        // A line longer than 255 characters arrives in several pieces; appending each piece puts
        // it together again.
        char buf[256];
        while (std::fgets(buf, sizeof buf, p)) out += buf;
        ::pclose(p);
    }
    while (!out.empty() && out.back() == '\n') out.pop_back();
    // Without the line feeds the result can be pasted straight into an expected line, as
    // tools_checksum_line does with the CRC.
    return out;
}

std::string upper(std::string s) {
    // std::toupper is undefined for negative values, so the character goes through unsigned char
    // before the call and back afterwards.
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// Upper-case hex padded with zeros to `digits`: hex(0x1F, 4) gives "001F". The width is a minimum
// and cuts nothing off, so a caller that wants the low 16 bits has to mask the value first.
std::string hex(std::uint32_t v, int digits) {
    char text[16];
    std::snprintf(text, sizeof text, "%0*X", digits, static_cast<unsigned>(v));
    return text;
}

// An image unlike the simulator's pattern, and unlike another station's.
Bytes image_of(std::size_t size, unsigned seed) {
    // Only the first half is filled below; the second half stays 0xFF, the value of a blank chip.
    // An image of 8192 bytes therefore holds 4096 generated bytes and 4096 blank ones.
    Bytes image(size, 0xFF);
    // The multiplier is odd, so different seeds give different starting values even after the
    // 32-bit wrap. The same size and seed give the same image on every run.
    std::uint32_t x = seed * 2654435761u + 1;
    for (std::size_t i = 0; i < size / 2; ++i) {
        x = x * 1103515245u + 12345u;
        // Takes bits 16 to 23, because the low bits of a generator of this kind repeat after very
        // few steps.
        image[i] = static_cast<std::uint8_t>(x >> 16);
    }
    return image;
}

// The set-type payloads the simulator logged (with --verbose), as hex bytes.
std::vector<std::string> payloads(const SimProcess& sim) {
    // Reads the whole log from its start on each call, so the result grows from run to run. A test
    // that wants the payloads of one run compares the size before and after it, or uses a new
    // simulator.
    std::vector<std::string> found;
    std::istringstream log(sim.log());
    for (std::string line; std::getline(log, line);) {
        // " payload " is nine characters long with its two spaces, hence the at + 9 below, which
        // leaves just the hex bytes up to the end of the line.
        const std::size_t at = line.find(" payload ");
        if (line.find("set-type") != std::string::npos && at != std::string::npos)
            found.push_back(line.substr(at + 9));
    }
    return found;
}

// Gives each test a scratch folder of its own and runs the real program in it through the shell.
// The helpers build files there, start runs and read back what the runs wrote.
struct ProductionFixture : ::testing::Test {
    fs::path dir;
    void SetUp() override {
        // The process id and the test's name together keep test processes that run side by side
        // out of each other's folders.
        dir = fs::temp_directory_path() /
              ("tavix_line_" + std::to_string(::getpid()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Process ids are used again in time, so a folder left by an earlier run that was killed
        // may have this name; old logs in it would add to the record counts.
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    // Runs after the test body has ended, so simulators declared in the body are already destroyed
    // when their folders go.
    void TearDown() override { fs::remove_all(dir); }
    // A folder of its own in the scratch folder, for a simulator.
    fs::path folder(const std::string& name) {
        // It is no error if the folder already exists, so the same name can be asked for twice.
        fs::create_directories(dir / name);
        return dir / name;
    }

    // tavix in `where` (the scratch folder by default) with `args`; standard input is empty.
    BatchRun tavix(const std::string& args, const fs::path& where = {}) {
        const fs::path cwd = where.empty() ? dir : where;
        // Atomic because ThreeStationsAtOnceShareOneLog calls this from several threads with one
        // working folder; two runs with the same number would overwrite each other's output.
        static std::atomic<int> serial{0};
        const fs::path out = cwd / ("stdout" + std::to_string(++serial) + ".txt");
        // `args` goes to the shell unquoted so that it splits into several arguments; a caller
        // must quote a path that may hold spaces. 2>&1 stands after the redirection to the file,
        // so both streams end up there. If the cd fails, the program is not started and the status
        // is the cd's.
        const std::string cmd = "cd '" + cwd.string() + "' && '" + TAVIX_BIN_DIR + "/tavix' " +
                                args + " > '" + out.string() + "' 2>&1 < /dev/null";
        const int raw = std::system(cmd.c_str());
        // std::system returns a wait status, not an exit code: an exit with 1 has to be unpacked
        // by WEXITSTATUS. If the shell could not be started or was ended by a signal, the result
        // is -1, which no test expects.
        return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, slurp(out)};
    }
    BatchRun tavix_on(const SimProcess& sim, const std::string& args) {
        return tavix("--port '" + sim.link() + "' " + args);
    }
    void write_file(const fs::path& path, const Bytes& bytes) {
        // The stream is a temporary that is destroyed at the end of the statement, so the bytes
        // are flushed and the file closed before the caller starts a run that reads it.
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
    }
    Bytes read_file(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        // istreambuf_iterator passes every byte on as it is, whereas istream_iterator would skip
        // bytes that look like white space.
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    // Each line has to be a complete JSON text: parse throws on an empty or torn line and so fails
    // the test. Two stations writing into each other's lines would show here. This json type sorts
    // its keys, so their order is checked by expect_log_shape instead.
    std::vector<nlohmann::json> log_records(const fs::path& path) {
        std::vector<nlohmann::json> records;
        std::istringstream in(slurp(path));
        for (std::string line; std::getline(in, line);)
            records.push_back(nlohmann::json::parse(line));
        return records;
    }
    // The checksum line the tools outside the program give for the file at `path`.
    std::string tools_checksum_line(const fs::path& path) {
        // Adds the bytes modulo 2^32, and sum16 is the low half of the same sum. For 8192 bytes of
        // 0xFF the sum is 8192 * 255 = 1FE000 hex, which gives sum16=E000 and sum32=001FE000.
        std::uint32_t sum = 0;
        for (const std::uint8_t b : read_file(path)) sum += b;
        // Made upper case so that it matches both the Python line's %08X and the program's own
        // output.
        const std::string crc = upper(output_of("crc32 '" + path.string() + "'"));
        const std::string python = output_of(
            "python3 -c 'import sys, zlib; print(\"%08X\" % zlib.crc32(open(sys.argv[1], "
            "\"rb\").read()))' '" +
            path.string() + "'");
        // The CRC comes from two separate tools, so the expected value does not hang on one of
        // them. EXPECT and not ASSERT, because ASSERT can only be used in a function that returns
        // void.
        EXPECT_EQ(crc, python);
        // The tests cut the sums out of this text by position, 4 digits after "sum16=" and 8 after
        // "crc32=", so its layout has to stay as the program prints it.
        return "checksum: sum16=" + hex(sum & 0xFFFF, 4) + " sum32=" + hex(sum, 8) +
               " crc32=" + crc;
    }
};

// Every key of a record, with the types it has.
// Every key of each record of a log, in its order, with the types the man page gives it.
void expect_record_shape(const nlohmann::ordered_json& r);
// Parses the log again as ordered_json, which keeps the keys in the order they were written; the
// json type of log_records would have lost that order.
void expect_log_shape(const fs::path& log) {
    std::istringstream in(slurp(log));
    for (std::string line; std::getline(in, line);)
        expect_record_shape(nlohmann::ordered_json::parse(line));
}

void expect_record_shape(const nlohmann::ordered_json& r) {
    using json = nlohmann::ordered_json;
    using Type = bool (*)(const json&);
    // These lambdas capture nothing, so they convert to the plain function pointer Type and can
    // stand in a table.
    const Type string = [](const json& v) { return v.is_string(); };
    const Type string_or_null = [](const json& v) { return v.is_string() || v.is_null(); };
    const Type object = [](const json& v) { return v.is_object(); };
    const Type object_or_null = [](const json& v) { return v.is_object() || v.is_null(); };
    const Type array = [](const json& v) { return v.is_array(); };
    const Type integer = [](const json& v) { return v.is_number_integer(); };
    const Type number = [](const json& v) { return v.is_number(); };
    // The order of the rows is part of the check, as the loop below walks the table and the record
    // in step. A new key in the record needs a row at the same place here.
    const std::pair<const char*, Type> keys[] = {
        {"time", string},
        {"version", string},
        {"port", string},
        {"type", string},
        {"file", string_or_null},
        {"operations", array},
        {"sum16", string_or_null},
        {"crc32", string_or_null},
        {"sockets", object},
        {"status", integer},
        {"message", string_or_null},
        {"seconds", number},
        {"interrupted", object_or_null},
        {"host", string},
        {"station", string_or_null},
        {"job", string_or_null},
        {"tags", object},
        {"row", integer},
        {"params", object_or_null},
        {"port_id", string},
        {"results", array},
        {"planned", array},
    };
    // Ends this function when the sizes differ, because the loop moves `it` once for each row and
    // would otherwise run past the end of a shorter record.
    ASSERT_EQ(r.size(), std::size(keys)) << r.dump();
    auto it = r.begin();
    for (const auto& [key, is_type] : keys) {
        EXPECT_EQ(it.key(), key) << r.dump();
        EXPECT_TRUE(is_type(it.value())) << key << " in " << r.dump();
        ++it;
    }
    for (const json& result : r["results"]) {
        EXPECT_TRUE(result["socket"].is_number_integer()) << result;
        EXPECT_TRUE(result["result"].is_string()) << result;
        // Demands the count in both directions: "differences" must have one, and any other result
        // must not.
        EXPECT_EQ(result.contains("count"), result["result"] == "differences") << result;
    }
    // The table allows null for params, so the values inside are only looked at when there is an
    // object.
    if (r["params"].is_object()) {
        for (const char* volts : {"vcc", "vcc1", "vcc2", "vpp", "pulse_ms"})
            EXPECT_TRUE(r["params"][volts].is_number()) << volts;
        EXPECT_TRUE(r["params"]["algorithm"].is_string());
        for (const char* n : {"max_pulses", "k", "verify_mode"})
            EXPECT_TRUE(r["params"][n].is_number_integer()) << n;
    }
    // UTC in whole seconds, such as 2024-01-31T08:15:00Z. regex_match has to cover the whole text,
    // so fractions of a second or another offset fail.
    EXPECT_TRUE(std::regex_match(r["time"].get<std::string>(),
                                 std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ)")))
        << r["time"];
    EXPECT_EQ(r["version"], TAVIX_VERSION);
    EXPECT_TRUE(r["operations"].is_array());
    EXPECT_TRUE(r["sockets"].is_object());
    EXPECT_TRUE(r["seconds"].is_number());
    EXPECT_GE(r["seconds"].get<double>(), 0.0);
}

}  // namespace

// Covers both ways an image comes to the program, from the chip and from a file. The expected line
// is worked out each time from a file by outside tools.
TEST_F(ProductionFixture, ChecksumLineAfterAReadAndAfterALoadMatchesTheTools) {
    SimProcess sim(folder("sim"), {"--type", "2764", "--socket", "0=pattern"});
    ASSERT_TRUE(sim.ready());
    // The run's working folder is the scratch folder, so chip.bin is written to `dir`, where the
    // tools then find it.
    const BatchRun read = tavix_on(sim, "-r -s:2764 chip.bin");
    EXPECT_EQ(read.status, 0) << read.out;
    const std::string read_line = tools_checksum_line(dir / "chip.bin");
    // The checksum line has to follow the heading directly, with nothing printed between them.
    EXPECT_NE(read.out.find("Чтение PROM 2764\n" + read_line + "\n"), std::string::npos)
        << read.out << "\nwanted " << read_line;

    // A load: a raw file shorter than the chip is blank (0xFF) up to the chip's size.
    Bytes image = image_of(8000, 1);
    // The program gets the 8000-byte file, but the expected line is taken from whole.bin, which
    // has the 192 missing bytes filled in. A sum over the short file alone would not match.
    write_file(dir / "image.bin", image);
    image.resize(8192, 0xFF);
    write_file(dir / "whole.bin", image);
    const std::string load_line = tools_checksum_line(dir / "whole.bin");
    // The second round shows that --quiet keeps both the checksum line and the warning about the
    // size.
    for (const char* args : {"-c -s:2764 image.bin", "--quiet -c -s:2764 image.bin"}) {
        SCOPED_TRACE(args);
        const BatchRun compared = tavix_on(sim, args);
        EXPECT_EQ(compared.status, 1) << compared.out;  // the pattern is not the image
        // After the warning about the size, before the socket's line.
        const std::size_t at = compared.out.find("\n" + load_line + "\n");
        // ASSERT, because the order checks below compare other positions with this one and mean
        // nothing without it.
        ASSERT_NE(at, std::string::npos) << compared.out << "\nwanted " << load_line;
        EXPECT_LT(compared.out.find("the file holds 8000 bytes"), at) << compared.out;
        EXPECT_GT(compared.out.find("\nsocket 0: "), at) << compared.out;
    }
}

TEST_F(ProductionFixture, ExpectSumStopsAWrongImageBeforeTheProgrammerAndChecksARead) {
    SimProcess sim(folder("sim"), {"--verbose", "--type", "2764", "--socket", "0=blank"});
    ASSERT_TRUE(sim.ready());
    const Bytes image = image_of(8192, 2);
    write_file(dir / "image.rf4", image);
    const std::string line = tools_checksum_line(dir / "image.rf4");
    const std::string sum16 = line.substr(line.find("sum16=") + 6, 4);
    const std::string crc32 = line.substr(line.find("crc32=") + 6, 8);
    // Picks a value that surely differs from the real one: 0000, or 0001 in the case that the real
    // sum is 0000.
    const std::string wrong16 = sum16 == "0000" ? "0001" : "0000";

    // The three runs ask for programming, a test option with a file, and a chain of other
    // operations with another type, to show that the sum is checked ahead of all of them. Four
    // digits are answered as sum16, and eight digits after 0x as crc32.
    struct Case {
        std::string args;
        std::string why;
    } wrong[] = {
        {"--expect-sum " + wrong16 + " image.rf4",
         "TAVIX : --expect-sum: expected sum16=" + wrong16 + ", the image has " + sum16},
        {"--expect-sum 0x00000000 -t image.rf4",
         "TAVIX : --expect-sum: expected crc32=00000000, the image has " + crc32},
        {"-zc --erase --expect-sum 0x00000000 -s:573rr3 image.rf4",
         "TAVIX : --expect-sum: expected crc32=00000000, the image has " + crc32},
    };
    for (const Case& c : wrong) {
        SCOPED_TRACE(c.args);
        const BatchRun run = tavix_on(sim, c.args);
        EXPECT_EQ(run.status, 1) << run.out;
        EXPECT_NE(run.out.find(line + "\n" + c.why + "\n"), std::string::npos) << run.out;
        // The count covers the simulator's whole log since its start, so it stays at zero only if
        // none of the runs so far has sent a request.
        EXPECT_EQ(sim.count("request "), 0u) << sim.log();
    }

    // Right, in lower case with 0x: programmed.
    std::string lower_crc = crc32;
    for (char& ch : lower_crc) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    // This run also prepares the reads below: it leaves the image on the chip, which was blank
    // until now.
    const BatchRun right = tavix_on(sim, "--expect-sum 0x" + lower_crc + " --verify image.rf4");
    EXPECT_EQ(right.status, 0) << right.out;
    EXPECT_NE(right.out.find(line + "\n"), std::string::npos) << right.out;
    EXPECT_NE(right.out.find("\nsocket 0: ok"), std::string::npos) << right.out;

    // A read with the wrong sums still writes what the chip holds.
    const BatchRun read = tavix_on(sim, "-r -s:2764 --expect-sum " + wrong16 + " back.bin");
    // The chip now holds the image, so the read prints the same checksum line as the load did, and
    // only the expected value is wrong.
    EXPECT_EQ(read.status, 1) << read.out;
    EXPECT_NE(read.out.find(line + "\nTAVIX : --expect-sum: expected sum16=" + wrong16 +
                            ", the image has " + sum16),
              std::string::npos)
        << read.out;
    // The status is 1 and the file is complete all the same, so what was read can still be looked
    // at.
    EXPECT_EQ(read_file(dir / "back.bin"), image);
    EXPECT_EQ(tavix_on(sim, "-r -s:2764 --expect-sum " + sum16 + " again.bin").status, 0);
}

TEST_F(ProductionFixture, LogHasARecordOfEveryRunPassingOrFailing) {
    // Socket 2 passes the blank check but does not accept data, so one and the same setup gives a
    // passing run and a run in which one socket fails.
    SimProcess sim(folder("sim"), {"--type", "2764", "--socket", "0=blank", "--socket", "2=blank",
                                   "--never-take", "2"});
    ASSERT_TRUE(sim.ready());
    write_file(dir / "image.rf4", image_of(8192, 3));
    const std::string line = tools_checksum_line(dir / "image.rf4");
    const std::string sum16 = line.substr(line.find("sum16=") + 6, 4);
    const std::string crc32 = line.substr(line.find("crc32=") + 6, 8);

    // Five runs append to one log in this order, and the records r[0] to r[4] below follow it.
    // They are a pass, a failing socket, a port that is not there, an unknown option and a missing
    // file; --log is given both with a space and with an equals sign.
    EXPECT_EQ(tavix_on(sim, "--log line.jsonl -z").status, 0);
    EXPECT_EQ(tavix_on(sim, "--log=line.jsonl --verify image.rf4").status, 1);
    EXPECT_EQ(tavix("--port /nonexistent/tty --log line.jsonl -c image.rf4").status, 1);
    EXPECT_EQ(tavix_on(sim, "--log line.jsonl --vpp 12.5 --bogus image.rf4").status, 1);
    EXPECT_EQ(tavix_on(sim, "--log line.jsonl -c missing.rf4").status, 1);

    const std::vector<nlohmann::json> r = log_records(dir / "line.jsonl");
    // ASSERT, as the checks below index up to r[4].
    ASSERT_EQ(r.size(), 5u) << slurp(dir / "line.jsonl");
    expect_log_shape(dir / "line.jsonl");

    using json = nlohmann::json;
    // The port as it was typed on the command line; the device behind it is a field of its own,
    // port_id.
    EXPECT_EQ(r[0]["port"], sim.link());
    EXPECT_EQ(r[0]["type"], "2716");  // the configured default: no file, no -s:
    EXPECT_EQ(r[0]["file"], nullptr);
    EXPECT_EQ(r[0]["operations"], json::array({"blank-check"}));
    EXPECT_EQ(r[0]["sum16"], nullptr);
    EXPECT_EQ(r[0]["crc32"], nullptr);
    EXPECT_EQ(r[0]["sockets"], json({{"0", "blank"}, {"2", "blank"}}));
    EXPECT_EQ(r[0]["status"], 0);
    EXPECT_EQ(r[0]["message"], nullptr);

    EXPECT_EQ(r[1]["type"], "2764");
    EXPECT_EQ(r[1]["file"], "image.rf4");
    EXPECT_EQ(r[1]["operations"], json::array({"program", "verify"}));
    EXPECT_EQ(r[1]["sum16"], sum16);
    EXPECT_EQ(r[1]["crc32"], crc32);
    // The record keeps a result for each socket, while the status below is a single one for the
    // run: one socket that fails is enough to make it 1.
    EXPECT_EQ(r[1]["sockets"], json({{"0", "ok"}, {"2", "not written"}}));
    EXPECT_EQ(r[1]["status"], 1);

    EXPECT_EQ(r[2]["port"], "/nonexistent/tty");
    // Nothing was carried out, so the list is empty although -c was asked for. The sums are null
    // too, even though image.rf4 exists and is readable.
    EXPECT_EQ(r[2]["operations"], json::array());
    EXPECT_EQ(r[2]["sum16"], nullptr);
    EXPECT_EQ(r[2]["status"], 1);
    EXPECT_EQ(r[2]["message"], "TAVIX : COM1 /nonexistent/tty: No such file or directory");

    // The --log option stands before the unknown one on this command line, and the refused run
    // still leaves a record.
    EXPECT_EQ(r[3]["status"], 1);
    EXPECT_EQ(r[3]["message"], "TAVIX : --bogus: unknown option (tavix --help lists them)");
    EXPECT_EQ(r[4]["file"], "missing.rf4");
    EXPECT_EQ(r[4]["message"], "TAVIX : missing.rf4: No such file or directory");
    EXPECT_EQ(r[4]["status"], 1);
}

TEST_F(ProductionFixture, ParameterOptionsReachTheSetTypePayload) {
    SimProcess sim(folder("sim"), {"--verbose", "--type", "2764", "--socket", "0=blank"});
    ASSERT_TRUE(sim.ready());
    // The 2764's preset: Vcc 5.0, Vcc1 4.5, Vcc2 5.5, Vpp 12.75 (code 0F), Normal with T 50 ms
    // (40000 units of 1.25 us: 40 9C), Nmax 25, K 2, verification mode 1.
    const std::string preset = "0B 03 01 00 02 0F 40 9C 19 02 00 00";
    // Each row differs from the preset only in the bytes its options touch. Vpp counts steps of
    // 0.25 V from 9 V: 21 V is 12 / 0.25 = 48, code 30. The supply voltages count steps of 0.5 V
    // from 4.5 V, so Vcc 6 is 03. T is in units of 1.25 us with the low byte first: 1 ms is 800
    // units, 0320 hex, sent as 20 03. Verification mode 4 is sent as 03, one less.
    struct Case {
        const char* options;
        const char* payload;
    } cases[] = {
        {"", "0B 03 01 00 02 0F 40 9C 19 02 00 00"},
        {"--vcc 6", "0B 03 03 00 02 0F 40 9C 19 02 00 00"},
        {"--vcc1 5.5", "0B 03 01 02 02 0F 40 9C 19 02 00 00"},
        {"--vcc2=4.5", "0B 03 01 00 00 0F 40 9C 19 02 00 00"},
        {"--vpp 21", "0B 03 01 00 02 30 40 9C 19 02 00 00"},
        {"--vpp 24.75", "0B 03 01 00 02 3F 40 9C 19 02 00 00"},
        {"--verify-mode 4", "0B 03 01 00 02 0F 40 9C 19 02 00 03"},
        {"--pulse 1", "0B 03 01 00 02 0F 20 03 19 02 00 00"},
        {"--max-pulses 255", "0B 03 01 00 02 0F 40 9C FF 02 00 00"},
        {"--k 0", "0B 03 01 00 02 0F 40 9C 19 00 00 00"},
        // Intel's own block: T 1 ms, Nmax 25, K 3, unless the options say otherwise.
        {"--algorithm intel", "0B 03 01 00 02 0F 20 03 19 03 01 00"},
        {"--algorithm quick --pulse 0.025", "0B 03 01 00 02 0F 14 00 19 00 02 00"},
        {"--algorithm INTEL --pulse 50 --k 7", "0B 03 01 00 02 0F 40 9C 19 07 01 00"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options);
        // The simulator and its log live through all the cases, so the number of payloads so far
        // is noted to find the one this run adds.
        const std::size_t before = payloads(sim).size();
        const BatchRun run = tavix_on(sim, std::string("-z -s:2764 ") + c.options);
        EXPECT_EQ(run.status, 0) << run.out;
        const std::vector<std::string> sent = payloads(sim);
        // Exactly one new payload, which makes back() below the one that belongs to this case and
        // not to the one before.
        ASSERT_EQ(sent.size(), before + 1) << sim.log();
        EXPECT_EQ(sent.back(), c.payload);
    }
    // The first case has no options, so its payload is the plain preset of the type; this holds
    // the table's first row to the text explained above.
    EXPECT_EQ(payloads(sim).front(), preset);

    const BatchRun fast = tavix_on(sim, "--baud 57600 -z -s:2764");
    EXPECT_EQ(fast.status, 0) << fast.out;
    // Waits up to five seconds for the line instead of looking at the log once, since the
    // simulator is a separate process.
    EXPECT_TRUE(sim.wait_for_log("line: 57600 8N2", std::chrono::seconds(5))) << sim.log();
}

TEST_F(ProductionFixture, AValueOutsideTheDialogsLimitsSendsNothing) {
    SimProcess sim(folder("sim"), {"--verbose", "--type", "2764", "--socket", "0=blank"});
    ASSERT_TRUE(sim.ready());
    // The fixed part of the message for a refused option; each case adds its own reason after the
    // last "TAVIX : ".
    const std::string ending =
        "\nTAVIX : fatal error : Illegal option\n\t Type prog /h for help\nTAVIX : ";
    // The rows hold values beyond an end of the range, such as 8.75 V, and values inside the range
    // that miss a step: 12.6 V lies between 12.50 and 12.75. The limits of --pulse depend on the
    // algorithm, so 1.025 ms is refused for quick by its upper end of 1.000.
    struct Case {
        const char* options;
        const char* why;
    } cases[] = {
        {"--vcc 6.5", "--vcc 6.5: allowed 4.5 to 6.0 V in steps of 0.5"},
        {"--vcc1 4", "--vcc1 4: allowed 4.5 to 6.0 V in steps of 0.5"},
        {"--vcc2 5.25", "--vcc2 5.25: allowed 4.5 to 6.0 V in steps of 0.5"},
        {"--vpp 8.75", "--vpp 8.75: allowed 9.00 to 24.75 V in steps of 0.25"},
        {"--vpp 12.6", "--vpp 12.6: allowed 9.00 to 24.75 V in steps of 0.25"},
        {"--algorithm fast", "--algorithm fast: allowed normal, intel or quick"},
        {"--verify-mode 5", "--verify-mode 5: allowed 1 to 4"},
        {"--pulse 81", "--pulse 81: allowed 1 to 80 ms in steps of 1 for the normal algorithm"},
        {"--algorithm quick --pulse 1.025",
         "--pulse 1.025: allowed 0.025 to 1.000 ms in steps of 0.025 for the quick algorithm"},
        {"--max-pulses 0", "--max-pulses 0: allowed 1 to 255 in steps of 1"},
        {"--k 256", "--k 256: allowed 0 to 255 in steps of 1"},
        {"--baud 38400", "--baud 38400: allowed 4800, 9600, 19200 or 57600"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options);
        const BatchRun run = tavix_on(sim, std::string("-z -s:2764 ") + c.options);
        EXPECT_EQ(run.status, 1) << run.out;
        // A run with a refused option still begins with the program's heading, and the check below
        // pins the end of the output, so nothing may follow the reason.
        EXPECT_TRUE(run.out.starts_with("\nProm Programmer. Version 3.42")) << run.out;
        EXPECT_TRUE(run.out.ends_with(ending + c.why + "\n")) << run.out;
    }
    // Checked once after all the cases, because a single request from any of them would make the
    // count differ from zero.
    EXPECT_EQ(sim.count("request "), 0u) << sim.log();
}

TEST_F(ProductionFixture, AJobFileSetsTheRunAndTheCommandLineOverridesIt) {
    SimProcess sim(folder("sim"), {"--verbose", "--type", "2764", "--socket", "0=blank"});
    ASSERT_TRUE(sim.ready());
    const Bytes image = image_of(8192, 4);
    write_file(dir / "boot.bin", image);
    const std::string line = tools_checksum_line(dir / "boot.bin");
    // The job gives the CRC as eight bare digits, without the 0x that the command line used in the
    // --expect-sum test.
    const std::string crc32 = line.substr(line.find("crc32=") + 6, 8);
    std::ofstream(dir / "boot.job") << "# boot PROM of board 7\n"
                                    << "type=2764\n"
                                    << "port=" << sim.link() << "\n\n"
                                    << "file=boot.bin\n"
                                    << "vpp=21\n"
                                    << "algorithm=quick\n"
                                    << "pulse=0.1\n"
                                    << "verify=1\n"
                                    << "expect-sum=" << crc32 << "\n"
                                    << "station=bench-7\n"
                                    << "tag=lot=L17\n"
                                    << "log=line.jsonl\n";

    // fs::canonical throws if the path does not exist, so the link is followed while the simulator
    // is still running. The record's port_id has to be the device it leads to.
    const std::string device = fs::canonical(sim.link()).string();
    // The tag of the command line is added to the job's own tag and does not replace it, as the
    // record's tags show further down.
    const BatchRun run = tavix("--job boot.job --tag operator=ann");
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_NE(run.out.find(line + "\n"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("\nsocket 0: ok"), std::string::npos) << run.out;
    // The simulator is stopped before socket_file is read; the other tests that look at the chip's
    // content keep to the same order.
    sim.stop();
    EXPECT_EQ(sim.socket_file(0), image);
    // Vpp 21 V (code 30), Quick with T 0.1 ms (80 units: 50 00), its Nmax 25 and K 0.
    const std::vector<std::string> sent = payloads(sim);
    ASSERT_FALSE(sent.empty());
    // A run may set the type more than once, so every payload is compared and not just the first.
    for (const std::string& p : sent) EXPECT_EQ(p, "0B 03 01 00 02 30 50 00 19 00 02 00");
    const std::vector<nlohmann::json> r = log_records(dir / "line.jsonl");
    ASSERT_EQ(r.size(), 1u);
    expect_log_shape(dir / "line.jsonl");
    EXPECT_EQ(r[0]["operations"], nlohmann::json::array({"program", "verify"}));
    // `planned` is what the run was asked to do and `operations` what it did. They agree here
    // because the run went through; the refused run at the end of this test shows them apart.
    EXPECT_EQ(r[0]["planned"], nlohmann::json::array({"program", "verify"}));
    EXPECT_EQ(r[0]["crc32"], crc32);
    EXPECT_EQ(r[0]["station"], "bench-7");
    EXPECT_EQ(r[0]["job"], "boot.job");
    EXPECT_EQ(r[0]["tags"], nlohmann::json({{"lot", "L17"}, {"operator", "ann"}}));
    EXPECT_EQ(r[0]["row"], 26);  // 2764 by name
    EXPECT_EQ(r[0]["params"], nlohmann::json({{"vcc", 5.0},
                                              {"vcc1", 4.5},
                                              {"vcc2", 5.5},
                                              {"vpp", 21.0},
                                              {"algorithm", "quick"},
                                              {"pulse_ms", 0.1},
                                              {"max_pulses", 25},
                                              {"k", 0},
                                              {"verify_mode", 1}}));
    // nlohmann turns a brace list of pairs that start with a string into an object, and
    // json::array keeps the outer list an array, so this is an array with one object for socket 0.
    EXPECT_EQ(r[0]["results"], nlohmann::json::array({{{"socket", 0}, {"result", "ok"}}}));
    EXPECT_EQ(r[0]["port_id"], device);
    // The buffer starts as zeros and its last byte is never handed out, so the name ends in a zero
    // even if it fills the rest.
    char host[256] = {};
    ::gethostname(host, sizeof host - 1);
    EXPECT_EQ(r[0]["host"], host);
    EXPECT_EQ(r[0]["interrupted"], nullptr);

    // A second simulator with a blank chip, as the first one is stopped and its chip holds the
    // image.
    SimProcess again(folder("sim2"), {"--verbose", "--type", "2764", "--socket", "0=blank"});
    ASSERT_TRUE(again.ready());
    // The command line's port, Vpp, operation and log win over the job's.
    const BatchRun over = tavix("--job boot.job --port '" + again.link() +
                                "' --vpp 12.5 --log other.jsonl --station bench-8 -c");
    EXPECT_EQ(over.status, 1) << over.out;  // a blank chip is not the image
    EXPECT_NE(over.out.find("\nsocket 0: "), std::string::npos) << over.out;
    ASSERT_FALSE(payloads(again).empty()) << again.log();
    // Only the Vpp byte differs from the first run: 12.5 V is 14 steps above 9 V, code 0E. The
    // algorithm and the pulse still come from the job.
    EXPECT_EQ(payloads(again).front(), "0B 03 01 00 02 0E 50 00 19 00 02 00");
    // The -c takes the place of the job's programming, so nothing may be written to the chip.
    EXPECT_EQ(again.count("write "), 0u);
    // Still the one record of the first run, since --log on the command line replaces the job's
    // log and does not add a second one.
    EXPECT_EQ(log_records(dir / "line.jsonl").size(), 1u);
    const std::vector<nlohmann::json> other = log_records(dir / "other.jsonl");
    ASSERT_EQ(other.size(), 1u);
    EXPECT_EQ(other[0]["station"], "bench-8");
    EXPECT_EQ(other[0]["params"]["vpp"], 12.5);
    EXPECT_EQ(other[0]["planned"], nlohmann::json::array({"compare"}));
    // Every byte of a blank chip is 0xFF, so the chip differs from the image exactly where the
    // image is something else.
    const auto differing =
        std::count_if(image.begin(), image.end(), [](auto b) { return b != 0xFF; });
    EXPECT_EQ(
        other[0]["results"],
        nlohmann::json::array({{{"socket", 0}, {"result", "differences"}, {"count", differing}}}))
        << other[0];

    // A bad line refuses the job before anything is sent, and is logged where the job said.
    std::ofstream(dir / "bad.job") << "type=2764\nport=" << again.link() << "\nlog=bad.jsonl\n"
                                   << "vpp=30\n";
    // This simulator has already served a run, so the test compares with the count so far instead
    // of zero.
    const std::size_t sent_before = again.count("request ");
    const BatchRun bad = tavix("--job bad.job boot.bin");
    EXPECT_EQ(bad.status, 1) << bad.out;
    EXPECT_NE(bad.out.find("TAVIX : fatal error : job file bad.job line 4: --vpp 30: allowed 9.00 "
                           "to 24.75 V in steps of 0.25"),
              std::string::npos)
        << bad.out;
    EXPECT_EQ(again.count("request "), sent_before);
    // The log line is the third of the job and the bad value the fourth, so the log was already
    // known when the job was refused.
    const std::vector<nlohmann::json> refused = log_records(dir / "bad.jsonl");
    ASSERT_EQ(refused.size(), 1u);
    EXPECT_EQ(refused[0]["status"], 1);
    EXPECT_EQ(refused[0]["port"], again.link());  // read before the bad line
    // This job names no file; the name comes from the command line, where it stands after --job.
    EXPECT_EQ(refused[0]["file"], "boot.bin");

    // A refused option after the job: logged with the job's port, type and file, and what
    // it was to do.
    const BatchRun bogus = tavix("--job boot.job --bogus");
    EXPECT_EQ(bogus.status, 1) << bogus.out;
    const std::vector<nlohmann::json> all = log_records(dir / "line.jsonl");
    // The first run's record and this one; the run in between went to other.jsonl and the bad job
    // to bad.jsonl.
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[1]["port"], sim.link());
    EXPECT_EQ(all[1]["type"], "2764");
    EXPECT_EQ(all[1]["file"], "boot.bin");
    EXPECT_EQ(all[1]["station"], "bench-7");
    EXPECT_EQ(all[1]["planned"], nlohmann::json::array({"program", "verify"}));
    // The option was refused before any work began, so nothing was done although the job had
    // planned two operations.
    EXPECT_EQ(all[1]["operations"], nlohmann::json::array());
    EXPECT_EQ(all[1]["message"], "TAVIX : --bogus: unknown option (tavix --help lists them)");
}

// Shell commands that bound a run's memory and time, so that a job file read without limit ends
// the run instead of the machine. The sanitizers reserve more address space than any limit on
// it allows; their own RSS limit stands in.
std::string bounded_run() {
#if defined(__SANITIZE_ADDRESS__)
    // Keeps options that are already set and puts a colon between them and the new one; when none
    // are set, neither the old text nor the colon appears.
    return "export ASAN_OPTIONS=\"${ASAN_OPTIONS:+$ASAN_OPTIONS:}hard_rss_limit_mb=600\"; "
           "exec timeout 30 \"$TAVIX\" ";
#else
    // ulimit -v counts in KiB, so this is about 586 MiB. The && keeps the program from running if
    // the limit cannot be set, and exec hands the status on unchanged. When the 30 seconds run
    // out, timeout exits with 124, which the test tells apart from the 1 it expects.
    return "ulimit -v 600000 && exec timeout 30 \"$TAVIX\" ";
#endif
}

TEST_F(ProductionFixture, AJobFileThatIsNoSmallTextFileIsRefusedBeforeAnythingIsSent) {
    SimProcess sim(folder("sim"), {"--verbose", "--type", "2764", "--socket", "0=blank"});
    ASSERT_TRUE(sim.ready());
    // Opening a FIFO for reading blocks while nobody has it open for writing, and nobody does
    // here. A program that simply opened it would hang until the time limit.
    ASSERT_EQ(::mkfifo((dir / "fifo.job").c_str(), 0600), 0);
    fs::create_directories(dir / "folder.job");
    // 102400 bytes in one line that is only a comment, so it is the size and not the content that
    // gets it refused.
    std::ofstream(dir / "big.job") << std::string(100 * 1024 - 1, '#') << "\n";
    // The length is given because the string would otherwise end at the NUL: 10 bytes for the
    // first line and 15 for the second make 25.
    std::ofstream(dir / "nul.job", std::ios::binary)
        << std::string("type=2764\nfile=boot\0.bin\n", 25);
    struct Case {
        const char* job;
        const char* why;
    } cases[] = {
        {"fifo.job", "fifo.job: a FIFO, not a job file"},
        {"/dev/zero", "/dev/zero: a device, not a job file"},
        {"folder.job", "folder.job: a directory, not a job file"},
        {"big.job", "big.job: larger than 64 KiB, not a job file"},
        {"nul.job", "nul.job line 2: a NUL byte (\\x00)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.job);
        // Run through bounded_run because /dev/zero never ends: reading it without a limit would
        // use up memory until something stopped it.
        const ShellRun run =
            sh(dir, bounded_run() + "--port \"" + sim.link() + "\" --job " + c.job + " -z -s:2764");
        EXPECT_EQ(run.status, 1) << run.out;
        // The reason has to be the last thing printed, so the refusal is final and no later error
        // follows it.
        EXPECT_TRUE(
            run.out.ends_with(std::string("TAVIX : fatal error : job file ") + c.why + "\n"))
            << run.out;
    }
    EXPECT_EQ(sim.count("request "), 0u) << sim.log();
}

// A job in a folder of its own names its image and its log beside it; --verify=0 undoes the
// job's verify=1.
TEST_F(ProductionFixture, AJobElsewhereFindsItsFilesBesideItAndItsFlagsCanBeSwitchedOff) {
    SimProcess sim(folder("sim"), {"--verbose", "--type", "2764", "--socket", "0=blank"});
    ASSERT_TRUE(sim.ready());
    const Bytes image = image_of(8192, 7);
    fs::create_directories(dir / "jobs");
    write_file(dir / "jobs" / "boot.bin", image);
    // `verify` stands without a value here, which means on, the same as verify=1.
    std::ofstream(dir / "jobs" / "boot.job")
        << "type=2764\nport=" << sim.link() << "\nfile=boot.bin\nverify\nlog=line.jsonl\n";

    // The run starts in the scratch folder, not in jobs, so names taken from the working folder
    // would point to the wrong place: boot.bin exists only beside the job.
    const BatchRun run = tavix("--job jobs/boot.job --verify=0");
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_NE(run.out.find("\nsocket 0: ok"), std::string::npos) << run.out;
    // The log must not appear in the working folder either; the next line finds it in the job's
    // folder.
    EXPECT_FALSE(fs::exists(dir / "line.jsonl"));
    const std::vector<nlohmann::json> r = log_records(dir / "jobs" / "line.jsonl");
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0]["operations"], nlohmann::json::array({"program"}));
    sim.stop();
    EXPECT_EQ(sim.socket_file(0), image);

    // The job's bare `verify` is on without the command line's =0.
    SimProcess again(folder("sim2"), {"--verbose", "--type", "2764", "--socket", "0=blank"});
    ASSERT_TRUE(again.ready());
    // The job's own port belongs to the first simulator, which is stopped by now, so the command
    // line gives the new one.
    const BatchRun verified = tavix("--job jobs/boot.job --port '" + again.link() + "'");
    EXPECT_EQ(verified.status, 0) << verified.out;
    const std::vector<nlohmann::json> both = log_records(dir / "jobs" / "line.jsonl");
    ASSERT_EQ(both.size(), 2u);
    EXPECT_EQ(both[1]["operations"], nlohmann::json::array({"program", "verify"}));
}

TEST_F(ProductionFixture, ThreeStationsAtOnceShareOneLog) {
    constexpr std::size_t STATIONS = 3;
    // Held by pointer so that the vector can grow without copying or moving a running simulator.
    std::vector<std::unique_ptr<SimProcess>> sims;
    std::vector<std::string> crcs;
    for (std::size_t s = 0; s < STATIONS; ++s) {
        const fs::path sim_dir = folder("station" + std::to_string(s));
        sims.push_back(std::make_unique<SimProcess>(
            sim_dir, std::vector<std::string>{"--pace", "--type", "2764", "--socket", "0=blank",
                                              "--socket", "1=blank", "--socket", "3=blank"}));
        ASSERT_TRUE(sims.back()->ready());
        // The seeds 10, 11 and 12 give each station a different image, so data that reached the
        // wrong port would show in the CRC, the compare and the chips' content.
        write_file(dir / ("image" + std::to_string(s) + ".rf4"),
                   image_of(8192, 10u + static_cast<unsigned>(s)));
        const std::string line = tools_checksum_line(dir / ("image" + std::to_string(s) + ".rf4"));
        crcs.push_back(line.substr(line.find("crc32=") + 6, 8));
    }
    // One working folder and one log; each station its own port, each run twice.
    std::vector<BatchRun> runs(STATIONS * 2);
    // `runs` has its full size before the threads start, and each thread writes only its own two
    // elements, s and 3 + s, so no lock is needed.
    std::vector<std::thread> threads;
    for (std::size_t s = 0; s < STATIONS; ++s)
        threads.emplace_back([&, s] {
            const std::string args = "--port '" + sims[s]->link() +
                                     "' --baud 57600 --log line.jsonl " + "--expect-sum " +
                                     crcs[s] + " ";
            // The two runs of a station follow each other in one thread, because the compare needs
            // the chips already programmed. Different stations overlap freely.
            runs[s] = tavix(args + "--verify image" + std::to_string(s) + ".rf4");
            runs[STATIONS + s] = tavix(args + "-c image" + std::to_string(s) + ".rf4");
        });
    // All the threads have to be joined before `runs` and the log are read; the results are
    // checked after that, in the test's own thread.
    for (std::thread& t : threads) t.join();
    for (const BatchRun& run : runs) EXPECT_EQ(run.status, 0) << run.out;

    for (std::size_t s = 0; s < STATIONS; ++s) {
        sims[s]->stop();
        const Bytes image = read_file(dir / ("image" + std::to_string(s) + ".rf4"));
        for (int socket : {0, 1, 3}) EXPECT_EQ(sims[s]->socket_file(socket), image) << s << socket;
    }
    const std::vector<nlohmann::json> records = log_records(dir / "line.jsonl");
    // Six records for three stations with two runs each: a lost record changes this number, and a
    // damaged one already fails in log_records.
    ASSERT_EQ(records.size(), STATIONS * 2u) << slurp(dir / "line.jsonl");
    std::map<std::string, std::vector<nlohmann::json>> by_port;
    expect_log_shape(dir / "line.jsonl");
    // The order of the stations in the shared log is left to chance, but within one port the
    // records keep the order of the runs. Grouping by port makes them comparable.
    for (const nlohmann::json& r : records) by_port[r["port"]].push_back(r);
    for (std::size_t s = 0; s < STATIONS; ++s) {
        SCOPED_TRACE(s);
        // A port without records gives an empty list here, which the size check below turns into a
        // failure.
        const std::vector<nlohmann::json>& mine = by_port[sims[s]->link()];
        ASSERT_EQ(mine.size(), 2u);
        EXPECT_EQ(mine[0]["operations"], nlohmann::json::array({"program", "verify"}));
        EXPECT_EQ(mine[1]["operations"], nlohmann::json::array({"compare"}));
        for (const nlohmann::json& r : mine) {
            EXPECT_EQ(r["file"], "image" + std::to_string(s) + ".rf4");
            EXPECT_EQ(r["crc32"], crcs[s]);
            EXPECT_EQ(r["sockets"], nlohmann::json({{"0", "ok"}, {"1", "ok"}, {"3", "ok"}}));
            EXPECT_EQ(r["status"], 0);
            EXPECT_EQ(r["message"], nullptr);
        }
    }
}

namespace {

// What the console lines of a --quiet run say, read as a person reads them: the last
// "socket K:" line of each socket, and the last TAVIX line that is no "warning:" of the
// program's own (a quiet run prints no other TAVIX lines).
struct SaidOnConsole {
    // Keyed by the socket number as text, like the record's "sockets" object, so that the two can
    // be compared directly.
    std::map<std::string, std::string> sockets;
    std::optional<std::string> message;
};

SaidOnConsole said_on_console(const std::string& out) {
    SaidOnConsole said;
    // Matched against the whole line: the number goes to the first group and everything after the
    // colon and the space to the second.
    const std::regex socket_line("^socket ([0-9]+): (.+)$");
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) {
        std::smatch m;
        // A later line for the same socket replaces the earlier one, which is how the last word on
        // each socket is kept.
        if (std::regex_match(line, m, socket_line)) said.sockets[m[1]] = m[2];
        if (line.starts_with("TAVIX : ") && !line.starts_with("TAVIX : warning:"))
            said.message = line;
    }
    return said;
}

}  // namespace

// The record is made from the run's values, the lines from the same values: they agree on the
// sockets, the status and the message for a run that passes, one with a failing socket, one
// with a warning and one whose file is refused. Without --quiet the same record is written.
TEST_F(ProductionFixture, TheRecordOfARunSaysWhatItsLinesSay) {
    SimProcess sim(folder("sim"), {"--type", "2764", "--socket", "0=blank", "--socket", "2=blank",
                                   "--never-take", "2"});
    ASSERT_TRUE(sim.ready());
    write_file(dir / "image.rf4", image_of(8192, 5));
    // The checksum of the first line is wrong by one. Its bytes add up to 0E hex, so an Intel HEX
    // record has to end in F2 to make the sum 00 modulo 256, and this one ends in F1.
    std::ofstream(dir / "bad.hex") << ":0400000001020304F1\n:00000001FF\n";
    // The order of the rows matters, as they all work on the same chips. The blank check passes in
    // the first row only because nothing is programmed yet; the second row writes the image, and
    // the same -z then fails in the fourth.
    struct Case {
        const char* name;
        const char* args;
        int status;
        std::size_t sockets;  // how many sockets the lines name
        bool message;         // a TAVIX line says why
    } cases[] = {
        {"passing", "-s:2764 -z", 0, 2, false},
        {"a failing socket", "-s:2764 image.rf4", 1, 2, false},
        {"differences", "-s:2764 -c image.rf4", 1, 2, false},
        {"a warning", "-s:2764 -z", 1, 2, true},
        {"a refused file", "-s:2764 bad.hex", 1, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A log for each case, so that each holds exactly one record. The case names contain
        // spaces, hence the quotes around the path in the command.
        const fs::path log = dir / (std::string(c.name) + ".jsonl");
        const BatchRun run = tavix_on(sim, "--quiet --log '" + log.string() + "' " + c.args);
        EXPECT_EQ(run.status, c.status) << run.out;
        const std::vector<nlohmann::json> records = log_records(log);
        ASSERT_EQ(records.size(), 1u) << slurp(log);
        const nlohmann::json& record = records[0];
        const SaidOnConsole said = said_on_console(run.out);
        EXPECT_EQ(said.sockets.size(), c.sockets) << run.out;
        // The map becomes a JSON object, and an empty map an empty object, so the refused file
        // with no socket lines is compared in the same way as the others.
        EXPECT_EQ(record["sockets"], nlohmann::json(said.sockets)) << run.out;
        EXPECT_EQ(record["status"], run.status);
        EXPECT_EQ(said.message.has_value(), c.message) << run.out;
        // Without a TAVIX line the record must say null; an empty text would not do.
        if (said.message)
            EXPECT_EQ(record["message"], *said.message);
        else
            EXPECT_EQ(record["message"], nullptr);
    }
}
