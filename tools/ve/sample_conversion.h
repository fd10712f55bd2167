// The per-sample conversions every run makes, at the edges of the float chain: 16-bit integers to
// floats on the way in, floats to integer steps (rounded, saturated, clips counted) on the way
// out. Each has a plain scalar form, which states the arithmetic and is the reference, and an
// SSE2 form that must give the same results bit for bit; the SSE2 one is used where the
// processor has it (every x86-64 processor does). The rounding on the way out, the costlier one,
// also has an AVX2 form, chosen once where the processor has it.
#pragma once

#include <cstddef>
#include <cstdint>

namespace ve_cli {

// out[i] = in[i] / 32768, exactly.
void shortsToFloats(const int16_t* in, float* out, size_t count);
void shortsToFloatsScalar(const int16_t* in, float* out, size_t count);

struct QuantizeResult {
    int64_t clipped = 0;  // samples that had to be saturated
    float peak = 0;       // largest magnitude seen (damaged samples count as 0)
};

// For bits from 8 to 16: out[i] = round(in[i] * 2^(bits-1)) (ties to even), saturated to the
// integer range, left-justified in 32 bits. Non-finite samples become 0. `peak` starts the
// running peak.
QuantizeResult quantizeToSixteenBitsOrFewer(const float* in, int32_t* out, size_t count, int bits,
                                            float peak);
QuantizeResult quantizeToSixteenBitsOrFewerScalar(const float* in, int32_t* out, size_t count,
                                                  int bits, float peak);
#if defined(__SSE2__)
void shortsToFloatsSse2(const int16_t* in, float* out, size_t count);
void topHalvesSse2(const int32_t* in, int16_t* out, size_t count);
QuantizeResult quantizeToSixteenBitsOrFewerSse2(const float* in, int32_t* out, size_t count,
                                                int bits, float peak);
#endif
#if defined(__x86_64__)
// Eight at a time; only where the processor has AVX2 (hasAvx2()).
QuantizeResult quantizeToSixteenBitsOrFewerAvx2(const float* in, int32_t* out, size_t count,
                                                int bits, float peak);
void shortsToFloatsAvx2(const int16_t* in, float* out, size_t count);
void topHalvesAvx2(const int32_t* in, int16_t* out, size_t count);
#endif
// Whether this processor runs the AVX2 forms; the public forms ask it once.
bool hasAvx2();

// Left-justified 32-bit integers to 16-bit ones (the top half).
void topHalves(const int32_t* in, int16_t* out, size_t count);
void topHalvesScalar(const int32_t* in, int16_t* out, size_t count);

}  // namespace ve_cli
