// Image files of every format as found on a disk: any bytes, loaded into a 64 KB image. And the
// same bytes as an image, saved in every format and loaded back: a save must never end the
// program, fail on a file that takes it, or write what does not read back as the image.
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "files/image_format.h"

namespace {

// A fresh in-memory file holding `data`; -1 when there is none.
int memory_file(const std::uint8_t* data, std::size_t size) {
    const int fd = ::memfd_create("image", MFD_CLOEXEC);
    if (fd < 0) return -1;
    if (::write(fd, data, size) != static_cast<ssize_t>(size)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

void load_every_format(const std::uint8_t* data, std::size_t size) {
    const int fd = memory_file(data, size);
    if (fd < 0) return;
    std::vector<std::uint8_t> image(65536, 0xFF);
    for (const ImageFormat* format : image_formats()) {
        ::lseek(fd, 0, SEEK_SET);
        format->load(fd, image);
    }
    ::close(fd);
}

// An input whose first byte has its low six bits set is an image above the first 64 KiB, where
// the text formats need another form of address.
bool above_64k(const std::uint8_t* data, std::size_t size) {
    return size > 0 && (data[0] & 0x3F) == 0x3F;
}

// The input's bytes end the image.
std::vector<std::uint8_t> image_of(const std::uint8_t* data, std::size_t size) {
    const std::size_t below = above_64k(data, size) ? 65536 : 0;
    // Records repeat every 32 bytes: a longer image finds nothing new, only takes longer.
    size = std::min<std::size_t>(size, 512);
    std::vector<std::uint8_t> image(below + std::max<std::size_t>(size, 1), 0xFF);
    std::copy_n(data, size, image.end() - static_cast<long>(size));
    return image;
}

void save_and_load_back(const ImageFormat& format, const std::vector<std::uint8_t>& image) {
    const int fd = ::memfd_create("saved", MFD_CLOEXEC);
    if (fd < 0) return;
    if (!format.save(image, fd).empty()) __builtin_trap();
    ::lseek(fd, 0, SEEK_SET);
    std::vector<std::uint8_t> back(image.size(), 0xFF);
    const std::string failure = format.load(fd, back);
    ::close(fd);
    if (!failure.empty() || back != image) __builtin_trap();
}

void save_every_format(const std::uint8_t* data, std::size_t size) {
    const std::vector<std::uint8_t> image = image_of(data, size);
    const auto formats = image_formats();
    // A large image's text takes the library long to write and read: one format a run, chosen
    // by the second byte.
    if (above_64k(data, size)) {
        const std::size_t pick = size > 1 ? data[1] : 0;
        save_and_load_back(*formats[pick % formats.size()], image);
        return;
    }
    for (const ImageFormat* format : formats) save_and_load_back(*format, image);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    load_every_format(data, size);
    save_every_format(data, size);
    return 0;
}
