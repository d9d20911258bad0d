#pragma once
// The one owner of the image of a chip's contents, and the one way to it: the image provider of
// the program. It keeps the 64 KB image buffer and, behind the provider's interface, the backing
// the chip type's size calls for: the buffer itself up to 64 KB, a flat temp file for the large
// types (temp_file_image.h). The backing is chosen again whenever the size changes; callers
// never learn which one answers. Beside the image it keeps which bytes the last load set.
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "catalogue/chip_state.h"
#include "ops/image_provider.h"
#include "ops/memory_image.h"
#include "ops/temp_file_image.h"

class ImageStore final : public ImageProvider {
  public:
    using HeapRefusal = TempFileImage::HeapRefusal;

    explicit ImageStore(const ChipState& chip, std::string temp_path = TEMP_FILE_NAME,
                        HeapRefusal heap_refuses = {});
    ImageStore(const ImageStore&) = delete;
    ImageStore& operator=(const ImageStore&) = delete;

    // False when the 64 KB image buffer could not be had; nothing else here is then usable.
    bool allocated() const { return image_ != nullptr; }

    std::uint32_t size() const override { return chip_.cur_size; }
    std::uint32_t reach(std::uint32_t end) const override { return backing().reach(end); }

    StoreStatus read(std::uint32_t at, std::span<std::uint8_t> out) override {
        return backing().read(at, out);
    }
    StoreStatus write(std::uint32_t at, std::span<const std::uint8_t> bytes) override {
        return backing().write(at, bytes);
    }
    StoreStatus fill(std::uint32_t from, std::uint32_t to, std::uint8_t value) override {
        return backing().fill(from, to, value);
    }
    StoreStatus complement(std::uint32_t from, std::uint32_t to, std::uint8_t mask) override {
        return backing().complement(from, to, mask);
    }
    StoreStatus copy(std::uint32_t source, std::uint32_t dest, std::uint32_t count) override {
        return backing().copy(source, dest, count);
    }
    StoreStatus reverse(std::uint32_t from, std::uint32_t to) override {
        return backing().reverse(from, to);
    }
    StoreStatus sum(std::uint32_t from, std::uint32_t to, std::uint16_t& total) override {
        return backing().sum(from, to, total);
    }

    // The whole image from `bytes` (size() of them); `covered` holds one flag a byte for those
    // the file set, kept only when the image took the bytes.
    StoreStatus load(std::span<const std::uint8_t> bytes, std::vector<bool> covered);
    StoreStatus load(std::span<const std::uint8_t> bytes) override {
        return load(bytes, std::vector<bool>(bytes.size(), true));
    }
    // Which bytes the last load set; empty before the first.
    const std::vector<bool>& loaded() const { return loaded_; }
    StoreStatus whole_image(std::vector<std::uint8_t>& spare,
                            std::span<const std::uint8_t>& image) override {
        return backing().whole_image(spare, image);
    }

    // whole_buffer: all 65,536 bytes of the image buffer to 0xFF, whatever the type. Otherwise
    // the image to the chip's blank byte.
    bool clear_image(bool whole_buffer);
    bool clear() override { return clear_image(false); }
    void discard() override { backing().discard(); }
    // Before an image read from the chip, so that one an earlier run left does not pass for it.
    void discard_temp_image() { discard(); }

    // Where this session's temp file goes: the shared name, or a private one when another
    // session holds that.
    const std::string& temp_path() const { return temp_.path(); }
    // At the end of the program, whatever the type is by then.
    void remove_temp_file() { temp_.remove_file(); }

    std::unique_ptr<ImageChunkSource> chunks_from(std::uint32_t start) override {
        return backing().chunks_from(start);
    }
    std::unique_ptr<ImageChunkSink> chunks_to(std::uint32_t start) override {
        return backing().chunks_to(start);
    }
    std::unique_ptr<ImageEditHold> edit() override { return backing().edit(); }
    ImageHoldings holdings() const override { return backing().holdings(); }

  private:
    bool large_image() const { return chip_.large_image != 0; }
    ImageProvider& backing() const;

    const ChipState& chip_;
    std::unique_ptr<std::uint8_t[]> image_;
    std::span<std::uint8_t> buffer_;
    mutable MemoryImage memory_;
    mutable TempFileImage temp_;
    std::vector<bool> loaded_;
};
