// The pieces of a production run: image sums, the values of the parameter options against the
// dialogs' limits, job files and the file layout's offset.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/batch_params.h"
#include "app/batch_request.h"
#include "app/job_file.h"
#include "catalogue/set_type_request.h"
#include "ops/image_checksum.h"

namespace {

// The iterator pair copies the characters alone, with no terminating zero, so "123456789" gives
// exactly nine bytes to sum. Each char becomes an unsigned byte on the way.
std::vector<std::uint8_t> bytes_of(std::string_view text) {
    return {text.begin(), text.end()};
}

}  // namespace

TEST(ImageChecksum, SumsWrapAndCrcIsZlibs) {
    // The check value every CRC-32 implementation publishes for "123456789".
    const ImageChecksum digits = checksum_of(bytes_of("123456789"));
    EXPECT_EQ(digits.crc32, 0xCBF43926u);
    // The characters are 0x31 to 0x39, and nine times their middle value 53 is 477, or 0x1DD. That
    // fits in 16 bits, so the two sums agree here, and only the carried case below can tell them
    // apart.
    EXPECT_EQ(digits.sum32, 0x1DDu);
    EXPECT_EQ(digits.sum16, 0x1DDu);
    // The line pads with zeros to the full width of each field, four digits for sum16 and eight
    // for the others, in upper case.
    EXPECT_EQ(checksum_line(digits), "checksum: sum16=01DD sum32=000001DD crc32=CBF43926");

    // 258 x 0xFF is 0x100FE: the 16-bit sum drops the carry the 32-bit one keeps.
    const ImageChecksum carried = checksum_of(std::vector<std::uint8_t>(258, 0xFF));
    EXPECT_EQ(carried.sum32, 0x100FEu);
    EXPECT_EQ(carried.sum16, 0x00FEu);
    // No bytes at all is a valid input. CRC-32 starts from all ones and inverts at the end, so the
    // two cancel and the result is 0.
    EXPECT_EQ(checksum_of({}).crc32, 0u);
}

