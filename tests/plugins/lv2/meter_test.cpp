// The meter output ports, read the way a host reads them after each run(): correlation and
// side/mid width of the expander's input and output and of the mono-to-stereo output, against
// what the signals are known to have.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

#include "dsp/analysis/stereo_meter.h"
#include "tests/plugins/lv2/plugin_test_support.h"

namespace ve::lv2::testing {
namespace {

namespace port = expander_port;
using ve::meter::StereoMeter;

// L = mid + side and R = mid - side, with mid and side unrelated noises of the given RMS levels:
// the width is exactly 20 log10(side / mid) dB and the correlation (mid^2 - side^2) /
// (mid^2 + side^2).
StereoSignal midSide(size_t frames, double mid, double side, uint32_t seed = 1) {
    std::mt19937 random(seed);
    std::normal_distribution<double> noise(0.0, 1.0);
    StereoSignal signal{std::vector<float>(frames), std::vector<float>(frames)};
    for (size_t t = 0; t < frames; ++t) {
        const double m = mid * noise(random), s = side * noise(random);
        signal.left[t] = static_cast<float>(m + s);
        signal.right[t] = static_cast<float>(m - s);
    }
    return signal;
}

struct Readings {
    float inputCorrelation, outputCorrelation, inputWidth, outputWidth;
};

Readings runAndRead(ExpanderRig& rig, const StereoSignal& in, uint32_t block = 512) {
    runExpander(rig, in, {}, {block});
    return {rig.control(port::kInputCorrelation), rig.control(port::kOutputCorrelation),
            rig.control(port::kInputWidth), rig.control(port::kOutputWidth)};
}

TEST(StereoMeters, KnownSignalsReadTheirCorrelationAndWidth) {
    // The expander bypassed, so that input and output are the same known signal.
    struct Case {
        const char* name;
        double mid, side;
        double correlation, widthDb;
    };
    const Case cases[] = {
        {"identical channels", 0.5, 0.0, 1.0, StereoMeter::kWidthMinimumDb},
        {"opposite phase", 0.0, 0.5, -1.0, StereoMeter::kWidthMaximumDb},
        {"side 6 dB below mid", 0.5, 0.25, 0.6, -6.0206},
        {"side 12 dB above mid", 0.1, 0.398107, -0.881, 12.0},
        {"unrelated channels", 0.3, 0.3, 0.0, 0.0},
    };
    for (uint32_t rate : {44100u, 96000u}) {
        if (ve_rate_supported(rate) == 0) continue;
        for (const Case& c : cases) {
            SCOPED_TRACE(::testing::Message() << c.name << " at " << rate);
            ExpanderRig rig(rate);
            rig.controls[port::kEnabled] = 0.0f;
            rig.host.activate();
            const Readings r = runAndRead(rig, midSide(3 * rate, c.mid, c.side));
            EXPECT_NEAR(r.inputCorrelation, c.correlation, 0.03);
            EXPECT_NEAR(r.inputWidth, c.widthDb, 0.5);
            EXPECT_EQ(r.outputCorrelation, r.inputCorrelation);
            EXPECT_EQ(r.outputWidth, r.inputWidth);
        }
    }
}

TEST(StereoMeters, ExactCasesAreExact) {
    ExpanderRig rig(48000);
    rig.controls[port::kEnabled] = 0.0f;
    rig.host.activate();
    Readings r = runAndRead(rig, midSide(48000, 0.7, 0.0));
    EXPECT_FLOAT_EQ(r.inputCorrelation, 1.0f);
    EXPECT_EQ(r.inputWidth, StereoMeter::kWidthMinimumDb);
    rig.host.activate();  // starts the meters afresh
    r = runAndRead(rig, midSide(48000, 0.0, 0.7));
    EXPECT_FLOAT_EQ(r.inputCorrelation, -1.0f);
    EXPECT_EQ(r.inputWidth, StereoMeter::kWidthMaximumDb);
}

// The same figures computed over the last `window` frames with a plain average, in double
// precision: an independent formulation of what the meter approximates for steady signals.
std::pair<double, double> windowed(const std::vector<float>& left, const std::vector<float>& right,
                                   size_t window) {
    double ll = 0, rr = 0, lr = 0;
    for (size_t t = left.size() - window; t < left.size(); ++t) {
        ll += double{left[t]} * left[t];
        rr += double{right[t]} * right[t];
        lr += double{left[t]} * right[t];
    }
    const double mid = (ll + rr + 2 * lr) / 4, side = (ll + rr - 2 * lr) / 4;
    return {lr / std::sqrt(ll * rr), 10 * std::log10(side / mid)};
}

TEST(StereoMeters, OutputMetersShowWhatTheEngineDid) {
    // A steady, fairly narrow input: the expander widens it, and the output meters agree with a
    // plain measurement of the library's output.
    const uint32_t rate = 48000;
    const StereoSignal in = midSide(2 * rate, 0.4, 0.05);
    const ExpanderSettings settings{9.0f};
    ExpanderRig rig(rate);
    applySettings(rig, settings);
    rig.host.activate();
    const Readings r = runAndRead(rig, in, 1000);
    const StereoSignal out = libraryExpander(rate, in, {{0, settings}});
    const auto [inCorrelation, inWidth] = windowed(in.left, in.right, rate);
    const auto [outCorrelation, outWidth] = windowed(out.left, out.right, rate);
    ASSERT_GT(outWidth, inWidth + 3.0) << "the material must show the engine's work";
    EXPECT_NEAR(r.inputCorrelation, inCorrelation, 0.02);
    EXPECT_NEAR(r.inputWidth, inWidth, 0.5);
    EXPECT_NEAR(r.outputCorrelation, outCorrelation, 0.02);
    EXPECT_NEAR(r.outputWidth, outWidth, 0.5);
}

TEST(StereoMeters, MonoToStereoReportsItsOutput) {
    const uint32_t rate = 44100;
    const std::vector<float> in = midSide(2 * rate, 0.5, 0.0).left;
    for (bool enabled : {true, false}) {
        SCOPED_TRACE(enabled ? "enabled" : "bypassed");
        MonoToStereoRig rig(rate);
        rig.controls[mono_to_stereo_port::kEnabled] = enabled ? 1.0f : 0.0f;
        rig.host.activate();
        StereoSignal out{std::vector<float>(in.size()), std::vector<float>(in.size())};
        for (size_t first = 0; first < in.size(); first += 700) {
            const auto count = static_cast<uint32_t>(std::min<size_t>(700, in.size() - first));
            rig.runBlock(in, out.left, out.right, first, count);
        }
        const auto [correlation, width] = windowed(out.left, out.right, rate);
        const float readCorrelation = rig.controls[mono_to_stereo_port::kOutputCorrelation];
        const float readWidth = rig.controls[mono_to_stereo_port::kOutputWidth];
        if (enabled) {
            EXPECT_NEAR(readCorrelation, correlation, 0.02);
            EXPECT_NEAR(readWidth, width, 0.5);
            EXPECT_LT(readCorrelation, 0.99f) << "the engine makes two different channels";
        } else {
            EXPECT_FLOAT_EQ(readCorrelation, 1.0f);
            EXPECT_EQ(readWidth, StereoMeter::kWidthMinimumDb);
        }
    }
}

TEST(StereoMeters, IntegrateOverAboutThreeHundredMilliseconds) {
    // From identical channels to opposite ones: the reading moves over, not at once and not
    // sluggishly, and it does not depend on the host's blocks.
    const uint32_t rate = 48000;
    StereoSignal in = midSide(2 * rate, 0.5, 0.0);
    for (size_t t = rate; t < in.right.size(); ++t) in.right[t] = -in.left[t];
    auto readingAfter = [&](double seconds, uint32_t block) {
        ExpanderRig rig(rate);
        rig.controls[port::kEnabled] = 0.0f;
        rig.host.activate();
        const auto frames = static_cast<size_t>(rate + seconds * rate);
        const StereoSignal part{std::vector<float>(in.left.begin(), in.left.begin() + frames),
                                std::vector<float>(in.right.begin(), in.right.begin() + frames)};
        return runAndRead(rig, part, block).inputCorrelation;
    };
    EXPECT_GT(readingAfter(0.1, 480), 0.2f);   // a third of the window: mostly the old signal
    EXPECT_LT(readingAfter(0.1, 480), 0.7f);   // but on its way
    EXPECT_LT(readingAfter(1.0, 480), -0.9f);  // three windows on: the new signal
    EXPECT_EQ(readingAfter(0.3, 1), readingAfter(0.3, 4096));
}

TEST(StereoMeters, SilenceAndBrokenSamplesLeaveDefinedReadings) {
    const uint32_t rate = 44100;
    ExpanderRig rig(rate);
    rig.host.activate();
    Readings r = runAndRead(rig, midSide(rate, 0.0, 0.0));
    EXPECT_EQ(r.inputCorrelation, 0.0f);
    EXPECT_EQ(r.inputWidth, StereoMeter::kWidthMinimumDb);
    EXPECT_EQ(r.outputCorrelation, 0.0f);

    // NaN and infinities count as silence; a second later the readings are those of the signal.
    StereoSignal broken = midSide(2 * rate, 0.5, 0.25);
    for (size_t t = 1000; t < 1500; ++t) {
        broken.left[t] = std::numeric_limits<float>::quiet_NaN();
        broken.right[t] = -std::numeric_limits<float>::infinity();
    }
    r = runAndRead(rig, broken);
    EXPECT_NEAR(r.inputCorrelation, 0.6, 0.03);
    EXPECT_NEAR(r.inputWidth, -6.02, 0.5);
    EXPECT_TRUE(std::isfinite(r.outputCorrelation) && std::isfinite(r.outputWidth));
}

}  // namespace
}  // namespace ve::lv2::testing
