/*
 * Moves bytes between a descriptor and an image without decoding them. load_at only sets the file
 * position and hands over to load, which reads from wherever the descriptor stands; save_at
 * ignores its address and is plain save.
 */
#include "files/raw_format.h"

#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

#include "files/fd_io.h"

namespace {
// The catalogue's own extensions are raw too, but the fallback already covers them.
constexpr std::string_view RAW_EXTENSIONS[] = {"bin", "raw"};
}  // namespace

std::span<const std::string_view> RawFormat::extensions() const {
    return RAW_EXTENSIONS;
}

std::string RawFormat::load(int fd, std::span<std::uint8_t> image, Coverage& covered,
                            std::string& warning) const {
    warning.clear();
    // Read into a scratch buffer so that a read error returns before image or covered is touched.
    std::vector<std::uint8_t> bytes(image.size());
    const long got = read_fully(fd, bytes);
    if (got < 0) return errno_message("read");
    // With 3 bytes read for an 8-byte image, addresses 0 to 2 are set and covered; 3 to 7 keep the
    // caller's blank.
    std::copy_n(bytes.begin(), got, image.begin());
    covered.assign(image.size(), false);
    std::fill_n(covered.begin(), got, true);
    return {};
}

std::string RawFormat::save(std::span<const std::uint8_t> image, int fd) const {
    return write_fully(fd, image) ? std::string() : errno_message("write");
}

std::string RawFormat::load_at(int fd, std::uint64_t base, std::span<std::uint8_t> image,
                               Coverage& covered, std::string& warning) const {
    warning.clear();
    if (base != 0 && ::lseek(fd, static_cast<off_t>(base), SEEK_SET) < 0)
        return errno_message("seek");
    return load(fd, image, covered, warning);
}

std::string RawFormat::save_at(std::span<const std::uint8_t> image, std::uint64_t, int fd) const {
    return save(image, fd);
}
