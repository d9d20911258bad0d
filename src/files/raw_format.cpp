#include "files/raw_format.h"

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

std::string RawFormat::load(int fd, std::span<std::uint8_t> image, Coverage& covered) const {
    std::vector<std::uint8_t> bytes(image.size());
    const long got = read_fully(fd, bytes);
    if (got < 0) return errno_message("read");
    std::copy_n(bytes.begin(), got, image.begin());
    covered.assign(image.size(), false);
    std::fill_n(covered.begin(), got, true);
    return {};
}

std::string RawFormat::save(std::span<const std::uint8_t> image, int fd) const {
    return write_fully(fd, image) ? std::string() : errno_message("write");
}
