#pragma once
// The engines' filters at sample rates the tables do not list, derived from the tabulated ones so
// that the engines sound the same at any rate from kLowestDerivedRate to kHighestDerivedRate.

#include <cstdint>

#include "dsp/design/engine_design.h"

namespace ve32 {

constexpr uint32_t kLowestDerivedRate = 8000;
constexpr uint32_t kHighestDerivedRate = 192000;

// The tabulated rate whose filters the filters at sampleRate are derived from: the nearest one
// below 48 kHz; above it 44.1 kHz for the multiples of 11025 Hz (88.2, 176.4 kHz), else 48 kHz.
// 0 outside the supported range.
uint32_t derivationSourceRate(uint32_t sampleRate);

// The difference path's high-pass: a second-order Butterworth at highPassHz by the bilinear
// transform with prewarping, in double precision. False for a corner that is not finite, not
// positive or not below half the rate.
bool designHighPassSection(uint32_t sampleRate, double highPassHz, double* gain,
                           SectionDesign* section);

// The expander's filters at sampleRate (in the supported range; a tabulated rate is derived from
// its own table, which gives nearly, not exactly, the table). False outside the range, for a bad
// high-pass corner, or when no stable design results. Never allocates; takes well under a
// millisecond.
bool deriveExpander(uint32_t sampleRate, ShapingTable table, double highPassHz,
                    ExpanderDesign* design);

// The denominators (poles) of the shaping filter deriveExpander designs at sampleRate, in cascade
// order with zero numerators; what makes the derived filter stable or not, without the cost of
// fitting its numerator. Writes at most kMaxShapingSections sections and their count.
bool deriveShapingPoles(uint32_t sampleRate, ShapingTable table, SectionDesign* denominators,
                        int32_t* count);

// The mono-to-stereo filter and dry-path delay at sampleRate; same rules as deriveExpander.
bool deriveMonoToStereo(uint32_t sampleRate, MonoToStereoDesign* design);

}  // namespace ve32
