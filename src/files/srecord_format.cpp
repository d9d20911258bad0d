#include "files/srecord_format.h"

#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <sys/stat.h>
#include <unistd.h>

#include <srecord/input/file/intel.h>
#include <srecord/input/file/tektronix.h>
#include <srecord/input/file/tektronix_extended.h>
#include <srecord/output/file/intel.h>
#include <srecord/output/file/tektronix.h>
#include <srecord/output/file/tektronix_extended.h>
#include <srecord/quit.h>
#include <srecord/record.h>
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "files/fd_io.h"

// Debian's libsrecord-dev ships no header for the S-record classes, though the library has
// them; only their factories are used.
namespace srecord {
class input_file_motorola : public input_file {
  public:
    static pointer create(const std::string& file_name);
};
class output_file_motorola : public output_file {
  public:
    static pointer create(const std::string& file_name);
};
}  // namespace srecord

namespace {

constexpr const char* NO_DATA = "the file holds no data";

// Tektronix files name 16-bit addresses; larger images take the extended form.
constexpr std::size_t TEKTRONIX_LIMIT = 0x10000;

struct LoadFileError {
    std::string message;
};

std::string vformat(const char* fmt, va_list ap) {
    char text[512];
    std::vsnprintf(text, sizeof text, fmt, ap);
    return text;
}

// The library reports a bad file, or an image a format cannot hold, through a quit handler,
// which by default ends the program. These turn every fatal report into an exception caught in
// this file.
class LibraryQuit : public srecord::quit {
  public:
    void fatal_error_v(const char* fmt, va_list ap) override {
        throw LoadFileError{vformat(fmt, ap)};
    }
    void fatal_error_errno_v(const char* fmt, va_list ap) override {
        throw LoadFileError{errno_message(vformat(fmt, ap).c_str())};
    }
    void warning_v(const char*, va_list) override {}
    void message_v(const char*, va_list) override {}
    void exit(int) override { throw LoadFileError{"the file format library gave up"}; }
};

// One load's handler. An input's reports come as messages, with its file and line in front:
// the last one says why a fatal error ends the load, and the warnings show a file cut short.
class ThrowingQuit : public LibraryQuit {
  public:
    void message_v(const char* fmt, va_list ap) override { messages_.push_back(vformat(fmt, ap)); }
    void exit(int) override {
        throw LoadFileError{messages_.empty() ? std::string() : messages_.back()};
    }

    bool warned(std::string_view text) const {
        return std::any_of(messages_.begin(), messages_.end(),
                           [&](const std::string& m) { return m.ends_with(text); });
    }

  private:
    std::vector<std::string> messages_;
};

// Holds no state: it only throws, or drops a warning.
LibraryQuit library_quit;

}  // namespace

// The library's own fallback handler, which its outputs and its file opening report to (they
// take no handler of their own). Defined here, it replaces the library's, which would end the
// program in the middle of a session.
namespace srecord {
quit& quit_default = library_quit;
}  // namespace srecord

