// The design records of the float engines are the legacy tables' numbers, widened to double
// without change, at every tabulated rate.

#include "dsp/design/engine_design.h"

#include <gtest/gtest.h>

#include "dsp/design/coefficient_tables.h"
#include "dsp/design/decibels.h"
#include "dsp/design/filter_design.h"
#include "dsp/design/pole_coefficients.h"

namespace {

using ve32::ExpanderDesign;
using ve32::ShapingTable;

// For each tabulated index i, both shaping variants are designed and compared with exact equality
// against the float table entries widened to double. This relies on kPoleTable and kPoleZeroTable
// being in the same order as kSupportedSampleRates.
TEST(EngineDesign, ExpanderRecordsAreTheLegacyValues) {
    for (int i = 0; i < ve32::kSupportedRateCount; ++i) {
        const int32_t rate = ve32::kSupportedSampleRates[i];
        SCOPED_TRACE(rate);
        float hp[4];
        // hp receives the high-pass denominator in hp[0] and hp[1]. The record's numerator is
        // checked as fixed at b1 = -2 and b2 = 1.
        const ve32::PoleZeroParams highPass = ve32::highPassParams(rate, 75, hp);

        ExpanderDesign poles;
        ASSERT_TRUE(ve32::designExpander(rate, ShapingTable::kPoles, 75.0, &poles));
        const ve32::PoleTableEntry& p = ve32::kPoleTable[i];
        EXPECT_EQ(poles.highPassGain, double(highPass.gain));
        EXPECT_EQ(poles.highPass.a1, double(hp[0]));
        EXPECT_EQ(poles.highPass.a2, double(hp[1]));
        EXPECT_EQ(poles.highPass.b1, -2.0);
        EXPECT_EQ(poles.highPass.b2, 1.0);
        // The table gain is multiplied by 4 in float before widening, so the expected value
        // carries the float rounding of that product.
        EXPECT_EQ(poles.shapingGain, double(p.gain * 4.0f));
        ASSERT_EQ(poles.shapingSectionCount, p.pairCount);
        for (int s = 0; s < p.pairCount; ++s) {
            float c1, c2;
            // Each pole pair is mapped to a1 and a2 at this rate. Sections that hold only poles
            // must have both numerator terms at 0.
            ve32::poleCoefficients(p.pairs[s], rate, &c1, &c2);
            EXPECT_EQ(poles.shaping[s].a1, double(c1));
            EXPECT_EQ(poles.shaping[s].a2, double(c2));
            EXPECT_EQ(poles.shaping[s].b1, 0.0);
            EXPECT_EQ(poles.shaping[s].b2, 0.0);
        }
        EXPECT_EQ(poles.directDelay, p.directDelay);

        ExpanderDesign sections;
        ASSERT_TRUE(ve32::designExpander(rate, ShapingTable::kSections, 75.0, &sections));
        const ve32::PoleZeroTableEntry& z = ve32::kPoleZeroTable[i];
        EXPECT_EQ(sections.shapingGain, double(z.gain * 4.0f));
        // The sections variant has one section, whose four table coefficients are a1, a2, b1 and
        // b2 in that order, and it has no direct delay.
        ASSERT_EQ(sections.shapingSectionCount, 1);
        EXPECT_EQ(sections.shaping[0].a1, double(z.coefficients[0]));
        EXPECT_EQ(sections.shaping[0].a2, double(z.coefficients[1]));
        EXPECT_EQ(sections.shaping[0].b1, double(z.coefficients[2]));
        EXPECT_EQ(sections.shaping[0].b2, double(z.coefficients[3]));
        EXPECT_EQ(sections.directDelay, 0);
    }
}

TEST(EngineDesign, MonoToStereoRecordsAreTheLegacyValues) {
    for (int i = 0; i < ve32::kSupportedRateCount; ++i) {
        ve32::MonoToStereoDesign design;
        ASSERT_TRUE(ve32::designMonoToStereo(ve32::kSupportedSampleRates[i], &design));
        const ve32::FirParams& fir = ve32::kFirTable[i].filter;
        ASSERT_EQ(design.tapCount, fir.tapCount);
        for (int k = 0; k < fir.tapCount; ++k)
            EXPECT_EQ(design.taps[k], double(fir.coefficients[k]));
        // The latency is 22 at every rate. The wet gain of -2.5 dB and the dry gain of -2 dB are
        // converted in float and then widened.
        EXPECT_EQ(design.latency, 22);
        EXPECT_EQ(design.wetGain, double(ve32::decibelsToGain(-2.5f)));
        EXPECT_EQ(design.dryGain, double(ve32::decibelsToGain(-2.0f)));
    }
}

// A refused design must not write into the record, so the sentinels 1234 and 77 must survive every
// refusal.
TEST(EngineDesign, RefusalsLeaveTheRecordAlone) {
    ExpanderDesign design;
    design.directDelay = 1234;
    // The value 4000000000 lies above the int32 range.
    for (uint32_t rate : {0u, 7999u, 192001u, 4000000000u}) {
        EXPECT_FALSE(ve32::designExpander(rate, ShapingTable::kPoles, 75.0, &design));
        EXPECT_FALSE(ve32::engineRateSupported(rate));
    }
    // A corner at or above half the rate cannot be designed.
    EXPECT_FALSE(ve32::designExpander(8000, ShapingTable::kPoles, 4000.0, &design));
    // A zero corner is refused as well.
    EXPECT_FALSE(ve32::designExpander(8000, ShapingTable::kPoles, 0.0, &design));
    EXPECT_EQ(design.directDelay, 1234);
    // A null record is refused even at a supported rate.
    EXPECT_FALSE(ve32::designExpander(44100, ShapingTable::kPoles, 75.0, nullptr));
    ve32::MonoToStereoDesign mono;
    mono.latency = 77;
    EXPECT_FALSE(ve32::designMonoToStereo(7999, &mono));
    EXPECT_EQ(mono.latency, 77);
}

}  // namespace
