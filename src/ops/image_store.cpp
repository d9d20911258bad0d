#include "ops/image_store.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

TempSession::TempSession(TempSession&& other) noexcept
    : store_(std::exchange(other.store_, nullptr)), owner_(other.owner_) {}

TempSession& TempSession::operator=(TempSession&& other) noexcept {
    if (this != &other) {
        release();
        store_ = std::exchange(other.store_, nullptr);
        owner_ = other.owner_;
    }
    return *this;
}

bool TempSession::close() {
    return store_ == nullptr || std::exchange(store_, nullptr)->end_session(owner_);
}

ImageStore::ImageStore(const ChipState& chip, std::string temp_path, HeapRefusal heap_refuses)
    : chip_(chip), temp_path_(std::move(temp_path)), heap_refuses_(std::move(heap_refuses)) {
    if (!heap_refuses_ || !heap_refuses_(IMAGE_BUFFER_SIZE))
        image_.reset(new (std::nothrow) std::uint8_t[IMAGE_BUFFER_SIZE]);
    if (image_) std::memset(image_.get(), 0xFF, IMAGE_BUFFER_SIZE);
}

ImageStore::~ImageStore() {
    if (file_) std::fclose(file_);
    if (creating_) publish_created();
}

void ImageStore::remove_temp_file() const {
    std::remove(temp_path_.c_str());
    std::remove(created_path_.c_str());
}