namespace {

// The library's "<file>: <line>: <reason>" as "line <line>: <reason>"; the file is the user's.
std::string user_message(const std::string& raw, const std::string& library_name) {
    std::string text = raw;
    if (text.starts_with(library_name + ": ")) text.erase(0, library_name.size() + 2);
    // Said of an empty file too, with a line number past its end.
    if (text.ends_with(": file contains no data")) return NO_DATA;
    std::size_t digits = 0;
    while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9') ++digits;
    if (digits > 0 && text.compare(digits, 2, ": ") == 0) return "line " + text;
    return text;
}

// A save's "<file>: <line>: <reason>", over one or more lines, as one line of its reason.
std::string save_message(const std::string& raw, const std::string& library_name) {
    std::string text = raw;
    if (text.starts_with(library_name + ": ")) text.erase(0, library_name.size() + 2);
    std::size_t digits = 0;
    while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9') ++digits;
    if (digits > 0 && text.compare(digits, 2, ": ") == 0) text.erase(0, digits + 2);
    std::string line;
    for (char c : text) {
        const bool space = c == ' ' || c == '\n' || c == '\t';
        if (space && (line.empty() || line.back() == ' ')) continue;
        line.push_back(space ? ' ' : c);
    }
    while (!line.empty() && line.back() == ' ') line.pop_back();
    return line;
}

// The line the library reads at, from its "<file>: <line>".
std::uint32_t record_line(const srecord::input& in) {
    const std::string where = in.filename_and_line();
    const std::size_t colon = where.rfind(": ");
    if (colon == std::string::npos) return 1;
    char* end = nullptr;
    const unsigned long line = std::strtoul(where.c_str() + colon + 2, &end, 10);
    return line > 0 && line <= UINT32_MAX ? static_cast<std::uint32_t>(line) : 1;
}

// Whether a Tektronix file is of the extended form, whose records begin with '%'.
bool extended_tektronix(int fd) {
    char c = 0;
    for (off_t at = 0; ::pread(fd, &c, 1, at) == 1; ++at)
        if (c != ' ' && c != '\t' && c != '\r' && c != '\n') return c == '%';
    return false;
}

// The library opens files by name; the descriptor's own name keeps the caller's open file.
std::string descriptor_path(int fd) {
    return "/proc/self/fd/" + std::to_string(fd);
}

// The library cannot survive a name it fails to open (it retries in a destructor), so the
// name is tried first: without /proc, or with every descriptor taken, the error is ours.
std::string cannot_reopen(const std::string& path, int flags) {
    const int probe = ::open(path.c_str(), flags | O_CLOEXEC);
    if (probe < 0) return errno_message("open");
    ::close(probe);
    return {};
}

// Line number and offending byte of the first character no text load file holds, if any.
std::optional<std::string> binary_content(int fd) {
    std::vector<std::uint8_t> chunk(65536);
    long line = 1;
    for (;;) {
        const long got = read_fully(fd, chunk);
        if (got < 0) return errno_message("read");
        for (long i = 0; i < got; ++i) {
            const std::uint8_t c = chunk[static_cast<std::size_t>(i)];
            if (c == '\n') ++line;
            // Tabs, form feeds and a DOS end-of-file mark are found in real load files.
            const bool text = (c >= 0x20 && c < 0x7F) || c == '\n' || c == '\r' || c == '\t' ||
                              c == '\f' || c == 0x1A;
            if (!text) {
                char message[80];
                std::snprintf(message, sizeof message, "line %ld: byte 0x%02X, not a text file",
                              line, c);
                return std::string(message);
            }
        }
        if (got < static_cast<long>(chunk.size())) return std::nullopt;
    }
}

class LoadFileFormat : public ImageFormat {
  public:
    explicit LoadFileFormat(LoadFileKind kind) : kind_(kind) {}

    std::string_view name() const override {
        switch (kind_) {
            case LoadFileKind::INTEL_HEX:
                return "ihex";
            case LoadFileKind::MOTOROLA_S:
                return "srec";
            case LoadFileKind::TEKTRONIX:
                return "tek";
        }
        return {};
    }

    std::span<const std::string_view> extensions() const override {
        static constexpr std::string_view intel[] = {"hex", "ihx", "ihex", "mcs"};
        static constexpr std::string_view motorola[] = {"s19", "s28", "s37", "srec", "mot", "s"};
        static constexpr std::string_view tektronix[] = {"tek"};
        switch (kind_) {
            case LoadFileKind::INTEL_HEX:
                return intel;
            case LoadFileKind::MOTOROLA_S:
                return motorola;
            case LoadFileKind::TEKTRONIX:
                return tektronix;
        }
        return {};
    }

    std::string load(int fd, std::span<std::uint8_t> image, Coverage& covered,
                     std::string& warning) const override {
        return load_from(fd, 0, image, covered, warning);
    }

    bool has_addresses() const override { return true; }

    std::string load_at(int fd, std::uint64_t base, std::span<std::uint8_t> image,
                        Coverage& covered, std::string& warning) const override {
        return load_from(fd, base, image, covered, warning);
    }

