/*
 * These tests check the float design layer: decibel-to-gain conversion, the clamping of setting
 * gains, the table lookups, the 75 Hz high-pass, the mapping of pole pairs to coefficients, and
 * the decay of every section. A RecordingBackend keeps the arguments of each pole, pole-zero and
 * FIR call, so the tests inspect what a lookup passed on rather than the filters built from it.
 * Quoted values are compared to seven significant digits, and stored table values are compared
 * exactly.
 */
#include "dsp/design/filter_design.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#include "dsp/design/coefficient_tables.h"
#include "dsp/design/decibels.h"
#include "dsp/design/pole_coefficients.h"
#include "tests/dsp/support/recording_backend.h"

namespace ve32 {
namespace {

using testing::RecordingBackend;

// Some tests index this array in step with the tables for i < kSupportedRateCount, so its order
// must follow the tables' order.
constexpr int32_t kRates[] = {8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100, 48000};

// Values quoted to 7 significant digits are the exact ones rounded; the stored float may print one
// unit lower in the last place.
void expectNear7(double expected, double actual) {
    // The tolerance is relative: one part in a million of the expected value.
    EXPECT_NEAR(actual, expected, std::fabs(expected) * 1e-6) << "expected " << expected;
}

TEST(DecibelsToGain, KnownValues) {
    EXPECT_EQ(decibelsToGain(0.0f), 1.0f);
    expectNear7(0.7943282, decibelsToGain(-2.0f));
    expectNear7(0.7498942, decibelsToGain(-2.5f));
    // 6.0206 dB is 20 log10(2) to five decimals, so the gain is 2 to within the tolerance.
    expectNear7(2.0, decibelsToGain(6.0206f));
}

TEST(DecibelsToGain, ExtremesStayWellDefined) {
    // At -1000 dB the gain underflows to 0, at +1000 dB it overflows to infinity, and NaN passes
    // through.
    EXPECT_EQ(decibelsToGain(-1000.0f), 0.0f);
    EXPECT_TRUE(std::isinf(decibelsToGain(1000.0f)));
    EXPECT_TRUE(std::isnan(decibelsToGain(std::nanf(""))));
}

// Setters take their gains from settingGain: the plain conversion for every setting whose gain a
// float holds, nothing for settings that are not finite, and the float range's edge for finite
// settings beyond it. The expected gains are 10^(dB/20) in double.
TEST(SettingGain, FiniteSettingsOnlyAndFiniteGains) {
    constexpr float largest = std::numeric_limits<float>::max();
    constexpr float inf = std::numeric_limits<float>::infinity();
    // 1e-40 is subnormal, so its gain is 1. At 300 dB the gain is 1e15, and at -700 dB it is
    // 1e-35; both stay within float range.
    for (float decibels : {0.0f, -2.0f, 6.0f, -96.0f, 60.0f, 1e-40f, -1e-40f, 300.0f, -700.0f}) {
        const auto gain = settingGain(decibels);
        ASSERT_TRUE(gain.has_value()) << decibels;
        EXPECT_EQ(*gain, decibelsToGain(decibels)) << decibels;
        // 0.05f is a little above 0.05, which shows at large settings.
        EXPECT_NEAR(*gain, std::pow(10.0, decibels / 20.0), 1e-5 * std::pow(10.0, decibels / 20.0));
    }
    for (float decibels : {std::nanf(""), -std::nanf(""), inf, -inf}) {
        EXPECT_FALSE(settingGain(decibels).has_value()) << decibels;
    }
    // Finite settings beyond the float range are clamped: large ones to the float maximum and
    // negative ones to 0.
    for (float decibels : {1000.0f, 1e30f, largest}) EXPECT_EQ(settingGain(decibels), largest);
    for (float decibels : {-1000.0f, -1e30f, -largest}) EXPECT_EQ(settingGain(decibels), 0.0f);

    // finiteGain narrows a double to float, clamping its magnitude at the float maximum and
    // keeping its sign.
    EXPECT_EQ(finiteGain(1.5), 1.5f);
    EXPECT_EQ(finiteGain(1e300), largest);
    EXPECT_EQ(finiteGain(-1e300), -largest);
    EXPECT_EQ(finiteGain(static_cast<double>(largest)), largest);
}

TEST(FindPoleShaping, PassesScaledGainPairsAndDelay) {
    RecordingBackend backend;
    int32_t delay = -1;
    // At 44100 Hz the recorded call carries the gain, four pairs whose fourth holds the tabulated
    // frequency and radius exactly, and a direct delay of 5.
    std::unique_ptr<Filter> filter(findPoleShaping(&backend, 44100, 4.0f, &delay));
    ASSERT_NE(filter, nullptr);
    ASSERT_EQ(backend.poleCalls.size(), 1u);
    const auto& call = backend.poleCalls[0];
    EXPECT_EQ(call.sampleRate, 44100);
    expectNear7(-0.0022724629, call.gain);
    ASSERT_EQ(call.pairs.size(), 4u);
    EXPECT_EQ(call.pairs[3].frequency, 5285.6f);
    EXPECT_EQ(call.pairs[3].radius, 0.962f);
    EXPECT_EQ(delay, 5);

    // Reusing delay shows that the lookup overwrites it: at 8000 Hz it becomes 0.
    std::unique_ptr<Filter> low(findPoleShaping(&backend, 8000, 4.0f, &delay));
    EXPECT_EQ(delay, 0);
}

TEST(FindPoleShaping, DirectDelayPerRate) {
    // The delays follow the order of kRates: 0 up to 12 kHz, 1 from 16 to 24 kHz, then 4, 5 and 6
    // at 32, 44.1 and 48 kHz.
    const int32_t expected[] = {0, 0, 0, 1, 1, 1, 4, 5, 6};
    RecordingBackend backend;
    for (int i = 0; i < kSupportedRateCount; ++i) {
        int32_t delay = -1;
        std::unique_ptr<Filter> filter(findPoleShaping(&backend, kRates[i], 4.0f, &delay));
        EXPECT_EQ(delay, expected[i]) << kRates[i];
        int32_t sectionDelay = -1;
        std::unique_ptr<Filter> section(
            findPoleZeroShaping(&backend, kRates[i], 4.0f, &sectionDelay));
        EXPECT_EQ(sectionDelay, 0) << kRates[i];
    }
}

TEST(TableLookups, UnsupportedRatesGiveNullAndLeaveOutputAlone) {
    RecordingBackend backend;
    // The list holds zero, a negative rate and rates close to tabulated ones (22000 next to
    // 22050). None of them may touch the sentinel or reach the backend.
    for (int32_t rate : {0, -44100, 22000, 44000, 96000}) {
        int32_t out = 1234;
        EXPECT_EQ(findPoleShaping(&backend, rate, 4.0f, &out), nullptr);
        EXPECT_EQ(findPoleZeroShaping(&backend, rate, 4.0f, &out), nullptr);
        EXPECT_EQ(findFirFilter(&backend, rate, &out), nullptr);
        EXPECT_EQ(out, 1234);
        EXPECT_FALSE(isSupportedSampleRate(rate));
    }
    EXPECT_TRUE(backend.poleCalls.empty() && backend.poleZeroCalls.empty() &&
                backend.firCalls.empty());
}

TEST(FindFirFilter, FortyFiveTapsAndLatency22) {
    RecordingBackend backend;
    for (int32_t rate : kRates) {
        int32_t latency = -1;
        // With 45 taps the centre tap is index (45 - 1) / 2 = 22, which is the latency expected
        // below.
        std::unique_ptr<Filter> filter(findFirFilter(&backend, rate, &latency));
        ASSERT_NE(filter, nullptr);
        EXPECT_EQ(latency, 22);
        EXPECT_EQ(backend.firCalls.back().coefficients.size(), 45u);
    }
    // Spot values of the printed table, including the 22050 Hz column's odd centre.
    EXPECT_EQ(kFirTable[7].filter.coefficients[22], 0.502631f);
    EXPECT_EQ(kFirTable[4].filter.coefficients[24], -0.000126f);
    EXPECT_EQ(kFirTable[0].filter.coefficients[44], 0.001962f);
    // The 16000 and 32000 Hz columns are identical.
    for (int k = 0; k < 45; ++k) {
        // Indices 3 and 6 are 16000 and 32000 Hz.
        EXPECT_EQ(kFirTable[3].filter.coefficients[k], kFirTable[6].filter.coefficients[k]);
    }
}

struct HighPassCase {
    int32_t rate;
    double gain, a1, a2;
};

TEST(DesignHighPass, ButterworthValues) {
    // These are the 75 Hz corner values at two rates. Each design must make exactly one pole-zero
    // call of one section.
    const HighPassCase cases[] = {{44100, 0.9924726, -1.984888, 0.9850018},
                                  {8000, 0.9592031, -1.916741, 0.9200714}};
    for (const auto& c : cases) {
        RecordingBackend backend;
        std::unique_ptr<Filter> filter(designHighPass(&backend, c.rate, 75));
        ASSERT_EQ(backend.poleZeroCalls.size(), 1u);
        const auto& call = backend.poleZeroCalls[0];
        expectNear7(c.gain, call.gain);
        EXPECT_EQ(call.sectionCount, 1);
        expectNear7(c.a1, call.coefficients[0]);
        expectNear7(c.a2, call.coefficients[1]);
        // The numerator terms must match exactly, not just to seven digits.
        EXPECT_EQ(call.coefficients[2], -2.0f);
        EXPECT_EQ(call.coefficients[3], 1.0f);
    }
}

TEST(PoleCoefficients, KnownPairs) {
    float c1 = 0, c2 = 0;
    // The expected values fit a1 = -2r cos(2π f / rate) and a2 = r^2. For example, 0.928^2 =
    // 0.861184 and 0.663^2 = 0.439569.
    poleCoefficients({1000.0f, 0.928f}, 44100, &c1, &c2);
    expectNear7(-1.837194, c1);
    expectNear7(0.8611839, c2);
    poleCoefficients({1000.0f, 0.663f}, 8000, &c1, &c2);
    expectNear7(-0.9376236, c1);
    expectNear7(0.439569, c2);
}

// Impulse response of 1 / (1 + a1 z^-1 + a2 z^-2) (times an optional numerator) in double; a
// stable section decays to nothing within a few seconds of samples.
double peakOfTail(double a1, double a2, double b1, double b2, int length, int tail) {
    // This is a direct-form-II recursion: w is the state after the poles, and y adds the numerator
    // terms taken from the delayed states. Only the largest magnitude over the last tail samples
    // is returned.
    double w1 = 0, w2 = 0, peak = 0;
    for (int n = 0; n < length; ++n) {
        const double x = n == 0 ? 1.0 : 0.0;
        const double w = x - a1 * w1 - a2 * w2;
        const double y = w + b1 * w1 + b2 * w2;
        w2 = w1;
        w1 = w;
        if (n >= length - tail) peak = std::max(peak, std::fabs(y));
    }
    return peak;
}

TEST(FilterStability, EveryShapingAndHighPassSectionDecays) {
    for (int i = 0; i < kSupportedRateCount; ++i) {
        const int32_t rate = kRates[i];
        RecordingBackend backend;
        int32_t delay = 0;
        std::unique_ptr<Filter> poles(findPoleShaping(&backend, rate, 4.0f, &delay));
        for (const PolePair& pair : backend.poleCalls[0].pairs) {
            float c1 = 0, c2 = 0;
            poleCoefficients(pair, rate, &c1, &c2);
            // Each pole pair runs for 48000 samples, and its last 1000 samples must stay below
            // 1e-9.
            EXPECT_LT(peakOfTail(c1, c2, 0, 0, 48000, 1000), 1e-9) << rate;
        }
        std::unique_ptr<Filter> section(findPoleZeroShaping(&backend, rate, 4.0f, &delay));
        // poleZeroCalls[0] comes from the section lookup and poleZeroCalls[1] from designHighPass,
        // which runs after it on the same backend, so the order of these calls matters.
        const auto& s = backend.poleZeroCalls[0].coefficients;
        EXPECT_LT(peakOfTail(s[0], s[1], s[2], s[3], 48000, 1000), 1e-9) << rate;
        std::unique_ptr<Filter> highPass(designHighPass(&backend, rate, 75));
        const auto& h = backend.poleZeroCalls[1].coefficients;
        // The high-pass runs for ten seconds of samples because its poles sit nearest the unit
        // circle: sqrt(0.985) is about 0.9925 at 44.1 kHz.
        EXPECT_LT(peakOfTail(h[0], h[1], h[2], h[3], 10 * rate, 1000), 1e-9) << rate;
    }
}

}  // namespace
}  // namespace ve32
