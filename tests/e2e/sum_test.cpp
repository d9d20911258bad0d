// --sum: the checksum line of a file as -w would load it, with no programmer, against the chip
// image srec_cat lays out of the same file and the CRC-32 the crc32 tool gives.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "support/scratch_files.h"

namespace {

namespace fs = std::filesystem;

// Checks printed checksum lines by running everything as shell commands. The first test has
// srec_cat build hex and S-record files, lays each out as a flat chip image, derives the expected
// line from that image, and runs the program on the same file with matching and mismatching sums.
// The second test feeds it command lines it must refuse. Both go through one helper that returns
// exit status and merged output, so a stray message on stderr also counts as output.
struct Output {
    int status;
    std::string text;
};

// A shell command's status and what it printed.
Output shell(const std::string& command) {
    // The status stays -1 when the command can't be started or ends by a signal, so it never
    // equals an expected 0 or 1.
    Output out{-1, {}};
    if (std::FILE* p = ::popen((command + " 2>&1").c_str(), "r")) {
        char buf[512];
        while (std::fgets(buf, sizeof buf, p)) out.text += buf;
        // Output is read to its end first; closing the pipe earlier could cut off a command that
        // is still writing.
        const int raw = ::pclose(p);
        out.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    }
    return out;
}

std::string upper(std::string s) {
    // Without the cast to unsigned char, a negative char would be undefined behaviour in toupper.
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// The checksum line of a chip image made by the tools outside the program.
std::string tools_line(const fs::path& chip) {
    const test_support::Bytes bytes = test_support::read_file(chip);
    std::uint32_t sum = 0;
    for (const std::uint8_t b : bytes) sum += b;
    std::string crc = shell("crc32 '" + chip.string() + "'").text;
    // Only the first line counts, raised to upper case to match the %X digits of the two sums.
    crc = upper(crc.substr(0, crc.find('\n')));
    char line[96];
    std::snprintf(line, sizeof line, "checksum: sum16=%04X sum32=%08X crc32=%s", sum & 0xFFFF, sum,
                  crc.c_str());
    return line;
}

}  // namespace

TEST(SumWithoutProgrammer, MatchesTheChipImageTheToolsLayOut) {
    test_support::ScratchDir scratch("tavix_sum");
    const fs::path& dir = scratch.path();
    test_support::Bytes piece(300);
    // 37 is odd, so the bytes run through all 256 values before repeating: 11, 48, 85 and so on,
    // with 11 again at index 256. A shifted or swapped byte therefore alters the image.
    for (std::size_t i = 0; i < piece.size(); ++i)
        piece[i] = static_cast<std::uint8_t>(i * 37 + 11);
    // The temporary stream closes at the end of this statement, so the bytes are on disk before
    // srec_cat reads them.
    std::ofstream(dir / "piece.bin", std::ios::binary)
        .write(reinterpret_cast<const char*>(piece.data()),
               static_cast<std::streamsize>(piece.size()));
    // Each command gets a new shell, so the folder change has to be repeated in front of each one.
    const std::string cd = "cd '" + dir.string() + "' && ";
    // Two pieces with a gap between them and after them, in each format and place.
    for (const char* make :
         {"srec_cat piece.bin -binary piece.bin -binary -offset 0x1000 -o gaps.hex -intel",
          "srec_cat piece.bin -binary -offset 0x40 piece.bin -binary -offset 0x1800 -o "
          "gaps.s19 -motorola -execution-start-address 0",
          "srec_cat piece.bin -binary piece.bin -binary -offset 0x3000 -o bus.hex -intel",
          "srec_cat piece.bin -binary -offset 0x8010 piece.bin -binary -offset 0x9000 -o "
          "rom.hex -intel"})
        ASSERT_EQ(shell(cd + make).status, 0) << make;
    // Filter order matters: every image must come to 0x2000 bytes. The split case fills 0x4000 bus
    // bytes first and then keeps the odd addresses, so bus 0x3001 lands at chip 0x1800. The offset
    // case moves 0x8010 down to 0x10 before filling.
    const struct {
        const char* options;
        const char* chip;  // the tools' image of the chip
    } cases[] = {
        {"gaps.hex", "srec_cat gaps.hex -intel -fill 0xFF 0 0x2000 -o chip.bin -binary"},
        {"gaps.s19", "srec_cat gaps.s19 -motorola -fill 0xFF 0 0x2000 -o chip.bin -binary"},
        {"--split 2:1 bus.hex",
         "srec_cat bus.hex -intel -fill 0xFF 0 0x4000 -split 2 1 1 -o chip.bin -binary"},
        {"--offset 0x8000 rom.hex",
         "srec_cat rom.hex -intel -offset -0x8000 -fill 0xFF 0 0x2000 -o chip.bin -binary"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.options);
        ASSERT_EQ(shell(cd + c.chip).status, 0);
        // Computed anew for each case, because chip.bin is overwritten every time.
        const std::string expected = tools_line(dir / "chip.bin");
        // No port to be had: none is opened.
        const Output got = shell(cd + "'" + TAVIX_BIN_DIR +
                                 "/tavix' --quiet --port /nonexistent/tty --sum -s:27 " +
                                 c.options + " < /dev/null");
        EXPECT_EQ(got.status, 0) << got.text;
        EXPECT_EQ(got.text, expected + "\n");
        // 6 is the length of both labels; the CRC runs to the end of the line, while sum16 is cut
        // to its four digits. Either form must be accepted by --expect-sum.
        const std::string crc = expected.substr(expected.find("crc32=") + 6);
        const std::string sum16 = expected.substr(expected.find("sum16=") + 6, 4);
        for (const std::string& sum : {crc, sum16})
            EXPECT_EQ(shell(cd + "'" + TAVIX_BIN_DIR + "/tavix' --quiet --sum -s:27 --expect-sum " +
                            sum + " " + c.options + " < /dev/null")
                          .status,
                      0);
        const Output wrong =
            shell(cd + "'" + TAVIX_BIN_DIR + "/tavix' --quiet --sum -s:27 --expect-sum 00000000 " +
                  c.options + " < /dev/null");
        EXPECT_EQ(wrong.status, 1);
        // The message must quote the CRC actually found, not just report a mismatch.
        EXPECT_NE(
            wrong.text.find("TAVIX : --expect-sum: expected crc32=00000000, the image has " + crc),
            std::string::npos)
            << wrong.text;
    }
}

TEST(SumWithoutProgrammer, RefusesOperationsAndAMissingFile) {
    test_support::ScratchDir scratch("tavix_sum");
    const std::string tavix = "cd '" + scratch.path().string() + "' && '" + TAVIX_BIN_DIR +
                              "/tavix' --quiet --port /nonexistent/tty ";
    // x.bin is never created either, yet the last case expects the options error, so the option
    // check has to come before the file is opened.
    const struct {
        const char* args;
        const char* line;
    } cases[] = {
        {"--sum -s:27 missing.hex", "TAVIX : fatal error : Can't open file missing.hex"},
        {"--sum -s:27", "TAVIX : fatal error :  No source file."},
        {"--sum -r -s:27 x.bin", "TAVIX : fatal error : Illegal set of options"},
    };
    for (const auto& c : cases) {
        const Output got = shell(tavix + c.args + " < /dev/null");
        EXPECT_EQ(got.status, 1) << c.args;
        EXPECT_NE(got.text.find(c.line), std::string::npos) << got.text;
        // The unusable port must not be mentioned: the refusal has to come from the arguments or
        // the file, not from a failed attempt to open the port.
        EXPECT_EQ(got.text.find("/nonexistent/tty"), std::string::npos) << got.text;
    }
}
