#pragma once
// The image as one interface: its size, reads and writes at an address, the range routines,
// whole loads and saves, the operations' sequential chunks and the editor's window. Two backings
// stand behind it, memory for the types up to 64 KB and a temp file for the large ones; nothing
// outside them knows which one it talks to.
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

constexpr std::size_t IMAGE_BUFFER_SIZE = 65536;
constexpr std::uint16_t TRANSFER_BLOCK_SIZE = 4096;
constexpr std::uint16_t FALLBACK_BLOCK_SIZE = 1024;
inline constexpr const char* TEMP_FILE_NAME = "tavixbuf.tmp";

enum class StoreStatus { ok, open_failed, read_failed, write_failed };

// Where the editor's window lies in the image.
struct ImageWindow {
    std::uint32_t window_start = 0;
    std::uint32_t window_end = IMAGE_BUFFER_SIZE;  // exclusive
    bool window_dirty = false;
    std::uint32_t window_size = TRANSFER_BLOCK_SIZE;
};

// The image bytes in the operations' order, `n` (1..256) at a time.
class ImageChunkSource {
  public:
    virtual ~ImageChunkSource() = default;
    // ok, or why the image cannot be read; what the source held is given up after a failure.
    virtual StoreStatus status() const = 0;
    // The n image bytes at `address`, the address after the previous call's; null once status()
    // is not ok.
    virtual const std::uint8_t* next(std::uint32_t address, std::size_t n) = 0;
};

class ImageChunkSink {
  public:
    virtual ~ImageChunkSink() = default;
    virtual StoreStatus status() const = 0;
    // Bytes for `address` on; `last` sends what is still held to the image.
    virtual StoreStatus put(std::uint32_t address, std::span<const std::uint8_t> bytes,
                            bool last) = 0;
};

// The editor's hold on the image, as long as it lives: bytes changed in place through a window.
class ImageEditHold {
  public:
    virtual ~ImageEditHold() = default;
    // Bytes the image already holds; fewer than its size when what holds it was left short.
    virtual std::uint32_t held_length() = 0;
    virtual std::uint32_t window_size() const = 0;
    // The byte at `address`, which `window` covers.
    virtual std::uint8_t& byte(const ImageWindow& window, std::uint32_t address) = 0;
    // The window's bytes back into the image.
    virtual StoreStatus write_back(const ImageWindow& window) = 0;
    // The window's bytes again from the image; a failure leaves them as they were.
    virtual StoreStatus reload(const ImageWindow& window) = 0;
    // The window from `first` on, or ending at the image's end when that is nearer.
    virtual StoreStatus show_from(ImageWindow& window, std::uint32_t first) = 0;
    // The window moved to cover `address`: half a window about it going back, from it going on.
    virtual StoreStatus move_to(ImageWindow& window, std::uint32_t address) = 0;
};

// What the image holds beside its buffer at the moment: for checking that an operation gives
// back what it took.
struct ImageHoldings {
    bool file_open = false;
    bool editing = false;
    std::uint16_t heap_block = 0;  // bytes of a transfer block taken from the heap
};

class ImageProvider {
  public:
    virtual ~ImageProvider() = default;

    // Bytes in the image: the chip's size.
    virtual std::uint32_t size() const = 0;
    // The end of a range as far as the image reaches.
    virtual std::uint32_t reach(std::uint32_t end) const = 0;

    // Range routines over image addresses [from, to); they stop at the first failure.
    virtual StoreStatus read(std::uint32_t at, std::span<std::uint8_t> out) = 0;
    virtual StoreStatus write(std::uint32_t at, std::span<const std::uint8_t> bytes) = 0;
    virtual StoreStatus fill(std::uint32_t from, std::uint32_t to, std::uint8_t value) = 0;
    // Each byte to its complement within `mask`.
    virtual StoreStatus complement(std::uint32_t from, std::uint32_t to, std::uint8_t mask) = 0;
    // `count` bytes from `source` to `dest`; the ranges may overlap either way.
    virtual StoreStatus copy(std::uint32_t source, std::uint32_t dest, std::uint32_t count) = 0;
    // The range back to front.
    virtual StoreStatus reverse(std::uint32_t from, std::uint32_t to) = 0;
    // The 16-bit sum of the range's bytes.
    virtual StoreStatus sum(std::uint32_t from, std::uint32_t to, std::uint16_t& total) = 0;

    // The whole image from `bytes` (size() of them), as a file load does.
    virtual StoreStatus load(std::span<const std::uint8_t> bytes) = 0;
    // The whole image for a save, in `image`: the image itself, or a copy made in `spare`.
    virtual StoreStatus whole_image(std::vector<std::uint8_t>& spare,
                                    std::span<const std::uint8_t>& image) = 0;
    // The image to the chip's blank byte; false when that could not be done.
    virtual bool clear() = 0;
    // Forgets what an earlier run may have left, so a fresh image is not taken for it.
    virtual void discard() = 0;

    // Never null; a failure shows in its status.
    virtual std::unique_ptr<ImageChunkSource> chunks_from(std::uint32_t start) = 0;
    virtual std::unique_ptr<ImageChunkSink> chunks_to(std::uint32_t start) = 0;
    // Null when the image cannot be had for editing.
    virtual std::unique_ptr<ImageEditHold> edit() = 0;

    virtual ImageHoldings holdings() const = 0;
};
