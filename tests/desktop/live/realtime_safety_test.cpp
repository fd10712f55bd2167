// The work of ve live's process callback allocates and frees nothing, whatever happens in it:
// settings moving, the enhancement switched, dual mono arriving and leaving, a new engine taken
// over from an old one, quanta from 1 to beyond the engines' chunk.
#include <gtest/gtest.h>

#include <memory>

#include "live_processor.h"
#include "tests/dsp/libve/music_signals.h"
#include "tests/dsp/support/counting_allocator.h"

namespace ve::live {
namespace {

constexpr uint32_t kRate = 48000;

TEST(LiveRealtimeSafety, TheProcessCallbacksWorkNeverTouchesTheHeap) {
    // About 300 cycles of the quanta below; dual mono from cycle 60 to 180 or so.
    auto music = ve::testing::musicLike(10 * kRate, kRate, 0.9, 4);
    for (size_t t = 2 * kRate; t < 6 * kRate; ++t) music.right[t] = music.left[t];
    LiveProcessor processor;
    std::string error;
    processor.offer(LiveEngine::create(kRate, processor.mailbox(), &error));
    auto replacement = LiveEngine::create(kRate, processor.mailbox(), &error);
    std::vector<float> left(9000), right(9000);
    float* out[2] = {left.data(), right.data()};
    Settings settings;

    size_t position = 0;
    const uint32_t quanta[] = {1, 64, 17, 1024, 8192, 333};
    for (int cycle = 0; position + 8192 <= music.left.size(); ++cycle) {
        // The main thread's part, between cycles: settings and a new engine.
        if (cycle == 40)
            settings.assign({"width=180", "bass_mono=on", "mono_guard=on"}, nullptr, &error);
        if (cycle == 80) settings.set("enabled", 0.0f);
        if (cycle == 120) settings.set("enabled", 1.0f);
        processor.mailbox().post(settings);
        if (cycle == 150) processor.offer(std::move(replacement));
        processor.collect();

        const uint32_t frames = quanta[cycle % 6];
        const float* in[2] = {music.left.data() + position, music.right.data() + position};
        const long allocations = ve::testing::countedAllocations();
        const long releases = ve::testing::countedReleases();
        ve::testing::armAllocationCounter();
        processor.process(in, out, frames);
        ve::testing::disarmAllocationCounter();
        ASSERT_EQ(ve::testing::countedAllocations(), allocations) << "cycle " << cycle;
        ASSERT_EQ(ve::testing::countedReleases(), releases) << "cycle " << cycle;
        position += frames;
    }
    EXPECT_EQ(processor.rate(), kRate);
}

}  // namespace
}  // namespace ve::live
