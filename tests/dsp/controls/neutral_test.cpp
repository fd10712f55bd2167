// Every new control has a neutral setting at which the output is exactly what it was without it;
// 0 % width and 0 % mix give the dry input lined up with the latency, exactly; and with every
// control at work the float back-end still gives the same bits however a stream is split.

#include <gtest/gtest.h>

#include <limits>
#include <random>

#include "tests/dsp/controls/run_engines.h"
#include "tests/dsp/libve/music_signals.h"

namespace {

using namespace ve::testing;

// Every setting added after the first six at its neutral value, and somewhere else.
const Settings kNeutral = {{VE_PARAM_WIDTH, 100.0f},
                           {VE_PARAM_MIX, 100.0f},
                           {VE_PARAM_OUTPUT_GAIN, 0.0f},
                           {VE_PARAM_LEVEL_MATCH, 0.0f},
                           {VE_PARAM_BASS, 75.0f},
                           {VE_PARAM_BASS_MONO, 0.0f},
                           {VE_PARAM_MONO_GUARD, 0.0f},
                           {VE_PARAM_MONO_GUARD_THRESHOLD, 0.0f},
                           {VE_PARAM_MONO_GUARD_ATTACK, 10.0f},
                           {VE_PARAM_MONO_GUARD_RELEASE, 500.0f}};
const Settings kBusy = {{VE_PARAM_WIDTH, 160.0f},
                        {VE_PARAM_MIX, 70.0f},
                        {VE_PARAM_OUTPUT_GAIN, -3.0f},
                        {VE_PARAM_LEVEL_MATCH, 1.0f},
                        {VE_PARAM_BASS, 140.0f},
                        {VE_PARAM_BASS_MONO, 1.0f},
                        {VE_PARAM_MONO_GUARD, 1.0f},
                        {VE_PARAM_MONO_GUARD_THRESHOLD, 0.4f},
                        {VE_PARAM_MONO_GUARD_ATTACK, 5.0f},
                        {VE_PARAM_MONO_GUARD_RELEASE, 80.0f}};

Stereo music(unsigned rate, std::size_t frames) {
    const StereoSignal s = musicLike(frames, rate, 1.4, 7);  // peaks 3 dB over full scale
    return Stereo{s.left, s.right};
}

// Drives a handle through the busy settings and back to neutral, then resets it: from there on
// it must give exactly what an untouched handle gives.
template <class Handle, class Run>
void busyThenNeutral(Handle* h, Run run) {
    apply(h, kBusy);
    run(h);
    apply(h, kNeutral);
    run(h);
}

TEST(Neutral, ExpanderSettingsReproduceTheUntouchedOutput) {
    for (int backend : {VE_BACKEND_FLOAT, VE_BACKEND_PACKED}) {
        for (int table : {VE_TABLE_POLES, VE_TABLE_SECTIONS}) {
            SCOPED_TRACE(::testing::Message() << "backend " << backend << ", table " << table);
            const ve_config config = configFor(44100, backend, table);
            const Stereo in = music(44100, 20000);
            auto plain = makeExpander(config);
            const Stereo expected = run(plain.get(), in, 333);

            // Told the neutral values at the start and again midway.
            auto told = makeExpander(config);
            apply(told.get(), kNeutral);
            Stereo first = run(told.get(), in, 333);
            EXPECT_EQ(first.left, expected.left);
            EXPECT_EQ(first.right, expected.right);

            // Moved away and back, then reset: nothing is left over.
            auto moved = makeExpander(config);
            busyThenNeutral(moved.get(), [&](ve_expander* e) { run(e, in, 100); });
            ve_expander_reset(moved.get());
            const Stereo again = run(moved.get(), in, 333);
            EXPECT_EQ(again.left, expected.left);
            EXPECT_EQ(again.right, expected.right);

            // The interleaved and 16-bit layouts too.
            std::vector<float> interleaved(2 * in.left.size()), plainOut(interleaved.size()),
                movedOut(interleaved.size());
            std::vector<int16_t> pcm(interleaved.size()), pcmPlain(pcm.size()),
                pcmMoved(pcm.size());
            for (std::size_t t = 0; t < in.left.size(); ++t) {
                interleaved[2 * t] = in.left[t];
                interleaved[2 * t + 1] = in.right[t];
                pcm[2 * t] = int16_t(std::lround(std::clamp(in.left[t], -1.0f, 0.99f) * 32767));
                pcm[2 * t + 1] =
                    int16_t(std::lround(std::clamp(in.right[t], -1.0f, 0.99f) * 32767));
            }
            ve_expander_reset(plain.get());
            ve_expander_reset(moved.get());
            busyThenNeutral(moved.get(), [&](ve_expander* e) {
                ve_expander_process_interleaved(e, interleaved.data(), movedOut.data(), 5000);
            });
            ve_expander_reset(moved.get());
            ve_expander_process_interleaved(plain.get(), interleaved.data(), plainOut.data(),
                                            in.left.size());
            ve_expander_process_interleaved(moved.get(), interleaved.data(), movedOut.data(),
                                            in.left.size());
            EXPECT_EQ(plainOut, movedOut);
            ve_expander_reset(plain.get());
            ve_expander_reset(moved.get());
            ve_expander_process_s16(plain.get(), pcm.data(), pcmPlain.data(), in.left.size());
            ve_expander_process_s16(moved.get(), pcm.data(), pcmMoved.data(), in.left.size());
            EXPECT_EQ(pcmPlain, pcmMoved);
        }
    }
}

TEST(Neutral, MonoToStereoSettingsReproduceTheUntouchedOutput) {
    for (int backend : {VE_BACKEND_FLOAT, VE_BACKEND_PACKED}) {
        SCOPED_TRACE(backend);
        const ve_config config = configFor(48000, backend);
        const std::vector<float> in = music(48000, 20000).left;
        auto plain = makeMonoToStereo(config);
        const Stereo expected = run(plain.get(), in, 333);
        auto moved = makeMonoToStereo(config);
        apply(moved.get(), kNeutral);
        const Stereo told = run(moved.get(), in, 333);
        EXPECT_EQ(told.left, expected.left);
        EXPECT_EQ(told.right, expected.right);
        busyThenNeutral(moved.get(), [&](ve_mono_to_stereo* e) { run(e, in, 100); });
        ve_mono_to_stereo_reset(moved.get());
        const Stereo again = run(moved.get(), in, 333);
        EXPECT_EQ(again.left, expected.left);
        EXPECT_EQ(again.right, expected.right);
    }
}

// 0 % width and 0 % mix: the input, delayed by the latency, bit for bit.
TEST(Neutral, NoWidthAndNoMixGiveTheDryInput) {
    const Stereo in = music(44100, 6000);
    struct Case {
        int backend;
        int table;
        int param;
    };
    // The packed expander's own direct path is 16-bit fixed point, so only its mix is exact.
    const Case cases[] = {{VE_BACKEND_FLOAT, VE_TABLE_POLES, VE_PARAM_WIDTH},
                          {VE_BACKEND_FLOAT, VE_TABLE_SECTIONS, VE_PARAM_WIDTH},
                          {VE_BACKEND_FLOAT, VE_TABLE_POLES, VE_PARAM_MIX},
                          {VE_BACKEND_PACKED, VE_TABLE_POLES, VE_PARAM_MIX}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.backend << " " << c.table << " " << c.param);
        auto e = makeExpander(configFor(44100, c.backend, c.table));
        ve_expander_set_param(e.get(), c.param, 0.0f);
        ve_expander_reset(e.get());
        const Stereo out = run(e.get(), in, 97);
        const std::size_t latency = ve_expander_latency(e.get());
        for (std::size_t t = latency; t < in.left.size(); ++t) {
            ASSERT_EQ(out.left[t], in.left[t - latency]) << t;
            ASSERT_EQ(out.right[t], in.right[t - latency]) << t;
        }
    }
    for (int backend : {VE_BACKEND_FLOAT, VE_BACKEND_PACKED}) {
        for (int param : {VE_PARAM_WIDTH, VE_PARAM_MIX}) {
            for (float levelMatch : {0.0f, 1.0f}) {
                SCOPED_TRACE(::testing::Message() << backend << " " << param << " " << levelMatch);
                auto e = makeMonoToStereo(configFor(44100, backend));
                ve_mono_to_stereo_set_param(e.get(), param, 0.0f);
                ve_mono_to_stereo_set_param(e.get(), VE_PARAM_LEVEL_MATCH, levelMatch);
                ve_mono_to_stereo_reset(e.get());
                const Stereo out = run(e.get(), in.left, 97);
                const std::size_t latency = ve_mono_to_stereo_latency(e.get());
                // Level match has nothing to correct: it stays within a rounding of unity.
                for (std::size_t t = latency; t < in.left.size(); ++t) {
                    ASSERT_NEAR(out.left[t], in.left[t - latency], 1e-6f) << t;
                    ASSERT_EQ(out.left[t], out.right[t]) << t;
                    if (levelMatch == 0.0f) {
                        ASSERT_EQ(out.left[t], in.left[t - latency]) << t;
                    }
                }
            }
        }
    }
}

