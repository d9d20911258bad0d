/*
 * Views, iterators and byte proxies here hold a provider pointer and addresses but no data, so the
 * provider must outlive them. A view hands out iterators, dereferencing one makes a proxy, and the
 * proxy turns a conversion into a one-byte read and an assignment into a one-byte write. Values
 * are thus fetched anew at each use, unless bytes() copies them.
 */
#pragma once
// The bytes of an image seen through its provider's read and write, one at a time, with what a
// span of them offers the tests: indexing, iterators for the algorithms, first(n), a copy.
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <ostream>
#include <span>
#include <vector>

#include "ops/image_provider.h"

namespace test_support {

class ImageByte {
  public:
    ImageByte(ImageProvider& image, std::uint32_t address) : image_(&image), address_(address) {}
    operator std::uint8_t() const {
        std::uint8_t value = 0;
        image_->read(address_, std::span(&value, 1));
        return value;
    }
    ImageByte& operator=(std::uint8_t value) {
        image_->write(address_, std::span(&value, 1));
        return *this;
    }
    // Copies the byte, not the handle: view[1] = view[2] writes into the image, where a defaulted
    // operator would only repoint the temporary.
    ImageByte& operator=(const ImageByte& other) { return *this = std::uint8_t(other); }
    ImageByte(const ImageByte&) = default;
    // Prints a number, since a std::uint8_t would go out as a character.
    friend std::ostream& operator<<(std::ostream& os, const ImageByte& b) {
        return os << static_cast<unsigned>(std::uint8_t(b));
    }

  private:
    ImageProvider* image_;
    std::uint32_t address_;
};

// Dereferencing yields a proxy by value, so auto b = *i keeps following the image, while a
// std::uint8_t takes a snapshot.
class ImageIterator {
  public:
    using iterator_category = std::random_access_iterator_tag;
    using value_type = std::uint8_t;
    using difference_type = std::ptrdiff_t;
    using reference = ImageByte;
    using pointer = void;

    ImageIterator() = default;
    ImageIterator(ImageProvider* image, std::uint32_t address) : image_(image), at_(address) {}
    ImageByte operator*() const { return {*image_, at_}; }
    ImageByte operator[](difference_type n) const { return *(*this + n); }
    ImageIterator& operator++() { return ++at_, *this; }
    ImageIterator operator++(int) { return {image_, at_++}; }
    ImageIterator& operator--() { return --at_, *this; }
    ImageIterator operator--(int) { return {image_, at_--}; }
    // n may be negative, which operator-= relies on: 0x10 with n = -1 gives 0x0F.
    ImageIterator& operator+=(difference_type n) {
        at_ = static_cast<std::uint32_t>(at_ + n);
        return *this;
    }
    ImageIterator& operator-=(difference_type n) { return *this += -n; }
    friend ImageIterator operator+(ImageIterator i, difference_type n) { return i += n; }
    friend ImageIterator operator+(difference_type n, ImageIterator i) { return i += n; }
    friend ImageIterator operator-(ImageIterator i, difference_type n) { return i -= n; }
    // Widened before subtracting so that addresses 2 and 5 give -3; in 32 unsigned bits the result
    // would wrap.
    friend difference_type operator-(const ImageIterator& a, const ImageIterator& b) {
        return static_cast<difference_type>(a.at_) - static_cast<difference_type>(b.at_);
    }
    // Compares addresses alone, so both iterators must belong to the same image.
    friend bool operator==(const ImageIterator& a, const ImageIterator& b) {
        return a.at_ == b.at_;
    }
    friend auto operator<=>(const ImageIterator& a, const ImageIterator& b) {
        return a.at_ <=> b.at_;
    }

  private:
    ImageProvider* image_ = nullptr;
    std::uint32_t at_ = 0;
};

class ImageView {
  public:
    ImageView(ImageProvider& image, std::uint32_t from, std::uint32_t count)
        : image_(&image), from_(from), count_(count) {}
    std::size_t size() const { return count_; }
    ImageIterator begin() const { return {image_, from_}; }
    ImageIterator end() const { return {image_, from_ + count_}; }
    ImageByte operator[](std::size_t i) const {
        return {*image_, from_ + static_cast<std::uint32_t>(i)};
    }
    // n replaces the count without being compared to it, so callers keep it within size().
    ImageView first(std::size_t n) const { return {*image_, from_, static_cast<std::uint32_t>(n)}; }
    // The bytes as they are now, read in one go.
    std::vector<std::uint8_t> bytes() const {
        // Sized first, because read fills the span it is given.
        std::vector<std::uint8_t> out(count_);
        image_->read(from_, out);
        return out;
    }
    operator std::vector<std::uint8_t>() const { return bytes(); }

  private:
    ImageProvider* image_;
    std::uint32_t from_;
    std::uint32_t count_;
};

}  // namespace test_support

namespace test_support {

// All 65,536 bytes an image in memory can hold, its buffer past the chip's size included.
inline ImageView buffer_view(ImageProvider& image) {
    return {image, 0, static_cast<std::uint32_t>(IMAGE_BUFFER_SIZE)};
}

}  // namespace test_support
