// Chooses the float kernels once, while the library loads: the widest table this processor runs,
// or the one VE_FLOAT_KERNELS=scalar|sse2|avx2|avx512 asks for (for comparing them; a name this
// processor cannot run is ignored).

#include <cstdlib>
#include <cstring>

#include "dsp/float/float_kernels.h"

namespace ve {
namespace {

const FloatKernels* byName(const char* name) {
    if (std::strcmp(name, "scalar") == 0) return &scalarFloatKernels();
    if (std::strcmp(name, "sse2") == 0) return sse2FloatKernels();
    if (std::strcmp(name, "avx2") == 0) return avx2FloatKernels();
    if (std::strcmp(name, "avx512") == 0) return avx512FloatKernels();
    return nullptr;
}

const FloatKernels& chooseAtLoad() {
    if (const char* requested = std::getenv("VE_FLOAT_KERNELS")) {
        if (const FloatKernels* kernels = byName(requested)) return *kernels;
    }
    if (const FloatKernels* kernels = avx512FloatKernels()) return *kernels;
    if (const FloatKernels* kernels = avx2FloatKernels()) return *kernels;
    if (const FloatKernels* kernels = sse2FloatKernels()) return *kernels;
    return scalarFloatKernels();
}

}  // namespace

const FloatKernels& floatKernels() {
    static const FloatKernels& chosen = chooseAtLoad();
    return chosen;
}

namespace {
// Makes the choice while the library loads rather than in the first (real-time) call.
[[maybe_unused]] const bool chosenAtLoad = (floatKernels(), true);
}  // namespace

}  // namespace ve
