/*
 * Streams the image in address order through one transfer block for large types, and straight from
 * or to the image buffer for the others. The reader refills the block when it is used up; the
 * writer sends it on when it is full or the caller marks the last chunk. A failure releases the
 * session and stays in the status, so later calls fail at once.
 */
#include "ops/image_stream.h"

#include <algorithm>

ImageReader::ImageReader(ImageStore& store, std::uint32_t start) : store_(store) {
    if (!store_.large_image()) return;
    session_ = store_.open_temp(TempMode::read);
    if (!session_.is_open()) {
        status_ = StoreStatus::open_failed;
        return;
    }
    // Reads begin on a block boundary: start 5,000 with a 4,096-byte block seeks to 4,096 and
    // keeps 904 as the offset into the first block.
    start_ = static_cast<std::uint16_t>(start % store_.transfer_block().size());
    if (store_.seek(start - start_) != StoreStatus::ok) fail(StoreStatus::read_failed);
    // Marks the block as used up, so the first next() reads it.
    pos_ = static_cast<std::uint16_t>(store_.transfer_block().size());
}

void ImageReader::fail(StoreStatus status) {
    session_.release();
    status_ = status;
}

const std::uint8_t* ImageReader::next(std::uint32_t address, std::size_t n) {
    if (status_ != StoreStatus::ok) return nullptr;
    if (!store_.large_image()) return store_.image_buffer().data() + address;
    const std::span<std::uint8_t> block = store_.transfer_block();
    if (pos_ >= block.size()) {
        if (store_.read_next(block) != StoreStatus::ok) {
            fail(StoreStatus::read_failed);
            return nullptr;
        }
        // Only the first block is entered partway; the ones after it are used from their
        // beginning.
        pos_ = start_;
        start_ = 0;
    }
    // One that would straddle is a caller's fault, not data to hand out.
    if (pos_ + n > block.size()) {
        fail(StoreStatus::read_failed);
        return nullptr;
    }
    const std::uint8_t* p = block.data() + pos_;
    pos_ = static_cast<std::uint16_t>(pos_ + n);
    return p;
}

ImageWriter::ImageWriter(ImageStore& store, std::uint32_t start) : store_(store) {
    if (!store_.large_image()) return;
    session_ = store_.open_temp(TempMode::create);
    if (!session_.is_open()) {
        status_ = StoreStatus::open_failed;
        return;
    }
    start_ = static_cast<std::uint16_t>(start % store_.transfer_block().size());
    // Unlike the reader, this seeks to the exact start, because the first write leaves out the
    // part of the block before it.
    if (store_.seek(start) != StoreStatus::ok) fail(StoreStatus::read_failed);
    pos_ = start_;
}

void ImageWriter::fail(StoreStatus status) {
    session_.release();
    status_ = status;
}

StoreStatus ImageWriter::put(std::uint32_t address, std::span<const std::uint8_t> bytes,
                             bool last) {
    if (status_ != StoreStatus::ok) return status_;
    if (!store_.large_image()) {
        std::copy(bytes.begin(), bytes.end(), store_.image_buffer().begin() + address);
        return StoreStatus::ok;
    }
    const std::span<std::uint8_t> block = store_.transfer_block();
    // Chunks must end on or before the block's end; one that would cross it fails the whole
    // stream.
    if (pos_ + bytes.size() > block.size()) {
        fail(StoreStatus::write_failed);
        return status_;
    }
    std::copy(bytes.begin(), bytes.end(), block.begin() + pos_);
    pos_ = static_cast<std::uint16_t>(pos_ + bytes.size());
    if (pos_ == block.size() || last) {
        // From start 5,000 with a 4,096-byte block, the first full write sends bytes 904 to 4,095
        // of the block, 3,192 in all; the next block then starts at 0.
        if (store_.write_next(block.subspan(start_, pos_ - start_)) != StoreStatus::ok) {
            fail(StoreStatus::write_failed);
            return status_;
        }
        start_ = 0;
        pos_ = 0;
    }
    return StoreStatus::ok;
}