  private:
    // When all of the file's data lies past the chip's end (`chip_end`, an address of the
    // file), a ROM linked where it sits in its system: the rest of the file is read for its
    // lowest address, which --offset takes as the chip's byte 0. Empty when some data lies
    // below the end, or the rest of the file cannot be read.
    static std::string offset_hint(srecord::input& in, srecord::record& rec, std::uint64_t lowest,
                                   std::uint64_t chip_end) {
        if (lowest < chip_end) return {};
        try {
            while (in.read(rec)) {
                if (rec.get_type() != srecord::record::type_data || rec.get_length() == 0) continue;
                if (rec.get_address() < chip_end) return {};
                lowest = std::min<std::uint64_t>(lowest, rec.get_address());
            }
        } catch (const LoadFileError&) {
            return {};
        }
        char text[128];
        std::snprintf(text, sizeof text,
                      "; the file's data begins at 0x%llX: --offset 0x%llX "
                      "takes it as the chip's byte 0",
                      static_cast<unsigned long long>(lowest),
                      static_cast<unsigned long long>(lowest));
        return text;
    }

    std::string load_from(int fd, std::uint64_t base, std::span<std::uint8_t> image,
                          Coverage& covered, std::string& warning) const {
        warning.clear();
        struct stat st {};
        if (::fstat(fd, &st) != 0) return errno_message("stat");
        if (!S_ISREG(st.st_mode)) return "not a regular file";
        if (auto bad = binary_content(fd)) return *bad;

        // Filled on the side, so a file that fails half-way leaves the image as it was.
        std::vector<std::uint8_t> scratch(image.begin(), image.end());
        // The line that set each byte, 0 for none: records that overlap must agree.
        std::vector<std::uint32_t> set_by(image.size(), 0);
        const std::string path = descriptor_path(fd);
        if (std::string failure = cannot_reopen(path, O_RDONLY); !failure.empty()) return failure;
        ThrowingQuit quit;
        try {
            srecord::input::pointer in = open_input(path, fd);
            in->set_quit(quit);
            srecord::record rec;
            bool any_data = false;
            std::uint64_t lowest = UINT64_MAX;
            while (in->read(rec)) {
                if (rec.get_type() != srecord::record::type_data) continue;
                const std::uint64_t address = rec.get_address();
                if (rec.get_length() > 0) lowest = std::min(lowest, address);
                if (address < base && rec.get_length() > 0)
                    in->fatal_error("data at 0x%llX is below the offset 0x%llX",
                                    static_cast<unsigned long long>(address),
                                    static_cast<unsigned long long>(base));
                const std::uint64_t start = address - base;
                const std::uint64_t end = start + rec.get_length();
                if (end > scratch.size()) {
                    const std::uint64_t outside = std::max<std::uint64_t>(start, scratch.size());
                    char text[128];
                    std::snprintf(text, sizeof text,
                                  "%lu: data at 0x%llX is outside the chip (0x%llX-0x%llX)",
                                  static_cast<unsigned long>(record_line(*in)),
                                  static_cast<unsigned long long>(base + outside),
                                  static_cast<unsigned long long>(base),
                                  static_cast<unsigned long long>(base + scratch.size() - 1));
                    // Read on for the hint only once the line is named; an offset given is
                    // one the user knows of.
                    throw LoadFileError{
                        text + (base == 0 ? offset_hint(*in, rec, lowest, scratch.size()) : "")};
                }
                const std::uint32_t line = record_line(*in);
                for (std::size_t i = 0; i < rec.get_length(); ++i) {
                    const std::size_t at = static_cast<std::size_t>(start) + i;
                    const std::uint8_t byte = rec.get_data()[i];
                    if (set_by[at] != 0 && scratch[at] != byte)
                        in->fatal_error("data at 0x%llX differs from line %lu (%02X != %02X)",
                                        static_cast<unsigned long long>(base + at),
                                        static_cast<unsigned long>(set_by[at]), byte, scratch[at]);
                    scratch[at] = byte;
                    set_by[at] = line;
                }
                any_data = any_data || rec.get_length() > 0;
            }
            if (!any_data) return NO_DATA;
        } catch (const LoadFileError& e) {
            return user_message(e.message, path);
        }
        // Intel HEX cannot do without its last record; a file that lacks it was cut short.
        if (kind_ == LoadFileKind::INTEL_HEX && quit.warned("no end-of-file record"))
            return "the end-of-file record (:00000001FF) is missing: the file is cut short";
        if (kind_ == LoadFileKind::MOTOROLA_S && quit.warned("no execution start address record"))
            warning = "no termination record (S7, S8 or S9): the file may be cut short";
        std::copy(scratch.begin(), scratch.end(), image.begin());
        covered.assign(image.size(), false);
        for (std::size_t at = 0; at < set_by.size(); ++at) covered[at] = set_by[at] != 0;
        return {};
    }

