#pragma once
// The editor's hold on the image: bytes changed in place through a window. An image in memory
// is its own window, which never moves; a large one is seen one transfer block of its temp file
// at a time, kept at the start of the image buffer and written back before the window moves.
#include <cstdint>

#include "ops/image_store.h"

struct ImageWindow {
    std::uint32_t window_start = 0;
    std::uint32_t window_end = IMAGE_BUFFER_SIZE;  // exclusive
    bool window_dirty = false;
    std::uint32_t window_size = TRANSFER_BLOCK_SIZE;
};

class EditWindow {
  public:
    explicit EditWindow(ImageStore& store) : store_(store) {}

    // Takes the image for editing, the window at the start; false when the temp file cannot be
    // had. The temp file stays open, for the operations the editor starts too, until close().
    bool open();
    // Gives the image up; flush() first to write back what changed.
    void close() { session_.release(); }
    // Bytes the image already holds: a temp file left short (by a smaller type, or made just
    // now) is to be filled blank from there to the image's end.
    std::uint32_t held_length();

    const ImageWindow& position() const { return window_; }
    bool covers(std::uint32_t address) const {
        return address >= window_.window_start && address < window_.window_end;
    }
    // The byte at `address`, which the window covers.
    std::uint8_t& byte(std::uint32_t address) {
        return store_.image_buffer()[address - window_.window_start];
    }
    void mark_changed() { window_.window_dirty = true; }

    // Writes the window back when it changed.
    StoreStatus flush();
    // Reads the window again, as the image under it may have changed.
    StoreStatus reload();
    // The window from `first` on, or ending at the image's end when that is nearer.
    StoreStatus show_from(std::uint32_t first);
    // The window moved to cover `address`: half a window about it going back, from it going
    // on. What changed must have been flushed first.
    StoreStatus move_to(std::uint32_t address);

  private:
    bool in_temp_file() const { return session_.is_open(); }
    StoreStatus load(std::uint32_t start, std::uint32_t end);

    ImageStore& store_;
    TempSession session_;
    ImageWindow window_;
};
