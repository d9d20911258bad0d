/*
 * Keeps one constant table of format objects and finds entries in it by name or by file extension.
 * Both lookups walk the table in order, raw first, and ignore ASCII case. They differ on a miss: a
 * name gives null, a path gives the raw format.
 */
#include "files/image_format.h"

#include <array>
#include <memory>

#include "files/raw_format.h"
#include "files/srecord_format.h"

namespace {

bool same_text(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        auto lower = [](char c) {
            return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
        };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

// Built once and never changed: a constant table, not state.
struct FormatTable {
    RawFormat raw;
    std::unique_ptr<ImageFormat> intel = make_load_file_format(LoadFileKind::INTEL_HEX);
    std::unique_ptr<ImageFormat> motorola = make_load_file_format(LoadFileKind::MOTOROLA_S);
    std::unique_ptr<ImageFormat> tektronix = make_load_file_format(LoadFileKind::TEKTRONIX);
    // Must stay the last member: members are initialised in declaration order, and this array
    // copies pointers out of the three owners above it.
    std::array<const ImageFormat*, 4> all{&raw, intel.get(), motorola.get(), tektronix.get()};
};

const FormatTable& table() {
    static const FormatTable formats;
    return formats;
}

}  // namespace

const ImageFormat& raw_format() {
    return table().raw;
}

std::span<const ImageFormat* const> image_formats() {
    return table().all;
}

const ImageFormat* find_image_format(std::string_view name) {
    for (const ImageFormat* format : image_formats()) {
        if (same_text(format->name(), name)) return format;
        for (std::string_view ext : format->extensions())
            if (same_text(ext, name)) return format;
    }
    return nullptr;
}

const ImageFormat& image_format_for(std::string_view path) {
    // The directory part is cut off first, so the dot in "a.bin/rom" is not taken for an
    // extension. A base name such as ".bin" has its only dot at 0 and counts as having none.
    const std::size_t slash = path.rfind('/');
    const std::string_view base = slash == std::string_view::npos ? path : path.substr(slash + 1);
    const std::size_t dot = base.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return raw_format();
    const std::string_view ext = base.substr(dot + 1);
    for (const ImageFormat* format : image_formats())
        for (std::string_view known : format->extensions())
            if (same_text(known, ext)) return *format;
    return raw_format();
}
