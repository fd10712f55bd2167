#pragma once
// Processor detection: the one place in the library that asks the processor what it offers. The
// automatic back-end choice asks afresh on every open; the kernel choices of the packed back-end
// and of libve's float engines ask once, when the library is loaded. Nothing is cached here.

namespace ve32 {

// 1 when the processor has the CPUID instruction. Every x86-64 processor has it; a 32-bit x86
// processor has it when the flags register's ID bit (bit 21) can be set. 0 elsewhere.
int cpuHasCpuid();
// 1 when CPUID leaf 1 reports MMX (EDX bit 23); 0 without CPUID and outside x86.
int cpuHasMmx();
// 1 when CPUID leaf 1 reports SSE2 (EDX bit 26).
int cpuHasSse2();
// 1 when CPUID leaf 1 reports AVX (ECX bit 28) and the operating system saves the 256-bit
// registers (OSXSAVE set and XCR0 enabling both the SSE and the AVX state).
int cpuHasAvx();
// 1 when CPUID leaf 7 reports AVX2 (EBX bit 5) and the operating system saves the 256-bit
// registers (OSXSAVE set and XCR0 enabling both the SSE and the AVX state).
int cpuHasAvx2();
// 1 when CPUID leaf 1 reports fused multiply-add (ECX bit 12) and the operating system saves the
// 256-bit registers it works on (as for AVX2).
int cpuHasFma();
// 1 when CPUID leaf 7 reports the 512-bit foundation, its forms on 128- and 256-bit registers and
// its byte and word instructions (EBX bits 16, 31 and 30), and the operating system saves the
// opmask and the full 512-bit registers (XCR0 bits 5 to 7 besides the SSE and AVX state).
int cpuHasAvx512();

}  // namespace ve32
