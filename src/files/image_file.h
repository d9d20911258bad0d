#pragma once
// Buffer files: raw images (byte i of the file is the image byte at address i), the name entry
// line and the file error boxes.
#include <cstdio>
#include <string>
#include <string_view>

#include "catalogue/chip_state.h"
#include "ops/prom_buffer.h"
#include "tui/toolkit.h"

class ImageFiles {
public:
    ImageFiles(Toolkit& tk, const ChipState& chip, PromBuffer& buffer)
        : tk_(tk), chip_(chip), buffer_(buffer) {}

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
    PromBuffer& buffer_;
};
