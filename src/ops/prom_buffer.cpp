/*
 * Keeps a chip's image in a 64 KB buffer, or for a large type in a temp file read and written
 * through one transfer block. A walk over the file starts with an opener, which takes file and
 * block and sets the positions; chunks then pass through the block in order, and close_temp_file
 * ends the walk. Reader and writer share the stream, the block and the positions, so only one walk
 * can run at a time. On an error the file is closed, unless the editor holds it, and the message
 * then closes the caller's box.
 */
#include "ops/prom_buffer.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "platform/cp866.h"

PromBuffer::PromBuffer(Toolkit& tk, const ChipState& chip, std::string temp_path,
                       HeapRefusal heap_refuses)
    : tk_(tk),
      chip_(chip),
      temp_path_(std::move(temp_path)),
      heap_refuses_(std::move(heap_refuses)) {
    if (!heap_refuses_ || !heap_refuses_(IMAGE_BUFFER_SIZE))
        image_.reset(new (std::nothrow) std::uint8_t[IMAGE_BUFFER_SIZE]);
    if (image_) std::memset(image_.get(), 0xFF, IMAGE_BUFFER_SIZE);
}

PromBuffer::~PromBuffer() {
    if (temp_file) std::fclose(temp_file);
}

bool PromBuffer::clear_image(bool whole_buffer) {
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
    const bool own_file = !(editor_active && temp_file);
    std::FILE* f = own_file ? std::fopen(temp_path_.c_str(), "wb") : temp_file;
    if (!f) return false;
    // The editor's stream may stand anywhere in the file, so the filling has to go back to its
    // start.
    bool ok = std::fseek(f, 0, SEEK_SET) == 0;
    std::array<std::uint8_t, TRANSFER_BLOCK_SIZE> blank;
    blank.fill(chip_.cur_blank);
    for (std::uint32_t done = 0; ok && done < chip_.cur_size;) {
        // The last piece may be short: a cur_size of 10,000 is written as 4096, 4096 and 1808
        // bytes.
        const std::size_t n = std::min<std::size_t>(blank.size(), chip_.cur_size - done);
        ok = std::fwrite(blank.data(), 1, n, f) == n;
        done += static_cast<std::uint32_t>(n);
    }
    // The flush, and the close below, stand before "&& ok" so that they run even after a failed
    // write, while the earlier failure is still returned.
    ok = std::fflush(f) == 0 && ok;
    if (own_file) ok = std::fclose(f) == 0 && ok;
    return ok;
}

void PromBuffer::alloc_transfer_block() {
    heap_block_.reset();
    if (!heap_refuses_ || !heap_refuses_(TRANSFER_BLOCK_SIZE))
        heap_block_.reset(new (std::nothrow) std::uint8_t[TRANSFER_BLOCK_SIZE]);
    // The size has to match the memory transfer_block() hands out: without a heap block that is
    // the static one of 1024 bytes.
    block_size = heap_block_ ? TRANSFER_BLOCK_SIZE : FALLBACK_BLOCK_SIZE;
}

void PromBuffer::release_transfer_block() {
    heap_block_.reset();
}

bool PromBuffer::open_temp_file(const char* mode) {
    if (temp_file) std::fclose(temp_file);
    temp_file = std::fopen(temp_path_.c_str(), mode);
    return temp_file != nullptr;
}

void PromBuffer::close_temp_file() {
    // Error paths can call this without asking who owns the file; the editor's stream and block
    // survive it.
    if (editor_active) return;
    release_transfer_block();
    if (temp_file) {
        std::fclose(temp_file);
        temp_file = nullptr;
    }
}

bool PromBuffer::take_temp_file(ScreenSave& box, const char* mode) {
    // While the editor is active, mode is ignored and its open stream is used as it is. Otherwise
    // the block is taken here, which sets block_size, so the openers work out their offsets only
    // after this call.
    if (!editor_active) {
        if (!open_temp_file(mode)) {
            report_temp_open_error(box);
            return false;
        }
        alloc_transfer_block();
    } else if (!temp_file) {
        report_temp_open_error(box);
        return false;
    }
    return true;
}

