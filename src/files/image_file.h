#pragma once
// Buffer files: raw images (byte i of the file is the image byte at address i), the name entry
// line and the file error boxes.
#include <cstdio>
#include <functional>
#include <string>
#include <string_view>

#include "catalogue/chip_state.h"
#include "ops/image_store.h"
#include "tui/toolkit.h"

enum class FileOutcome { ok, cannot_open, failed };

class ImageFiles {
  public:
    ImageFiles(Toolkit& tk, const ChipState& chip, ImageStore& store)
        : tk_(tk), chip_(chip), store_(store) {}

    // The one way an image file is read: opens `path`, runs `opened` once it is open (callers
    // close their pop-ups there) and fills the image from it.
    FileOutcome load_file(const std::string& path, const std::function<void()>& opened = {});
    // The one way an image file is written; a full disk that shows only at the close counts.
    FileOutcome save_file(const std::string& path);

    // Fills the image from an open binary stream; 0, or non-zero on failure.
    int load_image(std::FILE* in);
    // Writes the image (cur_size bytes) to an open binary stream; 0, or non-zero on failure.
    int save_image(std::FILE* out);

    // The name entry line in the text window the caller has set; 0 on Enter, -1 on Esc.
    int edit_file_name(std::string& name, bool add_extension);

    // "Не открывается файл" with the name.
    void report_cannot_open(std::string_view name);
    // "Ошибка сохранения файла" or "Ошибка загрузки файла".
    void report_file_error(bool saving);

  private:
    Toolkit& tk_;
    const ChipState& chip_;
    ImageStore& store_;
};
