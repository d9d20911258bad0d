#pragma once
// The image of a type up to 64 KB: the bytes of the image buffer, which is also its own window.
#include "catalogue/chip_state.h"
#include "ops/image_provider.h"

class MemoryImage final : public ImageProvider {
  public:
    // `buffer` is all 65,536 bytes of the image buffer.
    MemoryImage(const ChipState& chip, std::span<std::uint8_t> buffer)
        : chip_(chip), buffer_(buffer) {}

    std::uint32_t size() const override { return chip_.cur_size; }
    // Past the image the buffer still holds bytes (the fuse masks of some types); it ends there.
    std::uint32_t reach(std::uint32_t end) const override;

    StoreStatus read(std::uint32_t at, std::span<std::uint8_t> out) override;
    StoreStatus write(std::uint32_t at, std::span<const std::uint8_t> bytes) override;
    StoreStatus fill(std::uint32_t from, std::uint32_t to, std::uint8_t value) override;
    StoreStatus complement(std::uint32_t from, std::uint32_t to, std::uint8_t mask) override;
    StoreStatus copy(std::uint32_t source, std::uint32_t dest, std::uint32_t count) override;
    StoreStatus reverse(std::uint32_t from, std::uint32_t to) override;
    StoreStatus sum(std::uint32_t from, std::uint32_t to, std::uint16_t& total) override;

    StoreStatus load(std::span<const std::uint8_t> bytes) override;
    StoreStatus whole_image(std::vector<std::uint8_t>& spare,
                            std::span<const std::uint8_t>& image) override;
    bool clear() override;
    void discard() override {}

    std::unique_ptr<ImageChunkSource> chunks_from(std::uint32_t start) override;
    std::unique_ptr<ImageChunkSink> chunks_to(std::uint32_t start) override;
    std::unique_ptr<ImageEditHold> edit() override;

    ImageHoldings holdings() const override { return {}; }

  private:
    bool inside(std::uint32_t from, std::size_t count) const {
        return from <= buffer_.size() && count <= buffer_.size() - from;
    }
    std::span<std::uint8_t> range(std::uint32_t from, std::uint32_t to) {
        return buffer_.subspan(from, to - from);
    }

    const ChipState& chip_;
    std::span<std::uint8_t> buffer_;
};
