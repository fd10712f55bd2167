// Chooses the floating-point back-end's kernel table once, while the library loads: the widest
// this processor runs, or the one VE32_FPU_KERNELS=scalar|sse2|avx2 names (a variant this
// processor cannot run is ignored). Every table gives the same bits. "avx512" asks for the AVX2
// table with the expander's single-pass chain (fpu_expander_chain.h), as the default does.

#include <cstdlib>
#include <cstring>

#include "dsp/components/fpu/fpu_kernels.h"

namespace ve32 {
namespace {

const FpuKernels& chooseAtLoad() {
    if (const char* requested = std::getenv("VE32_FPU_KERNELS")) {
        const FpuKernels* named = std::strcmp(requested, "scalar") == 0 ? &scalarFpuKernels()
                                  : std::strcmp(requested, "sse2") == 0 ? sse2FpuKernels()
                                  : std::strcmp(requested, "avx2") == 0 ? avx2FpuKernels()
                                                                        : nullptr;
        if (named != nullptr) return *named;
    }
    if (const FpuKernels* kernels = avx2FpuKernels()) return *kernels;
    if (const FpuKernels* kernels = sse2FpuKernels()) return *kernels;
    return scalarFpuKernels();
}

}  // namespace

const FpuKernels& fpuKernels() {
    static const FpuKernels& chosen = chooseAtLoad();
    return chosen;
}

namespace {
// Makes the choice while the library loads rather than in the first (real-time) call.
[[maybe_unused]] const bool chosenAtLoad = (fpuKernels(), true);
}  // namespace

}  // namespace ve32
