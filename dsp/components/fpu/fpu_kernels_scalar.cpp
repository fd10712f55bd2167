/*
 * Builds the reference kernel table from the fpu_scalar loops. mixPass16 and mixPass8 are plain
 * functions that pin the mixPass template to one sample type each, because a table slot holds a
 * function pointer.
 */
#include "dsp/components/fpu/fpu_kernels_scalar.h"

#include "dsp/components/fpu/fpu_kernels.h"

namespace ve32 {
namespace {

void mixPass16(float* dst, const int16_t* src, int32_t n, double gain, double step, bool add) {
    fpu_scalar::mixPass(dst, src, n, gain, step, add);
}

void mixPass8(float* dst, const uint8_t* src, int32_t n, double gain, double step, bool add) {
    fpu_scalar::mixPass(dst, src, n, gain, step, add);
}

}  // namespace

const FpuKernels& scalarFpuKernels() {
    static const FpuKernels kernels{
        "scalar", fpu_scalar::firBlock, fpu_scalar::widen,        mixPass16,
        mixPass8, fpu_scalar::scale,    fpu_scalar::writeStereo16};
    return kernels;
}

}  // namespace ve32
