#pragma once
// The controls' few per-sample loops are plain C++ for the compiler's vectoriser. Where the
// loader can choose (ELF on x86-64, built by GCC), it builds each of them twice, for the baseline
// and for AVX2, and picks one once, when the library is loaded; elsewhere the baseline alone.
#if defined(__x86_64__) && defined(__ELF__) && defined(__GNUC__) && !defined(__clang__)
#define VE_VECTOR_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define VE_VECTOR_CLONES
#endif
