// Image files that hold more than the chip: a ROM linked at an address, or one chip's share of
// a 16- or 32-bit bus.
#include <errno.h>
#include <unistd.h>

#include <cstring>
#include <vector>

#include "files/atomic_output.h"
#include "files/fd_io.h"
#include "files/image_file.h"
#include "files/raw_format.h"

namespace {

// Every byte of the file open on `fd`; false on a read error.
bool read_all(int fd, std::vector<std::uint8_t>& bytes) {
    std::vector<std::uint8_t> chunk(65536);
    for (;;) {
        const long got = read_fully(fd, chunk);
        if (got < 0) return false;
        bytes.insert(bytes.end(), chunk.begin(), chunk.begin() + got);
        if (got < static_cast<long>(chunk.size())) return true;
    }
}

}  // namespace

FileOutcome ImageFiles::load_laid_out(int fd, const ImageFormat& format) {
    const std::uint32_t size = store_.size();
    std::vector<std::uint8_t> whole(layout_.whole_size(size), chip_.cur_blank);
    Coverage whole_covered;
    const std::string failure = format.load_at(fd, layout_.offset, whole, whole_covered);
    if (!failure.empty()) {
        if (&format != &raw_format()) error_detail_ = failure;
        return FileOutcome::failed;
    }
    std::vector<std::uint8_t> image(size);
    Coverage covered(size, false);
    take_lane<std::uint8_t>(layout_, whole, image);
    take_lane(layout_, whole_covered, covered);
    return store_.load(image, std::move(covered)) == StoreStatus::ok ? FileOutcome::ok
                                                                     : FileOutcome::failed;
}

FileOutcome ImageFiles::save_laid_out(AtomicOutput& out, const ImageFormat& format,
                                      std::span<const std::uint8_t> image) {
    const std::uint64_t whole_size = layout_.whole_size(store_.size());
    // What the file holds now, to keep: the other chips' bytes and, in a raw file, whatever
    // lies before and after them.
    std::vector<std::uint8_t> kept;
    const int there = out.open_replaced();
    if (there < 0 && errno != ENOENT) {
        error_detail_ = std::string("cannot read the file there now: ") + std::strerror(errno);
        return FileOutcome::failed;
    }

    std::string failure;
    if (!format.has_addresses()) {
        if (there >= 0 && !read_all(there, kept)) failure = errno_message("read");
        if (there >= 0) ::close(there);
        if (!failure.empty()) {
            error_detail_ = failure;
            return FileOutcome::failed;
        }
        if (kept.size() < layout_.offset + whole_size)
            kept.resize(layout_.offset + whole_size, chip_.cur_blank);
        put_lane<std::uint8_t>(layout_, image, std::span(kept).subspan(layout_.offset, whole_size));
        failure = format.save(kept, out.fd());
    } else {
        kept.assign(whole_size, chip_.cur_blank);
        if (there >= 0) {
            Coverage covered;
            failure = format.load_at(there, layout_.offset, kept, covered);
            ::close(there);
            if (failure == "the file holds no data") failure.clear();
            if (!failure.empty()) failure = "the file there now: " + failure;
        }
        if (failure.empty()) {
            put_lane<std::uint8_t>(layout_, image, kept);
            failure = format.save_at(kept, layout_.offset, out.fd());
        }
    }
    if (!failure.empty()) {
        error_detail_ = failure;
        return FileOutcome::failed;
    }
    return out.commit() ? FileOutcome::ok : FileOutcome::failed;
}
