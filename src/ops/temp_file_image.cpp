#include "ops/temp_file_image.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

namespace {

bool same_file(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// The lock on the regular file by `name`, or -1: busy is set when another session holds it.
int lock_existing(const std::string& name, bool& busy) {
    busy = false;
    for (int tries = 0; tries < 4; ++tries) {
        const int fd = ::open(name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) return -1;
        struct stat held {
        }, named{};
        if (::fstat(fd, &held) != 0 || !S_ISREG(held.st_mode)) {
            ::close(fd);
            return -1;
        }
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            busy = errno == EWOULDBLOCK;
            ::close(fd);
            return -1;
        }
        // Locked, but perhaps after the name had moved on to a newer file: look again.
        if (::lstat(name.c_str(), &named) == 0 && same_file(held, named)) return fd;
        ::close(fd);
    }
    return -1;
}

// `path` with the process id before its extension: tavixbuf.tmp -> tavixbuf-1234.tmp.
std::string private_name(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    const std::size_t base = slash == std::string::npos ? 0 : slash + 1;
    std::size_t dot = path.rfind('.');
    if (dot == std::string::npos || dot <= base) dot = path.size();
    return path.substr(0, dot) + "-" + std::to_string(::getpid()) + path.substr(dot);
}

}  // namespace

// The file and the transfer block for as long as it lives. A session opened while the editor
// holds the file borrows the editor's file and block and leaves them open.
class TempFileImage::Session {
  public:
    Session() = default;
    Session(TempFileImage* image, bool owner) : image_(image), owner_(owner) {}
    Session(Session&& other) noexcept
        : image_(std::exchange(other.image_, nullptr)), owner_(other.owner_) {}
    Session& operator=(Session&& other) noexcept {
        if (this != &other) {
            close();
            image_ = std::exchange(other.image_, nullptr);
            owner_ = other.owner_;
        }
        return *this;
    }
    ~Session() { close(); }

    bool is_open() const { return image_ != nullptr; }
    // False when the file did not close cleanly (a full disk can show only there).
    bool close() {
        return image_ == nullptr || std::exchange(image_, nullptr)->end_session(owner_);
    }

  private:
    TempFileImage* image_ = nullptr;
    bool owner_ = false;
};

// The file read one transfer block at a time, through a session of its own or the editor's.
class TempFileImage::Reader final : public ImageChunkSource {
  public:
    Reader(TempFileImage& image, std::uint32_t start) : image_(image) {
        session_ = image_.open_session(Mode::read);
        if (!session_.is_open()) {
            status_ = StoreStatus::open_failed;
            return;
        }
        const std::uint32_t block = image_.block_bytes();
        start_ = static_cast<std::uint16_t>(start % block);
        if (image_.seek(start - start_) != StoreStatus::ok) fail(StoreStatus::read_failed);
        pos_ = static_cast<std::uint16_t>(block);
    }

    StoreStatus status() const override { return status_; }