std::FILE* ImageStore::open_temp_stream(TempMode mode) {
    const char* path = temp_path_.c_str();
    int fd;
    if (mode == TempMode::create) {
        // The name may sit in a folder others can write: a leftover file, or a link planted to
        // make us overwrite its target, is removed, and only a file made here and now is
        // written. Anything else by that name (a device, a FIFO, a folder) is left alone, and
        // the exclusive create then fails.
        for (const std::string& name : {temp_path_, created_path_}) {
            struct stat st {};
            if (::lstat(name.c_str(), &st) == 0 && (S_ISREG(st.st_mode) || S_ISLNK(st.st_mode)))
                ::unlink(name.c_str());
        }
        struct stat left {};
        if (::lstat(path, &left) == 0) {
            errno = EEXIST;
            fd = -1;
        } else {
            fd = ::open(created_path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                        0600);
        }
    } else {
        // Not through a link, and only a regular file: a FIFO or a device is never an image
        // (non-blocking, so a FIFO without a writer cannot hang the open).
        const int access = mode == TempMode::read ? O_RDONLY : O_RDWR;
        fd = ::open(path, access | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
        struct stat st {};
        if (fd >= 0 &&
            (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || ::fcntl(fd, F_SETFL, access) != 0)) {
            ::close(fd);
            errno = EINVAL;
            fd = -1;
        }
    }
    refused_ = fd < 0 && errno != ENOENT;
    if (fd < 0) return nullptr;
    std::FILE* f = ::fdopen(fd, mode == TempMode::read     ? "rb"
                                : mode == TempMode::create ? "wb"
                                                           : "rb+");
    if (f == nullptr) ::close(fd);
    return f;
}

void ImageStore::take_transfer_block() {
    heap_block_.reset();
    if (!heap_refuses_ || !heap_refuses_(TRANSFER_BLOCK_SIZE))
        heap_block_.reset(new (std::nothrow) std::uint8_t[TRANSFER_BLOCK_SIZE]);
    block_size_ = heap_block_ ? TRANSFER_BLOCK_SIZE : FALLBACK_BLOCK_SIZE;
}

bool ImageStore::end_session(bool owner) {
    if (!owner) return true;
    held_ = false;
    heap_block_.reset();
    const bool closed = file_ == nullptr || std::fclose(std::exchange(file_, nullptr)) == 0;
    const bool published = !creating_ || publish_created();
    return closed && published;
}

bool ImageStore::publish_created() {
    creating_ = false;
    return std::rename(created_path_.c_str(), temp_path_.c_str()) == 0;
}

TempSession ImageStore::open_temp(TempMode mode) {
    if (held_) return file_ ? TempSession(this, false) : TempSession();
    if (file_) std::fclose(file_);
    if (creating_) publish_created();
    file_ = open_temp_stream(mode);
    if (!file_) return {};
    creating_ = mode == TempMode::create;
    take_transfer_block();
    return TempSession(this, true);
}

TempSession ImageStore::open_temp_if_present() {
    if (held_) return TempSession(this, false);
    take_transfer_block();
    if (file_) std::fclose(file_);
    if (creating_) publish_created();
    file_ = open_temp_stream(TempMode::read);
    return TempSession(this, true);
}

TempSession ImageStore::open_for_editing() {
    TempSession session = open_temp(TempMode::update);
    if (!session.is_open()) {
        std::FILE* made = open_temp_stream(TempMode::create);
        if (!made) return {};
        const bool written = std::fputc(chip_.cur_blank, made) != EOF;
        const bool closed = std::fclose(made) == 0;
        if (!publish_created() || !closed || !written) return {};
        session = open_temp(TempMode::update);
        if (!session.is_open()) return {};
    }
    held_ = true;
    return session;
}

long ImageStore::temp_length() {
    if (!file_ || std::fseek(file_, 0, SEEK_END) != 0) return -1;
    return std::ftell(file_);
}

bool ImageStore::clear_image(bool whole_buffer) {
    if (!image_) return false;
    if (whole_buffer) {
        std::memset(image_.get(), 0xFF, IMAGE_BUFFER_SIZE);
        return true;
    }
    if (!large_image()) {
        std::memset(image_.get(), chip_.cur_blank,
                    std::min<std::size_t>(chip_.cur_size, IMAGE_BUFFER_SIZE));
        return true;
    }
    // The editor's open file is filled in place (it reloads its window itself); otherwise the
    // file is made anew, so a longer image left by a bigger type does not outlive the clearing.
    TempSession session = open_temp(TempMode::create);
    if (!session.is_open()) return false;
    const bool ok = fill(0, chip_.cur_size, chip_.cur_blank) == StoreStatus::ok;
    return session.close() && ok;
}

StoreStatus ImageStore::load(std::span<const std::uint8_t> bytes, std::vector<bool> covered) {
    if (!large_image()) {
        std::copy(bytes.begin(), bytes.end(), image_.get());
        loaded_ = std::move(covered);
        return StoreStatus::ok;
    }
    const TempSession session = open_temp(TempMode::create);
    if (!session.is_open()) return StoreStatus::open_failed;
    // Buffered writes that the disk refuses show up only at the flush.
    if (!append(bytes) || !flush()) return StoreStatus::write_failed;
    loaded_ = std::move(covered);
    return StoreStatus::ok;
}

StoreStatus ImageStore::whole_image(std::vector<std::uint8_t>& spare,
                                    std::span<const std::uint8_t>& image) {
    if (!large_image()) {
        image = {image_.get(), size()};
        return StoreStatus::ok;
    }
    // A missing or short temp file is an image never read that far: blank from there on.
    const TempSession session = open_temp_if_present();
    // But not one that may not be read (a planted link): blanks saved for it would pass for an
    // image.
    if (!temp_file_open() && temp_refused()) return StoreStatus::open_failed;
    spare.assign(size(), chip_.cur_blank);
    std::size_t got = 0;
    // A failing disk is no short file either.
    if (temp_file_open() && read_upto(spare, got) != StoreStatus::ok)
        return StoreStatus::read_failed;
    image = spare;
    return StoreStatus::ok;
}

StoreStatus ImageStore::seek(std::uint32_t at) {
    if (!file_ || std::fseek(file_, static_cast<long>(at), SEEK_SET) != 0)
        return StoreStatus::read_failed;
    return StoreStatus::ok;
}

StoreStatus ImageStore::read_next(std::span<std::uint8_t> out) {
    if (!file_ || std::fread(out.data(), 1, out.size(), file_) != out.size())
        return StoreStatus::read_failed;
    return StoreStatus::ok;
}

StoreStatus ImageStore::read_upto(std::span<std::uint8_t> out, std::size_t& got) {
    got = file_ ? std::fread(out.data(), 1, out.size(), file_) : 0;
    return file_ && std::ferror(file_) ? StoreStatus::read_failed : StoreStatus::ok;
}

StoreStatus ImageStore::write_next(std::span<const std::uint8_t> bytes) {
    if (!append(bytes) || !flush()) return StoreStatus::write_failed;
    return StoreStatus::ok;
}

bool ImageStore::append(std::span<const std::uint8_t> bytes) {
    return file_ && std::fwrite(bytes.data(), 1, bytes.size(), file_) == bytes.size();
}

bool ImageStore::flush() {
    return file_ && std::fflush(file_) == 0;
}

StoreStatus ImageStore::read(std::uint32_t at, std::span<std::uint8_t> out) {
    if (!large_image()) {
        std::copy_n(image_.get() + at, out.size(), out.begin());
        return StoreStatus::ok;
    }
    if (seek(at) != StoreStatus::ok) return StoreStatus::read_failed;
    return read_next(out);
}

StoreStatus ImageStore::write(std::uint32_t at, std::span<const std::uint8_t> bytes) {
    if (!large_image()) {
        std::copy(bytes.begin(), bytes.end(), image_.get() + at);
        return StoreStatus::ok;
    }
    if (!file_ || std::fseek(file_, static_cast<long>(at), SEEK_SET) != 0)
        return StoreStatus::write_failed;
    return write_next(bytes);
}

StoreStatus ImageStore::fill(std::uint32_t from, std::uint32_t to, std::uint8_t value) {
    if (!large_image()) {
        std::fill(image_.get() + from, image_.get() + to, value);
        return StoreStatus::ok;
    }
    const std::span<std::uint8_t> block = transfer_block();
    std::fill(block.begin(), block.end(), value);
    for (std::uint32_t a = from; a < to; a += block_bytes()) {
        const std::size_t n = std::min<std::size_t>(block_bytes(), to - a);
        if (const StoreStatus s = write(a, block.first(n)); s != StoreStatus::ok) return s;
    }
    return StoreStatus::ok;
}

StoreStatus ImageStore::complement(std::uint32_t from, std::uint32_t to, std::uint8_t mask) {
    auto flip = [mask](std::span<std::uint8_t> bytes) {
        for (std::uint8_t& b : bytes) b = static_cast<std::uint8_t>(~b & mask);
    };
    if (!large_image()) {
        flip({image_.get() + from, to - from});
        return StoreStatus::ok;
    }
    for (std::uint32_t a = from; a < to; a += block_bytes()) {
        const auto chunk = transfer_block().first(std::min<std::size_t>(block_bytes(), to - a));
        if (const StoreStatus s = read(a, chunk); s != StoreStatus::ok) return s;
        flip(chunk);
        if (const StoreStatus s = write(a, chunk); s != StoreStatus::ok) return s;
    }
    return StoreStatus::ok;
}

StoreStatus ImageStore::copy(std::uint32_t source, std::uint32_t dest, std::uint32_t count) {
    if (!large_image()) {
        std::memmove(image_.get() + dest, image_.get() + source, count);
        return StoreStatus::ok;
    }
    const std::span<std::uint8_t> block = transfer_block();
    // Front to back when the bytes move down, back to front when they move up, so no byte is
    // overwritten before it has been copied.
    for (std::uint32_t done = 0; done < count;) {
        const std::uint32_t n = std::min<std::uint32_t>(block_bytes(), count - done);
        const std::uint32_t offset = dest <= source ? done : count - done - n;
        StoreStatus s = read(source + offset, block.first(n));
        if (s == StoreStatus::ok) s = write(dest + offset, block.first(n));
        if (s != StoreStatus::ok) return s;
        done += n;
    }
    return StoreStatus::ok;
}

StoreStatus ImageStore::reverse(std::uint32_t from, std::uint32_t to) {
    if (!large_image()) {
        std::reverse(image_.get() + from, image_.get() + to);
        return StoreStatus::ok;
    }
    // Half a block from each end at a time, swapped and reversed together.
    const std::span<std::uint8_t> block = transfer_block();
    const std::uint32_t half = (to - from) / 2;
    for (std::uint32_t d = 0; d < half;) {
        const std::uint32_t n =
            std::min<std::uint32_t>(static_cast<std::uint32_t>(block.size() / 2), half - d);
        const std::uint32_t back = to - d - n;
        StoreStatus s = read(from + d, block.first(n));
        if (s == StoreStatus::ok) s = read(back, block.subspan(n, n));
        if (s != StoreStatus::ok) return s;
        std::reverse(block.begin(), block.begin() + 2 * n);
        s = write(from + d, block.first(n));
        if (s == StoreStatus::ok) s = write(back, block.subspan(n, n));
        if (s != StoreStatus::ok) return s;
        d += n;
    }
    return StoreStatus::ok;
}

StoreStatus ImageStore::sum(std::uint32_t from, std::uint32_t to, std::uint16_t& total) {
    total = 0;
    auto add = [&total](std::span<const std::uint8_t> bytes) {
        for (std::uint8_t b : bytes) total = static_cast<std::uint16_t>(total + b);
    };
    if (!large_image()) {
        add({image_.get() + from, to - from});
        return StoreStatus::ok;
    }
    for (std::uint32_t a = from; a < to; a += block_bytes()) {
        const auto chunk = transfer_block().first(std::min<std::size_t>(block_bytes(), to - a));
        if (const StoreStatus s = read(a, chunk); s != StoreStatus::ok) return s;
        add(chunk);
    }
    return StoreStatus::ok;
}
