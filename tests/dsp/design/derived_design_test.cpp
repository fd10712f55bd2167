#include "dsp/design/derived_design.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <limits>
#include <thread>

#include "tests/dsp/design/path_responses.h"

namespace ve32 {
namespace {

using testing::Deviation;
using testing::ExpanderPaths;
using testing::MonoToStereoPaths;
using testing::Response;

// Up to 20 kHz, or 90 % of the lower Nyquist frequency when a rate cannot reach that far.
double comparisonTop(uint32_t rate, uint32_t source) {
    return std::min(20000.0, 0.45 * std::min(rate, source));
}

struct Limits {
    double decibels;
    double seconds;
};

void expectClose(const Response& actual, const Response& expected, double top, Limits limits,
                 const char* path) {
    const Deviation d = testing::deviation(actual, expected, top);
    EXPECT_LE(d.decibels, limits.decibels)
        << path << ": level off by " << d.decibels << " dB at " << d.decibelsAtHz << " Hz";
    EXPECT_LE(d.seconds, limits.seconds) << path << ": group delay off by " << d.seconds * 1e3
                                         << " ms at " << d.secondsAtHz << " Hz";
}

void expectExpanderMatchesSource(uint32_t rate, ShapingTable table, Limits limits) {
    SCOPED_TRACE(::testing::Message()
                 << rate << " Hz, " << (table == ShapingTable::kPoles ? "poles" : "sections"));
    const uint32_t source = derivationSourceRate(rate);
    ExpanderDesign design;
    ASSERT_TRUE(deriveExpander(rate, table, kDefaultHighPassHz, &design));
    const ExpanderPaths actual = testing::pathsOf(design, rate);
    const ExpanderPaths expected = testing::referencePaths(testing::tabulatedIndex(source), table);
    const double top = comparisonTop(rate, source);
    expectClose(actual.direct, expected.direct, top, limits, "direct");
    expectClose(actual.shaped, expected.shaped, top, limits, "shaped");
    expectClose(actual.cross, expected.cross, top, limits, "cross");
}

void expectMonoToStereoMatchesSource(uint32_t rate, Limits limits) {
    SCOPED_TRACE(::testing::Message() << rate << " Hz");
    const uint32_t source = derivationSourceRate(rate);
    MonoToStereoDesign design;
    ASSERT_TRUE(deriveMonoToStereo(rate, &design));
    const MonoToStereoPaths actual = testing::pathsOf(design, rate);
    const MonoToStereoPaths expected =
        testing::referenceMonoToStereoPaths(testing::tabulatedIndex(source));
    const double top = comparisonTop(rate, source);
    expectClose(actual.wet, expected.wet, top, limits, "wet");
    expectClose(actual.dry, expected.dry, top, limits, "dry");
}

// The high-rate sessions sound as the studio rate they are a multiple of.
constexpr uint32_t kHighRates[] = {88200, 96000, 176400, 192000};
constexpr Limits kHighRateLimits = {0.5, 0.1e-3};

TEST(DerivedDesign, HighRatesMatchTheirStudioRate) {
    EXPECT_EQ(derivationSourceRate(88200), 44100u);
    EXPECT_EQ(derivationSourceRate(176400), 44100u);
    EXPECT_EQ(derivationSourceRate(96000), 48000u);
    EXPECT_EQ(derivationSourceRate(192000), 48000u);
    for (uint32_t rate : kHighRates) {
        expectExpanderMatchesSource(rate, ShapingTable::kPoles, kHighRateLimits);
        expectExpanderMatchesSource(rate, ShapingTable::kSections, kHighRateLimits);
        expectMonoToStereoMatchesSource(rate, kHighRateLimits);
    }
}

// Rates between the tabulated ones, and odd ones above 48 kHz, sound as the nearest table.
TEST(DerivedDesign, UntabulatedRatesMatchTheNearestTable) {
    constexpr uint32_t kRates[] = {8001,  9600,  10000, 11500, 14000, 18900, 20000,  23000,
                                   27982, 37800, 40000, 46000, 50000, 64000, 100000, 191999};
    constexpr Limits kLimits = {1.0, 0.1e-3};
    for (uint32_t rate : kRates) {
        expectExpanderMatchesSource(rate, ShapingTable::kPoles, kLimits);
        expectExpanderMatchesSource(rate, ShapingTable::kSections, kLimits);
        expectMonoToStereoMatchesSource(rate, kLimits);
    }
}

// Derived from itself, a tabulated rate gives back its table: the derivation loses nothing.
TEST(DerivedDesign, ATabulatedRateDerivedFromItselfIsItsTable) {
    constexpr Limits kLimits = {0.02, 0.002e-3};
    for (int32_t rate : kSupportedSampleRates) {
        expectExpanderMatchesSource(rate, ShapingTable::kPoles, kLimits);
        expectExpanderMatchesSource(rate, ShapingTable::kSections, kLimits);
        expectMonoToStereoMatchesSource(rate, kLimits);
    }
}

TEST(DerivedDesign, SourceRateIsTheNearestTableOrTheStudioFamily) {
    struct Case {
        uint32_t rate;
        uint32_t source;
    };
    constexpr Case kCases[] = {
        {8000, 8000},   {9512, 8000},   {9513, 11025},  {11512, 11025},  {11513, 12000},
        {37800, 32000}, {38049, 32000}, {38050, 44100}, {46050, 48000},  {48001, 48000},
        {64000, 48000}, {88200, 44100}, {99225, 44100}, {100000, 48000}, {192000, 48000},
        {7999, 0},      {192001, 0},    {0, 0},
    };
    for (const Case& c : kCases) EXPECT_EQ(derivationSourceRate(c.rate), c.source) << c.rate;
}

TEST(DerivedDesign, RefusesWhatItCannotServe) {
    ExpanderDesign expander;
    MonoToStereoDesign monoToStereo;
    for (uint32_t rate : {0u, 7999u, 192001u, 384000u}) {
        EXPECT_FALSE(deriveExpander(rate, ShapingTable::kPoles, 75.0, &expander)) << rate;
        EXPECT_FALSE(deriveMonoToStereo(rate, &monoToStereo)) << rate;
    }
    for (double corner :
         {0.0, -75.0, std::nan(""), std::numeric_limits<double>::infinity(), 48000.0}) {
        EXPECT_FALSE(deriveExpander(96000, ShapingTable::kPoles, corner, &expander)) << corner;
    }
    EXPECT_FALSE(deriveExpander(96000, ShapingTable::kPoles, 75.0, nullptr));
    EXPECT_FALSE(deriveMonoToStereo(96000, nullptr));
}

TEST(DerivedDesign, LatencyIsConvertedInTime) {
    struct Case {
        uint32_t rate;
        int32_t taps;
        int32_t latency;
    };
    // 22 samples at the source rate: 0.4989 ms at 44.1 kHz, 0.4583 ms at 48 kHz.
    constexpr Case kCases[] = {{88200, 89, 44},   {96000, 89, 44}, {176400, 177, 88},
                               {192000, 177, 88}, {37800, 53, 26}, {40000, 41, 20}};
    for (const Case& c : kCases) {
        MonoToStereoDesign design;
        ASSERT_TRUE(deriveMonoToStereo(c.rate, &design));
        EXPECT_EQ(design.tapCount, c.taps) << c.rate;
        EXPECT_EQ(design.latency, c.latency) << c.rate;
    }
    // The expander's direct path keeps the source's delay in time, plus the few samples by which
    // the fitted numerator delays the shaped path at 1 kHz (counted in whole samples).
    for (uint32_t rate : kHighRates) {
        ExpanderDesign design;
        ASSERT_TRUE(deriveExpander(rate, ShapingTable::kPoles, 75.0, &design));
        const int index = testing::tabulatedIndex(derivationSourceRate(rate));
        const double sourceSeconds =
            static_cast<double>(kPoleTable[index].directDelay) / kSupportedSampleRates[index];
        EXPECT_LE(std::abs(design.directDelay - std::lround(sourceSeconds * rate)), 4) << rate;
        ASSERT_TRUE(deriveExpander(rate, ShapingTable::kSections, 75.0, &design));
        EXPECT_EQ(design.directDelay, 0) << rate;
    }
}

// Largest pole radius of 1 + a1 z^-1 + a2 z^-2.
double poleRadius(const SectionDesign& s) {
    const std::complex<double> root = std::sqrt(std::complex<double>(s.a1 * s.a1 - 4.0 * s.a2));
    return std::max(std::abs(0.5 * (-s.a1 + root)), std::abs(0.5 * (-s.a1 - root)));
}

// Every derived filter at every whole rate is stable with room to spare: no pole closer to the
// unit circle than 1e-3 (the 75 Hz high-pass at 192 kHz is the closest, at 1.7e-3). The poles
// come from the mapping the full design uses; the full design (with its fitted numerator, whose
// zeros do not affect stability) runs at every 31st rate, must succeed with finite coefficients and
// must have exactly those poles. Two threads share the work.
TEST(DerivedDesign, EveryWholeRateIsStable) {
    constexpr double kMargin = 1e-3;
    auto sweep = [](uint32_t first, uint32_t last, int* failures) {
        auto fail = [failures](uint32_t rate, const char* what) {
            if (++*failures <= 5) ADD_FAILURE() << what << " at " << rate << " Hz";
        };
        for (uint32_t rate = first; rate <= last; ++rate) {
            double gain = 0.0;
            SectionDesign highPass;
            if (!designHighPassSection(rate, kDefaultHighPassHz, &gain, &highPass) ||
                !(poleRadius(highPass) < 1.0 - kMargin)) {
                fail(rate, "unstable or missing high-pass");
            }
            for (ShapingTable table : {ShapingTable::kPoles, ShapingTable::kSections}) {
                SectionDesign poles[kMaxShapingSections];
                int32_t count = 0;
                bool ok = deriveShapingPoles(rate, table, poles, &count) && count > 0;
                for (int i = 0; ok && i < count; ++i) ok = poleRadius(poles[i]) < 1.0 - kMargin;
                if (!ok) fail(rate, "unstable or missing shaping poles");
                if (rate % 31 != 0) continue;
                ExpanderDesign d;
                ok = deriveExpander(rate, table, kDefaultHighPassHz, &d) &&
                     d.shapingSectionCount == count && std::isfinite(d.shapingGain) &&
                     d.shapingGain != 0.0;
                for (int i = 0; ok && i < count; ++i) {
                    const SectionDesign& s = d.shaping[i];
                    ok = s.a1 == poles[i].a1 && s.a2 == poles[i].a2 && std::isfinite(s.b1) &&
                         std::isfinite(s.b2);
                }
                if (!ok) fail(rate, "no full design, or one with other poles");
            }
        }
    };
    int lowFailures = 0;
    int highFailures = 0;
    std::thread low(sweep, kLowestDerivedRate, 99999u, &lowFailures);
    sweep(100000u, kHighestDerivedRate, &highFailures);
    low.join();
    EXPECT_EQ(lowFailures + highFailures, 0);
}

}  // namespace
}  // namespace ve32
