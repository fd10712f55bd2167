// The read-ahead source gives the inner source's frames in order whatever the read sizes, and
// its errors after the frames that came before them.
#include "background_source.h"

#include <gtest/gtest.h>

#include <vector>

#include "errors.h"

namespace ve_cli {
namespace {

constexpr size_t kChannels = 2;

// Frames numbered from 0, given at most `step` at a time; fails after `failAfter` frames.
class CountingSource : public FrameSource {
  public:
    CountingSource(size_t frames, size_t step, size_t failAfter = SIZE_MAX)
        : frames_(frames), step_(step), failAfter_(failAfter) {
        shape_.sampleRate = 44100;
        shape_.channels = kChannels;
    }
    const StreamShape& shape() const override { return shape_; }
    size_t read(float* out, size_t maxFrames) override {
        if (given_ >= failAfter_) throw ToolError("input.wav is truncated");
        size_t n = std::min({maxFrames, step_, frames_ - given_, failAfter_ - given_});
        for (size_t i = 0; i < n * kChannels; ++i) out[i] = float(given_ * kChannels + i);
        given_ += n;
        return n;
    }
    int64_t framesRead() const override { return static_cast<int64_t>(given_); }

  private:
    StreamShape shape_;
    size_t frames_, step_, failAfter_;
    size_t given_ = 0;
};

std::vector<float> readAll(FrameSource& source, size_t readSize) {
    std::vector<float> all, block(readSize * kChannels);
    while (size_t got = source.read(block.data(), readSize))
        all.insert(all.end(), block.begin(), block.begin() + got * kChannels);
    return all;
}

TEST(BackgroundSource, GivesEveryFrameInOrderWhateverTheSizes) {
    struct Case {
        size_t frames, innerStep, chunk, readSize;
    };
    const Case cases[] = {
        {0, 5, 8, 4},  // empty
        {100000, 4096, 16384, 1024},
        {1000, 7, 10, 3},  // reads and chunks cross each other everywhere
        {30, 1, 30, 31},   // exactly one chunk
        {31, 100, 30, 1},  // one frame past a chunk
    };
    for (const Case& c : cases) {
        CountingSource inner(c.frames, c.innerStep);
        BackgroundSource ahead(inner, c.chunk);
        EXPECT_EQ(ahead.shape().channels, int(kChannels));
        std::vector<float> all = readAll(ahead, c.readSize);
        ASSERT_EQ(all.size(), c.frames * kChannels) << c.frames << " frames, chunk " << c.chunk;
        for (size_t i = 0; i < all.size(); ++i) ASSERT_EQ(all[i], float(i));
        EXPECT_EQ(ahead.framesRead(), int64_t(c.frames));
        EXPECT_EQ(ahead.read(all.data(), 1), 0u);  // and stays at the end
    }
}

TEST(BackgroundSource, ViewsGiveWholeChunksInPlace) {
    for (size_t frames : {size_t(0), size_t(64), size_t(1000)}) {
        CountingSource inner(frames, 7);
        BackgroundSource ahead(inner, 64);
        std::vector<float> all;
        size_t n = 0;
        while (const float* chunk = ahead.view(n)) {
            // Whole chunks but the last, so blocks that divide the chunk stay whole.
            if (all.size() + n * kChannels < frames * kChannels) {
                EXPECT_EQ(n, 64u);
            }
            all.insert(all.end(), chunk, chunk + n * kChannels);
        }
        ASSERT_EQ(all.size(), frames * kChannels);
        for (size_t i = 0; i < all.size(); ++i) ASSERT_EQ(all[i], float(i));
        EXPECT_EQ(ahead.framesRead(), int64_t(frames));
    }
}

TEST(BackgroundSource, ThrowsTheInnerErrorAfterTheFramesBeforeIt) {
    for (size_t failAfter : {size_t(0), size_t(25), size_t(64)}) {
        CountingSource inner(1000, 7, failAfter);
        BackgroundSource ahead(inner, 16);
        std::vector<float> block(10 * kChannels);
        size_t got = 0;
        try {
            while (size_t n = ahead.read(block.data(), 10)) got += n;
            ADD_FAILURE() << "no error";
        } catch (const ToolError& e) {
            EXPECT_STREQ(e.what(), "input.wav is truncated");
        }
        EXPECT_EQ(got, failAfter);
    }
}

TEST(BackgroundSource, StopsReadingAheadWhenTheRunEndsEarly) {
    CountingSource inner(1000000, 4096);
    {
        BackgroundSource ahead(inner, 1024);
        std::vector<float> block(10 * kChannels);
        ahead.read(block.data(), 10);
    }
    // A few chunks ahead at most, not the whole source.
    EXPECT_LE(inner.framesRead(), 4 * 1024);
}

}  // namespace
}  // namespace ve_cli
