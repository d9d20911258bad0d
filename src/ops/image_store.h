#pragma once
// The one owner of the image of a chip's contents, and the one way to it: size, read, write, the
// range routines, whole loads and saves. Images up to 64 KB live in image_buffer; the large
// types keep theirs in a flat temp file, reached only through a TempSession that owns the open
// file and the transfer block. Callers never learn which: the operations' block reader and
// writer and the editor's window, which do, are the store's own.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "catalogue/chip_state.h"
#include "platform/exit_signals.h"

constexpr std::size_t IMAGE_BUFFER_SIZE = 65536;
constexpr std::uint16_t TRANSFER_BLOCK_SIZE = 4096;
constexpr std::uint16_t FALLBACK_BLOCK_SIZE = 1024;
inline constexpr const char* TEMP_FILE_NAME = "tavixbuf.tmp";

enum class StoreStatus { ok, open_failed, read_failed, write_failed };

// How a session opens the temp file: to read it, to make it anew, to change it in place.
enum class TempMode { read, create, update };

class ImageStore;

// The temp file and the transfer block for as long as it lives. A session opened while the
// editor holds the file borrows the editor's file and block and leaves them open.
class TempSession {
  public:
    TempSession() = default;
    TempSession(TempSession&& other) noexcept;
    TempSession& operator=(TempSession&& other) noexcept;
    TempSession(const TempSession&) = delete;
    TempSession& operator=(const TempSession&) = delete;
    ~TempSession() { release(); }

    bool is_open() const { return store_ != nullptr; }
    // Gives the file and block up now rather than at the end of the scope; false when the file
    // did not close cleanly (a full disk can show only there).
    bool close();
    void release() { close(); }

  private:
    friend class ImageStore;
    TempSession(ImageStore* store, bool owner) : store_(store), owner_(owner) {}
    ImageStore* store_ = nullptr;
    bool owner_ = false;
};

class ImageStore {
  public:
    // Asked before each heap allocation of n bytes; true refuses it, as a full heap would.
    using HeapRefusal = std::function<bool(std::size_t)>;

    explicit ImageStore(const ChipState& chip, std::string temp_path = TEMP_FILE_NAME,
                        HeapRefusal heap_refuses = {});
    ~ImageStore();
    ImageStore(const ImageStore&) = delete;
    ImageStore& operator=(const ImageStore&) = delete;

    // False when the 64 KB image buffer could not be had; nothing else here is then usable.
    bool allocated() const { return image_ != nullptr; }
    // All 65,536 bytes, 0xFF after construction. The editor of a large image keeps its window
    // of the file at the start.
    std::span<std::uint8_t> image_buffer() {
        return {image_.get(), image_ ? IMAGE_BUFFER_SIZE : 0};
    }

    // Bytes in the image: the chip's size.
    std::uint32_t size() const { return chip_.cur_size; }

    // The whole image from `bytes` (size() of them), as a file load does; `covered` holds one
    // flag a byte for those the file set. A large image is written to a temp file made anew.
    StoreStatus load(std::span<const std::uint8_t> bytes, std::vector<bool> covered);
    // Which bytes the last load set; empty before the first.
    const std::vector<bool>& loaded() const { return loaded_; }
    // The whole image for a save: the buffer itself, or a large image's temp file read into
    // `spare`, blank where the file is missing or short. read_failed for a temp file that
    // cannot be read or that something other than an image holds the name of.
    StoreStatus whole_image(std::vector<std::uint8_t>& spare, std::span<const std::uint8_t>& image);

    // The end of a range as far as the image reaches: an image in memory stops at its buffer.
    std::uint32_t reach(std::uint32_t end) const {
        return large_image() ? end : std::min<std::uint32_t>(end, IMAGE_BUFFER_SIZE);
    }

    const std::string& temp_path() const { return temp_path_; }
    void remove_temp_file() const;
    // Removes the temp file when the image lives there, so that a fresh image is not taken for
    // one an earlier run left.
    void discard_temp_image() const {
        if (large_image()) remove_temp_file();
    }

