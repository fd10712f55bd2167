// Chooses the cascade variant once, while the library loads. Only the scalar reference exists so
// far; wider variants join the list here, widest first, each behind its processor check.

#include "dsp/float/cascade_kernel.h"

namespace ve {
namespace {

const CascadeKernel& chooseAtLoad() {
    return scalarCascadeKernel();
}

}  // namespace

const CascadeKernel& cascadeKernel() {
    static const CascadeKernel& chosen = chooseAtLoad();
    return chosen;
}

std::size_t runnableCascadeKernels(const CascadeKernel** variants, std::size_t capacity) {
    const CascadeKernel* all[] = {&scalarCascadeKernel()};
    std::size_t count = 0;
    for (const CascadeKernel* kernel : all) {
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
