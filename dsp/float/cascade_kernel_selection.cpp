// Chooses the cascade variant once, while the library loads: the widest one available, each behind
// its processor check. SSE2 is part of every x86-64 processor, so its check is the build's.

#include "dsp/float/cascade_kernel.h"

namespace ve {
namespace {

const CascadeKernel& chooseAtLoad() {
    if (const CascadeKernel* sse2 = sse2CascadeKernel()) return *sse2;
    return scalarCascadeKernel();
}

}  // namespace

const CascadeKernel& cascadeKernel() {
    static const CascadeKernel& chosen = chooseAtLoad();
    return chosen;
}

std::size_t runnableCascadeKernels(const CascadeKernel** variants, std::size_t capacity) {
    const CascadeKernel* all[] = {&scalarCascadeKernel(), sse2CascadeKernel()};
    std::size_t count = 0;
    for (const CascadeKernel* kernel : all) {
        if (kernel == nullptr) continue;
        if (count < capacity) variants[count] = kernel;
        ++count;
    }
    return count;
}

namespace {
// Makes the choice while the library loads rather than in the first (real-time) call.
[[maybe_unused]] const bool chosenAtLoad = (cascadeKernel(), true);
}  // namespace

}  // namespace ve
