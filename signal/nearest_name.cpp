/*
 * Computes a case-blind edit distance by dynamic programming over three rolling rows, then runs it
 * against each candidate name and keeps the closest one within a limit that grows with length.
 */
#include "signal/nearest_name.h"

#include <algorithm>
#include <cctype>

namespace quorvel {

int nameDistance(const std::string& a, const std::string& b)
{
    const auto lower = [](char c) {
        return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    };
    const std::size_t n = a.size(), m = b.size();
    // Optimal string alignment: three rows of the table.
    std::vector<int> prev2(m + 1), prev(m + 1), cur(m + 1);
    for (std::size_t j = 0; j <= m; ++j)
        prev[j] = static_cast<int>(j);
    for (std::size_t i = 1; i <= n; ++i) {
        cur[0] = static_cast<int>(i);
        for (std::size_t j = 1; j <= m; ++j) {
            const bool same = lower(a[i - 1]) == lower(b[j - 1]);
            cur[j] = std::min({prev[j] + 1, cur[j - 1] + 1, prev[j - 1] + (same ? 0 : 1)});
            if (i > 1 && j > 1 && lower(a[i - 1]) == lower(b[j - 2]) &&
                lower(a[i - 2]) == lower(b[j - 1]))
                cur[j] = std::min(cur[j], prev2[j - 2] + 1);
        }
        // After both swaps prev holds the row just filled and prev2 the one before it; cur gets
        // the oldest row, whose stale values the next pass overwrites.
        std::swap(prev2, prev);
        std::swap(prev, cur);
    }
    return prev[m];
}

std::string nearestName(const std::string& word, const std::vector<std::string>& names)
{
    std::string best;
    int bestDistance = 0;
    for (const std::string& name : names) {
        const int d = nameDistance(word, name);
        // Integer division: up to 8 letters the limit stays 2, 9 letters give 3, 12 give 4.
        const int allowed =
            std::max(2, static_cast<int>(std::max(word.size(), name.size())) / 3);
        if (d <= allowed && (best.empty() || d < bestDistance)) {
            best = name;
            bestDistance = d;
        }
    }
    return best;
}

}  // namespace quorvel
