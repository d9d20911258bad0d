/*
 * Serves an image that lies wholly in one memory buffer, so its bytes are changed in place with no
 * file behind them. The range operations test their addresses against the buffer's length, which
 * may reach past the image, and return a failed status before touching a byte. A transfer works
 * through a source or sink that is given an address with each chunk and remembers its first
 * failure. The editor gets a hold on the buffer's own bytes. Source, sink and hold are only views,
 * so the buffer has to outlive them.
 */
#include "ops/memory_image.h"

#include <algorithm>
#include <cstring>

namespace {

class BufferSource final : public ImageChunkSource {
  public:
    explicit BufferSource(std::span<const std::uint8_t> buffer) : buffer_(buffer) {}
    StoreStatus status() const override { return status_; }
    const std::uint8_t* next(std::uint32_t address, std::size_t n) override {
        // Comparing n with what is left after address avoids a sum that could wrap. With 65,536
        // bytes, address 65,000 leaves 536, so a request for 600 fails. The failure sticks: later
        // calls give null even for a good address.
        if (status_ == StoreStatus::ok &&
            (address > buffer_.size() || n > buffer_.size() - address))
            status_ = StoreStatus::read_failed;
        return status_ == StoreStatus::ok ? buffer_.data() + address : nullptr;
    }

  private:
    std::span<const std::uint8_t> buffer_;
    StoreStatus status_ = StoreStatus::ok;
};

class BufferSink final : public ImageChunkSink {
  public:
    explicit BufferSink(std::span<std::uint8_t> buffer) : buffer_(buffer) {}
    StoreStatus status() const override { return status_; }
    StoreStatus put(std::uint32_t address, std::span<const std::uint8_t> bytes, bool) override {
        if (status_ == StoreStatus::ok &&
            (address > buffer_.size() || bytes.size() > buffer_.size() - address))
            status_ = StoreStatus::write_failed;
        // Nothing is held back for a later call. A chunk that does not fit is refused whole, and
        // so is every chunk after it.
        if (status_ == StoreStatus::ok) std::copy(bytes.begin(), bytes.end(), &buffer_[address]);
        return status_;
    }

  private:
    std::span<std::uint8_t> buffer_;
    StoreStatus status_ = StoreStatus::ok;
};

// The whole buffer is the window, and it never moves.
class BufferHold final : public ImageEditHold {
  public:
    BufferHold(std::span<std::uint8_t> buffer, std::uint32_t size) : buffer_(buffer), size_(size) {}
    std::uint32_t held_length() override { return size_; }
    std::uint32_t window_size() const override { return TRANSFER_BLOCK_SIZE; }
    // There is no bounds check, so address has to lie inside the buffer. The reference is to the
    // image itself: an edit is in place before write_back is called.
    std::uint8_t& byte(const ImageWindow&, std::uint32_t address) override {
        return buffer_[address];
    }
    StoreStatus write_back(const ImageWindow&) override { return StoreStatus::ok; }
    StoreStatus reload(const ImageWindow&) override { return StoreStatus::ok; }
    StoreStatus show_from(ImageWindow&, std::uint32_t) override { return StoreStatus::ok; }
    StoreStatus move_to(ImageWindow&, std::uint32_t) override { return StoreStatus::ok; }

  private:
    std::span<std::uint8_t> buffer_;
    std::uint32_t size_;
};

}  // namespace

std::uint32_t MemoryImage::reach(std::uint32_t end) const {
    return std::min<std::uint32_t>(end, static_cast<std::uint32_t>(buffer_.size()));
}

StoreStatus MemoryImage::read(std::uint32_t at, std::span<std::uint8_t> out) {
    if (!inside(at, out.size())) return StoreStatus::read_failed;
    std::copy_n(buffer_.begin() + at, out.size(), out.begin());
    return StoreStatus::ok;
}

StoreStatus MemoryImage::write(std::uint32_t at, std::span<const std::uint8_t> bytes) {
    if (!inside(at, bytes.size())) return StoreStatus::write_failed;
    std::copy(bytes.begin(), bytes.end(), buffer_.begin() + at);
    return StoreStatus::ok;
}

StoreStatus MemoryImage::fill(std::uint32_t from, std::uint32_t to, std::uint8_t value) {
    // A range with to below from is refused too: 0x10 - 0x20 wraps to 0xFFFFFFF0, far more than
    // the buffer holds. An empty range passes and changes nothing.
    if (!inside(from, to - from)) return StoreStatus::write_failed;
    std::ranges::fill(range(from, to), value);
    return StoreStatus::ok;
}

StoreStatus MemoryImage::complement(std::uint32_t from, std::uint32_t to, std::uint8_t mask) {
    if (!inside(from, to - from)) return StoreStatus::write_failed;
    // Bits outside the mask end up 0: 0x05 with mask 0x0F gives 0x0A.
    for (std::uint8_t& b : range(from, to)) b = static_cast<std::uint8_t>(~b & mask);
    return StoreStatus::ok;
}

StoreStatus MemoryImage::copy(std::uint32_t source, std::uint32_t dest, std::uint32_t count) {
    if (!inside(source, count)) return StoreStatus::read_failed;
    if (!inside(dest, count)) return StoreStatus::write_failed;
    // The two ranges may overlap, which memmove allows and memcpy does not.
    std::memmove(buffer_.data() + dest, buffer_.data() + source, count);
    return StoreStatus::ok;
}

StoreStatus MemoryImage::reverse(std::uint32_t from, std::uint32_t to) {
    if (!inside(from, to - from)) return StoreStatus::write_failed;
    std::ranges::reverse(range(from, to));
    return StoreStatus::ok;
}

StoreStatus MemoryImage::sum(std::uint32_t from, std::uint32_t to, std::uint16_t& total) {
    // Cleared before the range test, so a failed call leaves 0 and not an older sum. The addition
    // wraps at 65,536: 258 bytes of 0xFF make 65,790, kept as 254.
    total = 0;
    if (!inside(from, to - from)) return StoreStatus::read_failed;
    for (std::uint8_t b : range(from, to)) total = static_cast<std::uint16_t>(total + b);
    return StoreStatus::ok;
}

StoreStatus MemoryImage::load(std::span<const std::uint8_t> bytes) {
    return write(0, bytes);
}

StoreStatus MemoryImage::whole_image(std::vector<std::uint8_t>&,
                                     std::span<const std::uint8_t>& image) {
    // This is a view, not a copy, so later writes show through it. The vector is left untouched.
    image = buffer_.first(std::min<std::size_t>(size(), buffer_.size()));
    return StoreStatus::ok;
}

bool MemoryImage::clear() {
    // Bytes past the image keep their values.
    std::fill_n(buffer_.begin(), std::min<std::size_t>(size(), buffer_.size()), chip_.cur_blank);
    return true;
}

// The start is not needed, since each next() call names its own address. A new source begins with
// status ok, whatever an earlier one ran into.
std::unique_ptr<ImageChunkSource> MemoryImage::chunks_from(std::uint32_t) {
    return std::make_unique<BufferSource>(buffer_);
}

std::unique_ptr<ImageChunkSink> MemoryImage::chunks_to(std::uint32_t) {
    return std::make_unique<BufferSink>(buffer_);
}

std::unique_ptr<ImageEditHold> MemoryImage::edit() {
    // The size is taken now; a later change of chip type does not alter this hold's length.
    return std::make_unique<BufferHold>(buffer_, size());
}
