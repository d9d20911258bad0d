#pragma once
// The raw image: byte i of the file is the image byte at address i.
#include "files/image_format.h"

class RawFormat : public ImageFormat {
  public:
    std::string_view name() const override { return "raw"; }
    std::span<const std::string_view> extensions() const override;
    // A short file leaves the rest blank; bytes past the chip's size are not read.
    using ImageFormat::load;
    std::string load(int fd, std::span<std::uint8_t> image, Coverage& covered,
                     std::string& warning) const override;
    std::string save(std::span<const std::uint8_t> image, int fd) const override;
    std::string load_at(int fd, std::uint64_t base, std::span<std::uint8_t> image,
                        Coverage& covered, std::string& warning) const override;
    bool has_addresses() const override { return false; }
    // The bytes alone: where they go in a file is the caller's business.
    std::string save_at(std::span<const std::uint8_t> image, std::uint64_t base,
                        int fd) const override;
};
