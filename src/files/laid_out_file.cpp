// Image files that hold more than the chip: a ROM linked at an address, or one chip's share of
// a 16- or 32-bit bus.
#include <errno.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "files/atomic_output.h"
#include "files/fd_io.h"
#include "files/image_file.h"
#include "files/raw_format.h"

namespace {

// The load formats carry 32-bit addresses at most, and a chip address is 32-bit in any file.
constexpr std::uint64_t ADDRESS_LIMIT = std::uint64_t{1} << 32;
// A raw save past a file's end fills the gap with blank; more than this is no image but a
// typing slip in the offset, and would fill the disk.
constexpr std::uint64_t FILL_LIMIT = std::uint64_t{16} << 20;

std::string beyond_addresses(std::uint64_t end) {
    char text[96];
    std::snprintf(text, sizeof text, "the image would end at 0x%llX, past 32-bit addresses",
                  static_cast<unsigned long long>(end - 1));
    return text;
}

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

// `count` blank bytes, a chunk at a time.
bool write_blank(int fd, std::uint64_t count, std::uint8_t blank) {
    const std::vector<std::uint8_t> chunk(65536, blank);
    while (count > 0) {
        const std::size_t n =
            static_cast<std::size_t>(std::min<std::uint64_t>(count, chunk.size()));
        if (!write_fully(fd, std::span(chunk).first(n))) return false;
        count -= n;
    }
    return true;
}

}  // namespace

std::string ImageFiles::laid_out_save_refusal(const std::string& path,
                                              const ImageFormat& format) const {
    const std::uint64_t end = layout_.offset + layout_.whole_size(store_.size());
    if (end > ADDRESS_LIMIT) return beyond_addresses(end);
    if (format.has_addresses()) return {};
    struct stat st {};
    const std::uint64_t there = ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)
                                    ? static_cast<std::uint64_t>(st.st_size)
                                    : 0;
    if (layout_.offset <= there + FILL_LIMIT) return {};
    char text[160];
    std::snprintf(text, sizeof text,
                  "the offset would fill the file with %llu blank bytes, more than 16 MiB: make "
                  "the file that long first",
                  static_cast<unsigned long long>(layout_.offset - there));
    return text;
}

bool ImageFiles::save_refused(const std::string& path) {
    error_detail_.clear();
    system_reason_.clear();
    if (layout_.plain()) return false;
    error_detail_ = laid_out_save_refusal(path, format_for(path));
    return !error_detail_.empty();
}

FileOutcome ImageFiles::load_laid_out(int fd, const ImageFormat& format) {
    const std::uint32_t size = store_.size();
    const std::uint64_t end = layout_.offset + layout_.whole_size(size);
    if (end > ADDRESS_LIMIT) {
        error_detail_ = beyond_addresses(end);
        return FileOutcome::failed;
    }
    std::vector<std::uint8_t> whole(layout_.whole_size(size), chip_.cur_blank);
    Coverage whole_covered;
    std::string warning;
    const std::string failure = format.load_at(fd, layout_.offset, whole, whole_covered, warning);
    if (!failure.empty()) return format_failed(format, failure, errno);
    if (&format == &raw_format() &&
        std::find(whole_covered.begin(), whole_covered.end(), true) == whole_covered.end()) {
        // An all-blank image would pass for the file's; only a text format says where data is.
        char text[80];
        std::snprintf(text, sizeof text, "the file holds no data at or past 0x%llX",
                      static_cast<unsigned long long>(layout_.offset));
        error_detail_ = text;
        return FileOutcome::failed;
    }
    std::vector<std::uint8_t> image(size);
    Coverage covered(size, false);
    take_lane<std::uint8_t>(layout_, whole, image);
    take_lane(layout_, whole_covered, covered);
    if (store_.load(image, std::move(covered)) != StoreStatus::ok) return FileOutcome::failed;
    load_warning_ = std::move(warning);
    return FileOutcome::ok;
}

FileOutcome ImageFiles::save_laid_out(const std::string& path, AtomicOutput& out,
                                      const ImageFormat& format,
                                      std::span<const std::uint8_t> image) {
    const std::uint64_t whole_size = layout_.whole_size(store_.size());
    const std::uint64_t offset = layout_.offset;
    error_detail_ = laid_out_save_refusal(path, format);
    if (!error_detail_.empty()) return FileOutcome::failed;
    // What the file holds now, to keep: the other chips' bytes and, in a raw file, whatever
    // lies before and after them.
    std::vector<std::uint8_t> kept;
    const int there = out.open_replaced();
    if (there < 0 && errno != ENOENT) {
        error_detail_ = std::string("cannot read the file there now: ") + std::strerror(errno);
        return FileOutcome::failed;
    }

    std::string failure;
    std::vector<std::uint8_t> whole(whole_size, chip_.cur_blank);
    if (!format.has_addresses()) {
        if (there >= 0 && !read_all(there, kept)) failure = errno_message("read");
        const int read_errno = errno;
        if (there >= 0) ::close(there);
        if (!failure.empty()) return format_failed(format, failure, read_errno);
        // What is there before the offset, blank up to it, the bus image with the chip's lane
        // in it, and what is there after.
        const std::size_t before =
            static_cast<std::size_t>(std::min<std::uint64_t>(offset, kept.size()));
        const std::size_t after =
            static_cast<std::size_t>(std::min<std::uint64_t>(offset + whole_size, kept.size()));
        std::copy(kept.begin() + static_cast<long>(before), kept.begin() + static_cast<long>(after),
                  whole.begin());
        put_lane<std::uint8_t>(layout_, image, whole);
        const int fd = out.fd();
        if (!write_fully(fd, std::span(kept).first(before)) ||
            !write_blank(fd, offset - before, chip_.cur_blank) || !write_fully(fd, whole) ||
            !write_fully(fd, std::span(kept).subspan(after))) {
            const int write_errno = errno;
            return format_failed(format, errno_message("write"), write_errno);
        }
    } else {
        if (there >= 0) {
            // The file there is only kept, not loaded: what it lacks is no news of this save.
            Coverage covered;
            std::string warning;
            failure = format.load_at(there, offset, whole, covered, warning);
            ::close(there);
            if (failure == "the file holds no data") failure.clear();
            if (!failure.empty()) failure = "the file there now: " + failure;
        }
        if (failure.empty()) {
            put_lane<std::uint8_t>(layout_, image, whole);
            failure = format.save_at(whole, offset, out.fd());
        }
    }
    if (!failure.empty()) {
        error_detail_ = failure;
        return FileOutcome::failed;
    }
    if (out.commit()) return FileOutcome::ok;
    system_reason_ = out.reason();
    return FileOutcome::failed;
}
