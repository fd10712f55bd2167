// Streaming behaviour of the float back-end: the output does not depend on how a stream is split
// into calls or which sample layout carries it; bad samples and bad settings never stick.

#include <gtest/gtest.h>

#include <cfenv>
#if defined(__x86_64__) || defined(__i386__)
#include <xmmintrin.h>
#endif
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "tests/dsp/libve/handles.h"
#include "tests/dsp/libve/music_signals.h"
#include "ve.h"

namespace {

using ve::testing::configFor;
using ve::testing::StereoSignal;

struct Output {
    std::vector<float> left, right;
    bool operator==(const Output&) const = default;
};

// Calls of random sizes, many of them 1 frame or odd, with setting changes between some calls.
std::vector<std::size_t> randomSplits(std::size_t frames, uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<std::size_t> calls;
    std::size_t done = 0;
    while (done < frames) {
        const int kind = int(rng() % 4);
        std::size_t n = kind == 0 ? 1 : kind == 1 ? rng() % 64 : rng() % 2100;
        n = std::min(n, frames - done);
        calls.push_back(n);
        done += n;
    }
    return calls;
}

// Runs the expander over `signal` in the given calls; before the call that starts at a multiple of
// 997 frames it moves the settings, so ramps and delay fades cross call boundaries.
Output runExpander(ve_expander* e, const StereoSignal& signal,
                   const std::vector<std::size_t>& calls) {
    const std::size_t frames = signal.left.size();
    Output out{std::vector<float>(frames), std::vector<float>(frames)};
    std::size_t done = 0;
    std::size_t nextChange = 0;
    int change = 0;
    for (std::size_t call : calls) {
        // A call that spans a change point is cut there, so every run changes at the same frame.
        std::size_t left = call;
        while (left > 0 || done == nextChange) {
            if (done == nextChange) {
                ve_expander_set_spread(e, float(change % 3) * 4.0f - 2.0f);
                ve_expander_set_center(e, float(change % 2) * -3.0f);
                ve_expander_set_input_delay(e, uint32_t(change % 3) * 17,
                                            uint32_t(change % 2) * 40);
                ++change;
                nextChange += 997;
            }
            const std::size_t n = std::min(left, nextChange - done);
            const float* in[2] = {signal.left.data() + done, signal.right.data() + done};
            float* o[2] = {out.left.data() + done, out.right.data() + done};
            EXPECT_EQ(ve_expander_process(e, in, o, n), VE_OK);
            done += n;
            left -= n;
            if (n == 0) break;
        }
    }
    return out;
}

TEST(FloatStreaming, SplitsDoNotChangeABit) {
    const uint32_t rates[] = {8000, 44100, 48000};
    for (uint32_t rate : rates) {
        for (int table : {VE_TABLE_POLES, VE_TABLE_SECTIONS}) {
            SCOPED_TRACE(testing::Message() << rate << " Hz, table " << table);
            const auto signal = ve::testing::musicLike(12000, rate, 2.0, rate + table);
            const ve_config config = configFor(rate, VE_BACKEND_FLOAT, table, 5.0f);
            auto whole = ve::testing::makeExpander(config);
            const Output reference = runExpander(whole.get(), signal, randomSplits(12000, 0));
            for (uint32_t seed : {1u, 2u, 3u}) {
                auto split = ve::testing::makeExpander(config);
                const Output output = runExpander(split.get(), signal, randomSplits(12000, seed));
                ASSERT_TRUE(output == reference) << "seed " << seed;
            }
            // One frame per call.
            auto single = ve::testing::makeExpander(config);
            ASSERT_TRUE(runExpander(single.get(), signal, std::vector<std::size_t>(12000, 1)) ==
                        reference);
        }
    }
}

TEST(FloatStreaming, MonoToStereoSplitsDoNotChangeABit) {
    const auto signal = ve::testing::musicLike(9000, 96000 / 2, 2.0, 8);
    auto run = [&](const std::vector<std::size_t>& calls) {
        auto m = ve::testing::makeMonoToStereo(configFor(48000));
        Output out{std::vector<float>(9000), std::vector<float>(9000)};
        std::size_t done = 0;
        for (std::size_t n : calls) {
            float* o[2] = {out.left.data() + done, out.right.data() + done};
            EXPECT_EQ(ve_mono_to_stereo_process(m.get(), signal.left.data() + done, o, n), VE_OK);
            done += n;
        }
        return out;
    };
    const Output reference = run({9000});
    EXPECT_TRUE(run(randomSplits(9000, 4)) == reference);
    EXPECT_TRUE(run(std::vector<std::size_t>(9000, 1)) == reference);
}

// Planar, planar in place, interleaved and interleaved in place give the same samples.
TEST(FloatStreaming, LayoutsAgree) {
    const std::size_t frames = 2500;
    const auto signal = ve::testing::musicLike(frames, 44100, 1.5, 2);
    const ve_config config = configFor(44100);
    auto planar = ve::testing::makeExpander(config);
    Output expected{std::vector<float>(frames), std::vector<float>(frames)};
    const float* in[2] = {signal.left.data(), signal.right.data()};
    float* out[2] = {expected.left.data(), expected.right.data()};
    ASSERT_EQ(ve_expander_process(planar.get(), in, out, frames), VE_OK);

    auto inPlace = ve::testing::makeExpander(config);
    Output buffers{signal.left, signal.right};
    const float* bin[2] = {buffers.left.data(), buffers.right.data()};
    float* bout[2] = {buffers.left.data(), buffers.right.data()};
    ASSERT_EQ(ve_expander_process(inPlace.get(), bin, bout, frames), VE_OK);
    EXPECT_TRUE(buffers == expected);

    std::vector<float> interleaved(2 * frames);
    for (std::size_t t = 0; t < frames; ++t) {
        interleaved[2 * t] = signal.left[t];
        interleaved[2 * t + 1] = signal.right[t];
    }
    auto inter = ve::testing::makeExpander(config);
    ASSERT_EQ(ve_expander_process_interleaved(inter.get(), interleaved.data(), interleaved.data(),
                                              frames),
              VE_OK);
    for (std::size_t t = 0; t < frames; ++t) {
        ASSERT_EQ(interleaved[2 * t], expected.left[t]) << t;
        ASSERT_EQ(interleaved[2 * t + 1], expected.right[t]) << t;
    }
}

// 16-bit I/O on the float back-end is the float path with the samples converted at the edge.
TEST(FloatStreaming, Pcm16IsFloatConvertedAtTheEdge) {
    const std::size_t frames = 3000;
    const auto pcm = ve::testing::toPcm16Interleaved(ve::testing::musicLike(frames, 22050, 1.0, 6));
    StereoSignal asFloat{std::vector<float>(frames), std::vector<float>(frames)};
    for (std::size_t t = 0; t < frames; ++t) {
        asFloat.left[t] = pcm[2 * t] / 32768.0f;
        asFloat.right[t] = pcm[2 * t + 1] / 32768.0f;
    }
    auto viaFloat = ve::testing::makeExpander(configFor(22050));
    auto viaPcm = ve::testing::makeExpander(configFor(22050));
    Output expected{std::vector<float>(frames), std::vector<float>(frames)};
    const float* in[2] = {asFloat.left.data(), asFloat.right.data()};
    float* out[2] = {expected.left.data(), expected.right.data()};
    ve_expander_process(viaFloat.get(), in, out, frames);
    std::vector<int16_t> actual(2 * frames);
    ASSERT_EQ(ve_expander_process_s16(viaPcm.get(), pcm.data(), actual.data(), frames), VE_OK);
    for (std::size_t t = 0; t < frames; ++t) {
        for (int ch = 0; ch < 2; ++ch) {
            const float y = (ch == 0 ? expected.left : expected.right)[t];
            const double wanted =
                std::fmax(-32768.0, std::fmin(32767.0, std::nearbyint(y * 32768.0)));
            ASSERT_EQ(actual[2 * t + ch], int16_t(wanted)) << t;
        }
    }
}

bool allZero(const std::vector<float>& v, std::size_t from) {
    for (std::size_t i = from; i < v.size(); ++i) {
        if (v[i] != 0.0f) return false;
    }
    return true;
}

// A NaN setting is ignored and a NaN or infinite sample counts as silence: neither poisons the
// state. After finite settings and silent input the engine returns to silence.
TEST(FloatStreaming, NonFiniteNeverSticks) {
    for (int backend : {VE_BACKEND_FLOAT, VE_BACKEND_PACKED}) {
        SCOPED_TRACE(backend);
        auto e = ve::testing::makeExpander(configFor(44100, backend));
        EXPECT_EQ(ve_expander_set_spread(e.get(), NAN), VE_ERROR_INVALID_ARGUMENT);
        EXPECT_EQ(ve_expander_set_spread(e.get(), 0.0f), VE_OK);
        const std::size_t frames = 4096;
        auto signal = ve::testing::musicLike(frames, 44100, 1.0, 1);
        signal.left[100] = NAN;
        signal.right[200] = INFINITY;
        signal.left[300] = -INFINITY;
        Output out{std::vector<float>(frames), std::vector<float>(frames)};
        const float* in[2] = {signal.left.data(), signal.right.data()};
        float* o[2] = {out.left.data(), out.right.data()};
        ASSERT_EQ(ve_expander_process(e.get(), in, o, frames), VE_OK);
        for (std::size_t t = 0; t < frames; ++t) {
            ASSERT_TRUE(std::isfinite(out.left[t]) && std::isfinite(out.right[t])) << t;
        }
        EXPECT_NE(out.left[500], 0.0f);  // the NaN did not silence the engine

        // Silence after: the filters' tails decay to exact silence.
        std::vector<float> silence(48000, 0.0f);
        Output tail{std::vector<float>(48000), std::vector<float>(48000)};
        const float* sin[2] = {silence.data(), silence.data()};
        float* so[2] = {tail.left.data(), tail.right.data()};
        ASSERT_EQ(ve_expander_process(e.get(), sin, so, 48000), VE_OK);
        EXPECT_TRUE(allZero(tail.left, 44100) && allZero(tail.right, 44100));
    }
}

// The legacy float engine went silent for good after a NaN spread followed by 0 dB. Here the NaN
// is ignored and the next block is normal output.
TEST(FloatStreaming, NanThenZeroDecibelsRecoversWithinOneBlock) {
    const std::size_t frames = 512;
    const auto signal = ve::testing::musicLike(2 * frames, 48000, 1.0, 12);
    auto fresh = ve::testing::makeExpander(configFor(48000));
    auto poked = ve::testing::makeExpander(configFor(48000));
    ve_expander_set_spread(poked.get(), NAN);
    ve_expander_set_spread(poked.get(), 0.0f);
    Output a{std::vector<float>(2 * frames), std::vector<float>(2 * frames)};
    Output b = a;
    const float* in[2] = {signal.left.data(), signal.right.data()};
    float* oa[2] = {a.left.data(), a.right.data()};
    float* ob[2] = {b.left.data(), b.right.data()};
    ve_expander_process(fresh.get(), in, oa, 2 * frames);
    ve_expander_process(poked.get(), in, ob, 2 * frames);
    EXPECT_TRUE(a == b);
}

TEST(FloatStreaming, BypassPassesInputAndResets) {
    const std::size_t frames = 1000;
    const auto signal = ve::testing::musicLike(frames, 44100, 1.2, 3);
    auto e = ve::testing::makeExpander(configFor(44100));
    Output first{std::vector<float>(frames), std::vector<float>(frames)};
    const float* in[2] = {signal.left.data(), signal.right.data()};
    float* o[2] = {first.left.data(), first.right.data()};
    ve_expander_process(e.get(), in, o, frames);
    ve_expander_set_enabled(e.get(), 0);
    Output bypassed = first;
    float* ob[2] = {bypassed.left.data(), bypassed.right.data()};
    ve_expander_process(e.get(), in, ob, frames);
    EXPECT_EQ(bypassed.left, signal.left);
    EXPECT_EQ(bypassed.right, signal.right);
    // Processing resumes from silence: as a fresh engine.
    ve_expander_set_enabled(e.get(), 1);
    Output again = first;
    float* oa[2] = {again.left.data(), again.right.data()};
    ve_expander_process(e.get(), in, oa, frames);
    EXPECT_TRUE(again == first);
    ve_expander_reset(e.get());
    ve_expander_process(e.get(), in, oa, frames);
    EXPECT_TRUE(again == first);
}

// The caller's floating-point environment (rounding, exception flags, flush modes) is the same
// after every call.
// What a caller's floating-point environment means: rounding, raised flags, enabled traps and,
// on x86, the SSE control/status register and the x87 control and status words. The x87
// last-instruction pointers stored beside them are left out: the kernel may clear them at any
// context switch, so they differ between two reads with nothing run in between.
struct FloatingPointEnvironment {
    int rounding;
    int raised;
    int traps;
#if defined(__x86_64__) || defined(__i386__)
    unsigned mxcsr;
    unsigned short x87Control;
    unsigned short x87Status;
#endif
    bool operator==(const FloatingPointEnvironment&) const = default;
};

FloatingPointEnvironment currentEnvironment() {
    FloatingPointEnvironment env{};
    env.rounding = std::fegetround();
    env.raised = std::fetestexcept(FE_ALL_EXCEPT);
    env.traps = fegetexcept();
#if defined(__x86_64__) || defined(__i386__)
    env.mxcsr = _mm_getcsr();
    asm volatile("fnstcw %0" : "=m"(env.x87Control));
    asm volatile("fnstsw %0" : "=m"(env.x87Status));
#endif
    return env;
}

TEST(FloatStreaming, CallerFloatingPointEnvironmentUnchanged) {
    auto e = ve::testing::makeExpander(configFor(44100));
    auto m = ve::testing::makeMonoToStereo(configFor(44100));
    const auto signal = ve::testing::musicLike(4096, 44100, 1.0, 2);
    std::vector<float> l(4096), r(4096);
    const float* in[2] = {signal.left.data(), signal.right.data()};
    float* out[2] = {l.data(), r.data()};
    // An unusual caller: rounding upwards, no flags raised.
    std::fesetround(FE_UPWARD);
    std::feclearexcept(FE_ALL_EXCEPT);
    const FloatingPointEnvironment before = currentEnvironment();
    ve_expander_process(e.get(), in, out, 4096);
    ve_mono_to_stereo_process(m.get(), signal.left.data(), out, 4096);
    const FloatingPointEnvironment after = currentEnvironment();
    std::fesetround(FE_TONEAREST);
    EXPECT_TRUE(before == after);
}

TEST(FloatStreaming, MonoToStereoLayoutsAndBypass) {
    const std::size_t frames = 1500;
    const auto signal = ve::testing::musicLike(frames, 32000, 1.0, 5);
    auto planar = ve::testing::makeMonoToStereo(configFor(32000));
    Output expected{std::vector<float>(frames), std::vector<float>(frames)};
    float* out[2] = {expected.left.data(), expected.right.data()};
    ve_mono_to_stereo_process(planar.get(), signal.left.data(), out, frames);
    // Latency: the right output is the input delayed by 22 frames at -2 dB.
    for (std::size_t t = 22; t < frames; ++t) {
        ASSERT_NEAR(expected.right[t], signal.left[t - 22] * 0.7943282f, 1e-6f) << t;
    }
    for (int target = 0; target < 2; ++target) {
        auto inPlace = ve::testing::makeMonoToStereo(configFor(32000));
        Output buffers{std::vector<float>(frames), std::vector<float>(frames)};
        (target == 0 ? buffers.left : buffers.right) = signal.left;
        float* bo[2] = {buffers.left.data(), buffers.right.data()};
        ve_mono_to_stereo_process(inPlace.get(), bo[target], bo, frames);
        EXPECT_TRUE(buffers == expected) << target;
    }
    auto inter = ve::testing::makeMonoToStereo(configFor(32000));
    std::vector<float> interleaved(2 * frames);
    ve_mono_to_stereo_process_interleaved(inter.get(), signal.left.data(), interleaved.data(),
                                          frames);
    for (std::size_t t = 0; t < frames; ++t) {
        ASSERT_EQ(interleaved[2 * t], expected.left[t]);
        ASSERT_EQ(interleaved[2 * t + 1], expected.right[t]);
    }
    ve_mono_to_stereo_set_enabled(inter.get(), 0);
    ve_mono_to_stereo_process_interleaved(inter.get(), signal.left.data(), interleaved.data(),
                                          frames);
    for (std::size_t t = 0; t < frames; ++t) {
        ASSERT_EQ(interleaved[2 * t], signal.left[t]);
        ASSERT_EQ(interleaved[2 * t + 1], signal.left[t]);
    }
}

}  // namespace
