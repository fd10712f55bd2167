// Level match keeps the output at the input's loudness, measured as listeners' meters measure
// it (integrated loudness by libebur128), across the width range, the rates and both shaping
// tables, on noise and on a mastered mix; mono to stereo comes out centred and at the input's
// loudness on noise and on speech.

#include <gtest/gtest.h>

#include <cmath>

#include "tests/dsp/controls/loudness.h"
#include "tests/dsp/controls/program_material.h"
#include "tests/dsp/controls/run_engines.h"

namespace {

using namespace ve::testing;

constexpr double kTolerance = 0.5;  // dB

struct Material {
    const char* name;
    Stereo (*make)(std::size_t frames, unsigned rate);
};

const Material kMaterials[] = {
    {"independent pink noise", [](std::size_t f, unsigned) { return pinkNoise(f, 0.0, 11); }},
    {"mono pink noise", [](std::size_t f, unsigned) { return pinkNoise(f, 1.0, 12); }},
    {"band mix at -0.2 dBFS", [](std::size_t f, unsigned r) { return bandMix(f, r, 0.98, 13); }},
};

TEST(LevelMatch, ExpanderKeepsTheInputLoudnessAcrossWidthRatesAndTables) {
    for (unsigned rate : {8000u, 22050u, 44100u, 48000u}) {
        const std::size_t frames = 8 * rate;
        for (const Material& material : kMaterials) {
            const Stereo in = material.make(frames, rate);
            const double inLoudness = loudness(in.left, in.right, rate);
            for (int table : {VE_TABLE_POLES, VE_TABLE_SECTIONS}) {
                for (float width : {0.0f, 50.0f, 100.0f, 150.0f, 200.0f}) {
                    SCOPED_TRACE(::testing::Message()
                                 << rate << " Hz, " << material.name << ", table " << table
                                 << ", width " << width);
                    const Stereo out =
                        expand(configFor(rate, VE_BACKEND_FLOAT, table),
                               {{VE_PARAM_WIDTH, width}, {VE_PARAM_LEVEL_MATCH, 1.0f}}, in);
                    // From the first frame: the prediction carries the gain until the
                    // measurement has heard enough.
                    EXPECT_NEAR(loudness(out.left, out.right, rate), inLoudness, kTolerance);
                }
            }
        }
    }
}

// Without it the same engine is far off (the reason it exists), so the tolerance above means
// something.
TEST(LevelMatch, WithoutItTheDefaultExpanderIsLouder) {
    const unsigned rate = 44100;
    const Stereo in = bandMix(6 * rate, rate, 0.98, 21);
    const Stereo out = expand(configFor(rate), {}, in);
    EXPECT_GT(loudness(out.left, out.right, rate) - loudness(in.left, in.right, rate), 3.0);
}

// Momentary loudness (400 ms windows) while the width is moved across its whole range, as a
// user drags a knob: no level jump.
TEST(LevelMatch, NoLevelJumpWhileTheWidthMoves) {
    const unsigned rate = 48000;
    const std::size_t frames = 12 * rate;
    const Stereo in = bandMix(frames, rate, 0.98, 31);
    auto e = makeExpander(configFor(rate));
    ve_expander_set_param(e.get(), VE_PARAM_LEVEL_MATCH, 1.0f);
    Stereo out{std::vector<float>(frames), std::vector<float>(frames)};
    const std::size_t block = 256;
    for (std::size_t done = 0; done < frames; done += block) {
        // 0 -> 200 % -> 0 over the middle eight seconds, a little every block.
        const double t = double(done) / rate;
        const double phase = std::clamp((t - 2.0) / 8.0, 0.0, 1.0);
        ve_expander_set_param(e.get(), VE_PARAM_WIDTH, float(200.0 * std::sin(M_PI * phase)));
        const float* i[2] = {in.left.data() + done, in.right.data() + done};
        float* o[2] = {out.left.data() + done, out.right.data() + done};
        ve_expander_process(e.get(), i, o, block);
    }
    const std::size_t window = rate * 4 / 10;
    double worst = 0.0;
    for (std::size_t start = rate; start + window <= frames; start += window / 4) {
        const std::vector<float> il(in.left.begin() + start, in.left.begin() + start + window);
        const std::vector<float> ir(in.right.begin() + start, in.right.begin() + start + window);
        const std::vector<float> ol(out.left.begin() + start, out.left.begin() + start + window);
        const std::vector<float> orr(out.right.begin() + start, out.right.begin() + start + window);
        worst = std::max(worst, std::fabs(loudness(ol, orr, rate) - loudness(il, ir, rate)));
    }
    EXPECT_LT(worst, 1.0) << "largest momentary difference in LU";
}

TEST(LevelMatch, MonoToStereoIsCentredAndAtTheInputLoudness) {
    for (unsigned rate : {8000u, 22050u, 44100u, 48000u}) {
        const std::size_t frames = 8 * rate;
        const std::vector<float> pink = monoPinkNoise(frames, 41);
        const std::vector<float> voice = speech(frames, rate, 42);
        for (const auto* in : {&pink, &voice}) {
            // Each channel as loud as the input is on its own (what the bypass gives).
            const double inLoudness = loudness(*in, rate);
            for (float width : {50.0f, 100.0f, 200.0f}) {
                SCOPED_TRACE(::testing::Message()
                             << rate << " Hz, " << (in == &pink ? "pink noise" : "speech")
                             << ", width " << width);
                const Stereo out = monoToStereo(
                    configFor(rate), {{VE_PARAM_WIDTH, width}, {VE_PARAM_LEVEL_MATCH, 1.0f}}, *in);
                const double left = loudness(out.left, rate);
                const double right = loudness(out.right, rate);
                EXPECT_NEAR(left, right, kTolerance);
                EXPECT_NEAR(left, inLoudness, kTolerance);
                EXPECT_NEAR(right, inLoudness, kTolerance);
            }
        }
    }
}

// The legacy balance the level match corrects: the right channel 2 dB down and the left lower
// still on speech.
TEST(LevelMatch, WithoutItMonoToStereoLeansRight) {
    const unsigned rate = 44100;
    const std::vector<float> voice = speech(6 * rate, rate, 51);
    const Stereo out = monoToStereo(configFor(rate), {}, voice);
    EXPECT_NEAR(loudness(out.right, rate) - loudness(voice, rate), -2.0, 0.05);
    EXPECT_LT(loudness(out.left, rate), loudness(out.right, rate) - 1.5);
}

// Centred mono to stereo is still stereo: at 100 % its channels are as correlated as the legacy
// engine's on pink noise, and wider at 200 %.
TEST(LevelMatch, CentredMonoToStereoKeepsTheLegacyWidth) {
    const unsigned rate = 48000;
    const std::vector<float> pink = monoPinkNoise(4 * rate, 61);
    auto correlation = [](const Stereo& s) {
        double lr = 0, ll = 0, rr = 0;
        for (std::size_t t = 0; t < s.left.size(); ++t) {
            lr += double(s.left[t]) * s.right[t];
            ll += double(s.left[t]) * s.left[t];
            rr += double(s.right[t]) * s.right[t];
        }
        return lr / std::sqrt(ll * rr);
    };
    const double legacy = correlation(monoToStereo(configFor(rate), {}, pink));
    const double centred =
        correlation(monoToStereo(configFor(rate), {{VE_PARAM_LEVEL_MATCH, 1.0f}}, pink));
    const double wide = correlation(monoToStereo(
        configFor(rate), {{VE_PARAM_LEVEL_MATCH, 1.0f}, {VE_PARAM_WIDTH, 200.0f}}, pink));
    EXPECT_LT(legacy, 0.9);
    EXPECT_NEAR(centred, legacy, 0.1);
    EXPECT_LT(wide, centred - 0.2);
}

}  // namespace