    const std::uint8_t* next(std::uint32_t, std::size_t n) override {
        if (status_ != StoreStatus::ok) return nullptr;
        const std::span<std::uint8_t> block = image_.transfer_block();
        if (pos_ >= block.size()) {
            if (image_.read_next(block) != StoreStatus::ok) {
                fail(StoreStatus::read_failed);
                return nullptr;
            }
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

  private:
    void fail(StoreStatus status) {
        session_.close();
        status_ = status;
    }

    TempFileImage& image_;
    Session session_;
    StoreStatus status_ = StoreStatus::ok;
    std::uint16_t pos_ = 0;    // next byte within the transfer block
    std::uint16_t start_ = 0;  // offset of the range start within its first block
};

// Into a file made anew (or the editor's), one transfer block at a time.
class TempFileImage::Writer final : public ImageChunkSink {
  public:
    Writer(TempFileImage& image, std::uint32_t start) : image_(image) {
        session_ = image_.open_session(Mode::create);
        if (!session_.is_open()) {
            status_ = StoreStatus::open_failed;
            return;
        }
        start_ = static_cast<std::uint16_t>(start % image_.block_bytes());
        if (image_.seek(start) != StoreStatus::ok) fail(StoreStatus::read_failed);
        pos_ = start_;
    }

    StoreStatus status() const override { return status_; }

    StoreStatus put(std::uint32_t, std::span<const std::uint8_t> bytes, bool last) override {
        if (status_ != StoreStatus::ok) return status_;
        const std::span<std::uint8_t> block = image_.transfer_block();
        if (pos_ + bytes.size() > block.size()) {
            fail(StoreStatus::write_failed);
            return status_;
        }
        std::copy(bytes.begin(), bytes.end(), block.begin() + pos_);
        pos_ = static_cast<std::uint16_t>(pos_ + bytes.size());
        if (pos_ == block.size() || last) {
            if (image_.write_next(block.subspan(start_, pos_ - start_)) != StoreStatus::ok) {
                fail(StoreStatus::write_failed);
                return status_;
            }
            start_ = 0;
            pos_ = 0;
        }
        return StoreStatus::ok;
    }

  private:
    void fail(StoreStatus status) {
        status_ = image_.failed(status);
        session_.close();
    }

    TempFileImage& image_;
    Session session_;
    StoreStatus status_ = StoreStatus::ok;
    std::uint16_t pos_ = 0;
    std::uint16_t start_ = 0;
};

// The editor sees one transfer block of the file at a time, kept at the start of the image
// buffer and written back before the window moves. The file stays open, for the operations the
// editor starts too, until the hold ends.
class TempFileImage::Hold final : public ImageEditHold {
  public:
    Hold(TempFileImage& image, Session session)
        : image_(image), session_(std::move(session)), window_size_(image.block_bytes()) {}

    std::uint32_t held_length() override {
        const long length = image_.file_length();
        return length >= 0 ? static_cast<std::uint32_t>(std::min<long>(length, image_.size()))
                           : image_.size();
    }
    std::uint32_t window_size() const override { return window_size_; }
    std::uint8_t& byte(const ImageWindow& window, std::uint32_t address) override {
        return image_.window_[address - window.window_start];
    }
    StoreStatus write_back(const ImageWindow& window) override {
        return image_.write_at(window.window_start, image_.window_.first(window.window_size));
    }
    StoreStatus reload(const ImageWindow& window) override {
        // Read through the transfer block, so a failed read leaves the window as it was.
        const std::span<std::uint8_t> block = image_.transfer_block().first(window.window_size);
        if (image_.read_at(window.window_start, block) != StoreStatus::ok)
            return StoreStatus::read_failed;
        std::copy(block.begin(), block.end(), image_.window_.begin());
        return StoreStatus::ok;
    }
    StoreStatus show_from(ImageWindow& window, std::uint32_t first) override {
        const std::uint32_t w = window.window_size;
        const std::uint32_t start = first + w > image_.size() ? image_.size() - w : first;
        return load(window, start, start + w);
    }
    StoreStatus move_to(ImageWindow& window, std::uint32_t address) override {
        const std::uint32_t w = window.window_size;
        std::uint32_t end;
        if (address < window.window_start)
            end = address < w / 2 ? w : address + w / 2;
        else
            end = std::min(address + w, image_.size());
        return load(window, end - w, end);
    }

  private:
    StoreStatus load(ImageWindow& window, std::uint32_t start, std::uint32_t end) {
        window.window_start = start;
        window.window_end = end;
        return reload(window);
    }

    TempFileImage& image_;
    Session session_;
    std::uint32_t window_size_;
};

TempFileImage::TempFileImage(const ChipState& chip, std::span<std::uint8_t> window,
                             std::string path, HeapRefusal heap_refuses)
    : chip_(chip),
      window_(window),
      shared_path_(std::move(path)),
      path_(shared_path_),
      side_path_(path_ + ".part"),
      heap_refuses_(std::move(heap_refuses)) {
    // A file left by an earlier run is this session's from the start, to use or to remove as
    // it ends; one that a live session holds sends this one to its private name at once.
    claim();
}

TempFileImage::~TempFileImage() {
    close_stream();
    // A private file is this session's alone and means nothing to the next.
    if (private_ && lock_fd_ >= 0) ::unlink(path_.c_str());
    give_up_name();
}

// --- whose name

void TempFileImage::own_name(int lock_fd) {
    if (lock_fd_ >= 0) ::close(lock_fd_);
    lock_fd_ = lock_fd;
    if (!path_on_signal_.guarding()) path_on_signal_ = exit_signals::RemoveOnSignal(path_);
}

void TempFileImage::give_up_name() {
    if (lock_fd_ >= 0) ::close(std::exchange(lock_fd_, -1));
    path_on_signal_.release();
}

void TempFileImage::claim() {
    if (lock_fd_ >= 0) return;
    for (;;) {
        bool busy = false;
        const int fd = lock_existing(path_, busy);
        if (fd >= 0) {
            own_name(fd);
            return;
        }
        if (!busy || private_) return;
        go_private();
    }
}

void TempFileImage::go_private() {
    give_up_name();
    private_ = true;
    path_ = private_name(shared_path_);
    side_path_ = path_ + ".part";
    // Anything by the private name is left by a session of the same number that has ended.
    for (const std::string& name : {path_, side_path_}) {
        bool busy = false;
        const int fd = lock_existing(name, busy);
        if (fd < 0) continue;
        ::unlink(name.c_str());
        ::close(fd);
    }
}

int TempFileImage::create_side_file() {
    // The name may sit in a folder others can write. A file or a link there is replaced only
    // when the new image is whole; anything else (a device, a FIFO, a folder) is left alone,
    // and no image is made.
    struct stat st {};
    if (::lstat(path_.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode)) {
        errno = EEXIST;
        return -1;
    }
    for (int tries = 0; tries < 8; ++tries) {
        const std::string side = side_path_;
        const int fd =
            ::open(side.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0) {
            if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
                side_on_signal_ = exit_signals::RemoveOnSignal(side);
                return fd;
            }
            // Another session took it for a leftover in the instant between: it is theirs.
            ::close(fd);
            if (private_) return -1;
            go_private();
            continue;
        }
        if (errno != EEXIST) return -1;
        struct stat old {};
        if (::lstat(side.c_str(), &old) != 0) continue;
        if (S_ISLNK(old.st_mode)) {
            ::unlink(side.c_str());
            continue;
        }
        if (!S_ISREG(old.st_mode)) {
            errno = EEXIST;
            return -1;
        }
        // One left by a session that was killed is nobody's; one being made is another's.
        bool busy = false;
        if (const int left = lock_existing(side, busy); left >= 0) {
            ::unlink(side.c_str());
            ::close(left);
            continue;
        }
        if (!busy || private_) return -1;
        go_private();
    }
    return -1;
}

bool TempFileImage::finish_created() {
    creating_ = false;
    const int lock = std::exchange(side_lock_fd_, -1);
    const std::string side = side_path_;
    bool kept = false;
    if (!create_failed_) {
        // The name may have been taken since by a session that found it free: then this image
        // goes under the private name.
        claim();
        kept = std::rename(side.c_str(), path_.c_str()) == 0;
    }
    if (kept) {
        own_name(lock);
    } else {
        ::unlink(side.c_str());
        if (lock >= 0) ::close(lock);
    }
    side_on_signal_.release();
    create_failed_ = false;
    return kept;
}

void TempFileImage::remove_file() {
    // Never a file that another session holds: claim() turns to the private name then.
    claim();
    struct stat st {};
    if (lock_fd_ >= 0) {
        ::unlink(path_.c_str());
        give_up_name();
    } else if (::lstat(path_.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
        ::unlink(path_.c_str());
    }
    if (creating_) return;
    bool busy = false;
    if (const int left = lock_existing(side_path_, busy); left >= 0) {
        ::unlink(side_path_.c_str());
        ::close(left);
    }
}

// --- sessions

std::FILE* TempFileImage::open_stream(Mode mode) {
    claim();
    int fd;
    if (mode == Mode::create) {
        fd = create_side_file();
    } else {
        // Not through a link, and only a regular file: a FIFO or a device is never an image
        // (non-blocking, so a FIFO without a writer cannot hang the open).
        const int access = mode == Mode::read ? O_RDONLY : O_RDWR;
        fd = ::open(path_.c_str(), access | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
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
    if (mode == Mode::create) {
        // The lock outlives the stream: it goes with the file under its final name.
        side_lock_fd_ = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    }
    std::FILE* f = ::fdopen(fd, mode == Mode::read ? "rb" : mode == Mode::create ? "wb" : "rb+");
    if (f == nullptr) {
        ::close(fd);
        if (mode == Mode::create) {
            ::unlink(side_path_.c_str());
            ::close(std::exchange(side_lock_fd_, -1));
            side_on_signal_.release();
        }
    }
    return f;
}

void TempFileImage::take_transfer_block() {
    heap_block_.reset();
    if (!heap_refuses_ || !heap_refuses_(TRANSFER_BLOCK_SIZE))
        heap_block_.reset(new (std::nothrow) std::uint8_t[TRANSFER_BLOCK_SIZE]);
}

std::span<std::uint8_t> TempFileImage::transfer_block() {
    if (heap_block_) return {heap_block_.get(), TRANSFER_BLOCK_SIZE};
    return static_block_;
}

void TempFileImage::close_stream() {
    if (file_) std::fclose(std::exchange(file_, nullptr));
    if (creating_) finish_created();
}

bool TempFileImage::end_session(bool owner) {
    if (!owner) return true;
    held_ = false;
    heap_block_.reset();
    const bool closed = file_ == nullptr || std::fclose(std::exchange(file_, nullptr)) == 0;
    if (!closed && creating_) create_failed_ = true;
    const bool published = !creating_ || finish_created();
    return closed && published;
}

TempFileImage::Session TempFileImage::open_session(Mode mode) {
    if (held_) return file_ ? Session(this, false) : Session();
    close_stream();
    file_ = open_stream(mode);
    if (!file_) return {};
    creating_ = mode == Mode::create;
    create_failed_ = false;
    take_transfer_block();
    return Session(this, true);
}

TempFileImage::Session TempFileImage::open_if_present() {
    if (held_) return Session(this, false);
    take_transfer_block();
    close_stream();
    file_ = open_stream(Mode::read);
    return Session(this, true);
}

TempFileImage::Session TempFileImage::open_for_editing() {
    Session session = open_session(Mode::update);
    if (!session.is_open()) {
        Session made = open_session(Mode::create);
        if (!made.is_open()) return {};
        const std::uint8_t blank[1] = {chip_.cur_blank};
        const bool written = append(blank) && flush();
        if (!written) failed(StoreStatus::write_failed);
        if (!made.close() || !written) return {};
        session = open_session(Mode::update);
        if (!session.is_open()) return {};
    }
    held_ = true;
    return session;
}

template <class Body>
StoreStatus TempFileImage::with_session(Body body) {
    if (file_) return body();
    const Session session = open_session(Mode::update);
    if (!session.is_open()) return StoreStatus::open_failed;
    return body();
}

ImageHoldings TempFileImage::holdings() const {
    return {file_ != nullptr, held_,
            static_cast<std::uint16_t>(heap_block_ ? TRANSFER_BLOCK_SIZE : 0)};
}

// --- the file's bytes

long TempFileImage::file_length() {
    if (!file_ || std::fseek(file_, 0, SEEK_END) != 0) return -1;
    return std::ftell(file_);
}

StoreStatus TempFileImage::failed(StoreStatus status) {
    if (creating_) create_failed_ = true;
    return status;
}

StoreStatus TempFileImage::seek(std::uint32_t at) {
    if (!file_ || std::fseek(file_, static_cast<long>(at), SEEK_SET) != 0)
        return StoreStatus::read_failed;
    return StoreStatus::ok;
}

StoreStatus TempFileImage::read_next(std::span<std::uint8_t> out) {
    if (!file_ || std::fread(out.data(), 1, out.size(), file_) != out.size())
        return StoreStatus::read_failed;
    return StoreStatus::ok;
}

StoreStatus TempFileImage::read_upto(std::span<std::uint8_t> out, std::size_t& got) {
    got = file_ ? std::fread(out.data(), 1, out.size(), file_) : 0;
    return file_ && std::ferror(file_) ? StoreStatus::read_failed : StoreStatus::ok;
}

StoreStatus TempFileImage::write_next(std::span<const std::uint8_t> bytes) {
    if (!append(bytes) || !flush()) return failed(StoreStatus::write_failed);
    return StoreStatus::ok;
}

bool TempFileImage::append(std::span<const std::uint8_t> bytes) {
    return file_ && std::fwrite(bytes.data(), 1, bytes.size(), file_) == bytes.size();
}

bool TempFileImage::flush() {
    return file_ && std::fflush(file_) == 0;
}

StoreStatus TempFileImage::read_at(std::uint32_t at, std::span<std::uint8_t> out) {
    if (seek(at) != StoreStatus::ok) return StoreStatus::read_failed;
    return read_next(out);
}

StoreStatus TempFileImage::write_at(std::uint32_t at, std::span<const std::uint8_t> bytes) {
    if (seek(at) != StoreStatus::ok) return failed(StoreStatus::write_failed);
    return write_next(bytes);
}

// --- the interface

StoreStatus TempFileImage::read(std::uint32_t at, std::span<std::uint8_t> out) {
    return with_session([&] { return read_at(at, out); });
}

StoreStatus TempFileImage::write(std::uint32_t at, std::span<const std::uint8_t> bytes) {
    return with_session([&] { return write_at(at, bytes); });
}

StoreStatus TempFileImage::fill(std::uint32_t from, std::uint32_t to, std::uint8_t value) {
    return with_session([&] {
        const std::span<std::uint8_t> block = transfer_block();
        std::fill(block.begin(), block.end(), value);
        for (std::uint32_t a = from; a < to; a += block_bytes()) {
            const std::size_t n = std::min<std::size_t>(block_bytes(), to - a);
            if (const StoreStatus s = write_at(a, block.first(n)); s != StoreStatus::ok) return s;
        }
        return StoreStatus::ok;
    });
}

StoreStatus TempFileImage::complement(std::uint32_t from, std::uint32_t to, std::uint8_t mask) {
    return with_session([&] {
        for (std::uint32_t a = from; a < to; a += block_bytes()) {
            const auto chunk = transfer_block().first(std::min<std::size_t>(block_bytes(), to - a));
            if (const StoreStatus s = read_at(a, chunk); s != StoreStatus::ok) return s;
            for (std::uint8_t& b : chunk) b = static_cast<std::uint8_t>(~b & mask);
            if (const StoreStatus s = write_at(a, chunk); s != StoreStatus::ok) return s;
        }
        return StoreStatus::ok;
    });
}

StoreStatus TempFileImage::copy(std::uint32_t source, std::uint32_t dest, std::uint32_t count) {
    return with_session([&] {
        const std::span<std::uint8_t> block = transfer_block();
        // Front to back when the bytes move down, back to front when they move up, so no byte
        // is overwritten before it has been copied.
        for (std::uint32_t done = 0; done < count;) {
            const std::uint32_t n = std::min<std::uint32_t>(block_bytes(), count - done);
            const std::uint32_t offset = dest <= source ? done : count - done - n;
            StoreStatus s = read_at(source + offset, block.first(n));
            if (s == StoreStatus::ok) s = write_at(dest + offset, block.first(n));
            if (s != StoreStatus::ok) return s;
            done += n;
        }
        return StoreStatus::ok;
    });
}

StoreStatus TempFileImage::reverse(std::uint32_t from, std::uint32_t to) {
    return with_session([&] {
        // Half a block from each end at a time, swapped and reversed together.
        const std::span<std::uint8_t> block = transfer_block();
        const std::uint32_t half = (to - from) / 2;
        for (std::uint32_t d = 0; d < half;) {
            const std::uint32_t n =
                std::min<std::uint32_t>(static_cast<std::uint32_t>(block.size() / 2), half - d);
            const std::uint32_t back = to - d - n;
            StoreStatus s = read_at(from + d, block.first(n));
            if (s == StoreStatus::ok) s = read_at(back, block.subspan(n, n));
            if (s != StoreStatus::ok) return s;
            std::reverse(block.begin(), block.begin() + 2 * n);
            s = write_at(from + d, block.first(n));
            if (s == StoreStatus::ok) s = write_at(back, block.subspan(n, n));
            if (s != StoreStatus::ok) return s;
            d += n;
        }
        return StoreStatus::ok;
    });
}

StoreStatus TempFileImage::sum(std::uint32_t from, std::uint32_t to, std::uint16_t& total) {
    total = 0;
    return with_session([&] {
        for (std::uint32_t a = from; a < to; a += block_bytes()) {
            const auto chunk = transfer_block().first(std::min<std::size_t>(block_bytes(), to - a));
            if (const StoreStatus s = read_at(a, chunk); s != StoreStatus::ok) return s;
            for (std::uint8_t b : chunk) total = static_cast<std::uint16_t>(total + b);
        }
        return StoreStatus::ok;
    });
}

StoreStatus TempFileImage::load(std::span<const std::uint8_t> bytes) {
    Session session = open_session(Mode::create);
    if (!session.is_open()) return StoreStatus::open_failed;
    // Buffered writes that the disk refuses show up only at the flush, or at the close.
    if (!append(bytes) || !flush()) failed(StoreStatus::write_failed);
    return session.close() ? StoreStatus::ok : StoreStatus::write_failed;
}

StoreStatus TempFileImage::whole_image(std::vector<std::uint8_t>& spare,
                                       std::span<const std::uint8_t>& image) {
    // A missing or short file is an image never read that far: blank from there on.
    const Session session = open_if_present();
    // But not one that may not be read (a planted link): blanks saved for it would pass for an
    // image.
    if (!file_ && refused_) return StoreStatus::open_failed;
    spare.assign(size(), chip_.cur_blank);
    std::size_t got = 0;
    // A failing disk is no short file either.
    if (file_ && (seek(0) != StoreStatus::ok || read_upto(spare, got) != StoreStatus::ok))
        return StoreStatus::read_failed;
    image = spare;
    return StoreStatus::ok;
}

bool TempFileImage::clear() {
    Session session = open_session(Mode::create);
    if (!session.is_open()) return false;
    const bool ok = fill(0, size(), chip_.cur_blank) == StoreStatus::ok;
    return session.close() && ok;
}

std::unique_ptr<ImageChunkSource> TempFileImage::chunks_from(std::uint32_t start) {
    return std::make_unique<Reader>(*this, start);
}

std::unique_ptr<ImageChunkSink> TempFileImage::chunks_to(std::uint32_t start) {
    return std::make_unique<Writer>(*this, start);
}

std::unique_ptr<ImageEditHold> TempFileImage::edit() {
    Session session = open_for_editing();
    if (!session.is_open()) return nullptr;
    return std::make_unique<Hold>(*this, std::move(session));
}
