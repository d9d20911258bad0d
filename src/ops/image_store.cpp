/*
 * Allocates the image buffer, shares it with both backings and sends each provider call to the one
 * the chip type's flag selects. Which bytes a load covered is recorded here, above the backings.
 */
#include "ops/image_store.h"

#include <algorithm>
#include <new>

namespace {

std::unique_ptr<std::uint8_t[]> image_buffer(const ImageStore::HeapRefusal& heap_refuses) {
    std::unique_ptr<std::uint8_t[]> image;
    // A refusal or a failed allocation both leave the pointer null, which allocated() reports.
    if (!heap_refuses || !heap_refuses(IMAGE_BUFFER_SIZE))
        image.reset(new (std::nothrow) std::uint8_t[IMAGE_BUFFER_SIZE]);
    if (image) std::fill_n(image.get(), IMAGE_BUFFER_SIZE, 0xFF);
    return image;
}

}  // namespace

// Members are initialised in declaration order: the buffer span needs the allocation, and both
// backings need the span.
ImageStore::ImageStore(const ChipState& chip, std::string temp_path, HeapRefusal heap_refuses)
    : chip_(chip),
      image_(image_buffer(heap_refuses)),
      buffer_(image_.get(), image_ ? IMAGE_BUFFER_SIZE : 0),
      memory_(chip, buffer_),
      temp_(chip, buffer_, std::move(temp_path), std::move(heap_refuses)) {}

ImageProvider& ImageStore::backing() const {
    // The type's flag follows its size, so asking it each time is choosing again on a change.
    if (large_image()) return temp_;
    return memory_;
}

bool ImageStore::clear_image(bool whole_buffer) {
    if (!image_) return false;
    if (whole_buffer) {
        std::ranges::fill(buffer_, 0xFF);
        return true;
    }
    return backing().clear();
}

StoreStatus ImageStore::load(std::span<const std::uint8_t> bytes, std::vector<bool> covered) {
    const StoreStatus status = backing().load(bytes);
    // A failed load keeps the flags of the previous one.
    if (status == StoreStatus::ok) loaded_ = std::move(covered);
    return status;
}
