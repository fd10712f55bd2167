/*
 * Supplies the expander's and mono-to-stereo filters for one sample rate. At a tabulated rate it
 * copies the legacy tables' entries into the double-precision design structs; at any other
 * supported rate it hands off to the derivation in derived_design. Each public entry checks for a
 * null design and an unsupported rate first. On the tabulated path the filters are built into a
 * local result, which is copied to the caller only when every step succeeds.
 */
#include "dsp/design/engine_design.h"

#include <cmath>
#include <limits>

#include "dsp/design/coefficient_tables.h"
#include "dsp/design/decibels.h"
#include "dsp/design/derived_design.h"
#include "dsp/design/filter_design.h"
#include "dsp/design/pole_coefficients.h"

namespace ve32 {
namespace {

// The legacy expander builds its shaping filter with four times the table's gain (its difference
// signal runs through the filters at a quarter of its level).
constexpr float kShapingGainFactor = 4.0f;

// tabulatedRates hands out this array itself, so its order is the order callers see.
constexpr uint32_t kTabulatedRates[kSupportedRateCount] = {8000,  11025, 12000, 16000, 22050,
                                                           24000, 32000, 44100, 48000};

template <class Entry>
const Entry* tabulatedEntry(const Entry (&table)[kSupportedRateCount], uint32_t sampleRate) {
    // Linear search returning the first entry for the rate; nullptr, which every caller treats as
    // failure, when the table lacks it.
    for (const Entry& entry : table) {
        if (uint32_t(entry.sampleRate) == sampleRate) return &entry;
    }
    return nullptr;
}

SectionDesign widened(const float section[4]) {
    return SectionDesign{section[0], section[1], section[2], section[3]};
}

// The difference path's Butterworth high-pass. An integral corner uses the legacy design, rounded
// to float exactly as the legacy engine rounds it; any other corner keeps full precision.
bool designHighPass(uint32_t sampleRate, double highPassHz, ExpanderDesign* design) {
    // Written as negated comparisons so a NaN corner fails too; an infinite corner fails the
    // second test. At 8000 Hz the corner must be below 4000, so 4000 itself is rejected.
    if (!(highPassHz > 0.0) || !(highPassHz < 0.5 * sampleRate)) return false;
    // A whole-number corner such as 75.0 takes the legacy integer design; 75.5 goes to the
    // full-precision section design. The int32_t cast is exact here because the corner is already
    // known to be below half of at most 192000.
    if (highPassHz == std::floor(highPassHz)) {
        float section[4];
        const PoleZeroParams params =
            highPassParams(int32_t(sampleRate), int32_t(highPassHz), section);
        design->highPassGain = params.gain;
        design->highPass = widened(section);
        return true;
    }
    return designHighPassSection(sampleRate, highPassHz, &design->highPassGain, &design->highPass);
}

bool tabulatedShaping(uint32_t sampleRate, ShapingTable table, ExpanderDesign* design) {
    if (table == ShapingTable::kSections) {
        const PoleZeroTableEntry* entry = tabulatedEntry(kPoleZeroTable, sampleRate);
        // Counts above the design's array capacity are rejected so the copy loop below cannot
        // write past shaping.
        if (entry == nullptr || entry->sectionCount > kMaxShapingSections) return false;
        design->shapingGain = entry->gain * kShapingGainFactor;
        design->shapingSectionCount = entry->sectionCount;
        for (int32_t i = 0; i < entry->sectionCount; ++i) {
            // Sections are stored flat, four floats each, so section i starts at offset 4*i
            // (section 2 at 8).
            design->shaping[i] = widened(entry->coefficients + 4 * i);
        }
        design->directDelay = entry->directDelay;
        return true;
    }
    const PoleTableEntry* entry = tabulatedEntry(kPoleTable, sampleRate);
    if (entry == nullptr || entry->pairCount > kMaxShapingSections) return false;
    design->shapingGain = entry->gain * kShapingGainFactor;
    design->shapingSectionCount = entry->pairCount;
    for (int32_t i = 0; i < entry->pairCount; ++i) {
        float c1 = 0.0f;
        float c2 = 0.0f;
        // Each tabulated pole pair becomes a1 and a2 at the entry's rate; the numerator stays
        // zero, giving a pole-only section.
        poleCoefficients(entry->pairs[i], entry->sampleRate, &c1, &c2);
        design->shaping[i] = SectionDesign{c1, c2, 0.0, 0.0};
    }
    design->directDelay = entry->directDelay;
    return true;
}

bool tabulatedMonoToStereo(uint32_t sampleRate, MonoToStereoDesign* design) {
    const FirTableEntry* entry = tabulatedEntry(kFirTable, sampleRate);
    if (entry == nullptr || entry->filter.tapCount > kMaxFirTaps) return false;
    design->tapCount = entry->filter.tapCount;
    for (int32_t i = 0; i < entry->filter.tapCount; ++i) {
        design->taps[i] = entry->filter.coefficients[i];
    }
    // The middle tap's index for odd counts, e.g. 31 taps give 15; an even count rounds down, 32
    // giving 15.
    design->latency = (entry->filter.tapCount - 1) / 2;
    // The legacy engine's fixed gains: -2.5 dB into the filter, -2 dB on the dry side.
    design->wetGain = decibelsToGain(-2.5f);
    design->dryGain = decibelsToGain(-2.0f);
    return true;
}

}  // namespace

bool isTabulatedRate(uint32_t sampleRate) {
    for (uint32_t rate : kTabulatedRates) {
        if (rate == sampleRate) return true;
    }
    return false;
}

bool engineRateSupported(uint32_t sampleRate) {
    return sampleRate >= kLowestDerivedRate && sampleRate <= kHighestDerivedRate;
}

void engineRateRange(uint32_t* lowest, uint32_t* highest) {
    *lowest = kLowestDerivedRate;
    *highest = kHighestDerivedRate;
}

std::size_t tabulatedRates(const uint32_t** rates) {
    *rates = kTabulatedRates;
    return kSupportedRateCount;
}

bool designExpander(uint32_t sampleRate, ShapingTable table, double highPassHz,
                    ExpanderDesign* design) {
    if (design == nullptr || !engineRateSupported(sampleRate)) return false;
    // The tables are the ground truth where they exist; every other rate is derived from them.
    if (!isTabulatedRate(sampleRate)) return deriveExpander(sampleRate, table, highPassHz, design);
    // Filled locally so a failure in either step leaves the caller's design unchanged.
    ExpanderDesign result;
    if (!designHighPass(sampleRate, highPassHz, &result)) return false;
    if (!tabulatedShaping(sampleRate, table, &result)) return false;
    *design = result;
    return true;
}

bool designExpanderHighPass(uint32_t sampleRate, double highPassHz, ExpanderDesign* design) {
    if (design == nullptr || !engineRateSupported(sampleRate)) return false;
    // Only highPassGain and highPass are written; the shaping fields and directDelay of the
    // caller's design keep their values.
    return designHighPass(sampleRate, highPassHz, design);
}

bool designMonoToStereo(uint32_t sampleRate, MonoToStereoDesign* design) {
    if (design == nullptr || !engineRateSupported(sampleRate)) return false;
    // Untabulated rates are derived directly into the caller's design, without the local copy.
    if (!isTabulatedRate(sampleRate)) return deriveMonoToStereo(sampleRate, design);
    MonoToStereoDesign result;
    if (!tabulatedMonoToStereo(sampleRate, &result)) return false;
    *design = result;
    return true;
}

}  // namespace ve32
