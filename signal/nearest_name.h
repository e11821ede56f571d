// The nearest of a few known names to a mistyped word, for messages such as
// "unknown entry [FreqRange]; did you mean [FreqrRnage]?". Distance is the
// number of single-letter insertions, deletions, substitutions and swaps of
// neighbours, letters compared without case. Reentrant.
#pragma once

#include <string>
#include <vector>

namespace quorvel {

// Edit distance as above.
int nameDistance(const std::string& a, const std::string& b);

// The name nearest to word, or "" when none is near enough to be a likely
// slip: at most 2 edits, or a third of the longer name's letters. Ties go to
// the earlier name.
std::string nearestName(const std::string& word, const std::vector<std::string>& names);

}  // namespace quorvel