// With every control at work and settings moving, one long call and many odd-sized ones (1,
// 7, 32, 250, 1023 frames ...) give the same bits.
TEST(Neutral, BusyControlsStaySplitInvariant) {
    const unsigned rate = 44100;
    // The music starts after an odd stretch of silence, as in a host's session: what the
    // controls count from the first audible frame then falls across their periods and calls.
    Stereo in = music(rate, 30000);
    in.left.insert(in.left.begin(), 517, 0.0f);
    in.right.insert(in.right.begin(), 517, 0.0f);
    auto drive = [&](auto make, auto process, bool oneCall) {
        auto h = make();
        apply(h.get(), kBusy);
        std::mt19937 rng(5);
        std::uniform_int_distribution<std::size_t> size(1, 1100);
        std::size_t done = 0;
        // The same settings at the same frames in both runs: the level match off at frame 7000
        // and on again at 15000 (where it starts counting afresh, in the middle of a control
        // period), when the width and the bass corner move too.
        struct Event {
            std::size_t frame;
            Settings settings;
        };
        const Event events[] = {
            {7000, {{VE_PARAM_LEVEL_MATCH, 0.0f}}},
            {15000,
             {{VE_PARAM_WIDTH, 40.0f}, {VE_PARAM_BASS, 60.0f}, {VE_PARAM_LEVEL_MATCH, 1.0f}}},
        };
        std::size_t next = 0;
        Stereo out{std::vector<float>(in.left.size()), std::vector<float>(in.left.size())};
        while (done < in.left.size()) {
            std::size_t n = oneCall ? in.left.size() - done : size(rng);
            if (next < std::size(events)) n = std::min(n, events[next].frame - done);
            n = std::min(n, in.left.size() - done);
            if (next < std::size(events) && done == events[next].frame) {
                apply(h.get(), events[next++].settings);
                continue;
            }
            process(h.get(), done, n, out);
            done += n;
        }
        return out;
    };
    auto makeE = [&] { return makeExpander(configFor(rate)); };
    auto processE = [&](ve_expander* e, std::size_t at, std::size_t n, Stereo& out) {
        const float* i[2] = {in.left.data() + at, in.right.data() + at};
        float* o[2] = {out.left.data() + at, out.right.data() + at};
        ve_expander_process(e, i, o, n);
    };
    const Stereo whole = drive(makeE, processE, true);
    const Stereo pieces = drive(makeE, processE, false);
    EXPECT_EQ(whole.left, pieces.left);
    EXPECT_EQ(whole.right, pieces.right);

    auto makeM = [&] { return makeMonoToStereo(configFor(rate)); };
    auto processM = [&](ve_mono_to_stereo* e, std::size_t at, std::size_t n, Stereo& out) {
        float* o[2] = {out.left.data() + at, out.right.data() + at};
        ve_mono_to_stereo_process(e, in.left.data() + at, o, n);
    };
    const Stereo mWhole = drive(makeM, processM, true);
    const Stereo mPieces = drive(makeM, processM, false);
    EXPECT_EQ(mWhole.left, mPieces.left);
    EXPECT_EQ(mWhole.right, mPieces.right);
}

}  // namespace

