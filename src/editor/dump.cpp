#include "editor/dump.h"

#include "ops/image_stream.h"
#include "ops/temp_file_report.h"

int BufferDump::print_if_allowed(std::FILE* stream, ScreenSave& box, bool to_device) {
    if (chip_.is_fuse_map_type()) return 0;
    return print_image(stream, box, to_device);
}

void BufferDump::put_repeated(char ch, int count) {
    for (int i = 0; i < count; ++i) std::fputc(ch, stream_);
}

void BufferDump::print_page_header() {
    put_repeated('-', rule_length());
    std::fputs(hex() ? "\n|  adr  | " : "\n|  adr    | ", stream_);
    for (unsigned i = 0; i < 16; ++i) std::fprintf(stream_, hex() ? "%01X  " : "%02o  ", i);
    std::fputs("|\n|", stream_);
    put_repeated('-', rule_length() - 2);
    std::fputs("|\n", stream_);
}

void BufferDump::show_percent(std::uint32_t rows_done, std::uint32_t rows) {
    char text[16];
    std::snprintf(text, sizeof text, "\r%02u %%", rows_done * 100 / rows);
    frame_.reporter().print_in_field(text);
}

int BufferDump::print_image(std::FILE* stream, ScreenSave& box, bool to_device) {
    stream_ = stream;
    if (!print_rows(box, to_device)) return -1;
    if (!to_device) {
        std::fflush(stream_);
        tk_.read_key();
    }
    return 0;
}

bool BufferDump::print_rows(ScreenSave& box, bool to_device) {
    ImageReader reader(store_, 0);
    if (reader.status() != StoreStatus::ok) {
        report_temp_file_error(frame_, box, reader.status());
        return false;
    }
    if (to_device) frame_.reporter().select_progress_field();
    const std::uint8_t mask = chip_.cur_nibble ? 0x0F : 0xFF;
    const std::uint32_t rows = chip_.cur_size / 16;
    for (std::uint32_t i = 0; i < rows; ++i) {
        // On the screen the box restores what lies under the dump: nothing may follow it.
        if (!to_device) std::fflush(stream_);
        if (frame_.poll_escape(box) == -1) return false;
        if (i % ROWS_PER_PAGE == 0) {
            std::fputc('\n', stream_);
            if (i > 0) std::fputc(to_device ? '\f' : '\n', stream_);
            print_page_header();
        }
        const unsigned long address = 16ul * i;
        std::fprintf(stream_, hex() ? "| %05lx | " : "| %07lo | ", address);
        const std::uint8_t* bytes = reader.next(static_cast<std::uint32_t>(address), 16);
        if (bytes == nullptr) {
            report_temp_file_error(frame_, box, reader.status());
            return false;
        }
        for (int k = 0; k < 16; ++k)
            std::fprintf(stream_, hex() ? "%02X " : "%03o ",
                         static_cast<unsigned>(bytes[k] & mask));
        std::fputs("|\n", stream_);
        if (i % ROWS_PER_PAGE == ROWS_PER_PAGE - 1 || i == rows - 1) {
            put_repeated('-', rule_length());
            std::fputc('\n', stream_);
        }
        if (to_device) show_percent(i + 1, rows);
    }
    return true;
}
