#pragma once
// The candidates closest to a mistyped word, for the line that refuses it ("--verfy": the
// nearest is --verify).
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// The edit distance of `a` and `b` (insertions, deletions, changes and swaps of neighbours),
// without regard to the case of ASCII letters.
std::size_t edit_distance(std::string_view a, std::string_view b);

// The candidates at the least distance from `word`, in their order, at most `most` of them and
// none farther than a third of the longer word (at least 1); each name once.
std::vector<std::string> nearest_names(std::string_view word,
                                       const std::vector<std::string_view>& candidates,
                                       std::size_t most = 3);

// "a", "a or b", "a, b or c".
std::string or_list(const std::vector<std::string>& names);