namespace {

// What front ends read: every setting has a unique name, a range holding its defaults, and
// switches are whole numbers from 0 to 1. Only level match starts differently in products.
TEST(Facts, EverySettingIsDescribed) {
    ASSERT_EQ(ve_param_count(), VE_PARAM_COUNT_V1_2);
    for (int p = 0; p < ve_param_count(); ++p) {
        const ve_param_info* info = ve_param_get_info(p);
        ASSERT_NE(info, nullptr);
        SCOPED_TRACE(info->name);
        EXPECT_EQ(ve_param_find(info->name), p);
        EXPECT_LE(info->minimum, info->default_value);
        EXPECT_GE(info->maximum, info->default_value);
        EXPECT_LE(info->minimum, info->product_default);
        EXPECT_GE(info->maximum, info->product_default);
        EXPECT_EQ(info->product_default != info->default_value, p == VE_PARAM_LEVEL_MATCH);
        if (p >= VE_PARAM_COUNT_V1) {
            EXPECT_EQ(info->engines, VE_ENGINE_EXPANDER | VE_ENGINE_MONO_TO_STEREO);
        }
    }
    // Mono to stereo takes the new settings and refuses the expander's own.
    auto m = ve::testing::makeMonoToStereo(ve::testing::configFor(44100));
    EXPECT_EQ(ve_mono_to_stereo_set_param(m.get(), VE_PARAM_WIDTH, 250.0f), VE_OK);
    EXPECT_EQ(ve_mono_to_stereo_get_param(m.get(), VE_PARAM_WIDTH), 200.0f);
    EXPECT_EQ(ve_mono_to_stereo_set_param(m.get(), VE_PARAM_LEVEL_MATCH, 0.7f), VE_OK);
    EXPECT_EQ(ve_mono_to_stereo_get_param(m.get(), VE_PARAM_LEVEL_MATCH), 1.0f);
    EXPECT_EQ(ve_mono_to_stereo_set_param(m.get(), VE_PARAM_MIX, NAN), VE_ERROR_INVALID_ARGUMENT);
    EXPECT_EQ(ve_mono_to_stereo_set_param(m.get(), VE_PARAM_SPREAD, 1.0f),
              VE_ERROR_INVALID_ARGUMENT);
    EXPECT_TRUE(std::isnan(ve_mono_to_stereo_get_param(m.get(), VE_PARAM_SPREAD)));
}

}  // namespace

