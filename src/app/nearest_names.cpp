/*
 * Finds the names closest to a mistyped word and joins them for a message. nearest_names measures
 * each candidate with edit_distance, keeps those that tie for the least distance, and uses the
 * same function to drop names that differ only in case.
 */
#include "app/nearest_names.h"

#include <algorithm>
#include <cstdint>

namespace {

char fold(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

}  // namespace

std::size_t edit_distance(std::string_view a, std::string_view b) {
    // Three rows of the optimal-string-alignment table: the one before last, the last and this.
    std::vector<std::size_t> before(b.size() + 1), last(b.size() + 1), row(b.size() + 1);
    // Turning an empty prefix of `a` into j characters takes j insertions.
    for (std::size_t j = 0; j <= b.size(); ++j) last[j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        row[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const bool same = fold(a[i - 1]) == fold(b[j - 1]);
            row[j] = std::min({last[j] + 1, row[j - 1] + 1, last[j - 1] + (same ? 0 : 1)});
            // A swap of neighbours costs 1, counted from the row two back: "ab" to "ba" would cost
            // 2 without it.
            if (i > 1 && j > 1 && fold(a[i - 1]) == fold(b[j - 2]) &&
                fold(a[i - 2]) == fold(b[j - 1]))
                row[j] = std::min(row[j], before[j - 2] + 1);
        }
        // After both swaps `before` and `last` hold the two newest rows; `row` holds an old one,
        // which the next pass overwrites.
        before.swap(last);
        last.swap(row);
    }
    return last[b.size()];
}

std::vector<std::string> nearest_names(std::string_view word,
                                       const std::vector<std::string_view>& candidates,
                                       std::size_t most) {
    std::vector<std::string> nearest;
    std::size_t best = SIZE_MAX;
    for (const std::string_view candidate : candidates) {
        // For "verfy" and "verify" the limit is 6 / 3 = 2, and the distance of 1 passes.
        const std::size_t limit =
            std::max<std::size_t>(1, std::max(word.size(), candidate.size()) / 3);
        const std::size_t d = edit_distance(word, candidate);
        if (d > limit || d > best) continue;
        // A closer candidate throws out all those kept so far.
        if (d < best) {
            best = d;
            nearest.clear();
        }
        const bool known = std::any_of(nearest.begin(), nearest.end(), [&](const std::string& n) {
            return edit_distance(n, candidate) == 0;
        });
        if (!known && nearest.size() < most) nearest.emplace_back(candidate);
    }
    return nearest;
}

std::string or_list(const std::vector<std::string>& names) {
    // No names give an empty text.
    std::string text;
    for (std::size_t i = 0; i < names.size(); ++i)
        text += (i == 0 ? "" : i + 1 == names.size() ? " or " : ", ") + names[i];
    return text;
}
