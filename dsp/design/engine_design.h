#pragma once
// The filters of both engines for one sample rate, as plain numbers for the full-resolution float
// engines. At the tabulated rates they are the legacy tables' values (widened to double without
// change); at other rates they are derived from the tables.

#include <cstddef>
#include <cstdint>

namespace ve32 {

// (1 + b1 z^-1 + b2 z^-2) / (1 + a1 z^-1 + a2 z^-2); pole-only sections have b1 = b2 = 0.
struct SectionDesign {
    double a1 = 0.0;
    double a2 = 0.0;
    double b1 = 0.0;
    double b2 = 0.0;
};

constexpr int kMaxShapingSections = 4;

struct ExpanderDesign {
    // The difference path's high-pass: gain x one section.
    double highPassGain = 1.0;
    SectionDesign highPass;
    // The shaping filter: gain (the table's gain times the engine's factor of 4) x sections.
    double shapingGain = 1.0;
    int32_t shapingSectionCount = 0;
    SectionDesign shaping[kMaxShapingSections];
    // Samples by which the direct path is delayed so it lines up with the shaped difference.
    int32_t directDelay = 0;
};

constexpr int kMaxFirTaps = 256;

struct MonoToStereoDesign {
    int32_t tapCount = 0;
    double taps[kMaxFirTaps] = {};  // taps[0] multiplies the newest sample
    int32_t latency = 0;            // samples by which the dry (right) output is delayed
    double wetGain = 1.0;           // linear, applied to the filtered (left) output's input
    double dryGain = 1.0;           // linear, applied to the dry (right) output
};

enum class ShapingTable { kPoles, kSections };

// The legacy corner of the difference path's high-pass.
constexpr double kDefaultHighPassHz = 75.0;

// The one place that says which rates the engines serve: everything that publishes or checks a
// rate asks these.
bool engineRateSupported(uint32_t sampleRate);
void engineRateRange(uint32_t* lowest, uint32_t* highest);
// The rates with filters in the legacy tables (the only ones the packed engines run at).
bool isTabulatedRate(uint32_t sampleRate);
std::size_t tabulatedRates(const uint32_t** rates);

// The tables' values at the tabulated rates, derived ones (derived_design.h) at the others. False
// when the rate cannot be served (outside 8000..192000 Hz) or the high-pass corner is not below
// half the rate. Never allocates; deriving takes some tens of microseconds.
bool designExpander(uint32_t sampleRate, ShapingTable table, double highPassHz,
                    ExpanderDesign* design);
bool designMonoToStereo(uint32_t sampleRate, MonoToStereoDesign* design);
// Only the difference path's high-pass (highPassGain and highPass) for another corner, for a
// corner that moves while an engine runs. False as designExpander would be. Never allocates.
bool designExpanderHighPass(uint32_t sampleRate, double highPassHz, ExpanderDesign* design);

}  // namespace ve32