// The count of digits after an optional 0x or 0X decides the kind of sum, not the value:
// "00000000" is a CRC although it is zero. The signed rows are four characters long and "0x0x1A"
// leaves four after its first prefix, so a check of length alone, or a number parser that takes
// signs and prefixes, would let them through.
TEST(ExpectedSum, FourDigitsAreTheSum16AndEightTheCrc) {
    struct Case {
        const char* text;
        bool valid;
        bool crc;
        std::uint32_t value;
    } cases[] = {
        {"1a2b", true, false, 0x1A2B},
        {"0x1A2B", true, false, 0x1A2B},
        {"0XdeadBEEF", true, true, 0xDEADBEEF},
        {"00000000", true, true, 0},
        {"123", false, false, 0},
        {"12345", false, false, 0},
        {"1a2g", false, false, 0},
        {"0x", false, false, 0},
        {"", false, false, 0},
        {"x1A2B", false, false, 0},
        {"-1A2", false, false, 0},
        {"+1A2", false, false, 0},
        {"0x0x1A", false, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const std::optional<ExpectedSum> e = parse_expected_sum(c.text);
        // An ASSERT, since going on after a mismatch would compare the value of a text that should
        // have been refused.
        ASSERT_EQ(e.has_value(), c.valid);
        if (!e) continue;
        EXPECT_EQ(e->is_crc32, c.crc);
        EXPECT_EQ(e->value, c.value);
    }
    // The low half of sum32 equals sum16, as it would for a real image, while the CRC shares
    // nothing with them. A wrong choice of field between the 16-bit sum and the CRC therefore
    // shows.
    const ImageChecksum sums{0x1A2B, 0x00121A2B, 0xDEADBEEF};
    EXPECT_EQ(parse_expected_sum("1A2B")->actual(sums), 0x1A2Bu);
    // actual() gives the image's own sum of the kind that was asked for, not the expected value:
    // the text says zero and the answer is 0xDEADBEEF.
    EXPECT_EQ(parse_expected_sum("00000000")->actual(sums), 0xDEADBEEFu);
}

// The rows take both ends of a range, values just outside it, values between two steps and
// malformed numbers. For --vpp, 24.75 is 63 steps of 0.25 above 9, while 12.8 would be 15.2 steps
// and is refused. Trailing zeros are harmless, as in 6.000, but "5." and "1e3" are not accepted as
// numbers. The --pulse rows take both 0.025 and 80, which no single algorithm allows, because this
// check sees one option at a time; apply_request_params narrows the range once the algorithm is
// known.
TEST(ParameterOptions, ValuesAreCheckedAgainstTheDialogsLimitsAndSteps) {
    struct Case {
        const char* option;
        const char* value;
        bool ok;
    } cases[] = {
        {"--vcc", "4.5", true},
        {"--vcc", "6", true},
        {"--vcc", "6.000", true},
        {"--vcc", "5.25", false},
        {"--vcc", "4", false},
        {"--vcc", "6.5", false},
        {"--vcc", "5.", false},
        {"--vcc", "five", false},
        {"--vcc1", "5.5", true},
        {"--vcc1", "4.0", false},
        {"--vcc2", "6.0", true},
        {"--vcc2", "-5", false},
        {"--vpp", "9", true},
        {"--vpp", "24.75", true},
        {"--vpp", "12.5", true},
        {"--vpp", "12.8", false},
        {"--vpp", "8.75", false},
        {"--vpp", "25", false},
        {"--vpp", "12.7501", false},
        {"--max-pulses", "1", true},
        {"--max-pulses", "255", true},
        {"--max-pulses", "0", false},
        {"--max-pulses", "256", false},
        {"--max-pulses", "2.5", false},
        {"--k", "0", true},
        {"--k", "255", true},
        {"--k", "256", false},
        {"--algorithm", "quick", true},
        {"--algorithm", "INTEL", true},
        {"--algorithm", "Normal", true},
        {"--algorithm", "fast", false},
        {"--algorithm", "2", false},
        {"--verify-mode", "1", true},
        {"--verify-mode", "4", true},
        {"--verify-mode", "0", false},
        {"--verify-mode", "5", false},
        {"--verify-mode", "14", false},
        {"--baud", "4800", true},
        {"--baud", "57600", true},
        {"--baud", "38400", false},
        {"--baud", "9600.0", false},
        {"--pulse", "0.025", true},
        {"--pulse", "80", true},
        {"--pulse", "1e3", false},
        {"--expect-sum", "BEEF", true},
        {"--expect-sum", "BEE", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.option) + " " + c.value);
        // An empty string means the value is accepted; otherwise it is the message for the user,
        // streamed below so that a failing row shows its reason.
        const std::string why = check_option_value(c.option, c.value);
        EXPECT_EQ(why.empty(), c.ok) << why;
        if (!c.ok) {
            EXPECT_TRUE(why.starts_with(std::string("TAVIX : ") + c.option + " " + c.value + ": "))
                << why;
        }
    }
    // The refusal says what the dialog would take, in the dialog's own digits.
    EXPECT_EQ(check_option_value("--vpp", "25"),
              "TAVIX : --vpp 25: allowed 9.00 to 24.75 V in steps of 0.25");
    // The number of decimals follows the option: one for the Vcc values here, two for --vpp above,
    // none for --max-pulses below.
    EXPECT_EQ(check_option_value("--vcc1", "7"),
              "TAVIX : --vcc1 7: allowed 4.5 to 6.0 V in steps of 0.5");
    EXPECT_EQ(check_option_value("--max-pulses", "0"),
              "TAVIX : --max-pulses 0: allowed 1 to 255 in steps of 1");
    EXPECT_EQ(check_option_value("--algorithm", "fast"),
              "TAVIX : --algorithm fast: allowed normal, intel or quick");
    EXPECT_EQ(check_option_value("--verify-mode", "5"), "TAVIX : --verify-mode 5: allowed 1 to 4");
}

