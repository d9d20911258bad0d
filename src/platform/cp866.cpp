/*
 * Converts between CP866 bytes, Unicode code points and UTF-8. One table of 256 glyphs, built at
 * compile time, serves both directions: it is indexed by byte on the way out and searched on the
 * way in. encode() takes UTF-8 apart one code point at a time and looks each up, while decode()
 * and decode_glyphs() pass table entries to append_utf8() and differ only for bytes below 0x80.
 */
#include "platform/cp866.h"

#include <array>

namespace cp866 {
namespace {

// Glyphs of the PC character set for 0x00..0x1F and 0x7F..0xFF.
constexpr std::array<char32_t, 32> LOW_GLYPHS = {
    U' ',      U'\u263A', U'\u263B', U'\u2665', U'\u2666', U'\u2663', U'\u2660', U'\u2022',
    U'\u25D8', U'\u25CB', U'\u25D9', U'\u2642', U'\u2640', U'\u266A', U'\u266B', U'\u263C',
    U'\u25BA', U'\u25C4', U'\u2195', U'\u203C', U'\u00B6', U'\u00A7', U'\u25AC', U'\u21A8',
    U'\u2191', U'\u2193', U'\u2192', U'\u2190', U'\u221F', U'\u2194', U'\u25B2', U'\u25BC'};

constexpr std::array<char32_t, 48> BOX_GLYPHS = {
    U'\u2591', U'\u2592', U'\u2593', U'\u2502', U'\u2524', U'\u2561', U'\u2562', U'\u2556',
    U'\u2555', U'\u2563', U'\u2551', U'\u2557', U'\u255D', U'\u255C', U'\u255B', U'\u2510',
    U'\u2514', U'\u2534', U'\u252C', U'\u251C', U'\u2500', U'\u253C', U'\u255E', U'\u255F',
    U'\u255A', U'\u2554', U'\u2569', U'\u2566', U'\u2560', U'\u2550', U'\u256C', U'\u2567',
    U'\u2568', U'\u2564', U'\u2565', U'\u2559', U'\u2558', U'\u2552', U'\u2553', U'\u256B',
    U'\u256A', U'\u2518', U'\u250C', U'\u2588', U'\u2584', U'\u258C', U'\u2590', U'\u2580'};

constexpr std::array<char32_t, 16> HIGH_GLYPHS = {
    U'\u0401', U'\u0451', U'\u0404', U'\u0454', U'\u0407', U'\u0457', U'\u040E', U'\u045E',
    U'\u00B0', U'\u2219', U'\u00B7', U'\u221A', U'\u2116', U'\u00A4', U'\u25A0', U'\u00A0'};

// The Cyrillic alphabet lies in two runs with the box glyphs between them, so each run has its own
// base: 0x86 gives U+0416 and 0xE1 gives U+0441.
constexpr char32_t glyph(std::uint8_t b) {
    if (b < 0x20) return LOW_GLYPHS[b];
    if (b < 0x7F) return b;
    if (b == 0x7F) return U'\u2302';
    if (b < 0xB0) return U'\u0410' + (b - 0x80);  // А..Я, а..п
    if (b < 0xE0) return BOX_GLYPHS[b - 0xB0];
    if (b < 0xF0) return U'\u0440' + (b - 0xE0);  // р..я
    return HIGH_GLYPHS[b - 0xF0];
}

constexpr std::array<char32_t, 256> make_table() {
    std::array<char32_t, 256> t{};
    for (int i = 0; i < 256; ++i)
        t[static_cast<std::size_t>(i)] = glyph(static_cast<std::uint8_t>(i));
    return t;
}
constexpr std::array<char32_t, 256> GLYPHS = make_table();

// Decodes one UTF-8 sequence at text[i]; advances i. Malformed input yields U+FFFD.
char32_t next_code_point(std::string_view text, std::size_t& i) {
    auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    // The caller must pass i below text.size(), as this first byte is read unchecked.
    unsigned char b0 = byte(i++);
    if (b0 < 0x80) return b0;
    int extra = b0 >= 0xF0 ? 3 : b0 >= 0xE0 ? 2 : b0 >= 0xC0 ? 1 : -1;
    if (extra < 0) return U'\uFFFD';
    // The mask keeps the payload bits of the lead byte: 0x1F, 0x0F or 0x07 for one, two or three
    // bytes to follow. For D0 96 that is 0x10, then 0x10 << 6 | 0x16 = U+0416.
    char32_t cp = b0 & (0x3F >> extra);
    for (int k = 0; k < extra; ++k) {
        // The byte that breaks the sequence is not consumed, so decoding resumes at it and a good
        // character after a cut-off one survives.
        if (i >= text.size() || (byte(i) & 0xC0) != 0x80) return U'\uFFFD';
        cp = (cp << 6) | (byte(i++) & 0x3F);
    }
    return cp;
}

}  // namespace

char32_t to_unicode(std::uint8_t byte) {
    return GLYPHS[byte];
}

int from_unicode(char32_t cp) {
    if (cp < 0x80) return static_cast<int>(cp);
    // The search starts at 0x80, so the pictures of the control bytes have no way back: U+263A
    // gives -1, not 0x01.
    for (int i = 0x80; i < 256; ++i)
        if (GLYPHS[static_cast<std::size_t>(i)] == cp) return i;
    return -1;
}

void append_utf8(std::string& out, char32_t cp) {
    auto put = [&](unsigned v) { out.push_back(static_cast<char>(v)); };
    if (cp < 0x80) {
        put(static_cast<unsigned>(cp));
    } else if (cp < 0x800) {
        put(0xC0 | static_cast<unsigned>(cp >> 6));
        put(0x80 | static_cast<unsigned>(cp & 0x3F));
    } else if (cp < 0x10000) {
        put(0xE0 | static_cast<unsigned>(cp >> 12));
        put(0x80 | static_cast<unsigned>((cp >> 6) & 0x3F));
        put(0x80 | static_cast<unsigned>(cp & 0x3F));
    } else {
        put(0xF0 | static_cast<unsigned>(cp >> 18));
        put(0x80 | static_cast<unsigned>((cp >> 12) & 0x3F));
        put(0x80 | static_cast<unsigned>((cp >> 6) & 0x3F));
        put(0x80 | static_cast<unsigned>(cp & 0x3F));
    }
}

std::string encode(std::string_view utf8) {
    std::string out;
    // Enough for the whole result, since each output byte uses up at least one input byte.
    out.reserve(utf8.size());
    for (std::size_t i = 0; i < utf8.size();) {
        int b = from_unicode(next_code_point(utf8, i));
        // Malformed input comes here too: U+FFFD is not in the table, so it also turns into '?'.
        out.push_back(static_cast<char>(b < 0 ? '?' : b));
    }
    return out;
}

std::string decode(std::string_view text) {
    std::string out;
    out.reserve(text.size() * 2);
    for (char c : text) {
        auto b = static_cast<std::uint8_t>(c);
        // Bytes below 0x80 bypass the table, or a line feed would come out as its picture U+25D9.
        append_utf8(out, b < 0x80 ? char32_t{b} : GLYPHS[b]);
    }
    return out;
}

std::string decode_glyphs(std::string_view text) {
    std::string out;
    out.reserve(text.size() * 2);
    for (char c : text) append_utf8(out, GLYPHS[static_cast<std::uint8_t>(c)]);
    return out;
}

}  // namespace cp866
