/*
 * Converts UTF-8 into a legacy character set, both as whole strings and through a stream buffer
 * placed in front of another one, and checks which set is picked from the locale variables. An
 * empty set name is expected for a UTF-8 locale and also where no usable locale is set.
 */
#include "platform/locale_output.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "support/test_locale.h"
#include "support/scratch_files.h"

namespace {

// Sets environment variables for one scope and puts the old values back.
class EnvironmentScope {
  public:
    void set(const char* name, const char* value) {
        // The old value is copied before the change, because the pointer from getenv may no longer
        // be valid after setenv. An empty optional records that the variable was unset, and a null
        // value unsets it now.
        const char* old = std::getenv(name);
        saved_.push_back({name, old ? std::optional<std::string>(old) : std::nullopt});
        if (value)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
    }
    ~EnvironmentScope() {
        // Undoing in reverse makes a variable that was set twice end with the value it had before
        // the first call.
        for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
            if (it->second)
                ::setenv(it->first.c_str(), it->second->c_str(), 1);
            else
                ::unsetenv(it->first.c_str());
        }
    }

  private:
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

}  // namespace

TEST(LocaleOutput, ConvertsUtf8IntoTheCharacterSet) {
    struct Case {
        const char* charset;
        std::string utf8, expected;
    } cases[] = {
        {"KOI8-R", "TAVIX : Нет ответа", "TAVIX : \xEE\xC5\xD4 \xCF\xD4\xD7\xC5\xD4\xC1"},
        {"KOI8-R", "║═╬░", "\xA1\xA0\xBE\x90"},
        {"CP1251", "Тип: 2764", "\xD2\xE8\xEF: 2764"},
        {"KOI8-R", "xЄx", "x?x"},  // a letter the set lacks
        {"KOI8-R",
         "a\xFF"
         "b",
         "a?b"},                      // not UTF-8 at all
        {"KOI8-R", "ab\xD0", "ab?"},  // ends inside a sequence
        {"KOI8-R", "", ""},
        {"KOI8-R", std::string(600, 'x') + "Ч", std::string(600, 'x') + "\xFE"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.charset + (" " + c.utf8));
        CharsetConverter converter(c.charset);
        ASSERT_TRUE(converter.valid());
        EXPECT_EQ(converter.convert(c.utf8), c.expected);
    }
    EXPECT_FALSE(CharsetConverter("NO-SUCH-CHARSET").valid());
}

TEST(LocaleOutput, StreamPassesEachWriteOnAndHoldsOnlyASplitSequence) {
    CharsetConverter converter("KOI8-R");
    std::ostringstream target;
    ConvertingStreambuf converted(*target.rdbuf(), converter);
    std::ostream out(&converted);

    out << "\nTAVIX : ";
    EXPECT_EQ(target.str(), "\nTAVIX : ");
    // A lone lead byte can't be converted yet, so the target stays as it was until the second byte
    // completes the letter; the three-byte sign below is held back for its first two bytes in the
    // same way.
    out << "\xD0";  // the first byte of "Ч"
    EXPECT_EQ(target.str(), "\nTAVIX : ");
    out << "\xA7";
    EXPECT_EQ(target.str(), "\nTAVIX : \xFE");
    out.put('\xE2').put('\x95');  // "═" a byte at a time
    EXPECT_EQ(target.str(), "\nTAVIX : \xFE");
    out.put('\x90') << " 100 %" << std::flush;
    EXPECT_EQ(target.str(), "\nTAVIX : \xFE\xA0 100 %");
}

TEST(LocaleOutput, UserCharsetFollowsTheLocale) {
    test_support::ScratchDir dir("tavix_locale");
    ASSERT_TRUE(test_support::build_locale(dir.path()));
    struct Case {
        const char* lc_all;
        const char* lang;
        const char* charset;
    } cases[] = {
        {test_support::KOI8_LOCALE, nullptr, "KOI8-R"},
        {nullptr, test_support::KOI8_LOCALE, "KOI8-R"},
        {"C.UTF-8", test_support::KOI8_LOCALE, ""},
        {"C", nullptr, ""},  // no locale chosen: the terminal is taken to show UTF-8
        {nullptr, nullptr, ""},
        {"xx_XX.NOPE", nullptr, ""},  // a locale that is not installed
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.lc_all ? c.lc_all : "-") + " " + (c.lang ? c.lang : "-"));
        EnvironmentScope env;
        env.set("LOCPATH", dir.path().c_str());
        env.set("LC_ALL", c.lc_all);
        // LC_ALL outranks LC_CTYPE, which outranks LANG, so a value inherited in LC_CTYPE would
        // hide the LANG of the second case.
        env.set("LC_CTYPE", nullptr);
        env.set("LANG", c.lang);
        EXPECT_EQ(user_output_charset(), c.charset);
    }
}
