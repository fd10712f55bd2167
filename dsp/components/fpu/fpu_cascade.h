#pragma once
// What the two floating-point recursive cascades share: one overall gain applied to the block
// before the sections, a per-section float history, the quiet test on that history, and moving
// the gain into a buffer's input scaling. Each cascade supplies its section arithmetic as
// runners for groups of one to four consecutive sections.

#include <cstdint>

#include "dsp/components/dsp_node.h"

namespace ve32 {

class FpuCascade : public Filter {
  public:
    // Runs `sections` consecutive sections (1 to 4, the array index + 1) over samples[0, count)
    // in place, carrying their history in `state` (two values per section).
    using GroupRunner = void (*)(float* samples, int32_t count, const float* coefficients,
                                 float* state);
    using GroupRunners = GroupRunner[4];
    // The same for two buffers at once (a, b), with one set of coefficients and a state each.
    // Every input is first multiplied by inputGain as a float, exactly as scaleSamples would
    // leave it in the buffer (1.0 changes nothing), which saves a pass over both buffers.
    using PairRunner = void (*)(float* a, float* b, int32_t count, float inputGain,
                                const float* coefficients, float* stateA, float* stateB);
    using PairRunners = PairRunner[4];

    ~FpuCascade() override;
    FpuCascade(const FpuCascade&) = delete;
    FpuCascade& operator=(const FpuCascade&) = delete;

    bool allocated() const { return coefficients != nullptr && state != nullptr; }

    int32_t isQuiet() override;
    void reset() override;
    // The buffer must come from the floating-point Backend and have delay 0.
    void process(ChannelBuffer* buffer, int32_t count) override;
    // Both channels at once when the twin is a cascade of the same kind and design.
    bool processPair(Filter* twin, ChannelBuffer* buffer, ChannelBuffer* twinBuffer,
                     int32_t count) override;
    void foldGain(ChannelBuffer* buffer) override;
    void unfoldGain(ChannelBuffer* buffer) override;

    // A cascade of the same kind, section count, gain, gain application and coefficients.
    bool sameDesign(const FpuCascade& other) const;
    // The end of every block that ran, however it ran: the cascade is active, and a history that
    // overflowed starts again from silence.
    void finishBlock();

    float gain;
    int32_t sectionCount;
    float* coefficients;  // coefficientsPerSection values per section
    float* state;         // two history values per section
    int32_t quiet = 1;
    int32_t applyGain = 1;

  protected:
    // `pairRunners` may be null (no two-channel form in this build).
    FpuCascade(float gain, int32_t sectionCount, int32_t coefficientsPerSection,
               const GroupRunners& runners, const PairRunners* pairRunners);

  private:
    int32_t coefficientsPerSection_;
    const GroupRunners& runners_;
    const PairRunners* pairRunners_;
};

}  // namespace ve32
