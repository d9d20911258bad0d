#pragma once
// Text inside the program is code page 866, as the original screen held it; conversion to and
// from Unicode happens only at the edges (terminal, standard output, key input).
#include <cstdint>
#include <string>
#include <string_view>

namespace cp866 {

// Unicode code point shown for a CP866 byte (0x00..0x1F use the PC's graphic glyphs).
char32_t to_unicode(std::uint8_t byte);
// CP866 byte for a code point, or -1 when the code page has none.
int from_unicode(char32_t code_point);

// UTF-8 text to CP866 bytes; characters without a CP866 form become '?'.
std::string encode(std::string_view utf8);
// CP866 bytes to UTF-8. Control bytes stay control characters (for standard output).
std::string decode(std::string_view cp866_text);
// CP866 bytes to UTF-8 as the screen shows them (control bytes as their PC glyphs).
std::string decode_glyphs(std::string_view cp866_text);

// Appends the UTF-8 form of one code point.
void append_utf8(std::string& out, char32_t code_point);

}  // namespace cp866

// "Тип: "_cp is the CP866 form of a UTF-8 literal.
inline std::string operator""_cp(const char* text, std::size_t length) {
    return cp866::encode(std::string_view(text, length));
}
