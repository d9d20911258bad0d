/*
 * Checks the file formats themselves, without chips or screens: choosing a format, then loading
 * into and saving from a plain byte vector through an open descriptor. Load and save return an
 * empty string on success and a message on failure, so most checks look at that string and then at
 * the image. The tool srec_cat serves as a second reader and writer, while hand-built records give
 * the faulty and unusual files. One rule recurs through the tests: a load that fails leaves the
 * image as it was.
 */
#include "files/image_format.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <srecord/output/file/tektronix.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "support/scratch_files.h"

using test_support::Bytes;
using test_support::read_file;
using test_support::write_file;
namespace fs = std::filesystem;

namespace {

// Nowhere 0xFF, and different in every 64 KiB bank.
Bytes pattern(std::size_t n) {
    Bytes b(n);
    for (std::size_t i = 0; i < n; ++i)
        b[i] = static_cast<std::uint8_t>((i * 7 + i / 65536 + 1) % 251 + 1);
    return b;
}

void run(const std::string& command) {
    // ASSERT_EQ returns only from this function, so the calling test goes on after a failed
    // command. A srec_cat that is not installed shows up here as a non-zero status.
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

// srec_cat is an independent reader and writer of the formats, so fixtures are not ours.
void srec_cat(const fs::path& in, const std::string& in_fmt, const fs::path& out,
              const std::string& out_fmt) {
    run("srec_cat '" + in.string() + "' " + in_fmt + " -o '" + out.string() + "' " + out_fmt);
}

// Owns one descriptor for the length of a scope. Copying is deleted because two owners would close
// the same number twice, and the second close could hit a descriptor opened in between.
class Fd {
  public:
    // `mode` matters only when the flags include O_CREAT. O_CLOEXEC keeps the descriptor out of
    // the programs that std::system starts. When the open fails the constructor throws, so the
    // destructor never sees a negative number.
    explicit Fd(const fs::path& p, int flags = O_RDONLY, mode_t mode = 0600)
        : fd_(::open(p.c_str(), flags | O_CLOEXEC, mode)) {
        if (fd_ < 0) throw std::runtime_error("open " + p.string());
    }
    ~Fd() { ::close(fd_); }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }

  private:
    int fd_;
};

std::string load(const ImageFormat& format, const fs::path& p, Bytes& image) {
    Fd fd(p);
    return format.load(fd.get(), image);
}

std::string save(const ImageFormat& format, const Bytes& image, const fs::path& p) {
    Fd fd(p, O_WRONLY | O_CREAT | O_TRUNC);
    return format.save(image, fd.get());
}

const ImageFormat& format_named(const char* name) {
    const ImageFormat* f = find_image_format(name);
    if (f == nullptr) throw std::runtime_error(std::string("no format ") + name);
    return *f;
}

// One Intel HEX record with its checksum.
std::string ihex_record(std::uint16_t address, std::uint8_t type, const Bytes& data) {
    std::string line(":");
    char hex[3];
    unsigned sum = 0;
    auto put = [&](unsigned byte) {
        std::snprintf(hex, sizeof hex, "%02X", byte & 0xFF);
        line += hex;
        sum += byte;
    };
    put(static_cast<unsigned>(data.size()));
    put(address >> 8u);
    put(address & 0xFFu);
    put(type);
    for (std::uint8_t b : data) put(b);
    // The checksum brings the sum of the whole record to zero modulo 256. For 1, 2, 3, 4 at
    // address 0 the sum is 04 + 0A = 0E and the checksum F2; a sum whose low byte is 0 gives 100,
    // which the mask turns into 00.
    put((0x100 - (sum & 0xFF)) & 0xFF);
    return line + "\n";
}

void write_text(const fs::path& p, const std::string& text) {
    write_file(p, Bytes(text.begin(), text.end()));
}

TEST(ImageFormatLookup, ExtensionsChooseTheFormatWithoutRegardToCase) {
    // Only the last extension of the file name itself counts. A dot in a folder name, a name that
    // is nothing but .hex, and a.hex.bak all fall back to raw, as does an extension that belongs
    // to no other format.
    const struct {
        const char* path;
        const char* format;
    } cases[] = {
        {"a.hex", "ihex"},       {"DIR/A.HEX", "ihex"}, {"a.ihx", "ihex"},    {"a.ihex", "ihex"},
        {"a.mcs", "ihex"},       {"a.s19", "srec"},     {"a.S28", "srec"},    {"a.s37", "srec"},
        {"a.srec", "srec"},      {"a.mot", "srec"},     {"a.s", "srec"},      {"a.tek", "tek"},
        {"a.rf4", "raw"},        {"a.256", "raw"},      {"a.bin", "raw"},     {"noext", "raw"},
        {"dir.hex/file", "raw"}, {".hex", "raw"},       {"a.hex.bak", "raw"},
    };
    for (const auto& c : cases) EXPECT_EQ(image_format_for(c.path).name(), c.format) << c.path;
}

TEST(ImageFormatLookup, NamesAndExtensionsFindAFormat) {
    EXPECT_EQ(format_named("IHEX").name(), "ihex");
    EXPECT_EQ(format_named("hex").name(), "ihex");
    EXPECT_EQ(format_named("s37").name(), "srec");
    EXPECT_EQ(format_named("Raw").name(), "raw");
    EXPECT_EQ(format_named("tek").name(), "tek");
    // Unlike image_format_for, which falls back to raw, this lookup gives a null pointer for a
    // name it does not know, so a caller must check before using it.
    EXPECT_EQ(find_image_format("elf"), nullptr);
    EXPECT_EQ(find_image_format(""), nullptr);
}

struct RoundTrip {
    const char* format;
    const char* srec_cat_format;
    std::size_t size;
};

class FormatRoundTrip : public ::testing::TestWithParam<RoundTrip> {};

TEST_P(FormatRoundTrip, FilesOfTheToolLoadByteExact) {
    const RoundTrip& c = GetParam();
    test_support::ScratchDir dir("tavix_formats");
    const Bytes truth = pattern(c.size);
    write_file(dir.path() / "truth.bin", truth);
    srec_cat(dir.path() / "truth.bin", "-binary", dir.path() / "made", c.srec_cat_format);
    Bytes image(c.size, 0xFF);
    EXPECT_EQ(load(format_named(c.format), dir.path() / "made", image), "");
    EXPECT_TRUE(image == truth);
}

// Saves with our writer and reads with the tool, then with our own reader. The second check alone
// would not do, because a fault shared by our writer and reader would cancel out.
TEST_P(FormatRoundTrip, SavedFilesReadBackByteExactWithTheTool) {
    const RoundTrip& c = GetParam();
    test_support::ScratchDir dir("tavix_formats");
    const Bytes truth = pattern(c.size);
    ASSERT_EQ(save(format_named(c.format), truth, dir.path() / "saved"), "");
    srec_cat(dir.path() / "saved", c.srec_cat_format, dir.path() / "back.bin", "-binary");
    EXPECT_TRUE(read_file(dir.path() / "back.bin") == truth);
    // And our own reader agrees with our writer.
    Bytes image(c.size, 0xFF);
    EXPECT_EQ(load(format_named(c.format), dir.path() / "saved", image), "");
    EXPECT_TRUE(image == truth);
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, FormatRoundTrip,
    ::testing::Values(RoundTrip{"ihex", "-intel", 2048}, RoundTrip{"ihex", "-intel", 65536},
                      RoundTrip{"ihex", "-intel", 1048576}, RoundTrip{"srec", "-motorola", 2048},
                      RoundTrip{"srec", "-motorola", 65536},
                      RoundTrip{"srec", "-motorola", 1048576}, RoundTrip{"tek", "-tektronix", 2048},
                      RoundTrip{"tek", "-tektronix", 65536},
                      // 16-bit Tektronix addresses cannot reach past 64 KiB: the extended form.
                      RoundTrip{"tek", "-tektronix_extended", 131072},
                      RoundTrip{"raw", "-binary", 65536}),
    [](const auto& param_info) {
        // Test names must be unique and made of letters, digits and underscores, so format and
        // size are joined, as in ihex_2048. A second entry with the same pair would clash.
        return std::string(param_info.param.format) + "_" + std::to_string(param_info.param.size);
    });

// The record kinds of a saved file: what older tools need to read it.
TEST(FormatSave, RecordShapesFollowTheChipSize) {
    const struct {
        const char* format;
        std::size_t size;
        const char* data_prefix;     // every data record starts so
        // A full record carries 32 data bytes, two characters to a byte. Intel adds a colon and 5
        // bytes for count, address, type and checksum: 1 + 2 * 37 = 75. S1 has 2 + 2 * 36 = 74
        // characters, and its count 0x23 is 35, for address, data and checksum. S2 and S3 have one
        // and two address bytes more.
        std::size_t data_line_size;  // a full data record, without the newline
        bool extended_address;       // Intel type 04 records
    } cases[] = {
        {"ihex", 2048, ":20", 1 + 2 * (5 + 32), false},
        {"ihex", 131072, ":20", 1 + 2 * (5 + 32), true},
        {"srec", 2048, "S123", 2 + 2 * (1 + 2 + 32 + 1), false},
        {"srec", 65536, "S123", 2 + 2 * (1 + 2 + 32 + 1), false},
        {"srec", 131072, "S224", 2 + 2 * (1 + 3 + 32 + 1), false},
        {"srec", 16777216 + 32, "S325", 2 + 2 * (1 + 4 + 32 + 1), false},
    };
    for (const auto& c : cases) {
        test_support::ScratchDir dir("tavix_formats");
        ASSERT_EQ(save(format_named(c.format), pattern(c.size), dir.path() / "out"), "");
        const Bytes text = read_file(dir.path() / "out");
        std::size_t data_lines = 0, extended = 0, start = 0;
        while (start < text.size()) {
            std::size_t end = start;
            while (end < text.size() && text[end] != '\n') ++end;
            const std::string line(text.begin() + static_cast<long>(start),
                                   text.begin() + static_cast<long>(end));
            start = end + 1;
            // The type of an Intel record stands at index 7, after the colon, two digits of count
            // and four of address. Type 04 sets the upper half of the address, needed only once
            // the image passes 64 KiB.
            if (line.starts_with(":") && line.size() > 8 && line.substr(7, 2) == "04") ++extended;
            const bool data =
                c.format[0] == 'i'
                    ? line.substr(7, 2) == "00"
                    : line.starts_with("S1") || line.starts_with("S2") || line.starts_with("S3");
            if (!data) continue;
            ++data_lines;
            EXPECT_TRUE(line.starts_with(c.data_prefix)) << c.format << c.size << ": " << line;
            EXPECT_EQ(line.size(), c.data_line_size) << c.format << c.size << ": " << line;
        }
        EXPECT_EQ(data_lines, c.size / 32) << c.format << c.size;
        if (c.format[0] == 'i') {
            EXPECT_EQ(extended > 0, c.extended_address) << c.size;
        }
    }
}

TEST(FormatLoad, GapsOfASparseFileKeepTheBlankByte) {
    test_support::ScratchDir dir("tavix_formats");
    write_text(dir.path() / "sparse.hex", ihex_record(0x0010, 0, {1, 2, 3, 4}) +
                                              ihex_record(0x7FFE, 0, {5, 6}) +
                                              ihex_record(0, 1, {}));
    // The blank byte here is 0x00, so a loader that wrote 0xFF into the gaps itself would fail.
    // The second record ends at 0x7FFF, the last byte of the image, and must still fit.
    Bytes image(0x8000, 0x00);
    ASSERT_EQ(load(format_named("ihex"), dir.path() / "sparse.hex", image), "");
    Bytes expected(0x8000, 0x00);
    expected[0x10] = 1, expected[0x11] = 2, expected[0x12] = 3, expected[0x13] = 4;
    expected[0x7FFE] = 5, expected[0x7FFF] = 6;
    EXPECT_TRUE(image == expected);
}

TEST(FormatLoad, ExtendedAddressesReachTheUpperBanks) {
    test_support::ScratchDir dir("tavix_formats");
    // The type 04 record gives the upper 16 bits of the address, here 0x0001, so offset 0x0002
    // lands at 0x10002. If it were ignored the byte would go to 2 and the count of 0xFF bytes
    // below would still hold; hence the check of the exact position.
    write_text(
        dir.path() / "banks.hex",
        ihex_record(0, 4, {0x00, 0x01}) + ihex_record(0x0002, 0, {0xAB}) + ihex_record(0, 1, {}));
    Bytes image(0x20000, 0xFF);
    ASSERT_EQ(load(format_named("ihex"), dir.path() / "banks.hex", image), "");
    EXPECT_EQ(image[0x10002], 0xAB);
    EXPECT_EQ(std::count(image.begin(), image.end(), 0xFF), 0x20000 - 1);
}

TEST(FormatLoad, BadFilesNameTheirFaultAndLeaveTheImageAlone) {
    const std::string good = ihex_record(0, 0, {1, 2, 3, 4});
    const std::string end = ihex_record(0, 1, {});
    std::string bad_sum = ihex_record(0x20, 0, {9, 9});
    // Changes the last hex digit before the newline to one that surely differs: here CC becomes
    // C0.
    bad_sum[bad_sum.size() - 2] = bad_sum[bad_sum.size() - 2] == '0' ? '1' : '0';
    const struct {
        const char* name;
        const char* format;
        std::string content;
        const char* message;  // what the message must say
        std::size_t size = 0x1000;
    } cases[] = {
        {"bad checksum", "ihex", good + bad_sum + end, "line 2: checksum mismatch"},
        {"bad record type", "ihex", good + ihex_record(0, 7, {1, 2}) + end, "line 2:"},
        {"truncated line", "ihex", good + good.substr(0, 7) + "\n" + end, "line 2:"},
        {"above the chip", "ihex", good + ihex_record(0x0FFE, 0, {1, 2, 3}) + end,
         "line 2: data at 0x1000 is outside the chip (0x0-0xFFF)"},
        {"far above the chip", "ihex", good + ihex_record(0, 4, {0, 1}) + good + end,
         "line 3: data at 0x10000 is outside the chip"},
        {"empty file", "ihex", "", "the file holds no data"},
        {"only an end record", "ihex", end, "the file holds no data"},
        {"binary named .hex", "ihex", std::string(":\x00\x01\x02\xFE", 5), "not a text file"},
        {"binary on a later line", "ihex", good + "\x80\x81\n", "line 2: byte 0x80"},
        {"S-record bad checksum", "srec", "S1070000010203FFF0\n", "line 1: checksum mismatch"},
        {"S-record unknown type", "srec", "S1070000010203FFF3\nSA030000FC\n", "line 2:"},
        {"S-record empty", "srec", "", "the file holds no data"},
        {"S-record above the chip", "srec", "S1051000AABB85\n", "outside the chip"},
        {"no end-of-file record", "ihex", good + ihex_record(0x10, 0, {5}),
         "the end-of-file record (:00000001FF) is missing"},
        {"overlap with other data", "ihex",
         good + ihex_record(0x40, 0, {7}) + ihex_record(0x02, 0, {3, 9}) + end,
         "line 3: data at 0x3 differs from line 1 (09 != 04)"},
        // The same offset in another bank is no overlap; the same bank again is.
        {"overlap in a later bank", "ihex",
         ihex_record(0, 4, {0, 1}) + ihex_record(0x10, 0, {1, 2}) + ihex_record(0, 4, {0, 0}) +
             ihex_record(0x10, 0, {5, 6}) + ihex_record(0, 4, {0, 1}) +
             ihex_record(0x0F, 0, {8, 9}) + end,
         "line 6: data at 0x10010 differs from line 2 (09 != 01)", 0x20000},
        {"S-record overlap", "srec", "S1050010AABB85\nS1050011CCDD40\nS9030000FC\n",
         "line 2: data at 0x11 differs from line 1 (CC != BB)"},
    };
    for (const auto& c : cases) {
        test_support::ScratchDir dir("tavix_formats");
        write_text(dir.path() / "bad", c.content);
        // The image starts out full of known bytes, because a load that stored the good first
        // record before reaching the bad line would change its first four bytes to 1, 2, 3, 4.
        Bytes image = pattern(c.size);
        const std::string message = load(format_named(c.format), dir.path() / "bad", image);
        EXPECT_NE(message.find(c.message), std::string::npos) << c.name << ": " << message;
        EXPECT_TRUE(image == pattern(c.size)) << c.name;
    }
}

// A file whose data all lies past the chip's end is a ROM linked where it sits: the refusal
// names its lowest address, wherever in the file that is, as the offset to give.
TEST(FormatLoad, DataAllAboveTheChipSuggestsTheOffset) {
    const std::string end = ihex_record(0, 1, {});
    const std::string hint =
        "; the file's data begins at 0x%X: --offset 0x%X takes it as the "
        "chip's byte 0";
    const struct {
        const char* format;
        std::string content;
        const char* message;
        unsigned lowest;  // 0: no hint
    } cases[] = {
        {"ihex", ihex_record(0x9000, 0, {1}) + ihex_record(0x8000, 0, {2}) + end,
         "line 1: data at 0x9000 is outside the chip (0x0-0xFFF)", 0x8000},
        {"srec", "S1051000AABB85\nS9030000FC\n",
         "line 1: data at 0x1000 is outside the chip (0x0-0xFFF)", 0x1000},
        // Some data on the chip: the file is too big, not linked elsewhere.
        {"ihex", ihex_record(0x9000, 0, {1}) + ihex_record(0x10, 0, {2}) + end,
         "line 1: data at 0x9000 is outside the chip (0x0-0xFFF)", 0},
        {"ihex", ihex_record(0x10, 0, {2}) + ihex_record(0x9000, 0, {1}) + end,
         "line 2: data at 0x9000 is outside the chip (0x0-0xFFF)", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.content);
        test_support::ScratchDir dir("tavix_formats");
        write_text(dir.path() / "linked", c.content);
        Bytes image = pattern(0x1000);
        std::string expected = c.message;
        if (c.lowest != 0) {
            char text[160];
            std::snprintf(text, sizeof text, hint.c_str(), c.lowest, c.lowest);
            expected += text;
        }
        EXPECT_EQ(load(format_named(c.format), dir.path() / "linked", image), expected);
        EXPECT_TRUE(image == pattern(0x1000));
    }
}

// Records that set a byte twice to the same value load, and the bytes count as the file's.
TEST(FormatLoad, OverlapsWithTheSameDataLoad) {
    const struct {
        const char* format;
        std::string content;
    } cases[] = {
        {"ihex", ihex_record(0, 0, {1, 2, 3, 4}) + ihex_record(2, 0, {3, 4, 5}) +
                     ihex_record(0, 0, {1}) + ihex_record(0, 1, {})},
        {"srec", "S1050010AABB85\nS1050010AABB85\nS9030000FC\n"},
    };
    for (const auto& c : cases) {
        test_support::ScratchDir dir("tavix_formats");
        write_text(dir.path() / "twice", c.content);
        Bytes image(0x20, 0xFF);
        Coverage covered;
        Fd fd(dir.path() / "twice");
        ASSERT_EQ(format_named(c.format).load(fd.get(), image, covered), "") << c.format;
        // The Intel records of 4, 3 and 1 bytes name 8 in all but cover only addresses 0 to 4, so
        // 5 are counted; a byte set twice is marked once.
        const std::size_t set =
            static_cast<std::size_t>(std::count(covered.begin(), covered.end(), true));
        if (c.format[0] == 'i') {
            EXPECT_EQ(Bytes(image.begin(), image.begin() + 6), (Bytes{1, 2, 3, 4, 5, 0xFF}));
            EXPECT_EQ(set, 5u);
        } else {
            EXPECT_EQ(image[0x10], 0xAA);
            EXPECT_EQ(image[0x11], 0xBB);
            EXPECT_EQ(set, 2u);
        }
    }
}

// A file cut short before its last record: an S-record file, whose termination record some
// tools leave out, loads with a warning; whole files load without one.
TEST(FormatLoad, AMissingTerminationRecordIsAWarning) {
    // S7, S8 and S9 each end a file, so S804000000FB counts as well as S9030000FC. For Intel HEX
    // the end record is required, and its absence is an error, not a warning.
    const struct {
        const char* format;
        std::string content;
        const char* warning;
    } cases[] = {
        {"srec", "S00600004844521B\nS1050010AABB85\n",
         "no termination record (S7, S8 or S9): the file may be cut short"},
        {"srec", "S1050010AABB85\n",
         "no termination record (S7, S8 or S9): the file may be cut short"},
        {"srec", "S1050010AABB85\nS9030000FC\n", ""},
        {"srec", "S1050010AABB85\nS804000000FB\n", ""},
        {"ihex", ihex_record(0x10, 0, {0xAA, 0xBB}) + ihex_record(0, 1, {}), ""},
    };
    for (const auto& c : cases) {
        test_support::ScratchDir dir("tavix_formats");
        write_text(dir.path() / "file", c.content);
        Bytes image(0x20, 0xFF);
        Coverage covered;
        // The text is there to be overwritten: a load without a warning must clear the string, or
        // a caller that reuses it would show the warning of an earlier file.
        std::string warning = "left from before";
        Fd fd(dir.path() / "file");
        ASSERT_EQ(format_named(c.format).load(fd.get(), image, covered, warning), "") << c.content;
        EXPECT_EQ(warning, c.warning) << c.content;
        EXPECT_EQ(image[0x10], 0xAA) << c.content;
        EXPECT_EQ(image[0x11], 0xBB) << c.content;
    }
}

TEST(FormatLoad, ANonRegularFileIsRefusedWithoutReading) {
    test_support::ScratchDir dir("tavix_formats");
    const fs::path fifo = dir.path() / "pipe.hex";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // O_NONBLOCK lets the open of a pipe without a writer return at once, where a plain open would
    // wait. The load is given only the descriptor, so the refusal has to come from the kind of
    // file behind it.
    Fd fd(fifo, O_RDONLY | O_NONBLOCK);
    Bytes image(16, 0xFF);
    EXPECT_EQ(format_named("ihex").load(fd.get(), image), "not a regular file");
}

// A read that fails (here a folder's descriptor) is no short file: the image, and which of its
// bytes a file set, stay as they were.
TEST(RawFormat, AReadErrorLeavesImageAndCoverage) {
    test_support::ScratchDir dir("tavix_formats");
    // A folder can be opened read-only, but a read on it fails, which gives a read error without a
    // broken disk.
    Fd fd(dir.path(), O_RDONLY | O_DIRECTORY);
    Bytes image(16, 0x55);
    Coverage covered(16, true);
    EXPECT_NE(raw_format().load(fd.get(), image, covered), "");
    EXPECT_EQ(image, Bytes(16, 0x55));
    EXPECT_EQ(covered, Coverage(16, true));
}

TEST(RawFormat, TheFileFillsTheImageFromAddressZero) {
    const struct {
        std::size_t file_size;
        std::size_t image_size;
    } cases[] = {{0, 16}, {5, 16}, {16, 16}, {40, 16}};
    for (const auto& c : cases) {
        test_support::ScratchDir dir("tavix_formats");
        write_file(dir.path() / "in.bin", pattern(c.file_size));
        Bytes image(c.image_size, 0xFF);
        ASSERT_EQ(load(raw_format(), dir.path() / "in.bin", image), "");
        // Each byte of the pattern depends only on its index, so the shorter pattern equals the
        // first bytes of the longer file: a 40-byte file fills 16 bytes and its other 24 are
        // ignored.
        Bytes expected = pattern(std::min(c.file_size, c.image_size));
        expected.resize(c.image_size, 0xFF);
        EXPECT_TRUE(image == expected) << c.file_size;
    }
}

// The library's outputs take no handler of their own: an error inside a save reaches the one
// the program puts in place of the library's, which would end the program.
TEST(FormatSave, ALibraryErrorInsideASaveThrowsInsteadOfEndingTheProgram) {
    // This output writes plain Tektronix records with 16-bit addresses, and 0x10000 is the first
    // address past them, so the library has to raise its error. /dev/null keeps the test from
    // leaving a file.
    const srecord::output::pointer out = srecord::output_file_tektronix::create("/dev/null");
    const std::uint8_t byte = 0;
    EXPECT_ANY_THROW(out->write_data(0x10000, &byte, 1));
}

TEST(RawFormat, AFailingWriteIsReported) {
    // /dev/full opens normally and refuses writes with a disk-full error. Where output is buffered
    // the error may come only when the buffer is flushed, so a save has to check that step too.
    Fd full("/dev/full", O_WRONLY);
    EXPECT_NE(raw_format().save(pattern(4096), full.get()), "");
    EXPECT_NE(format_named("ihex").save(pattern(4096), full.get()), "");
}

}  // namespace

