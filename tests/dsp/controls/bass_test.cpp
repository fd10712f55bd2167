// The bass corner and bass mono, measured tone by tone on bass-heavy stereo (a bass with real
// side content, the case that makes mixes collapse or smear in mono).

#include <gtest/gtest.h>

#include <cmath>

#include "tests/dsp/controls/analysis.h"
#include "tests/dsp/controls/run_engines.h"

namespace {

using namespace ve::testing;

double sideUnderMidDb(const Stereo& s, double hz, double rate, std::size_t skip) {
    const std::vector<double> m = midOf(s), d = sideOf(s);
    const std::size_t length = s.left.size() - skip;
    return 20.0 * std::log10(std::abs(toneAmplitude(d, skip, length, hz, rate)) /
                             std::abs(toneAmplitude(m, skip, length, hz, rate)));
}

TEST(BassMono, SideStaysThirtyDecibelsUnderTheMidBelowTheCorner) {
    for (unsigned rate : {22050u, 44100u, 48000u}) {
        for (float corner : {40.0f, 75.0f, 150.0f, 300.0f}) {
            // Tones up to 0.6 of the corner, none under 15 Hz, and one well above it.
            std::vector<double> bass;
            for (double f : {0.3, 0.45, 0.6}) {
                if (f * corner >= 15.0) bass.push_back(f * corner);
            }
            const double above = 4.0 * corner;
            std::vector<double> tones = bass;
            tones.push_back(above);
            const std::size_t frames = 4 * rate;
            const Stereo in = bassHeavy(frames, rate, tones, 71);
            for (int table : {VE_TABLE_POLES, VE_TABLE_SECTIONS}) {
                SCOPED_TRACE(::testing::Message()
                             << rate << " Hz, corner " << corner << ", table " << table);
                const ve_config config = configFor(rate, VE_BACKEND_FLOAT, table);
                const Settings safe = {{VE_PARAM_BASS, corner},
                                       {VE_PARAM_BASS_MONO, 1.0f},
                                       {VE_PARAM_LEVEL_MATCH, 1.0f}};
                const Stereo out = expand(config, safe, in);
                const Stereo wide = expand(config, {{VE_PARAM_BASS, corner}}, in);
                const std::size_t skip = rate;
                for (double hz : bass) {
                    SCOPED_TRACE(hz);
                    EXPECT_LT(sideUnderMidDb(out, hz, rate, skip), -30.0);
                    // Without bass mono the same material is far from it.
                    EXPECT_GT(sideUnderMidDb(wide, hz, rate, skip), -10.0);
                }
                // Above the corner the widening is left alone.
                EXPECT_NEAR(sideUnderMidDb(out, above, rate, skip),
                            sideUnderMidDb(wide, above, rate, skip), 0.5);
            }
        }
    }
}

TEST(BassMono, WorksOnMonoToStereoAndOnThePackedBackEnd) {
    const unsigned rate = 44100;
    const double corner = 200.0;
    // Mono to stereo makes side out of mono; bass mono keeps it out of the bass.
    const std::vector<float> bass = bassHeavy(4 * rate, rate, {60.0, 90.0, 2000.0}, 81).left;
    const Stereo m2s = monoToStereo(
        configFor(rate),
        {{VE_PARAM_BASS, float(corner)}, {VE_PARAM_BASS_MONO, 1.0f}, {VE_PARAM_WIDTH, 200.0f}},
        bass);
    for (double hz : {60.0, 90.0}) EXPECT_LT(sideUnderMidDb(m2s, hz, rate, rate), -30.0) << hz;
    EXPECT_GT(sideUnderMidDb(m2s, 2000.0, rate, rate), -20.0);

    const Stereo in = bassHeavy(4 * rate, rate, {50.0, 80.0}, 82);
    const Stereo packed = expand(configFor(rate, VE_BACKEND_PACKED),
                                 {{VE_PARAM_BASS, float(corner)}, {VE_PARAM_BASS_MONO, 1.0f}}, in);
    for (double hz : {50.0, 80.0}) EXPECT_LT(sideUnderMidDb(packed, hz, rate, rate), -30.0) << hz;
}

// The corner decides where the difference signal starts: a tone in one channel only, below a
// high corner, gets no part of it, while a low corner lets the cross-feed through.
TEST(BassCorner, MovesTheDifferencePathHighPass) {
    const unsigned rate = 48000;
    const double hz = 100.0;
    Stereo in{std::vector<float>(3 * rate), std::vector<float>(3 * rate)};
    for (std::size_t t = 0; t < in.left.size(); ++t) {
        in.left[t] = float(0.5 * std::sin(2 * M_PI * hz * double(t) / rate));
    }
    auto crossFeed = [&](float corner) {
        const Stereo out = expand(configFor(rate), {{VE_PARAM_BASS, corner}}, in);
        std::vector<double> right(out.right.begin(), out.right.end());
        return std::abs(toneAmplitude(right, rate, 2 * rate, hz, rate));
    };
    // The cross-feed through a second-order high-pass: about 12 dB per octave below the corner.
    const double low = crossFeed(40.0f), high = crossFeed(300.0f);
    EXPECT_GT(20.0 * std::log10(low / high), 15.0);
}

// A corner that moves while audio plays glides: no click reaches the top of the spectrum when
// the material has nothing there. The same moves as steps (no smoothing) do click, so the bound
// is meaningful.
TEST(BassCorner, MovingCornerDoesNotClick) {
    const unsigned rate = 48000;
    const std::size_t frames = 3 * rate;
    Stereo in{std::vector<float>(frames), std::vector<float>(frames)};
    for (std::size_t t = 0; t < frames; ++t) {
        const double time = double(t) / rate;
        in.left[t] = float(0.7 * std::sin(2 * M_PI * 90.0 * time));
        in.right[t] = float(0.5 * std::sin(2 * M_PI * 130.0 * time + 0.4));
    }
    auto topPeak = [&](float smoothingMs) {
        auto e = makeExpander(configFor(rate, VE_BACKEND_FLOAT, VE_TABLE_POLES, smoothingMs));
        ve_expander_set_param(e.get(), VE_PARAM_BASS_MONO, 1.0f);
        Stereo out{std::vector<float>(frames), std::vector<float>(frames)};
        const std::size_t block = 128;
        for (std::size_t done = 0; done < frames; done += block) {
            if (done % (rate / 4) < block) {
                ve_expander_set_param(e.get(), VE_PARAM_BASS,
                                      (done / (rate / 4)) % 2 == 0 ? 300.0f : 40.0f);
            }
            const float* i[2] = {in.left.data() + done, in.right.data() + done};
            float* o[2] = {out.left.data() + done, out.right.data() + done};
            ve_expander_process(e.get(), i, o, std::min(block, frames - done));
        }
        return std::max(highBandPeak(out.left, 4000.0, rate, rate / 2),
                        highBandPeak(out.right, 4000.0, rate, rate / 2));
    };
    const double smooth = topPeak(10.0f), stepped = topPeak(0.0f);
    EXPECT_LT(smooth, 3e-3) << "peak above 4 kHz, full scale 1";
    EXPECT_GT(stepped, 10.0 * smooth);
}

}  // namespace