    // A session on the temp file in `mode`, or a closed one when the file cannot be opened.
    TempSession open_temp(TempMode mode);
    // The transfer block, with the temp file for reading when there is one (temp_file_open()).
    TempSession open_temp_if_present();
    // The editor's session: the file opened for changes (made with one blank byte when there is
    // none), held until the session ends so that the operations the editor starts share it.
    TempSession open_for_editing();
    bool temp_file_open() const { return file_ != nullptr; }
    // The last opening found something by the temp file's name and would not use it (a link, a
    // FIFO, a device, a folder, or no permission): unlike a missing file, no blank image.
    bool temp_refused() const { return refused_; }
    bool held_by_editor() const { return held_; }
    // Length of the open temp file, or -1.
    long temp_length();

    // Size of the block the last session took.
    std::uint16_t block_size() const { return block_size_; }
    std::span<std::uint8_t> transfer_block() {
        if (heap_block_) return {heap_block_.get(), TRANSFER_BLOCK_SIZE};
        return static_block_;
    }
    bool block_from_heap() const { return heap_block_ != nullptr; }

    // whole_buffer: all 65,536 bytes of image_buffer to 0xFF, whatever the type. Otherwise the
    // image (cur_size bytes) to cur_blank: in image_buffer, or for a large image in the temp file
    // the editor holds, else in a temp file created blank up to cur_size. False when the temp
    // file could not be opened or written.
    bool clear_image(bool whole_buffer);

    // Range routines over image addresses [from, to): in image_buffer, or in the temp file of the
    // open session through the transfer block. They stop at the first failure.
    StoreStatus read(std::uint32_t at, std::span<std::uint8_t> out);
    StoreStatus write(std::uint32_t at, std::span<const std::uint8_t> bytes);
    StoreStatus fill(std::uint32_t from, std::uint32_t to, std::uint8_t value);
    // Each byte to its complement within `mask`.
    StoreStatus complement(std::uint32_t from, std::uint32_t to, std::uint8_t mask);
    // `count` bytes from `source` to `dest`; the ranges may overlap either way.
    StoreStatus copy(std::uint32_t source, std::uint32_t dest, std::uint32_t count);
    // The range back to front.
    StoreStatus reverse(std::uint32_t from, std::uint32_t to);
    // The 16-bit sum of the range's bytes.
    StoreStatus sum(std::uint32_t from, std::uint32_t to, std::uint16_t& total);

  private:
    // The image's own access paths: the temp file's session, the operations' block reader and
    // writer, and the editor's window.
    friend class TempSession;
    friend class ImageReader;
    friend class ImageWriter;
    friend class EditWindow;
    // Sequential access for the block reader and writer: the open file from `at` on.
    StoreStatus seek(std::uint32_t at);
    StoreStatus read_next(std::span<std::uint8_t> out);
    // Up to out.size() bytes into `got`: fewer at the end of the file, read_failed on an error.
    StoreStatus read_upto(std::span<std::uint8_t> out, std::size_t& got);
    // Writes and flushes, so a full disk shows here.
    StoreStatus write_next(std::span<const std::uint8_t> bytes);
    // Writes without flushing; flush() tells whether everything reached the file.
    bool append(std::span<const std::uint8_t> bytes);
    bool flush();

    bool large_image() const { return chip_.large_image != 0; }
    // The one place the temp file is opened or created.
    std::FILE* open_temp_stream(TempMode mode);
    void take_transfer_block();
    std::uint32_t block_bytes() { return static_cast<std::uint32_t>(transfer_block().size()); }
    bool end_session(bool owner);
    // A created image is written under a side name and takes the temp file's name only once it
    // is closed, so a session killed part-way leaves no half-filled file to pass for an image.
    bool publish_created();

    const ChipState& chip_;
    std::string temp_path_;
    // A signal removes the temp file as the confirmed exit does: a half-filled one is no image.
    exit_signals::RemoveOnSignal temp_on_signal_{temp_path_};
    std::string created_path_ = temp_path_ + ".part";
    exit_signals::RemoveOnSignal created_on_signal_{created_path_};
    bool creating_ = false;
    HeapRefusal heap_refuses_;
    std::unique_ptr<std::uint8_t[]> image_;
    std::unique_ptr<std::uint8_t[]> heap_block_;
    std::array<std::uint8_t, FALLBACK_BLOCK_SIZE> static_block_{};
    std::uint16_t block_size_ = FALLBACK_BLOCK_SIZE;
    std::FILE* file_ = nullptr;
    bool held_ = false;  // the editor's session is open
    bool refused_ = false;
    std::vector<bool> loaded_;
};
