#pragma once
// The image of a chip's contents. Images up to 64 KB live in image_buffer; the large types keep
// theirs in a flat temp file that the operations walk one transfer block at a time.
#include <array>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <span>
#include <string>

#include "catalogue/chip_state.h"
#include "tui/toolkit.h"

constexpr std::size_t IMAGE_BUFFER_SIZE = 65536;
constexpr std::uint16_t TRANSFER_BLOCK_SIZE = 4096;
constexpr std::uint16_t FALLBACK_BLOCK_SIZE = 1024;
inline constexpr const char* TEMP_FILE_NAME = "tavixbuf.tmp";

class PromBuffer {
  public:
    // Asked before each heap allocation of n bytes; true refuses it, as a full heap would.
    using HeapRefusal = std::function<bool(std::size_t)>;

    PromBuffer(Toolkit& tk, const ChipState& chip, std::string temp_path = TEMP_FILE_NAME,
               HeapRefusal heap_refuses = {});
    ~PromBuffer();
    PromBuffer(const PromBuffer&) = delete;
    PromBuffer& operator=(const PromBuffer&) = delete;

    // False when the 64 KB image buffer could not be had; nothing else here is then usable.
    bool allocated() const { return image_ != nullptr; }
    // All 65,536 bytes, 0xFF after construction.
    std::span<std::uint8_t> image_buffer() {
        return {image_.get(), image_ ? IMAGE_BUFFER_SIZE : 0};
    }

    const std::string& temp_path() const { return temp_path_; }
    bool large_image() const { return chip_.large_image != 0; }

    // Open stream on the temp file, or null. The editor opens it itself while it runs.
    std::FILE* temp_file = nullptr;
    // Set while the editor holds the temp file and the transfer block.
    bool editor_active = false;

    std::uint16_t block_size = FALLBACK_BLOCK_SIZE;
    std::uint16_t block_pos = 0;    // next byte within the transfer block
    std::uint16_t block_start = 0;  // offset of the range start within its first block

    std::uint8_t* transfer_block() {
        return heap_block_ ? heap_block_.get() : static_block_.data();
    }
    bool block_from_heap() const { return heap_block_ != nullptr; }

    // whole_buffer: all 65,536 bytes of image_buffer to 0xFF, whatever the type. Otherwise the
    // image (cur_size bytes) to cur_blank: in image_buffer, or for a large image in the temp file
    // the editor holds, else in a temp file created blank up to cur_size. False when the temp
    // file could not be opened or written.
    bool clear_image(bool whole_buffer);

    void alloc_transfer_block();
    void release_transfer_block();
    // Opens the temp file with an fopen mode (binary); false when it cannot be opened.
    bool open_temp_file(const char* mode);
    // Releases the block and closes the file, unless the editor holds them.
    void close_temp_file();

    // The sequential reader and writer over a large image; for a small image the openers do
    // nothing. Each failure has already shown its pop-up and closed `box` with it.
    int open_image_reader(ScreenSave& box, std::uint32_t start);
    // The next n (1..256) bytes of a large image, or null.
    const std::uint8_t* next_image_bytes(ScreenSave& box, std::size_t n);
    int open_image_writer(ScreenSave& box, std::uint32_t start);
    int put_image_bytes(ScreenSave& box, std::span<const std::uint8_t> bytes, bool last);

    void report_temp_open_error(ScreenSave& box);
    void report_temp_read_error(ScreenSave& box);
    void report_temp_write_error(ScreenSave& box);

  private:
    // Opens the temp file in `mode` and takes the transfer block, unless the editor holds both;
    // false after the open error has closed `box`.
    bool take_temp_file(ScreenSave& box, const char* mode);
    void report(ScreenSave& box, std::string_view message);

    Toolkit& tk_;
    const ChipState& chip_;
    std::string temp_path_;
    HeapRefusal heap_refuses_;
    std::unique_ptr<std::uint8_t[]> image_;
    std::unique_ptr<std::uint8_t[]> heap_block_;
    std::array<std::uint8_t, FALLBACK_BLOCK_SIZE> static_block_{};
};
