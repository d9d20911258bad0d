// Image files of every format as found on a disk: any bytes, loaded into a 64 KB image.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "files/image_format.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const int fd = ::memfd_create("image", MFD_CLOEXEC);
    if (fd < 0) return 0;
    if (::write(fd, data, size) == static_cast<ssize_t>(size)) {
        std::vector<std::uint8_t> image(65536, 0xFF);
        for (const ImageFormat* format : image_formats()) {
            ::lseek(fd, 0, SEEK_SET);
            format->load(fd, image);
        }
    }
    ::close(fd);
    return 0;
}
