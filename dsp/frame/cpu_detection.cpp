#include "dsp/frame/cpu_detection.h"

#if defined(__i386__) || defined(__x86_64__)
#include <cpuid.h>
#endif

namespace ve32 {

#if defined(__i386__) || defined(__x86_64__)

namespace {

struct Registers {
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
};

// One CPUID leaf (sub-leaf 0), or all zeros when the processor does not report that leaf. The
// compiler's helper asks leaf 0 for the highest leaf first.
Registers cpuidLeaf(unsigned leaf) {
    Registers r;
    if (cpuHasCpuid() == 0) return r;
    if (__get_cpuid_count(leaf, 0, &r.eax, &r.ebx, &r.ecx, &r.edx) == 0) return Registers{};
    return r;
}

// XCR0, the register in which the operating system states which register sets it saves on a
// context switch; only to be read when CPUID reports OSXSAVE. The instruction touches nothing but
// the three registers named, so the compiler sees all it does.
unsigned long long extendedControlRegister0() {
    unsigned low = 0, high = 0;
    __asm__ volatile("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
    return (static_cast<unsigned long long>(high) << 32) | low;
}

}  // namespace

#if defined(__x86_64__)

int cpuHasCpuid() {
    return 1;
}

#else

// Sets the ID bit, reads the flags back and restores them. The compiler's flags builtins do the
// pushes and pops, so it knows about every change to the stack.
int cpuHasCpuid() {
    constexpr unsigned idBit = 0x200000;
    const unsigned original = __builtin_ia32_readeflags_u32();
    __builtin_ia32_writeeflags_u32(original | idBit);
    const unsigned readBack = __builtin_ia32_readeflags_u32();
    __builtin_ia32_writeeflags_u32(original);
    return (readBack & idBit) != 0 ? 1 : 0;
}

#endif

int cpuHasMmx() {
    return (cpuidLeaf(1).edx & bit_MMX) != 0 ? 1 : 0;
}

int cpuHasSse2() {
    return (cpuidLeaf(1).edx & bit_SSE2) != 0 ? 1 : 0;
}

// AVX and the instructions on its registers need the operating system to save them.
bool wideRegistersUsable(const Registers& features) {
    if ((features.ecx & bit_OSXSAVE) == 0 || (features.ecx & bit_AVX) == 0) return false;
    constexpr unsigned long long sseAndAvxState = 0x6;
    return (extendedControlRegister0() & sseAndAvxState) == sseAndAvxState;
}

int cpuHasAvx() {
    return wideRegistersUsable(cpuidLeaf(1)) ? 1 : 0;
}

int cpuHasAvx2() {
    if (!wideRegistersUsable(cpuidLeaf(1))) return 0;
    return (cpuidLeaf(7).ebx & bit_AVX2) != 0 ? 1 : 0;
}

int cpuHasFma() {
    const Registers features = cpuidLeaf(1);
    return wideRegistersUsable(features) && (features.ecx & bit_FMA) != 0 ? 1 : 0;
}

// The 512-bit forms need, besides the AVX state, the opmask and both halves of the wide register
// file saved (XCR0 bits 5 to 7).
int cpuHasAvx512() {
    if (!wideRegistersUsable(cpuidLeaf(1))) return 0;
    constexpr unsigned long long wideState = 0xe6;
    if ((extendedControlRegister0() & wideState) != wideState) return 0;
    const unsigned features = cpuidLeaf(7).ebx;
    return (features & bit_AVX512F) != 0 && (features & bit_AVX512VL) != 0 &&
                   (features & bit_AVX512BW) != 0
               ? 1
               : 0;
}

#else

// Processors outside the x86 family have none of these.
int cpuHasCpuid() {
    return 0;
}
int cpuHasMmx() {
    return 0;
}
int cpuHasSse2() {
    return 0;
}
int cpuHasAvx() {
    return 0;
}
int cpuHasAvx2() {
    return 0;
}
int cpuHasFma() {
    return 0;
}
int cpuHasAvx512() {
    return 0;
}

#endif

}  // namespace ve32
