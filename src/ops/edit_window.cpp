/*
 * Moves a fixed-size window over a large image: the bytes edited sit in the image buffer, and
 * flush() and load() carry them to and from the store. An image that is not in the temp file lies
 * in the buffer whole, so flushing and moving then succeed without any transfer. Moving overwrites
 * the buffer, so flush() has to come first.
 */
#include "ops/edit_window.h"

#include <algorithm>

bool EditWindow::open() {
    window_ = ImageWindow{};
    if (!store_.large_image()) return true;
    session_ = store_.open_for_editing();
    if (!session_.is_open()) return false;
    window_.window_size = static_cast<std::uint32_t>(store_.transfer_block().size());
    return true;
}

// A temp file of 65,536 bytes under a 131,072-byte image gives 65,536; a longer file is cut to the
// image's size, and a negative length counts as full.
std::uint32_t EditWindow::held_length() {
    const long length = in_temp_file() ? store_.temp_length() : -1;
    return length >= 0 ? static_cast<std::uint32_t>(std::min<long>(length, store_.size()))
                       : store_.size();
}

StoreStatus EditWindow::flush() {
    if (!window_.window_dirty) return StoreStatus::ok;
    window_.window_dirty = false;
    if (!in_temp_file()) return StoreStatus::ok;
    return store_.write(window_.window_start, store_.image_buffer().first(window_.window_size)) ==
                   StoreStatus::ok
               ? StoreStatus::ok
               : StoreStatus::write_failed;
}

StoreStatus EditWindow::load(std::uint32_t start, std::uint32_t end) {
    window_.window_start = start;
    window_.window_end = end;
    return reload();
}

StoreStatus EditWindow::reload() {
    if (!in_temp_file()) return StoreStatus::ok;
    // Read through the transfer block, so a failed read leaves the window as it was.
    const std::span<std::uint8_t> block = store_.transfer_block().first(window_.window_size);
    if (store_.read(window_.window_start, block) != StoreStatus::ok)
        return StoreStatus::read_failed;
    std::copy(block.begin(), block.end(), store_.image_buffer().begin());
    return StoreStatus::ok;
}

StoreStatus EditWindow::show_from(std::uint32_t first) {
    if (!in_temp_file()) return StoreStatus::ok;
    const std::uint32_t w = window_.window_size;
    // With a 4,096-byte window on 131,072 bytes, first = 130,000 would run past the end, so the
    // window starts at 126,976.
    const std::uint32_t start = first + w > store_.size() ? store_.size() - w : first;
    return load(start, start + w);
}

StoreStatus EditWindow::move_to(std::uint32_t address) {
    if (!in_temp_file()) return StoreStatus::ok;
    const std::uint32_t w = window_.window_size;
    std::uint32_t end;
    if (address < window_.window_start)
        end = address < w / 2 ? w : address + w / 2;
    else
        end = std::min(address + w, store_.size());
    return load(end - w, end);
}
