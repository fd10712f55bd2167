// The packed back-end is the legacy arithmetic: for the same calls and settings its 16-bit output
// equals the legacy library's, bit for bit.

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "tests/dsp/libve/handles.h"
#include "tests/dsp/libve/music_signals.h"
#include "ve.h"
#include "ve32.h"

namespace {

using ve::testing::configFor;

// Cuts frames into call sizes that sum exactly to frames. About one call in five is a single frame
// and the rest draw 0 to 3000, so zero-length calls occur. The last call is clipped to what
// remains: 6000 frames might split as 1, 2950, 0, 3000, 49.
std::vector<std::size_t> randomSplits(std::size_t frames, uint32_t seed) {
    std::mt19937 rng(seed);
    std::uniform_int_distribution<std::size_t> size(0, 3000);
    std::vector<std::size_t> calls;
    std::size_t done = 0;
    while (done < frames) {
        std::size_t n = std::min(frames - done, rng() % 5 == 0 ? std::size_t(1) : size(rng));
        calls.push_back(n);
        done += n;
    }
    return calls;
}

// One set of expander controls, applied identically to the legacy and packed engines through their
// own setters.
struct Settings {
    float spread, center, left, right;
    int delayLeft, delayRight;
};

TEST(PackedBackEnd, ExpanderEqualsLegacy) {
    // The cases are neutral, a boost with unequal input scales, a negative spread with only a left
    // delay, and a right delay of 130.
    const Settings settings[] = {
        {0, 0, 0, 0, 0, 0}, {6, -3, -1, -2.5, 0, 0}, {-10, 4, 0, 0, 7, 0}, {3, 0, 0, 0, 0, 130}};
    const uint32_t* rates = nullptr;
    const size_t rateCount = ve_tabulated_rates(&rates);
    for (size_t r = 0; r < rateCount; ++r) {
        for (int table : {VE_TABLE_POLES, VE_TABLE_SECTIONS}) {
            for (const Settings& s : settings) {
                SCOPED_TRACE(testing::Message()
                             << rates[r] << " Hz, table " << table << ", spread " << s.spread);
                const std::size_t frames = 6000;
                const auto input = ve::testing::toPcm16Interleaved(
                    ve::testing::musicLike(frames, rates[r], 0.9, 11 + r));
                void* legacy = nullptr;
                // The legacy MMX back-end is always selected, and the section-shaping flag mirrors
                // VE_TABLE_SECTIONS, so both engines use the same shaping table.
                const unsigned flags =
                    VE32_BACKEND_MMX | (table == VE_TABLE_SECTIONS ? VE32_FLAG_SECTION_SHAPING : 0);
                ASSERT_EQ(veOpen(&legacy, int(rates[r]), flags), VE32_OK);
                auto modern = ve::testing::makeExpander(
                    configFor(rates[r], VE_BACKEND_PACKED, table, /*smoothing*/ 10.0f));
                ASSERT_NE(modern, nullptr);
                // Settings made before the first sample take effect at once on both.
                veSetSpread(legacy, s.spread);
                veSetCenter(legacy, s.center);
                veSetInputScale(legacy, s.left, s.right);
                veSetInputDelay(legacy, s.delayLeft, s.delayRight);
                ve_expander_set_spread(modern.get(), s.spread);
                ve_expander_set_center(modern.get(), s.center);
                ve_expander_set_input_scale(modern.get(), s.left, s.right);
                ve_expander_set_input_delay(modern.get(), s.delayLeft, s.delayRight);
                // The reset follows every setter and precedes the first process call, which is
                // where the test expects the settings to be in force.
                ve_expander_reset(modern.get());

                std::vector<int16_t> expected(input.size()), actual(input.size());
                std::size_t done = 0;
                // Both engines get the same call sizes. Pointers advance by 2 * done because
                // interleaved stereo holds two samples per frame: after 3000 frames, both start at
                // index 6000.
                for (std::size_t n : randomSplits(frames, 5 + r)) {
                    veProcess16(legacy, input.data() + 2 * done, expected.data() + 2 * done,
                                unsigned(n));
                    ASSERT_EQ(ve_expander_process_s16(modern.get(), input.data() + 2 * done,
                                                      actual.data() + 2 * done, n),
                              VE_OK);
                    done += n;
                }
                // The legacy handle is closed before the comparison, so a failing ASSERT_EQ, which
                // returns from the test, does not skip the close.
                veClose(legacy);
                ASSERT_EQ(actual, expected);
            }
        }
    }
}

TEST(PackedBackEnd, MonoToStereoEqualsLegacy) {
    const uint32_t* rates = nullptr;
    const size_t rateCount = ve_tabulated_rates(&rates);
    for (size_t r = 0; r < rateCount; ++r) {
        const std::size_t frames = 5000;
        const auto stereo =
            ve::testing::toPcm16Interleaved(ve::testing::musicLike(frames, rates[r], 1.0, 3 + r));
        std::vector<int16_t> mono(frames);
        // The mono input is the left channel of the interleaved PCM, taken from the even indices.
        for (std::size_t t = 0; t < frames; ++t) mono[t] = stereo[2 * t];
        void* legacy = nullptr;
        ASSERT_EQ(m2sOpen(&legacy, int(rates[r]), VE32_BACKEND_MMX), VE32_OK);
        auto modern = ve::testing::makeMonoToStereo(configFor(rates[r], VE_BACKEND_PACKED));
        ASSERT_NE(modern, nullptr);
        // Output is interleaved stereo, so it is twice the mono length.
        std::vector<int16_t> expected(2 * frames), actual(2 * frames);
        std::size_t done = 0;
        for (std::size_t n : randomSplits(frames, 9 + r)) {
            m2sProcess16(legacy, mono.data() + done, expected.data() + 2 * done, unsigned(n));
            ASSERT_EQ(ve_mono_to_stereo_process_s16(modern.get(), mono.data() + done,
                                                    actual.data() + 2 * done, n),
                      VE_OK);
            done += n;
        }
        m2sClose(legacy);
        ASSERT_EQ(actual, expected) << rates[r];
    }
}

// The legacy fixed-point resonators can keep ringing in a small limit cycle after the music
// stops. The packed back-end follows the legacy output through the first 8192 silent frames, then
// clears the engine, so silence in becomes silence out.
TEST(PackedBackEnd, SilenceBecomesSilence) {
    const std::size_t music = 4096, silence = 20000;
    auto input =
        ve::testing::toPcm16Interleaved(ve::testing::musicLike(music + silence, 44100, 0.9, 21));
    // Everything from sample 2 * 4096, the first silent frame, is zeroed in both channels.
    std::fill(input.begin() + 2 * music, input.end(), int16_t(0));
    void* legacy = nullptr;
    ASSERT_EQ(veOpen(&legacy, 44100, VE32_BACKEND_MMX), VE32_OK);
    auto modern = ve::testing::makeExpander(configFor(44100, VE_BACKEND_PACKED));
    std::vector<int16_t> expected(input.size()), actual(input.size());
    // Calls use fixed 1000-frame blocks over 24096 frames, so the last call is 96 frames.
    for (std::size_t done = 0; done < music + silence; done += 1000) {
        const std::size_t n = std::min<std::size_t>(1000, music + silence - done);
        veProcess16(legacy, input.data() + 2 * done, expected.data() + 2 * done, unsigned(n));
        ve_expander_process_s16(modern.get(), input.data() + 2 * done, actual.data() + 2 * done, n);
    }
    veClose(legacy);
    // 2 * (4096 + 8192) = 24576 samples, covering the music and the first 8192 silent frames, must
    // match the legacy output exactly.
    const std::size_t kept = 2 * (music + 8192);
    EXPECT_TRUE(std::equal(actual.begin(), actual.begin() + kept, expected.begin()));
    auto silent = [](int16_t s) { return s == 0; };
    // Silence is checked from frame 4096 + 9216 = 13312. The 1024 frames between the end of the
    // matched span and this point are not asserted.
    EXPECT_TRUE(std::all_of(actual.begin() + 2 * (music + 9216), actual.end(), silent));
    // What the reset is for: the legacy engine is still humming at the end.
    EXPECT_FALSE(std::all_of(expected.end() - 2000, expected.end(), silent));
}

// Float input is rounded and saturated to 16 bits at the edge, output scaled back: the float API
// on the packed back-end gives the 16-bit path's output divided by 32768.
TEST(PackedBackEnd, FloatEdgeConvertsToSixteenBits) {
    const std::size_t frames = 3000;
    auto signal = ve::testing::musicLike(frames, 44100, 2.0, 4);  // peaks at +6 dBFS saturate
    signal.left[10] = NAN;
    signal.right[20] = INFINITY;
    auto pcm = ve::testing::toPcm16Interleaved(signal);
    // Index 20 is the left sample of frame 10, and 41 is the right sample of frame 20.
    // toPcm16Interleaved turns both NaN and infinity into 32767, because fmin and fmax drop the
    // NaN and clamp infinity, so they are zeroed by hand.
    pcm[20] = 0;  // non-finite samples count as silence
    pcm[41] = 0;
    // Two separate engines with one config keep the 16-bit run from changing the state seen by the
    // float run.
    auto viaPcm = ve::testing::makeExpander(configFor(44100, VE_BACKEND_PACKED));
    auto viaFloat = ve::testing::makeExpander(configFor(44100, VE_BACKEND_PACKED));
    std::vector<int16_t> expected(2 * frames);
    ve_expander_process_s16(viaPcm.get(), pcm.data(), expected.data(), frames);
    std::vector<float> left(frames), right(frames);
    const float* in[2] = {signal.left.data(), signal.right.data()};
    float* out[2] = {left.data(), right.data()};
    ASSERT_EQ(ve_expander_process(viaFloat.get(), in, out, frames), VE_OK);
    for (std::size_t t = 0; t < frames; ++t) {
        // Any int16 divided by 32768 is exact in float, so exact equality is required rather than
        // a tolerance.
        ASSERT_EQ(left[t], expected[2 * t] / 32768.0f) << t;
        ASSERT_EQ(right[t], expected[2 * t + 1] / 32768.0f) << t;
    }
}

}  // namespace