TEST(ParameterOptions, AppliedOverThePresetAndThePulseOfTheAlgorithmInForce) {
    ChipState chip;
    // The type has to be in place before select_chip_type, which takes no argument to say which
    // type is meant.
    chip.current_type = static_cast<std::int16_t>(find_type_by_name("2764"));
    chip.select_chip_type();
    // Copied before any request is applied. It shows later which values were left alone, and gives
    // each row of the table below an untouched start.
    const ChipState preset = chip;

    BatchRequest r;
    r.vcc = "5";
    r.vcc1 = "4.5";
    r.vcc2 = "6";
    r.vpp = "21";
    r.algorithm = "quick";
    r.verify_mode = "4";
    r.pulse = "0.1";
    r.max_pulses = "10";
    r.k = "3";
    EXPECT_EQ(apply_request_params(r, chip), "");
    // The request works out as follows: Vcc 5, 4.5 and 6 give codes 1, 0 and 3; Vpp 21 gives 12 /
    // 0.25 = 48; a pulse of 0.1 ms is 100 us, or 80 units, and a 0 follows it. Quick is 2 and mode
    // 4 is 3, both counted from 0. The second byte is compared with itself, so the test leaves it
    // open.
    const std::optional<SetTypePayload> payload = set_type_payload(chip, chip.current_type);
    ASSERT_TRUE(payload);
    // Vcc codes (V - 4.5) / 0.5, Vpp (V - 9) / 0.25, T in 1.25 us units, Nmax, K, then the
    // algorithm and the mode counted from 0.
    EXPECT_EQ(*payload, (SetTypePayload{11, (*payload)[1], 1, 0, 3, 48, 80, 0, 10, 3, 2, 3}));
    // The Normal block keeps its preset: only the algorithm in force took the timing.
    EXPECT_EQ(chip.algo_params[0].pulse_us, preset.algo_params[0].pulse_us);

    // Whether a pulse fits depends on the algorithm in the same request: 51 is refused for intel,
    // though normal goes up to 80. Steps differ too, so 0.5 fails for normal, and 0.03 fails for
    // quick because it is 1.2 steps of 0.025.
    struct Case {
        const char* algorithm;
        const char* pulse;
        std::string why;
    } cases[] = {
        {"normal", "80", ""},
        {"normal", "81",
         "TAVIX : --pulse 81: allowed 1 to 80 ms in steps of 1 for the normal algorithm"},
        {"intel", "50", ""},
        {"intel", "51",
         "TAVIX : --pulse 51: allowed 1 to 50 ms in steps of 1 for the intel algorithm"},
        {"quick", "1", ""},
        {"quick", "0.03",
         "TAVIX : --pulse 0.03: allowed 0.025 to 1.000 ms in steps of 0.025 for the quick "
         "algorithm"},
        {"normal", "0.5",
         "TAVIX : --pulse 0.5: allowed 1 to 80 ms in steps of 1 for the normal algorithm"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.algorithm) + " " + c.pulse);
        // A new copy for each row, so that no algorithm or timing is carried over from the row
        // before.
        ChipState fresh = preset;
        BatchRequest p;
        p.algorithm = c.algorithm;
        p.pulse = c.pulse;
        EXPECT_EQ(apply_request_params(p, fresh), c.why);
        if (c.why.empty()) {
            // Thousandths of a millisecond are microseconds, so the parsed number compares
            // directly with pulse_us: "80" is 80000.
            EXPECT_EQ(fresh.current_algo().pulse_us, *parse_thousandths(c.pulse));
        }
    }
}

TEST(JobFile, KeysAreTheLongOptionsAndTypePortFile) {
    BatchRequest r;
    // The text mixes forms a hand-edited file may have: a comment, an empty line, spaces around
    // the equals sign, a capital in a key, and one line ending in CR LF. The pulse is expected
    // below as plain "0.1", so the carriage return must not stay in the value.
    const std::string text =
        "# boot PROM, board 7\n"
        "\n"
        "type = 2764\n"
        "Vpp=21\n"
        "algorithm=quick\n"
        "pulse=0.1\r\n"
        "verify=1\n"
        "erase=0\n"
        "quiet\n"
        "expect-sum=1A2B\n"
        "log=line.jsonl\n"
        "port=/dev/ttyUSB3\n"
        "baud=57600\n"
        "file=boot7.rf4\n";
    EXPECT_EQ(read_job_text("boot.job", text, r), "");
    // The type is kept as its row in the type table, not as the text of the line.
    EXPECT_EQ(r.type, find_type_by_name("2764"));
    EXPECT_EQ(r.vpp, "21");
    EXPECT_EQ(r.algorithm, "quick");
    EXPECT_EQ(r.pulse, "0.1");
    EXPECT_TRUE(r.verify);
    EXPECT_FALSE(r.erase);
    EXPECT_TRUE(r.quiet);  // a key alone is a flag switched on
    EXPECT_EQ(r.expect_sum, "1A2B");
    EXPECT_EQ(r.log, "line.jsonl");
    EXPECT_EQ(r.port_path, "/dev/ttyUSB3");
    EXPECT_EQ(r.baud, "57600");
    EXPECT_EQ(r.file, "boot7.rf4");

    // The command line is laid over the job: its options win, and its file if it names one.
    ASSERT_EQ(parse_batch_request_into({"--vpp", "12.5", "-c"}, r), "");
    EXPECT_EQ(r.vpp, "12.5");
    // The same request goes through each parse below, so what a command line does not mention
    // stays as the job left it.
    EXPECT_EQ(r.algorithm, "quick");
    EXPECT_EQ(r.file, "boot7.rf4");
    // A flag the job sets is switched off by =0, and on again by itself or =1.
    ASSERT_EQ(parse_batch_request_into({"--verify=0", "--QUIET=0", "--erase"}, r), "");
    EXPECT_FALSE(r.verify);
    EXPECT_FALSE(r.quiet);
    EXPECT_TRUE(r.erase);
    ASSERT_EQ(parse_batch_request_into({"--verify=1"}, r), "");
    EXPECT_TRUE(r.verify);
    ASSERT_EQ(parse_batch_request_into({"other.rf4"}, r), "");
    EXPECT_EQ(r.file, "other.rf4");
}

