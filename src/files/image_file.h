#pragma once
// Buffer files in each image format, the name entry line and the file error boxes.
// Errors in files: nothing throws; a load or save returns a FileOutcome with the format's reason
// in error_detail(), and only the report_* calls show a box, never a load or save itself.
#include <functional>
#include <string>
#include <string_view>

#include "catalogue/chip_state.h"
#include "files/fd_io.h"
#include "files/file_layout.h"
#include "files/image_format.h"
#include "ops/image_store.h"
#include "ops/op_reporter.h"
#include "tui/toolkit.h"

enum class FileOutcome { ok, cannot_open, failed };

class AtomicOutput;

class ImageFiles {
  public:
    ImageFiles(Toolkit& tk, const ChipState& chip, ImageStore& store,
               DiskCalls& disk = system_disk_calls())
        : tk_(tk), chip_(chip), store_(store), disk_(disk) {}

    // The one way an image file is read: opens `path`, runs `opened` once it is open (callers
    // close their pop-ups there) and fills the image from it. A file that fails leaves the
    // image as it was.
    FileOutcome load_file(const std::string& path, const std::function<void()>& opened = {});
    // The one way an image file is written, whole or not at all: a failure or a kill leaves an
    // existing file as it was. A directory, FIFO or device cannot be opened.
    FileOutcome save_file(const std::string& path);
    // Whether a save of the image to `path` through the layout is refused before anything is
    // read or written (an image past 4 GiB, a raw file grown by more than 16 MiB of blank);
    // the reason is then in error_detail().
    bool save_refused(const std::string& path);

    // The format every file is read and written in; null (the default) chooses it by each
    // file's extension.
    void force_format(const ImageFormat* format) { forced_format_ = format; }
    const ImageFormat& format_for(std::string_view path) const;
    // Where the image lies in every file loaded and saved; plain (the whole file) by default.
    // A save of a laid-out image keeps the rest of a file that is there.
    void set_layout(const FileLayout& layout) { layout_ = layout; }
    const FileLayout& layout() const { return layout_; }
    // Why the last load or save of a load-file format failed; empty after a success, and for
    // raw files, whose error boxes say no more.
    const std::string& error_detail() const { return error_detail_; }
    // The system's reason ("Permission denied") when the last load or save failed in a system
    // call and error_detail() does not already say it; empty otherwise.
    const std::string& system_reason() const { return system_reason_; }
    // What the last load that succeeded found doubtful in its file (a file that may be cut
    // short); empty when nothing.
    const std::string& load_warning() const { return load_warning_; }

    // The name entry line in the text window the caller has set; 0 on Enter, -1 on Esc.
    int edit_file_name(std::string& name, bool add_extension);

    // "Не открывается файл" with the name.
    void report_cannot_open(OpReporter& reporter, std::string_view name);
    // "Ошибка сохранения файла" or "Ошибка загрузки файла", with error_detail() below when
    // there is one.
    void report_file_error(OpReporter& reporter, bool saving);

  private:
    // A load or save the format refused: its words, or for a raw file the system's `error`.
    FileOutcome format_failed(const ImageFormat& format, const std::string& failure, int error);
    // Load and save through a layout that is not plain (laid_out_file.cpp).
    FileOutcome load_laid_out(int fd, const ImageFormat& format);
    FileOutcome save_laid_out(const std::string& path, AtomicOutput& out, const ImageFormat& format,
                              std::span<const std::uint8_t> image);
    std::string laid_out_save_refusal(const std::string& path, const ImageFormat& format) const;

    Toolkit& tk_;
    const ChipState& chip_;
    ImageStore& store_;
    DiskCalls& disk_;
    const ImageFormat* forced_format_ = nullptr;
    FileLayout layout_;
    std::string error_detail_;
    std::string system_reason_;
    std::string load_warning_;
};
