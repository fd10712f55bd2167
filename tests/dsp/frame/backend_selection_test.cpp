#include "dsp/frame/backend_selection.h"

#include <gtest/gtest.h>

#include "dsp/frame/cpu_detection.h"

namespace ve32 {
namespace {

TEST(CpuDetection, AnswersForThisProcessor) {
#if defined(__x86_64__)
    // Every x86-64 processor has CPUID and MMX.
    EXPECT_EQ(cpuHasCpuid(), 1);
    EXPECT_EQ(cpuHasMmx(), 1);
#else
    EXPECT_EQ(cpuHasCpuid() == 1 && cpuHasMmx() == 1, false);
#endif
}

// The compiler's run-time library detects the same features on its own; it is the oracle here
// (its AVX2 answer, like ours, includes the operating system's support for the wide registers).
TEST(CpuDetection, AgreesWithTheCompilersOwnDetection) {
#if defined(__i386__) || defined(__x86_64__)
    __builtin_cpu_init();
    EXPECT_EQ(cpuHasMmx() == 1, __builtin_cpu_supports("mmx") != 0);
    EXPECT_EQ(cpuHasSse2() == 1, __builtin_cpu_supports("sse2") != 0);
    EXPECT_EQ(cpuHasAvx() == 1, __builtin_cpu_supports("avx") != 0);
    EXPECT_EQ(cpuHasAvx2() == 1, __builtin_cpu_supports("avx2") != 0);
    EXPECT_EQ(cpuHasFma() == 1, __builtin_cpu_supports("fma") != 0);
#else
    EXPECT_EQ(cpuHasMmx() + cpuHasSse2() + cpuHasAvx() + cpuHasAvx2() + cpuHasFma(), 0);
#endif
}

TEST(BackendSelection, LowThreeBitsDecide) {
    const int automatic = (cpuHasCpuid() && cpuHasMmx()) ? kMmxBackendCode : kFpuBackendCode;
    struct Case {
        uint32_t flags;
        int code;
    };
    const Case cases[] = {
        {0, automatic},
        {1, kFpuBackendCode},
        {2, kMmxBackendCode},
        {3, automatic},
        {4, automatic},
        {5, automatic},
        {6, automatic},
        {7, automatic},
        {9, kFpuBackendCode},
        {0x80000001u, kFpuBackendCode},
        {0x80000002u, kMmxBackendCode},
        {0xFFFFFFF8u, automatic},
    };
    for (const Case& c : cases) EXPECT_EQ(selectBackendCode(c.flags), c.code) << c.flags;
}

TEST(BackendSelection, CodesMapToTheTwoInstances) {
    EXPECT_EQ(backendFor(kFpuBackendCode), &fpuBackend());
    EXPECT_NE(backendFor(kMmxBackendCode), nullptr);
}

}  // namespace
}  // namespace ve32
