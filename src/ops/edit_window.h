#pragma once
// The editor's hold on the image: bytes changed in place through a window that the image's
// backing places and moves.
#include <cstdint>
#include <memory>

#include "ops/image_provider.h"

class EditWindow {
  public:
    explicit EditWindow(ImageProvider& image) : image_(image) {}

    // Takes the image for editing, the window at the start; false when it cannot be had. The
    // hold lasts, for the operations the editor starts too, until close().
    bool open() {
        window_ = ImageWindow{};
        hold_ = image_.edit();
        if (!hold_) return false;
        window_.window_size = hold_->window_size();
        return true;
    }
    // Gives the image up; flush() first to write back what changed.
    void close() { hold_.reset(); }
    // Bytes the image already holds: one left short (by a smaller type, or made just now) is to
    // be filled blank from there to the image's end.
    std::uint32_t held_length() { return hold_ ? hold_->held_length() : image_.size(); }

    const ImageWindow& position() const { return window_; }
    bool covers(std::uint32_t address) const {
        return address >= window_.window_start && address < window_.window_end;
    }
    // The byte at `address`, which the window covers.
    std::uint8_t& byte(std::uint32_t address) {
        return hold_ ? hold_->byte(window_, address) : outside_;
    }
    void mark_changed() { window_.window_dirty = true; }

    // Writes the window back when it changed.
    StoreStatus flush() {
        if (!window_.window_dirty) return StoreStatus::ok;
        window_.window_dirty = false;
        return hold_ ? hold_->write_back(window_) : StoreStatus::ok;
    }
    // Reads the window again, as the image under it may have changed.
    StoreStatus reload() { return hold_ ? hold_->reload(window_) : StoreStatus::ok; }
    // The window from `first` on, or ending at the image's end when that is nearer.
    StoreStatus show_from(std::uint32_t first) {
        return hold_ ? hold_->show_from(window_, first) : StoreStatus::ok;
    }
    // The window moved to cover `address`. What changed must have been flushed first.
    StoreStatus move_to(std::uint32_t address) {
        return hold_ ? hold_->move_to(window_, address) : StoreStatus::ok;
    }

  private:
    ImageProvider& image_;
    std::unique_ptr<ImageEditHold> hold_;
    ImageWindow window_;
    std::uint8_t outside_ = 0;  // what byte() gives while nothing is held
};
