// The nearest known name to a mistyped one, as the messages suggest it.
#include <gtest/gtest.h>

#include "signal/nearest_name.h"

namespace {

using quorvel::nameDistance;
using quorvel::nearestName;

TEST(NearestName, CountsEditsAndSwapsWithoutCase)
{
    EXPECT_EQ(nameDistance("FreqRange", "FreqrRnage"), 2);  // one insertion, one swap
    EXPECT_EQ(nameDistance("ssftsize", "SsftSize"), 0);
    EXPECT_EQ(nameDistance("", "abc"), 3);
    // One missing letter, the o, costs one edit.
    EXPECT_EQ(nameDistance("spectrgram", "spectrogram"), 1);
    // Swapping two neighbours counts as one edit; with single-letter edits alone it would take
    // two.
    EXPECT_EQ(nameDistance("ab", "ba"), 1);
}

TEST(NearestName, SuggestsOnlyALikelySlip)
{
    const std::vector<std::string> keys = {"SsftSize", "Interval", "RepeatTimes",
                                           "NoiseParameter", "FreqrRnage", "dBRnage"};
    // The slip may be two edits away, as here: an r is missing and two letters are swapped.
    EXPECT_EQ(nearestName("FreqRange", keys), "FreqrRnage");
    EXPECT_EQ(nearestName("dbRange", keys), "dBRnage");
    EXPECT_EQ(nearestName("ssftsize", keys), "SsftSize");
    EXPECT_EQ(nearestName("Intervall", keys), "Interval");
    // An empty result means that no name is close enough to suggest.
    EXPECT_EQ(nearestName("garbage", keys), "");
    const std::vector<std::string> commands = {"info", "spectra", "spectrogram", "convert"};
    EXPECT_EQ(nearestName("spectrgram", commands), "spectrogram");
    // Replacing the last letter gives spectra, while spectrogram is at least four insertions away.
    EXPECT_EQ(nearestName("spectre", commands), "spectra");
    EXPECT_EQ(nearestName("export", commands), "");
}

}  // namespace
