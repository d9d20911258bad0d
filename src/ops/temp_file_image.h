#pragma once
// The image of a large type: a flat temp file in the current folder, reached through a session
// that owns the open file and the transfer block. The editor's window onto it is the start of
// the image buffer.
//
// The file's name belongs to one session of the program at a time: the session that uses it
// holds an exclusive lock on it until it ends, and a session that finds the name held works on
// a private file beside it (the name with its process id), removed when it ends. So two
// programmers driven from one folder never see each other's image.
#include <array>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>

#include "catalogue/chip_state.h"
#include "ops/image_provider.h"
#include "platform/exit_signals.h"

class TempFileImage final : public ImageProvider {
  public:
    // Asked before each heap allocation of n bytes; true refuses it, as a full heap would.
    using HeapRefusal = std::function<bool(std::size_t)>;

    // `window` is the image buffer, whose start shows the editor's part of the file.
    TempFileImage(const ChipState& chip, std::span<std::uint8_t> window, std::string path,
                  HeapRefusal heap_refuses);
    ~TempFileImage() override;
    TempFileImage(const TempFileImage&) = delete;
    TempFileImage& operator=(const TempFileImage&) = delete;

    std::uint32_t size() const override { return chip_.cur_size; }
    std::uint32_t reach(std::uint32_t end) const override { return end; }

    // Without a session of their own (the editor's), these open the file for changes.
    StoreStatus read(std::uint32_t at, std::span<std::uint8_t> out) override;
    StoreStatus write(std::uint32_t at, std::span<const std::uint8_t> bytes) override;
    StoreStatus fill(std::uint32_t from, std::uint32_t to, std::uint8_t value) override;
    StoreStatus complement(std::uint32_t from, std::uint32_t to, std::uint8_t mask) override;
    StoreStatus copy(std::uint32_t source, std::uint32_t dest, std::uint32_t count) override;
    StoreStatus reverse(std::uint32_t from, std::uint32_t to) override;
    StoreStatus sum(std::uint32_t from, std::uint32_t to, std::uint16_t& total) override;

    // Into a file made anew; the old one stays when the new one cannot be written whole.
    StoreStatus load(std::span<const std::uint8_t> bytes) override;
    // The file read into `spare`, blank where it is missing or short; open_failed for a name
    // that something other than an image holds.
    StoreStatus whole_image(std::vector<std::uint8_t>& spare,
                            std::span<const std::uint8_t>& image) override;
    // In the file the editor holds, else in one made anew, so a longer image left by a bigger
    // type does not outlive the clearing.
    bool clear() override;
    void discard() override { remove_file(); }

    std::unique_ptr<ImageChunkSource> chunks_from(std::uint32_t start) override;
    std::unique_ptr<ImageChunkSink> chunks_to(std::uint32_t start) override;
    std::unique_ptr<ImageEditHold> edit() override;

    ImageHoldings holdings() const override;

    // The name this session's image goes under: the shared one, or its private one.
    const std::string& path() const { return path_; }
    // Removes this session's file, never one another session holds.
    void remove_file();

  private:
    // How a session opens the file: to read it, to make it anew, to change it in place.
    enum class Mode { read, create, update };
    class Session;
    class Reader;
    class Writer;
    class Hold;

    Session open_session(Mode mode);
    // The transfer block, with the file for reading when there is one (file_ may stay null).
    Session open_if_present();
    Session open_for_editing();
    bool end_session(bool owner);
    // Whatever stream is still open, with a file it was making published.
    void close_stream();

    // Makes the name this session works under its own when no other session holds it, or
    // turns to the private name when one does.
    void claim();
    void go_private();
    void own_name(int lock_fd);
    void give_up_name();
    // The one place the file is opened or created.
    std::FILE* open_stream(Mode mode);
    int create_side_file();
    // A created image takes the file's name only once it is whole and closed; one that failed
    // part-way is removed, and the file it was to replace stays.
    bool finish_created();

    void take_transfer_block();
    std::span<std::uint8_t> transfer_block();
    std::uint32_t block_bytes() { return static_cast<std::uint32_t>(transfer_block().size()); }

    StoreStatus seek(std::uint32_t at);
    StoreStatus read_next(std::span<std::uint8_t> out);
    // Up to out.size() bytes into `got`: fewer at the end of the file, read_failed on an error.
    StoreStatus read_upto(std::span<std::uint8_t> out, std::size_t& got);
    // Writes and flushes, so a full disk shows here.
    StoreStatus write_next(std::span<const std::uint8_t> bytes);
    // Writes without flushing; flush() tells whether everything reached the file.
    bool append(std::span<const std::uint8_t> bytes);
    bool flush();
    // A failed write spoils a file being made.
    StoreStatus failed(StoreStatus status);
    long file_length();

    StoreStatus read_at(std::uint32_t at, std::span<std::uint8_t> out);
    // write_failed however the seek or the write fails, so callers pass it on as it is.
    StoreStatus write_at(std::uint32_t at, std::span<const std::uint8_t> bytes);
    template <class Body>
    StoreStatus with_session(Body body);

    const ChipState& chip_;
    std::span<std::uint8_t> window_;
    std::string shared_path_;
    std::string path_;
    std::string side_path_;
    // A signal removes the file as the confirmed exit does: a half-filled one is no image. Only
    // files of this session are guarded.
    exit_signals::RemoveOnSignal path_on_signal_;
    exit_signals::RemoveOnSignal side_on_signal_;
    int lock_fd_ = -1;       // the lock on the file at path_, while this session owns it
    int side_lock_fd_ = -1;  // the lock on the file being made
    bool private_ = false;
    bool creating_ = false;
    bool create_failed_ = false;
    HeapRefusal heap_refuses_;
    std::unique_ptr<std::uint8_t[]> heap_block_;
    std::array<std::uint8_t, FALLBACK_BLOCK_SIZE> static_block_{};
    std::FILE* file_ = nullptr;
    bool held_ = false;  // the editor's session is open
    bool refused_ = false;
};
