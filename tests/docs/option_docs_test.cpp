// The long options --help lists, the man page's OPTIONS and the README name the same options:
// one added to the table and described in one place only is caught here.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <set>
#include <string>

#include "app/batch_request.h"

namespace {

namespace fs = std::filesystem;

std::string read_text(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// "--name" words of `text`; the bare "--" that ends the options is no option.
std::set<std::string> long_options_in(const std::string& text) {
    static const std::regex option("--[a-z][a-z0-9-]*");
    std::set<std::string> names;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), option);
         it != std::sregex_iterator(); ++it)
        names.insert(it->str());
    return names;
}

// The OPTIONS section of the page source, its roff dashes made plain.
std::string man_options_section() {
    const std::string page = read_text(fs::path(TAVIX_SOURCE_DIR) / "doc" / "tavix.1.in");
    std::string plain;
    for (std::size_t i = 0; i < page.size(); ++i) {
        if (page.compare(i, 2, "\\-") == 0) ++i;
        plain += page[i];
    }
    const std::size_t from = plain.find(".SH OPTIONS");
    if (from == std::string::npos) return {};
    return plain.substr(from, plain.find("\n.SH ", from + 1) - from);
}

TEST(OptionDocs, HelpManPageAndReadmeNameTheSameOptions) {
    const std::set<std::string> help = long_options_in(long_options_text());
    const std::string man = man_options_section();
    const std::string readme = read_text(fs::path(TAVIX_SOURCE_DIR) / "README.md");
    ASSERT_FALSE(help.empty());
    ASSERT_FALSE(man.empty());
    ASSERT_FALSE(readme.empty());
    const std::set<std::string> in_man = long_options_in(man);
    const std::set<std::string> in_readme = long_options_in(readme);
    for (const std::string& name : help) {
        EXPECT_NE(long_option_kind(name), LongOptionKind::unknown)
            << "--help names " << name << ", which the command line does not take";
        EXPECT_TRUE(in_man.contains(name)) << name << " is not in the man page's OPTIONS";
        EXPECT_TRUE(in_readme.contains(name)) << name << " is not in README.md";
    }
    for (const std::string& name : in_man)
        EXPECT_TRUE(help.contains(name))
            << "the man page's OPTIONS name " << name << ", which --help does not";
}

}  // namespace
