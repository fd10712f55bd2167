// The level match's spectral snapshots depend only on the stream, not on how it is cut into
// calls: the same windows are analysed whatever the call sizes, hop boundaries inside a call
// included.

#include "dsp/controls/spectral_snapshots.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace {

using ve::controls::SpectralSnapshots;

std::vector<SpectralSnapshots::Snapshot> snapshots(const std::vector<float>& left,
                                                   const std::vector<float>& right,
                                                   const std::vector<std::size_t>& sizes) {
    SpectralSnapshots meter;
    EXPECT_TRUE(meter.open(8000.0));
    std::vector<SpectralSnapshots::Snapshot> taken;
    std::size_t done = 0;
    for (std::size_t call = 0; done < left.size(); ++call) {
        const std::size_t n = std::min(sizes[call % sizes.size()], left.size() - done);
        const float* in[2] = {left.data() + done, right.data() + done};
        if (meter.add(in, 2, n)) taken.push_back(meter.last());
        done += n;
    }
    return taken;
}

TEST(SpectralSnapshots, TheSameWindowsWhateverTheCallSizes) {
    // Silence of an odd length, then noise for a few hundred hops at 8 kHz.
    std::mt19937 rng(3);
    std::normal_distribution<float> noise(0.0f, 0.3f);
    std::vector<float> left(700, 0.0f), right(700, 0.0f);
    for (int i = 0; i < 600000; ++i) {
        left.push_back(noise(rng));
        right.push_back(0.5f * left.back() + noise(rng));
    }
    const auto oneByOne = snapshots(left, right, {1});
    ASSERT_GT(oneByOne.size(), 250u);
    for (const std::vector<std::size_t>& sizes :
         std::vector<std::vector<std::size_t>>{{32}, {31}, {7, 32, 1, 29, 30}}) {
        SCOPED_TRACE(sizes.front());
        const auto pieces = snapshots(left, right, sizes);
        ASSERT_EQ(pieces.size(), oneByOne.size());
        for (std::size_t s = 0; s < pieces.size(); ++s) {
            for (int b = 0; b < ve::controls::ResponseGrid::kPoints; ++b) {
                ASSERT_EQ(pieces[s].mid[b], oneByOne[s].mid[b]) << "snapshot " << s;
                ASSERT_EQ(pieces[s].side[b], oneByOne[s].side[b]) << "snapshot " << s;
            }
        }
    }
}

}  // namespace
