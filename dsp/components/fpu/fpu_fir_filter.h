#pragma once
// Floating-point FIR filter y(n) = b[0] x(n) + ... + b[N-1] x(n-N+1), applied in place to a
// floating-point channel buffer. The last N inputs are kept twice (the doubled history), so the
// window of the N newest inputs is always contiguous. A block is filtered in runs: the N - 1
// inputs before a run and the run's own inputs are laid out once, widened, in a straight line,
// and every output of the run is summed from that line without any test for wrap-around.

#include <cstdint>

#include "dsp/components/dsp_node.h"
#include "dsp/components/parameter_records.h"

namespace ve32 {

class FpuFirFilter final : public Filter {
  public:
    // The record must name tapCount >= 1 coefficients (the Backend factory checks it).
    explicit FpuFirFilter(const FirParams& params);
    ~FpuFirFilter() override;
    FpuFirFilter(const FpuFirFilter&) = delete;
    FpuFirFilter& operator=(const FpuFirFilter&) = delete;

    bool allocated() const {
        return coefficients != nullptr && history != nullptr && wideCoefficients != nullptr &&
               line != nullptr;
    }

    int32_t isQuiet() override;
    void reset() override;
    // The buffer must come from the floating-point Backend and have delay 0.
    void process(ChannelBuffer* buffer, int32_t count) override;

    int32_t tapCount;
    // Where the next input goes: history[position] and history[position + tapCount]. Counts down
    // and wraps from 0 to tapCount - 1.
    int32_t position = 0;
    float* coefficients;
    float* history;  // 2 * tapCount entries; [0, tapCount) hold the newest inputs, rotated
    // The coefficients widened to double, for the sums.
    double* wideCoefficients;
    // Working space of process: the tapCount - 1 inputs before a run, oldest first, then the run
    // of up to kRunFrames inputs, widened to double so that no input is converted once per output
    // it takes part in. Its contents matter only within a call; `history` is the state.
    double* line;
    static constexpr int32_t kRunFrames = 1024;
    int32_t quiet = 1;
};

}  // namespace ve32
