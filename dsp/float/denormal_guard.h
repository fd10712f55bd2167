#pragma once
// Decaying recursive filters reach numbers so small that the processor handles them in slow
// microcode. For the duration of one call, the float engines have such numbers flushed to zero
// (inputs and results); the caller's floating-point control state is restored when the guard goes
// out of scope, so nothing outside the call sees a change. Every call sets the same mode, so the
// output does not depend on how a stream is split.

#if defined(__SSE2__)
#include <xmmintrin.h>
#endif

namespace ve {

// On a processor without SSE2 the guard has nothing to do, and a variable of it nothing to say.
class [[maybe_unused]] DenormalGuard {
  public:
#if defined(__SSE2__)
    DenormalGuard() : saved_(_mm_getcsr()) {
        constexpr unsigned kFlushToZero = 0x8000;
        constexpr unsigned kDenormalsAreZero = 0x0040;
        _mm_setcsr(saved_ | kFlushToZero | kDenormalsAreZero);
    }
    ~DenormalGuard() {
        _mm_setcsr(saved_);
    }
#else
    DenormalGuard() = default;
#endif
    DenormalGuard(const DenormalGuard&) = delete;
    DenormalGuard& operator=(const DenormalGuard&) = delete;

  private:
#if defined(__SSE2__)
    unsigned saved_;
#endif
};

}  // namespace ve
