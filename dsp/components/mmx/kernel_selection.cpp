// Chooses the kernel table once, when the library is loaded, from the processor's features.

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "dsp/components/mmx/kernel_tables.h"
#include "dsp/frame/cpu_detection.h"

namespace ve32 {

namespace {

// Scalar kernels run everywhere; the others need the matching processor feature, and an unlisted
// set value gives false.
bool processorRuns(MmxKernelSet set) {
    switch (set) {
        case MmxKernelSet::Scalar:
            return true;
        case MmxKernelSet::Sse2:
            return cpuHasSse2() != 0;
        case MmxKernelSet::Avx2:
            return cpuHasAvx2() != 0;
    }
    return false;
}

const MmxKernels* widestAvailable() {
    // Widest first: AVX2, then SSE2. If neither table is available, the scalar table is the
    // fallback.
    for (MmxKernelSet set : {MmxKernelSet::Avx2, MmxKernelSet::Sse2}) {
        if (const MmxKernels* table = mmxKernelsFor(set)) return table;
    }
    return &scalarKernels();
}

// VE32_MMX_KERNELS=scalar|sse2|avx2 asks for one variant (for comparing them); a variant this
// processor cannot run is ignored.
const MmxKernels* chooseAtStartup() {
    // Only an exact lowercase name matches; an unknown name, or one this processor cannot run,
    // falls through to the widest available set.
    if (const char* requested = std::getenv("VE32_MMX_KERNELS")) {
        const struct {
            const char* name;
            MmxKernelSet set;
        } names[] = {{"scalar", MmxKernelSet::Scalar},
                     {"sse2", MmxKernelSet::Sse2},
                     {"avx2", MmxKernelSet::Avx2}};
        for (const auto& entry : names) {
            if (std::strcmp(requested, entry.name) == 0) {
                if (const MmxKernels* table = mmxKernelsFor(entry.set)) return table;
            }
        }
    }
    return widestAvailable();
}

std::atomic<const MmxKernels*>& activeTable() {
    // This function-local static is initialised on the first call, and the language runs that
    // initialisation exactly once even if threads race to that call.
    static std::atomic<const MmxKernels*> table{chooseAtStartup()};
    return table;
}

// Makes the choice while the library loads rather than at the first open.
[[maybe_unused]] const bool chosenAtLoad = (activeTable(), true);

}  // namespace

const MmxKernels* mmxKernelsFor(MmxKernelSet set) {
    if (!processorRuns(set)) return nullptr;
    switch (set) {
        case MmxKernelSet::Scalar:
            return &scalarKernels();
        case MmxKernelSet::Sse2:
            return sse2Kernels();
        case MmxKernelSet::Avx2:
            return avx2Kernels();
    }
    return nullptr;
}

const MmxKernels& mmxKernels() {
    // Relaxed order: only the pointer is loaded. Each wrapper below loads it afresh, so a
    // selectMmxKernels call takes effect from the next call on, while a call already running
    // finishes with the table it loaded.
    return *activeTable().load(std::memory_order_relaxed);
}

// Leaves the current table in place and returns false when this processor cannot run the set.
bool selectMmxKernels(MmxKernelSet set) {
    const MmxKernels* table = mmxKernelsFor(set);
    if (table == nullptr) return false;
    activeTable().store(table, std::memory_order_relaxed);
    return true;
}

int32_t sumMagnitudes16(const int16_t* p, int32_t n) {
    return mmxKernels().sumMagnitudes16(p, n);
}
int32_t findLoud16(const int16_t* p, int16_t threshold, int32_t n) {
    return mmxKernels().findLoud16(p, threshold, n);
}
void storeRamp16(const int16_t* src, int16_t gain, int16_t step, int16_t* dst, int32_t n) {
    mmxKernels().storeRamp16(src, gain, step, dst, n);
}
void mixRamp16(const int16_t* src, int16_t gain, int16_t step, int16_t* dst, int32_t n) {
    mmxKernels().mixRamp16(src, gain, step, dst, n);
}

}  // namespace ve32