namespace {

// With no descriptor left the library could not open the file: a message, not an abort.
TEST(FormatLoad, NoDescriptorLeftIsAnErrorNotAnAbort) {
    test_support::ScratchDir dir("tavix_formats");
    const std::string good = ihex_record(0, 0, {1, 2}) + ihex_record(0, 1, {});
    write_text(dir.path() / "good.hex", good);
    // Opened before the limit drops, because a descriptor already open stays usable under it while
    // new ones are refused.
    Fd fd(dir.path() / "good.hex");
    Bytes image(16, 0xFF);
    // Once with descriptors, so nothing the run needs for the first time is left to open.
    Bytes warm(16, 0xFF);
    ASSERT_EQ(format_named("ihex").load(fd.get(), warm), "");
    ASSERT_EQ(format_named("srec").save(warm, Fd(dir.path() / "warm", O_WRONLY | O_CREAT).get()),
              "");
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
    rlimit none = saved;
    // Only the soft limit goes to 0; the hard limit stays, so the process may raise the soft one
    // again.
    none.rlim_cur = 0;
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &none), 0);
    // Results are kept in strings and checked after the limit is restored. An ASSERT in between
    // could return with the limit still at 0 and break later tests.
    const std::string loaded = format_named("ihex").load(fd.get(), image);
    const std::string saved_text = format_named("srec").save(image, fd.get());
    ::setrlimit(RLIMIT_NOFILE, &saved);
    EXPECT_NE(loaded.find("Too many open files"), std::string::npos) << loaded;
    EXPECT_NE(saved_text.find("Too many open files"), std::string::npos) << saved_text;
    EXPECT_EQ(image, Bytes(16, 0xFF));
}

}  // namespace
