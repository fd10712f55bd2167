#pragma once
// The controls around the engines work out their gains once per period of a fixed number of
// frames and move linearly inside it. Periods are counted from the start of the stream, so the
// result does not depend on how a stream is cut into calls.

#include <cstdint>

namespace ve::controls {

constexpr uint32_t kControlPeriod = 32;

// The coefficient of a one-pole smoother that covers 1 - 1/e of a step in `seconds`, for a step
// taken once per control period.
double periodSmoothing(double seconds, double sampleRate);

}  // namespace ve::controls
