// Every setter, process and reset call is real-time safe: once an engine exists, none of them
// allocates or releases memory, including delay changes up to the configured maximum and gain
// changes that start ramps. Counted with a replaced allocator that sees every heap operation of
// the calling thread, inside the library and the C++ runtime alike.

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "tests/dsp/libve/handles.h"
#include "tests/dsp/libve/music_signals.h"
#include "tests/dsp/support/counting_allocator.h"
#include "ve.h"

namespace {

using ve::testing::configFor;

// Measures heap operations made during its own lifetime on the calling thread. It snapshots both
// thread-local totals before arming, so counts from earlier armed spans are left out, and it
// disarms when destroyed. Declared after all setup, it keeps buffer and engine allocations outside
// the count; being declared last, it is also destroyed first, so it disarms before they are
// released.
class Counted {
  public:
    Counted()
        : allocations_(ve::testing::countedAllocations()),
          releases_(ve::testing::countedReleases()) {
        ve::testing::armAllocationCounter();
    }
    ~Counted() { ve::testing::disarmAllocationCounter(); }
    long allocations() const { return ve::testing::countedAllocations() - allocations_; }
    long releases() const { return ve::testing::countedReleases() - releases_; }

  private:
    long allocations_, releases_;
};

// The counter is live: it sees the library's own allocations.
TEST(RealtimeSafety, CounterSeesCreation) {
    Counted counted;
    // Creation inside the counted span must register at least one allocation; otherwise the zero
    // counts asserted by the other tests would prove nothing.
    auto e = ve::testing::makeExpander(configFor(48000));
    EXPECT_GT(counted.allocations(), 0);
}

TEST(RealtimeSafety, ExpanderCallsNeverTouchTheHeap) {
    for (int backend : {VE_BACKEND_FLOAT, VE_BACKEND_PACKED}) {
        SCOPED_TRACE(backend);
        const std::size_t frames = 3000;
        const auto x = ve::testing::musicLike(frames, 48000, 2.0, 1);
        std::vector<float> left(frames), right(frames), interleaved(2 * frames);
        std::vector<int16_t> pcm(2 * frames), pcmOut(2 * frames);
        auto e = ve::testing::makeExpander(configFor(48000, backend));
        ASSERT_NE(e, nullptr);
        const float* in[2] = {x.left.data(), x.right.data()};
        float* out[2] = {left.data(), right.data()};

        // Armed only after the input, the buffers and the engine exist, so the counts cover just
        // the calls in the loop.
        Counted counted;
        for (int round = 0; round < 6; ++round) {
            // Across rounds the spread runs from -10 to 15 and the center falls from 0 to -5, so
            // each round writes new values.
            ve_expander_set_spread(e.get(), round * 5.0f - 10.0f);
            ve_expander_set_center(e.get(), -float(round));
            // NAN, INFINITY and 1e9 go through the same setters; whatever the library does with
            // such values, doing it must not allocate.
            ve_expander_set_input_scale(e.get(), float(round), NAN);
            ve_expander_set_param(e.get(), VE_PARAM_SPREAD, INFINITY);
            // Delay changes up to the largest one the configuration allows.
            ve_expander_set_input_delay(e.get(), round * 19000u, 96000u - round * 7000u);
            // The input delays set just above run from 0 to 95000 frames on the left and from
            // 96000 down to 61000 on the right. Together with this oversized right delay, any
            // storage change made to serve them would be counted.
            ve_expander_set_param(e.get(), VE_PARAM_DELAY_RIGHT, 1e9f);
            // A one-frame block, then a full block, covers both the smallest and the largest call
            // size.
            ve_expander_process(e.get(), in, out, 1);
            ve_expander_process(e.get(), in, out, frames);
            // The same buffer serves as input and output; 777 frames use 1554 of its 6000 samples.
            ve_expander_process_interleaved(e.get(), interleaved.data(), interleaved.data(), 777);
            // The 1500 stereo frames take 3000 of pcm's 6000 samples.
            ve_expander_process_s16(e.get(), pcm.data(), pcmOut.data(), 1500);
            ve_expander_get_param(e.get(), VE_PARAM_DELAY_LEFT);
            ve_expander_latency(e.get());
            if (round == 3) ve_expander_reset(e.get());
            // Off in even rounds and on in odd ones, so both enabled and bypassed processing are
            // counted.
            ve_expander_set_enabled(e.get(), round % 2);
        }
        EXPECT_EQ(counted.allocations(), 0);
        EXPECT_EQ(counted.releases(), 0);
    }
}

TEST(RealtimeSafety, MonoToStereoAndFactsNeverTouchTheHeap) {
    for (int backend : {VE_BACKEND_FLOAT, VE_BACKEND_PACKED}) {
        const std::size_t frames = 2000;
        const auto x = ve::testing::musicLike(frames, 44100, 1.0, 2);
        std::vector<float> left(frames), right(frames), interleaved(2 * frames);
        // Mono 16-bit input needs only frames samples and the stereo output twice that; the 1025
        // frames use part of each.
        std::vector<int16_t> pcm(frames), pcmOut(2 * frames);
        const ve_config config = configFor(44100, backend);
        auto m = ve::testing::makeMonoToStereo(config);
        ASSERT_NE(m, nullptr);
        float* out[2] = {left.data(), right.data()};

        Counted counted;
        for (int round = 0; round < 4; ++round) {
            ve_mono_to_stereo_process(m.get(), x.left.data(), out, frames);
            ve_mono_to_stereo_process_interleaved(m.get(), x.left.data(), interleaved.data(), 99);
            ve_mono_to_stereo_process_s16(m.get(), pcm.data(), pcmOut.data(), 1025);
            ve_mono_to_stereo_set_enabled(m.get(), round % 2);
            if (round == 2) ve_mono_to_stereo_reset(m.get());
            uint32_t latency = 0;
            // Latency queries from a configuration, parameter lookup by name, and the rate and
            // kernel queries are held to the same zero count.
            ve_latency(VE_ENGINE_EXPANDER, &config, &latency);
            ve_latency(VE_ENGINE_MONO_TO_STEREO, &config, &latency);
            ve_param_find("delay_right");
            ve_rate_supported(44100);
            ve_backend_kernels(backend);
        }
        EXPECT_EQ(counted.allocations(), 0);
        EXPECT_EQ(counted.releases(), 0);
    }
}

// The controls that follow the engines: every setting moved to random values (switches on and
// off, corners gliding, level match measuring, the guard acting) in calls of every layout.
TEST(RealtimeSafety, ControlsNeverTouchTheHeap) {
    for (int backend : {VE_BACKEND_FLOAT, VE_BACKEND_PACKED}) {
        SCOPED_TRACE(backend);
        const std::size_t frames = 4000;
        const auto x = ve::testing::musicLike(frames, 48000, 1.5, 3);
        std::vector<float> left(frames), right(frames), interleaved(2 * frames);
        std::vector<int16_t> pcm(2 * frames), pcmOut(2 * frames);
        auto e = ve::testing::makeExpander(configFor(48000, backend));
        auto m = ve::testing::makeMonoToStereo(configFor(48000, backend));
        ASSERT_NE(e, nullptr);
        ASSERT_NE(m, nullptr);
        const float* in[2] = {x.left.data(), x.right.data()};
        float* out[2] = {left.data(), right.data()};
        // The seed is fixed, so every run draws the same values and a failure repeats.
        std::mt19937 rng(9);

        Counted counted;
        for (int round = 0; round < 12; ++round) {
            // Only the parameters from VE_PARAM_COUNT_V1 up to ve_param_count() are drawn; if the
            // two are equal, nothing is drawn.
            for (int p = VE_PARAM_COUNT_V1; p < ve_param_count(); ++p) {
                const ve_param_info* info = ve_param_get_info(p);
                // Each draw stays between the minimum and maximum that the parameter's info record
                // reports.
                std::uniform_real_distribution<float> value(info->minimum, info->maximum);
                ve_expander_set_param(e.get(), p, value(rng));
                ve_mono_to_stereo_set_param(m.get(), p, value(rng));
            }
            ve_expander_process(e.get(), in, out, frames);
            ve_expander_process_interleaved(e.get(), interleaved.data(), interleaved.data(), 777);
            ve_expander_process_s16(e.get(), pcm.data(), pcmOut.data(), 1500);
            // Writes into the same left and right buffers that the expander just used.
            ve_mono_to_stereo_process(m.get(), x.left.data(), out, frames);
            ve_mono_to_stereo_process_interleaved(m.get(), x.left.data(), interleaved.data(), 333);
            ve_mono_to_stereo_process_s16(m.get(), pcm.data(), pcmOut.data(), 1025);
            if (round == 5) {
                ve_expander_reset(e.get());
                ve_mono_to_stereo_reset(m.get());
            }
        }
        EXPECT_EQ(counted.allocations(), 0);
        EXPECT_EQ(counted.releases(), 0);
    }
}

}  // namespace
