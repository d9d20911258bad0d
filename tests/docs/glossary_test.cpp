// The README's glossary (which the man page is made from) has an entry for every Russian text
// in the sources, and every entry still names a text the program has.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Binary mode hands the bytes over unchanged. A file that cannot be opened gives an empty string
// instead of an error, so callers have to notice emptiness themselves.
std::string read_text(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Every Cyrillic letter is two UTF-8 bytes beginning with 0xD0 or 0xD1.
bool has_cyrillic(const std::string& s) {
    // The cast to unsigned is needed because plain char may be signed, and 0xD0 would then be
    // negative and never equal the constant.
    return std::any_of(s.begin(), s.end(), [](char c) {
        const auto b = static_cast<unsigned char>(c);
        return b == 0xD0 || b == 0xD1;
    });
}

// Counting every byte from 0x80 up as part of a word lets a single neighbouring byte settle a word
// edge, even in the middle of UTF-8 text.
bool is_word_byte(char c) {
    const auto b = static_cast<unsigned char>(c);
    return b >= 0x80 || (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// Keeps the first blank of a run and drops those at either end: "1  Выбор типа   " becomes "1
// Выбор типа". Tabs and escapes written as \n are left alone.
std::string collapse_blanks(const std::string& s) {
    std::string out;
    for (char c : s) {
        if (c == ' ' && (out.empty() || out.back() == ' ')) continue;
        out += c;
    }
    while (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
}

// The contents of the string literals of C++ source text, escapes as written; comments,
// character literals and raw strings are passed over.
std::vector<std::string> string_literals(const std::string& src) {
    std::vector<std::string> found;
    std::size_t i = 0;
    // Reads `i` as the opening quote and returns the index of the closing one. A backslash takes
    // the byte after it along, so \" does not end a literal. Without a closing quote the result is
    // at or past the end, which stops the scan.
    auto skip_quoted = [&](char quote) {
        std::size_t j = i + 1;
        while (j < src.size() && src[j] != quote) j += src[j] == '\\' ? 2u : 1u;
        return j;
    };
    // Comments are tested before quotes, so that a quote inside a comment opens nothing, and R" is
    // tested at its R, before the quote could be taken for an ordinary literal.
    while (i < src.size()) {
        if (src.compare(i, 2, "//") == 0) {
            i = src.find('\n', i);
        } else if (src.compare(i, 2, "/*") == 0) {
            i = src.find("*/", i + 2);
            // Adding to npos would wrap round to 1 and scan the source again from near its start.
            if (i != std::string::npos) i += 2;
        } else if (src.compare(i, 2, "R\"") == 0 && (i == 0 || !is_word_byte(src[i - 1]))) {
            // A raw string ends only at its own delimiter: for R"x( the text between the quote and
            // the parenthesis is x, so the search is for )x" and a lone quote inside is passed
            // over.
            const std::size_t open = src.find('(', i);
            std::string close(1, ')');
            close.append(src, i + 2, open - i - 2).append(1, '"');
            i = src.find(close, open);
            if (i != std::string::npos) i += close.size();
        } else if (src[i] == '\'' && (i == 0 || !is_word_byte(src[i - 1]))) {
            i = skip_quoted('\'') + 1;  // a quote after a digit separates digits instead
        } else if (src[i] == '"') {
            const std::size_t end = skip_quoted('"');
            // The quotes are left out, and a suffix such as _cp is walked over by the later steps.
            // An empty literal is recorded too, as an empty string.
            found.push_back(src.substr(i + 1, end - i - 1));
            i = end + 1;
        } else {
            ++i;
        }
        if (i == std::string::npos) break;
    }
    return found;
}

// Whether `entry` stands at `at` of `text` as whole words, not as a piece of a longer word.
bool whole_words_at(const std::string& text, std::size_t at, const std::string& entry) {
    // An edge is checked only where the entry itself begins or ends with a word byte, so an entry
    // ending in ")" may be followed by anything. "В" fails at the start of "Выбор" because the
    // next byte belongs to a letter. The entry must not be empty, since front() and back() need a
    // byte.
    const std::size_t end = at + entry.size();
    const bool starts = !is_word_byte(entry.front()) || at == 0 || !is_word_byte(text[at - 1]);
    const bool ends = !is_word_byte(entry.back()) || end == text.size() || !is_word_byte(text[end]);
    return starts && ends;
}

bool occurs(const std::string& literal, const std::string& raw_entry) {
    const std::string text = collapse_blanks(literal);
    const std::string entry = collapse_blanks(raw_entry);
    // A match inside a longer word is not the end of the search; a later one may still stand
    // alone.
    for (std::size_t at = text.find(entry); at != std::string::npos; at = text.find(entry, at + 1))
        if (whole_words_at(text, at, entry)) return true;
    return false;
}

// True when every Russian word of `literal` lies inside an entry that matches there as whole
// words: entries are taken longest first, blanks are compared collapsed.
bool covered(const std::string& literal, std::vector<std::string> entries) {
    // With "Все" taken before "Все PROM чистые", the longer entry would no longer be found and
    // "чистые" would be left over. The vector is a copy, so the caller's order stays.
    std::sort(entries.begin(), entries.end(),
              [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
    std::string rest = collapse_blanks(literal);
    for (const std::string& raw : entries) {
        const std::string entry = collapse_blanks(raw);
        // An empty entry would match everywhere and has no first byte for the word check.
        if (entry.empty()) continue;
        // Each match shrinks to a bar, which is no word byte, so its neighbours keep their word
        // edges and cannot join into new text. "1 Vcc (при программировании), В =" ends as "1 Vcc
        // (|), | =".
        for (std::size_t at = rest.find(entry); at != std::string::npos;
             at = rest.find(entry, at + 1))
            if (whole_words_at(rest, at, entry)) rest.replace(at, entry.size(), 1, '|');
    }
    // Only Cyrillic left over counts against the literal; Latin words and digits need no entry.
    return !has_cyrillic(rest);
}

// The code spans of the first cells of the glossary's table rows.
std::vector<std::string> glossary_entries(const std::string& readme) {
    std::vector<std::string> entries;
    const std::size_t begin = readme.find("<!-- glossary:");
    const std::size_t end = readme.find("<!-- glossary end -->");
    // Without both markers the list is empty, which the test of the sources turns into a failure
    // of its own.
    if (begin == std::string::npos || end == std::string::npos) return entries;
    std::size_t line = readme.find('\n', begin) + 1;
    while (line < end) {
        const std::size_t next = readme.find('\n', line);
        const std::string row = readme.substr(line, next - line);
        line = next + 1;
        // Passes over rows whose first cell does not open with a code span, such as a separator of
        // dashes.
        if (!row.starts_with("| `")) continue;
        // The cell starts at its backtick, index 2, and runs to the next " | ". In "| `В` | x"
        // that is at 6, so four bytes are taken, В being two of them.
        const std::string cell = row.substr(2, row.find(" | ", 2) - 2);
        // One cell may hold several code spans, and each becomes an entry.
        for (std::size_t q = cell.find('`'); q != std::string::npos;) {
            const std::size_t close = cell.find('`', q + 1);
            entries.push_back(cell.substr(q + 1, close - q - 1));
            q = cell.find('`', close + 1);
        }
    }
    return entries;
}

// The path is relative to src, as the exception in not_shown() and the failure messages use it.
struct SourceLiteral {
    std::string file;
    std::string text;
};

std::vector<SourceLiteral> source_literals() {
    std::vector<SourceLiteral> all;
    const fs::path src = fs::path(TAVIX_SOURCE_DIR) / "src";
    for (const auto& e : fs::recursive_directory_iterator(src)) {
        const std::string ext = e.path().extension().string();
        if (ext != ".cpp" && ext != ".h") continue;
        for (std::string& text : string_literals(read_text(e.path())))
            all.push_back({fs::relative(e.path(), src).string(), std::move(text)});
    }
    return all;
}

// Russian texts the program reads but never shows.
bool not_shown(const SourceLiteral& l) {
    // The Cyrillic keys that answer yes to the programming question, as Y does.
    return l.file == "app/application.cpp" && l.text == "Дд";
}

// README.md is read once, on the first call, and the tests share the result.
const std::vector<std::string>& entries() {
    static const std::vector<std::string> e =
        glossary_entries(read_text(fs::path(TAVIX_SOURCE_DIR) / "README.md"));
    return e;
}

TEST(Glossary, FindsTheStringLiteralsOfSourceText) {
    const std::string src =
        "// \"Комментарий\"\n"
        "/* \"ещё\" */ auto a = \"Текст\"_cp; char q = '\"';\n"
        "int n = 1'000; auto b = \"с \\\"кавычкой\\\"\";\n"
        "auto r = R\"x(сырой \" )x\"; auto c = \"\";";
    EXPECT_EQ(string_literals(src), (std::vector<std::string>{"Текст", "с \\\"кавычкой\\\"", ""}));
}

TEST(Glossary, EntriesCoverWholeWordsOnly) {
    // The false rows are there to fail: a piece of a word, a text covered in part only, and no
    // entries at all.
    struct Case {
        const char* literal;
        std::vector<std::string> entries;
        bool covered;
    } cases[] = {
        {" Не чистая  ", {"Не чистая"}, true},
        {"1  Выбор типа          ", {"Выбор типа"}, true},
        {"В  Vcc1=", {"В"}, true},
        {"1 Vcc  (при программировании), В = ", {"при программировании", "В"}, true},
        {"АДРЕС  (hex)  Размер (Кб)", {"АДРЕС (hex) Размер (Кб)"}, true},
        {"Все PROM чистые", {"Все PROM чистые", "Все"}, true},
        {"Выбор типа", {"В"}, false},
        {"Все PROM чистые", {"Все"}, false},
        {"Дд", {"Д"}, false},
        {"F3 - Блок параметров", {"Блок"}, false},
        {"Чтение PROM", {}, false},
        {"Адрес:", {"Адрес"}, true},
    };
    for (const Case& c : cases) EXPECT_EQ(covered(c.literal, c.entries), c.covered) << c.literal;
}

TEST(Glossary, EveryRussianTextOfTheSourcesHasAnEntry) {
    ASSERT_FALSE(entries().empty()) << "README.md has no glossary between its markers";
    int russian = 0;
    for (const SourceLiteral& l : source_literals()) {
        if (!has_cyrillic(l.text) || not_shown(l)) continue;
        ++russian;
        EXPECT_TRUE(covered(l.text, entries())) << "src/" << l.file << ": \"" << l.text
                                                << "\" has no entry in the glossary of README.md";
    }
    // Without this count the test would pass when no source file or no Russian literal was found.
    EXPECT_GT(russian, 0);
}

TEST(Glossary, EveryEntryIsATextOfTheProgram) {
    // Gathered once before the loop, as each call reads the whole source tree again.
    const std::vector<SourceLiteral> literals = source_literals();
    for (const std::string& entry : entries()) {
        const bool used =
            std::any_of(literals.begin(), literals.end(),
                        [&](const SourceLiteral& l) { return occurs(l.text, entry); });
        EXPECT_TRUE(used) << "\"" << entry << "\" is no text of the program";
    }
}

TEST(Glossary, TheManPageHasEveryEntry) {
    std::string page = read_text(fs::path(TAVIX_BIN_DIR) / ".." / "man" / "tavix.1");
    ASSERT_FALSE(page.empty());
    std::string plain;  // the page's dashes as the README writes them
    for (std::size_t i = 0; i < page.size(); ++i) {
        // Skips the backslash of roff's \- so that only the dash is copied.
        if (page.compare(i, 2, "\\-") == 0) ++i;
        plain += page[i];
    }
    // Cutting at the heading keeps a text quoted earlier in the page from counting. A page without
    // the heading makes substr throw, which fails the test.
    const std::string glossary = plain.substr(plain.find(".SH GLOSSARY"));
    for (const std::string& entry : entries())
        EXPECT_NE(glossary.find("\"" + entry + "\""), std::string::npos)
            << "\"" << entry << "\" is not in the man page's glossary";
}

}  // namespace
