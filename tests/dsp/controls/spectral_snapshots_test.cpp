// The level match's spectral snapshots depend only on the stream, not on how it is cut into
// calls: the same windows are analysed, and reported as ending at the same frame of the stream,
// whatever the call sizes, hop boundaries inside a call included.

#include "dsp/controls/spectral_snapshots.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace {

using ve::controls::SpectralSnapshots;

struct Taken {
    std::vector<SpectralSnapshots::Snapshot> snapshots;
    std::vector<std::size_t> endedAt;  // the frame of the stream after each window's last
};

Taken snapshots(const std::vector<float>& left, const std::vector<float>& right,
                const std::vector<std::size_t>& sizes) {
    SpectralSnapshots meter;
    EXPECT_TRUE(meter.open(8000.0));
    Taken taken;
    std::size_t done = 0;
    for (std::size_t call = 0; done < left.size(); ++call) {
        const std::size_t n = std::min(sizes[call % sizes.size()], left.size() - done);
        const float* in[2] = {left.data() + done, right.data() + done};
        const std::size_t ended = meter.add(in, 2, n);
        if (ended != SpectralSnapshots::kNoWindow) {
            EXPECT_GE(ended, 1u);
            EXPECT_LE(ended, n);
            taken.snapshots.push_back(meter.last());
            taken.endedAt.push_back(done + ended);
        }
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
    const Taken oneByOne = snapshots(left, right, {1});
    ASSERT_GT(oneByOne.snapshots.size(), 250u);
    for (const std::vector<std::size_t>& sizes :
         std::vector<std::vector<std::size_t>>{{32}, {31}, {7, 32, 1, 29, 30}, {256}, {255, 3}}) {
        SCOPED_TRACE(sizes.front());
        const Taken pieces = snapshots(left, right, sizes);
        ASSERT_EQ(pieces.snapshots.size(), oneByOne.snapshots.size());
        EXPECT_EQ(pieces.endedAt, oneByOne.endedAt);
        for (std::size_t s = 0; s < pieces.snapshots.size(); ++s) {
            for (int b = 0; b < ve::controls::ResponseGrid::kPoints; ++b) {
                ASSERT_EQ(pieces.snapshots[s].mid[b], oneByOne.snapshots[s].mid[b]) << s;
                ASSERT_EQ(pieces.snapshots[s].side[b], oneByOne.snapshots[s].side[b]) << s;
            }
        }
    }
}

}  // namespace
