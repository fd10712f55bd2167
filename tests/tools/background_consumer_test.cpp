// The background consumer hands the same frames, in the same order, to a consumer on another
// thread, whatever the call sizes, and brings that consumer's errors back to the caller.
#include "background_consumer.h"

#include <gtest/gtest.h>

#include <numeric>
#include <vector>

#include "errors.h"

namespace ve_cli {
namespace {

constexpr size_t kChannels = 2;

// Keeps what it is given; may fail on a chosen call.
class RecordingConsumer : public FrameConsumer {
  public:
    explicit RecordingConsumer(int failOnCall = -1) : failOnCall_(failOnCall) {}
    void consume(float* frames, size_t count) override {
        if (calls++ == failOnCall_) throw OutputClosed("the reader of out.wav has gone");
        frames_.insert(frames_.end(), frames, frames + count * kChannels);
    }
    void finish() override { ++finishes; }
    int calls = 0;
    int finishes = 0;
    std::vector<float> frames_;

  private:
    int failOnCall_;
};

std::vector<float> ramp(size_t frames) {
    std::vector<float> data(frames * kChannels);
    std::iota(data.begin(), data.end(), 0.0f);
    return data;
}

TEST(BackgroundConsumer, PassesEveryFrameInOrderWhateverTheCallSizes) {
    struct Case {
        size_t chunkFrames;
        std::vector<size_t> calls;
    };
    const Case cases[] = {
        {8192, {1024, 1024, 1000, 1}},     // less than a chunk in all
        {8192, {8192, 8192, 8191, 1, 3}},  // exact chunks, then a short one
        {5, {1, 1, 7, 13, 4, 5, 5, 11}},   // every call crosses chunk edges
        {3, {100}},                        // one call fills the queue many times over
        {8, {0, 8, 0}},                    // empty calls
    };
    for (const Case& c : cases) {
        size_t total = 0;
        for (size_t n : c.calls) total += n;
        std::vector<float> data = ramp(total);
        RecordingConsumer inner;
        {
            BackgroundConsumer background(inner, kChannels, c.chunkFrames);
            size_t at = 0;
            for (size_t n : c.calls) {
                background.consume(data.data() + at * kChannels, n);
                at += n;
            }
            background.finish();
            EXPECT_EQ(inner.finishes, 1);
        }
        EXPECT_EQ(inner.frames_, data) << "chunk " << c.chunkFrames;
    }
}

TEST(BackgroundConsumer, ClaimedRoomIsDeliveredLikeCopiedFrames) {
    std::vector<float> data = ramp(100);
    RecordingConsumer inner;
    {
        BackgroundConsumer background(inner, kChannels, 16);
        size_t at = 0;
        // Claims that fit a chunk exactly, cross its end, and mix with copies.
        for (size_t n : {16, 5, 12, 7, 16, 3}) {
            float* room = background.claim(n);
            std::copy(data.begin() + at * kChannels, data.begin() + (at + n) * kChannels, room);
            background.commit(n);
            at += n;
        }
        background.consume(data.data() + at * kChannels, 100 - at);
        background.finish();
    }
    EXPECT_EQ(inner.frames_, data);
}

TEST(BackgroundConsumer, BringsTheInnerConsumersErrorBackAsItWasThrown) {
    std::vector<float> data = ramp(64);
    RecordingConsumer inner(/*failOnCall=*/1);
    BackgroundConsumer background(inner, kChannels, 4);
    bool thrown = false;
    try {
        for (int i = 0; i < 16; ++i) background.consume(data.data() + i * 4 * kChannels, 4);
        background.finish();
    } catch (const OutputClosed& e) {
        thrown = true;
        EXPECT_STREQ(e.what(), "the reader of out.wav has gone");
    }
    EXPECT_TRUE(thrown);
    // Nothing after the failure reached it, and it was never finished as if complete.
    EXPECT_EQ(inner.frames_.size(), 4 * kChannels);
    EXPECT_EQ(inner.finishes, 0);
}

TEST(BackgroundConsumer, StopsWithoutFinishingWhenTheRunFailsElsewhere) {
    std::vector<float> data = ramp(1000);
    RecordingConsumer inner;
    {
        BackgroundConsumer background(inner, kChannels, 16);
        background.consume(data.data(), 1000);
    }  // no finish(): the run was abandoned
    EXPECT_EQ(inner.finishes, 0);
    EXPECT_LE(inner.frames_.size(), data.size());
}

}  // namespace
}  // namespace ve_cli
