/*
 * Suggests a candidate for mistyped text. It first looks for a single candidate that the text
 * begins. Failing that, it takes the single candidate nearest by edit distance, within a bound
 * that grows with the text's length. The distance table is rebuilt for each candidate, so the work
 * grows with the number of candidates times both lengths.
 */
#include "suggestions.h"

#include <algorithm>
#include <vector>

namespace ve_cli {
namespace {

// Optimal string alignment distance: insertions, deletions, substitutions and swaps of two
// neighbouring letters each cost one.
size_t editDistance(std::string_view a, std::string_view b) {
    // d[i][j] is the distance between the first i letters of a and the first j letters of b, so
    // the first row and column count pure insertions or deletions.
    std::vector<std::vector<size_t>> d(a.size() + 1, std::vector<size_t>(b.size() + 1));
    for (size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
    for (size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
    for (size_t i = 1; i <= a.size(); ++i) {
        for (size_t j = 1; j <= b.size(); ++j) {
            size_t cost = a[i - 1] == b[j - 1] ? 0 : 1;
            d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + cost});
            // A swap of neighbours costs one: "teh" against "the" comes to 1 here, where three
            // single-letter edits alone would give 2.
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
                d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
        }
    }
    return d[a.size()][b.size()];
}

}  // namespace

std::optional<std::string> closestMatch(std::string_view typed,
                                        const std::vector<std::string>& candidates) {
    if (typed.empty()) return {};
    // A unique candidate that the typed text begins ("--spr" for "--spread").
    std::vector<std::string> prefixed;
    for (const auto& candidate : candidates)
        if (candidate.size() > typed.size() && candidate.compare(0, typed.size(), typed) == 0 &&
            typed.find_first_not_of('-') != std::string_view::npos)
            prefixed.push_back(candidate);
    if (prefixed.size() == 1) return prefixed.front();

    // "--sprad" has 7 letters, so up to 2 edits are allowed; best starts one above that, so only
    // candidates within the limit can ever become the match.
    size_t allowed = typed.size() >= 4 ? 2 : 1;
    size_t best = allowed + 1;
    std::optional<std::string> match;
    bool tie = false;
    for (const auto& candidate : candidates) {
        size_t distance = editDistance(typed, candidate);
        if (distance < best) {
            best = distance;
            match = candidate;
            tie = false;
        } else if (distance == best) {
            // A tie counts only at the current best; a later, strictly closer candidate clears it.
            tie = true;
        }
    }
    if (best > allowed || tie) return {};
    return match;
}

}  // namespace ve_cli
