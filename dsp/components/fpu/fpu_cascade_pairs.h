#pragma once
// Runners that filter the left and right channel's buffers together with two cascades of the
// same design (see FpuCascade::processPair). All forms give the same bits.

#include "dsp/components/fpu/fpu_cascade.h"

namespace ve32 {

// The widest form this processor runs, chosen once; null where the build has no vector form.
const FpuCascade::PairRunners* polePairRunners();
const FpuCascade::PairRunners* poleZeroPairRunners();

// Each form by itself, null where the processor or the build cannot run it (for tests).
const FpuCascade::PairRunners* sse2PolePairRunners();
const FpuCascade::PairRunners* sse2PoleZeroPairRunners();
const FpuCascade::PairRunners* avxPolePairRunners();
const FpuCascade::PairRunners* avxPoleZeroPairRunners();

}  // namespace ve32
