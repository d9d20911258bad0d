#pragma once
// Image file formats: how a chip image is kept in a file. Raw images hold byte i at offset i;
// the interchange formats of assemblers and other programmers carry addresses of their own.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// Which bytes of an image a file set: one flag an address.
using Coverage = std::vector<bool>;

class ImageFormat {
  public:
    virtual ~ImageFormat() = default;

    // The name `--format` takes; its extensions (without the dot, lower case) are accepted too.
    virtual std::string_view name() const = 0;
    virtual std::span<const std::string_view> extensions() const = 0;

    // Reads the file open on `fd` into `image`, the chip's whole image with every byte already
    // blank, so bytes the file leaves out stay blank, and marks in `covered` (made as long as
    // the image) the bytes it set. Returns an empty string, or a message for the user, with
    // `image` and `covered` then unchanged. A file that loads but looks cut short leaves a
    // message for the user in `warning` (empty otherwise).
    virtual std::string load(int fd, std::span<std::uint8_t> image, Coverage& covered,
                             std::string& warning) const = 0;
    std::string load(int fd, std::span<std::uint8_t> image, Coverage& covered) const {
        std::string warning;
        return load(fd, image, covered, warning);
    }
    std::string load(int fd, std::span<std::uint8_t> image) const {
        Coverage covered;
        return load(fd, image, covered);
    }
    // Writes the whole `image` to `fd`; an empty string, or a message for the user.
    virtual std::string save(std::span<const std::uint8_t> image, int fd) const = 0;

    // A file whose image begins at `base`: for the formats with addresses, the file's address
    // `base` is image[0] and data below it is refused; a raw file's first `base` bytes are
    // skipped. Otherwise as load.
    virtual std::string load_at(int fd, std::uint64_t base, std::span<std::uint8_t> image,
                                Coverage& covered, std::string& warning) const = 0;
    // Whether the file carries addresses of its own; a raw file is only its bytes.
    virtual bool has_addresses() const = 0;
    // For the formats with addresses: `image` written at the file address `base`.
    virtual std::string save_at(std::span<const std::uint8_t> image, std::uint64_t base,
                                int fd) const = 0;
};

const ImageFormat& raw_format();
// Every format, raw first.
std::span<const ImageFormat* const> image_formats();
// By name or by one of its extensions, without regard to case; null when there is none.
const ImageFormat* find_image_format(std::string_view name);
// By the extension of `path`, without regard to case; raw for every other name.
const ImageFormat& image_format_for(std::string_view path);