TEST(JobFile, ABadLineIsRefusedWithItsNumber) {
    struct Case {
        const char* text;
        const char* why;
    } cases[] = {
        {"type=2764\n# fine\nvp=21\n", "job line 3: unknown key vp"},
        {"vpp=30\n", "job line 1: --vpp 30: allowed 9.00 to 24.75 V in steps of 0.25"},
        {"\n\nverify=yes\n", "job line 3: verify=yes: 1 or 0"},
        {"type=99999\n", "job line 1: type 99999: row 99999 is out of range: rows are 0 to 101"},
        {"type=27C64\n",
         "job line 1: type 27C64: no chip type of that name; the nearest: 2764 or 28c64 (--list "
         "shows every type)"},
        {"vpp 21\n", "job line 1: not key=value"},
        {"vpp\n",
         "job line 1: --vpp needs a value: volts, as 5 or 12.75 (--help gives each range)"},
        {"log=\n", "job line 1: --log needs a value: a file name, or syslog"},
        {"job=other.job\n", "job line 1: unknown key job"},
        {"help=1\n", "job line 1: unknown key help"},
        {"-s=2764\n", "job line 1: unknown key -s"},
        {"file=\n", "job line 1: file needs a name"},
        {"expect-sum=12345\n",
         "job line 1: --expect-sum 12345: four hex digits (the 16-bit sum) "
         "or eight (the CRC-32), 0x allowed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        BatchRequest r;
        EXPECT_EQ(read_job_text("job", c.text, r), c.why);
    }
    // Bytes a C string cannot hold, a line too long, and control bytes echoed back.
    const struct {
        // Held as std::string with an explicit length, since building one from a plain literal
        // would stop at the first NUL. NUL bytes and overlong lines are refused even in comments.
        // The row of 4096 bytes is just short enough, so its error comes from the line after it.
        std::string text;
        const char* why;
    } raw[] = {
        {std::string("type=2764\nfile=boot\0.bin\n", 25), "job line 2: a NUL byte (\\x00)"},
        {std::string("# note \0\n", 9), "job line 1: a NUL byte (\\x00)"},
        {"vpp=21\n" + std::string(4097, '#') + "\n", "job line 2: longer than 4096 bytes"},
        {"# " + std::string(4094, '-') + "\nvpp=30\n",
         "job line 2: --vpp 30: allowed 9.00 to 24.75 V in steps of 0.25"},
        {"vpp=\x1B[2J21\n",
         "job line 1: --vpp \\x1B[2J21: allowed 9.00 to 24.75 V in steps of 0.25"},
        {"\x7Fvpp=21\n", "job line 1: unknown key \\x7Fvpp"},
    };
    for (const auto& c : raw) {
        SCOPED_TRACE(c.why);
        BatchRequest r;
        EXPECT_EQ(read_job_text("job", c.text, r), c.why);
    }
    BatchRequest r;
    // A file that cannot be opened is reported by its path and the system's reason, with no line
    // number.
    EXPECT_EQ(read_job_file("/nonexistent/x.job", r),
              "/nonexistent/x.job: No such file or directory");
}

// Hex needs its prefix: 7FF0 alone is refused rather than guessed at, while 32752 is the same
// offset in decimal.
TEST(LongOptions, AnOffsetIsDecimalOrHexWithDigitsOfEitherCase) {
    struct Case {
        std::vector<std::string> args;
        std::optional<std::uint64_t> offset;  // none: refused
    } cases[] = {
        {{"--offset", "0x7FF0"}, 0x7FF0},         {{"--offset", "0X7ff0"}, 0x7FF0},
        {{"--offset=0xAbCdEf01"}, 0xABCDEF01},    {{"--OFFSET", "32752"}, 32752},
        {{"--offset", "0xFFFFFFFF"}, 0xFFFFFFFF}, {{"--offset", "7FF0"}, std::nullopt},
        {{"--offset", "0x7FG0"}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        std::vector<std::string> args = c.args;
        args.push_back("x.bin");
        const std::optional<BatchRequest> r = parse_batch_request(args);
        // Both must be present or both absent before the values are read; otherwise the comparison
        // below could dereference an empty optional.
        ASSERT_EQ(r.has_value(), c.offset.has_value());
        if (r) {
            EXPECT_EQ(r->layout.offset, *c.offset);
        }
    }
}
