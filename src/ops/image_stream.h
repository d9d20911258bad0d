#pragma once
// Sequential access to the image for the operations, in the order of their chunks. A chunk never
// straddles the backing's transfer block.
#include <cstdint>
#include <memory>
#include <span>

#include "ops/image_provider.h"

class ImageReader {
  public:
    ImageReader(ImageProvider& image, std::uint32_t start) : source_(image.chunks_from(start)) {}
    // ok, or why the image cannot be read; what the reader held is given up after a failure.
    StoreStatus status() const { return source_->status(); }
    // The n (1..256) image bytes at `address`, the address after the previous call's; null
    // once status() is not ok.
    const std::uint8_t* next(std::uint32_t address, std::size_t n) {
        return source_->next(address, n);
    }

  private:
    std::unique_ptr<ImageChunkSource> source_;
};

class ImageWriter {
  public:
    ImageWriter(ImageProvider& image, std::uint32_t start) : sink_(image.chunks_to(start)) {}
    StoreStatus status() const { return sink_->status(); }
    // Bytes for `address` on; `last` sends the final part block to the image.
    StoreStatus put(std::uint32_t address, std::span<const std::uint8_t> bytes, bool last) {
        return sink_->put(address, bytes, last);
    }

  private:
    std::unique_ptr<ImageChunkSink> sink_;
};
