#pragma once
// Sequential access to the image for the operations, in the order of their chunks: a large
// image is read or written one transfer block at a time through a session of its own (or the
// editor's), a small one straight in the image buffer.
#include <cstdint>
#include <span>

#include "ops/image_store.h"

class ImageReader {
  public:
    ImageReader(ImageStore& store, std::uint32_t start);
    // ok, or why the image cannot be read; the temp file is given up after a failure.
    StoreStatus status() const { return status_; }
    // The n (1..256) image bytes at `address`, the address after the previous call's; null
    // once status() is not ok. A chunk never straddles a transfer block.
    const std::uint8_t* next(std::uint32_t address, std::size_t n);

  private:
    void fail(StoreStatus status);

    ImageStore& store_;
    TempSession session_;
    StoreStatus status_ = StoreStatus::ok;
    std::uint16_t pos_ = 0;    // next byte within the transfer block
    std::uint16_t start_ = 0;  // offset of the range start within its first block
};

class ImageWriter {
  public:
    ImageWriter(ImageStore& store, std::uint32_t start);
    StoreStatus status() const { return status_; }
    // Bytes for `address` on; `last` sends the final part block to the file.
    StoreStatus put(std::uint32_t address, std::span<const std::uint8_t> bytes, bool last);

  private:
    void fail(StoreStatus status);

    ImageStore& store_;
    TempSession session_;
    StoreStatus status_ = StoreStatus::ok;
    std::uint16_t pos_ = 0;
    std::uint16_t start_ = 0;
};