  public:
    std::string save(std::span<const std::uint8_t> image, int fd) const override {
        return save_at(image, 0, fd);
    }

    std::string save_at(std::span<const std::uint8_t> image, std::uint64_t base,
                        int fd) const override {
        // The library ends the program when a write fails. It writes into a pipe here, which
        // neither a full disk nor a file size limit can refuse, and the write to the file is
        // ours to check.
        int pipe_ends[2];
        if (::pipe2(pipe_ends, O_CLOEXEC) != 0) return errno_message("pipe");
        const std::string path = descriptor_path(pipe_ends[1]);
        if (std::string failure = cannot_reopen(path, O_WRONLY); !failure.empty()) {
            ::close(pipe_ends[0]);
            ::close(pipe_ends[1]);
            return failure;
        }
        std::vector<std::uint8_t> text;
        // Three characters or so a byte in every format.
        text.reserve(image.size() * 3);
        std::thread drain([&text, from = pipe_ends[0]] {
            std::uint8_t chunk[65536];
            for (;;) {
                const ssize_t n = ::read(from, chunk, sizeof chunk);
                if (n < 0 && errno == EINTR) continue;
                if (n <= 0) break;
                text.insert(text.end(), chunk, chunk + n);
            }
        });
        std::string failure;
        try {
            srecord::output::pointer out = open_output(path, base + image.size());
            if (kind_ != LoadFileKind::INTEL_HEX) {
                const srecord::record header(srecord::record::type_header, 0, nullptr, 0);
                out->write_header(&header);
            }
            out->write_data(static_cast<unsigned long>(base), image.data(), image.size());
            // Intel HEX ends with its end-of-file record alone; a start address record would
            // trouble older tools.
            if (kind_ != LoadFileKind::INTEL_HEX) out->write_execution_start_address(nullptr);
        } catch (const LoadFileError& e) {
            failure = save_message(e.message, path);
        }
        ::close(pipe_ends[1]);
        drain.join();
        ::close(pipe_ends[0]);
        if (!failure.empty()) return failure;
        return write_fully(fd, text) ? std::string() : errno_message("write");
    }

  private:
    srecord::input::pointer open_input(const std::string& path, int fd) const {
        switch (kind_) {
            case LoadFileKind::INTEL_HEX:
                return srecord::input_file_intel::create(path);
            case LoadFileKind::MOTOROLA_S:
                return srecord::input_file_motorola::create(path);
            case LoadFileKind::TEKTRONIX:
                if (extended_tektronix(fd))
                    return srecord::input_file_tektronix_extended::create(path);
                return srecord::input_file_tektronix::create(path);
        }
        return nullptr;
    }

    // `end`: one past the highest address written.
    srecord::output::pointer open_output(const std::string& path, std::uint64_t end) const {
        srecord::output::pointer out;
        switch (kind_) {
            case LoadFileKind::INTEL_HEX:
                out = srecord::output_file_intel::create(path);
                break;
            case LoadFileKind::MOTOROLA_S:
                out = srecord::output_file_motorola::create(path);
                // S19, S28 or S37: the shortest address that reaches the chip's last byte.
                out->address_length_set(end <= 0x10000 ? 2 : end <= 0x1000000 ? 3 : 4);
                break;
            case LoadFileKind::TEKTRONIX:
                out = end <= TEKTRONIX_LIMIT
                          ? srecord::output_file_tektronix::create(path)
                          : srecord::output_file_tektronix_extended::create(path);
                break;
        }
        out->preferred_block_size_set(32);
        return out;
    }

    LoadFileKind kind_;
};

}  // namespace

std::unique_ptr<ImageFormat> make_load_file_format(LoadFileKind kind) {
    return std::make_unique<LoadFileFormat>(kind);
}
