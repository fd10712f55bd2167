#pragma once
// Runners that filter the left and right channel's buffers together with two cascades of the
// same design (see FpuCascade::processPair). Null where the build has no vector form.

#include "dsp/components/fpu/fpu_cascade.h"

namespace ve32 {

const FpuCascade::PairRunners* polePairRunners();
const FpuCascade::PairRunners* poleZeroPairRunners();

}  // namespace ve32
