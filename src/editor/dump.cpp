/*
 * Writes the image as pages of 16-byte rows, reading it in order through an ImageReader and
 * sending each piece of text to the caller's output. print_if_allowed filters the chip type,
 * print_image stores the output and waits for the key on the screen, and print_rows does the
 * paging. Hex or octal display sets both the field formats and the rule length, which must agree.
 */
#include "editor/dump.h"

#include "ops/image_stream.h"
#include "ops/temp_file_report.h"

int BufferDump::print_if_allowed(const DumpOutput& out, ScreenSave& box, bool to_device) {
    if (chip_.is_fuse_map_type()) return 0;
    return print_image(out, box, to_device);
}

void BufferDump::put_repeated(char ch, int count) {
    put(std::string(static_cast<std::size_t>(count), ch));
}

void BufferDump::print_page_header() {
    put_repeated('-', rule_length());
    put(hex() ? "\n|  adr  | " : "\n|  adr    | ");
    for (unsigned i = 0; i < 16; ++i) put_format(hex() ? "%01X  " : "%02o  ", i);
    put("|\n|");
    // Two less than the rule, for the bars at both ends.
    put_repeated('-', rule_length() - 2);
    put("|\n");
}

void BufferDump::show_percent(std::uint32_t rows_done, std::uint32_t rows) {
    frame_.reporter().progress({Activity::dump, rows_done, rows});
}

int BufferDump::print_image(const DumpOutput& out, ScreenSave& box, bool to_device) {
    // Must come before any printing: put writes through out_, and calling an empty std::function
    // throws.
    out_ = out;
    if (!print_rows(box, to_device)) return -1;
    if (!to_device) tk_.read_key();
    return 0;
}

bool BufferDump::print_rows(ScreenSave& box, bool to_device) {
    ImageReader reader(store_, 0);
    if (reader.status() != StoreStatus::ok) {
        report_temp_file_error(frame_, box, reader.status());
        return false;
    }
    // A nibble-wide chip shows its low four bits, so a stored F5 prints as 05.
    const std::uint8_t mask = chip_.cur_nibble ? 0x0F : 0xFF;
    const std::uint32_t rows = chip_.cur_size / 16;
    for (std::uint32_t i = 0; i < rows; ++i) {
        if (frame_.poll_escape(box) == -1) return false;
        if (i % ROWS_PER_PAGE == 0) {
            put("\n");
            if (i > 0) put(to_device ? "\f" : "\n");
            print_page_header();
        }
        const unsigned long address = 16ul * i;
        put_format(hex() ? "| %05lx | " : "| %07lo | ", address);
        const std::uint8_t* bytes = reader.next(static_cast<std::uint32_t>(address), 16);
        if (bytes == nullptr) {
            report_temp_file_error(frame_, box, reader.status());
            return false;
        }
        for (int k = 0; k < 16; ++k)
            put_format(hex() ? "%02X " : "%03o ", static_cast<unsigned>(bytes[k] & mask));
        put("|\n");
        // The second test closes a last page that is not full: 512 bytes make 32 rows, and the
        // rule follows row 31.
        if (i % ROWS_PER_PAGE == ROWS_PER_PAGE - 1 || i == rows - 1) {
            put_repeated('-', rule_length());
            put("\n");
        }
        if (to_device) show_percent(i + 1, rows);
    }
    return true;
}