namespace {

// A burst of NaN and infinities on the input counts as silence in the controls as it does in the
// engines: with every control at work the output stays finite and, once the controls' memories
// have let go of the burst, equals the output for silence in its place.
TEST(Neutral, NonFiniteInputCountsAsSilenceInTheControls) {
    const unsigned rate = 48000;
    const Stereo music = ::music(rate, 3 * rate);
    Stereo broken = music, silenced = music;
    for (std::size_t t = rate; t < rate + 700; ++t) {
        broken.left[t] = t % 2 ? NAN : INFINITY;
        broken.right[t] = t % 3 ? -INFINITY : NAN;
        silenced.left[t] = silenced.right[t] = 0.0f;
    }
    const Stereo a = expand(configFor(rate), kBusy, broken, 256);
    const Stereo b = expand(configFor(rate), kBusy, silenced, 256);
    EXPECT_EQ(a.left, b.left);
    EXPECT_EQ(a.right, b.right);
    const Stereo m = monoToStereo(configFor(rate), kBusy, broken.left, 256);
    const Stereo n = monoToStereo(configFor(rate), kBusy, silenced.left, 256);
    EXPECT_EQ(m.left, n.left);
    EXPECT_EQ(m.right, n.right);
    for (float x : m.left) ASSERT_TRUE(std::isfinite(x));
}

}  // namespace

namespace {

// A frame at the edge of the float range, with the output gain at its top and every control at
// work: the output stays finite (held at the float range, as the engines hold theirs), and two
// seconds of silence afterwards come out silent. The controls' statistics must not overflow
// into infinities or NaN that would stay in them for good.
TEST(Neutral, AFrameAtTheEdgeOfTheFloatRangeLeavesNothingBehind) {
    const unsigned rate = 32000;
    Stereo in{std::vector<float>(3 * rate), std::vector<float>(3 * rate)};
    in.left[100] = std::numeric_limits<float>::max();
    in.right[101] = -std::numeric_limits<float>::max();
    in.left[102] = 1e30f;
    Settings loud = kBusy;
    loud.push_back({VE_PARAM_OUTPUT_GAIN, 24.0f});
    loud.push_back({VE_PARAM_SPREAD, 24.0f});
    const Stereo out = expand(configFor(rate), loud, in, 64);
    const Stereo mono = monoToStereo(configFor(rate), loud, in.left, 64);
    for (const Stereo* s : {&out, &mono}) {
        for (std::size_t t = 0; t < in.left.size(); ++t) {
            ASSERT_TRUE(std::isfinite(s->left[t]) && std::isfinite(s->right[t])) << t;
        }
        for (std::size_t t = in.left.size() - rate / 2; t < in.left.size(); ++t) {
            ASSERT_LT(std::fabs(s->left[t]), 1.6e-5f) << t;
            ASSERT_LT(std::fabs(s->right[t]), 1.6e-5f) << t;
        }
    }
}

}  // namespace
