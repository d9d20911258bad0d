#pragma once
// Standard output in the user's character set: the program's lines are UTF-8, a terminal set up
// for KOI8-R or CP1251 shows them only once converted.
#include <iconv.h>

#include <streambuf>
#include <string>
#include <string_view>

// The character set of the user's locale (LC_ALL, LC_CTYPE, LANG), as iconv names it. Empty when
// the locale writes UTF-8, and for the plain C/POSIX locale, which mostly means that none was
// chosen on a terminal that shows UTF-8 anyway.
std::string user_output_charset();

// Converts UTF-8 text into one character set; a character that set lacks becomes '?'.
class CharsetConverter {
  public:
    explicit CharsetConverter(const std::string& charset);
    ~CharsetConverter();
    CharsetConverter(const CharsetConverter&) = delete;
    CharsetConverter& operator=(const CharsetConverter&) = delete;

    // False when the system cannot convert into the character set.
    bool valid() const { return cd_ != reinterpret_cast<iconv_t>(-1); }
    // Whole UTF-8 text; a malformed byte becomes '?' too.
    std::string convert(std::string_view utf8) const;

  private:
    iconv_t cd_;
};

// Writes what it is given to `target` converted, at once; only the start of a UTF-8 sequence
// split between two writes waits for the rest.
class ConvertingStreambuf : public std::streambuf {
  public:
    ConvertingStreambuf(std::streambuf& target, const CharsetConverter& converter)
        : target_(target), converter_(converter) {}

  protected:
    int_type overflow(int_type ch) override;
    std::streamsize xsputn(const char* s, std::streamsize n) override;
    int sync() override;

  private:
    bool pass_on();

    std::streambuf& target_;
    const CharsetConverter& converter_;
    std::string pending_;
};
