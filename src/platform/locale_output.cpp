#include "platform/locale_output.h"

#include <langinfo.h>

#include <algorithm>
#include <cerrno>
#include <clocale>

std::string user_output_charset() {
    // Asked through the process's own locale and put back: the C library's locale objects leak
    // when LOCPATH is set.
    const char* current = std::setlocale(LC_CTYPE, nullptr);
    const std::string saved = current ? current : "C";
    std::string charset;
    if (std::setlocale(LC_CTYPE, "") != nullptr) charset = nl_langinfo(CODESET);
    std::setlocale(LC_CTYPE, saved.c_str());
    if (charset == "UTF-8" || charset == "ANSI_X3.4-1968") return {};
    return charset;
}

CharsetConverter::CharsetConverter(const std::string& charset)
    : cd_(iconv_open(charset.c_str(), "UTF-8")) {}

CharsetConverter::~CharsetConverter() {
    if (valid()) iconv_close(cd_);
}

namespace {
// Length of the UTF-8 sequence a lead byte starts; 1 for a byte that starts none.
std::size_t sequence_length(unsigned char lead) {
    if (lead >= 0xF0 && lead < 0xF8) return 4;
    if (lead >= 0xE0) return lead < 0xF0 ? 3 : 1;
    if (lead >= 0xC2) return 2;
    return 1;
}
}  // namespace

std::string CharsetConverter::convert(std::string_view utf8) const {
    std::string out;
    if (!valid()) return out;
    std::string input(utf8);
    char* in = input.data();
    std::size_t in_left = input.size();
    char buffer[256];
    while (in_left > 0) {
        char* o = buffer;
        std::size_t o_left = sizeof buffer;
        const std::size_t r = iconv(cd_, &in, &in_left, &o, &o_left);
        out.append(buffer, static_cast<std::size_t>(o - buffer));
        if (r != static_cast<std::size_t>(-1)) continue;
        if (errno == E2BIG) continue;
        // EILSEQ or EINVAL: the character cannot be shown, or the text ends inside it.
        out.push_back('?');
        const std::size_t skip =
            std::min(in_left, sequence_length(static_cast<unsigned char>(*in)));
        in += skip;
        in_left -= skip;
    }
    char* o = buffer;
    std::size_t o_left = sizeof buffer;
    iconv(cd_, nullptr, nullptr, &o, &o_left);  // a stateful set's return to its initial state
    out.append(buffer, static_cast<std::size_t>(o - buffer));
    return out;
}

ConvertingStreambuf::int_type ConvertingStreambuf::overflow(int_type ch) {
    if (traits_type::eq_int_type(ch, traits_type::eof())) return traits_type::not_eof(ch);
    pending_.push_back(traits_type::to_char_type(ch));
    return pass_on() ? ch : traits_type::eof();
}

std::streamsize ConvertingStreambuf::xsputn(const char* s, std::streamsize n) {
    pending_.append(s, static_cast<std::size_t>(n));
    return pass_on() ? n : 0;
}

int ConvertingStreambuf::sync() {
    return target_.pubsync();
}

bool ConvertingStreambuf::pass_on() {
    // Keep back a trailing sequence that is not complete yet.
    std::size_t end = pending_.size();
    for (std::size_t back = 1; back <= 3 && back <= pending_.size(); ++back) {
        const auto byte = static_cast<unsigned char>(pending_[pending_.size() - back]);
        if ((byte & 0xC0) == 0x80) continue;  // a continuation byte: look further back
        if (sequence_length(byte) > back) end = pending_.size() - back;
        break;
    }
    const std::string converted = converter_.convert(std::string_view(pending_).substr(0, end));
    pending_.erase(0, end);
    const auto size = static_cast<std::streamsize>(converted.size());
    return target_.sputn(converted.data(), size) == size;
}