int PromBuffer::open_image_reader(ScreenSave& box, std::uint32_t start) {
    if (!large_image()) return 0;
    if (!take_temp_file(box, "rb")) return -1;
    // Reading begins at a block boundary: start 5000 with blocks of 4096 gives block_start 904 and
    // a seek to 4096.
    block_start = static_cast<std::uint16_t>(start % block_size);
    if (std::fseek(temp_file, static_cast<long>(start - block_start), SEEK_SET) != 0) {
        close_temp_file();
        report_temp_read_error(box);
        return -1;
    }
    // A position at the block's end marks the block as empty, so the first next_image_bytes call
    // reads it.
    block_pos = block_size;
    return 0;
}

const std::uint8_t* PromBuffer::next_image_bytes(ScreenSave& box, std::size_t n) {
    if (block_pos >= block_size) {
        // Only a full block counts as read, so a file whose length is not a multiple of block_size
        // fails at its last part.
        if (!temp_file || std::fread(transfer_block(), 1, block_size, temp_file) != block_size) {
            close_temp_file();
            report_temp_read_error(box);
            return nullptr;
        }
        // Only the first block is entered at an offset; later ones start at 0.
        block_pos = block_start;
        block_start = 0;
    }
    // Chunks never straddle a block; one that would is a caller's fault, not data to hand out.
    if (block_pos + n > block_size) {
        close_temp_file();
        report_temp_read_error(box);
        return nullptr;
    }
    // The pointer leads into the transfer block and holds good only until the next block is read
    // or the block is released.
    const std::uint8_t* p = transfer_block() + block_pos;
    block_pos = static_cast<std::uint16_t>(block_pos + n);
    return p;
}

int PromBuffer::open_image_writer(ScreenSave& box, std::uint32_t start) {
    if (!large_image()) return 0;
    if (!take_temp_file(box, "wb")) return -1;
    block_start = static_cast<std::uint16_t>(start % block_size);
    if (std::fseek(temp_file, static_cast<long>(start), SEEK_SET) != 0) {
        close_temp_file();
        report_temp_read_error(box);
        return -1;
    }
    // Filling starts at the same offset as in the file. From start 5000 the first full write is
    // 4096 - 904 = 3192 bytes and ends at 8192, so the following blocks are aligned.
    block_pos = block_start;
    return 0;
}

int PromBuffer::put_image_bytes(ScreenSave& box, std::span<const std::uint8_t> bytes, bool last) {
    if (block_pos + bytes.size() > block_size) {
        close_temp_file();
        report_temp_write_error(box);
        return -1;
    }
    std::copy(bytes.begin(), bytes.end(), transfer_block() + block_pos);
    block_pos = static_cast<std::uint16_t>(block_pos + bytes.size());
    // A partly filled block reaches the file only through last, so the final chunk has to set it.
    // The file stays open after that, until close_temp_file.
    if (block_pos == block_size || last) {
        const std::size_t n = static_cast<std::size_t>(block_pos - block_start);
        if (!temp_file || std::fwrite(transfer_block() + block_start, 1, n, temp_file) != n ||
            std::fflush(temp_file) != 0) {
            close_temp_file();
            report_temp_write_error(box);
            return -1;
        }
        block_start = 0;
        block_pos = 0;
    }
    return 0;
}

void PromBuffer::report(ScreenSave& box, std::string_view message) {
    ScreenSave popup = tk_.open_popup(message, 25, 1, ROLE_ERROR, 8);
    // The operation stops here, so in a run over all sockets this is its last box: it waits.
    tk_.all_sockets_run = false;
    // The box is moved out here, so a caller that gets -1 or null must not close it again.
    tk_.close_after_key(std::move(box), std::move(popup));
}

void PromBuffer::report_temp_open_error(ScreenSave& box) {
    report(box, "Не открывается TMP файл"_cp);
}
// Also shown when a seek fails, in the writer as well as the reader, and when a requested chunk
// would cross the end of a block.
void PromBuffer::report_temp_read_error(ScreenSave& box) {
    report(box, "Ошибка чтения TMP файла"_cp);
}
// Also shown when a chunk does not fit in the rest of the block, before anything of it is written.
void PromBuffer::report_temp_write_error(ScreenSave& box) {
    report(box, "Ошибка записи TMP файла"_cp);
}
