/*
 * Runs the parts shared by the floating-point recursive cascades. It owns the coefficient and
 * history arrays, applies the overall gain, hands the sections to the kind's runners in groups of
 * up to four, and clears a history that is no longer finite. process and processPair both start
 * through enterBlock, which may skip a silent block, and both end through finishBlock. foldGain
 * and unfoldGain move the gain between the cascade and the buffer's inputScale through the
 * applyGain flag, so the gain is applied exactly once either way.
 */
#include "dsp/components/fpu/fpu_cascade.h"

#include <algorithm>
#include <cstddef>

#include "dsp/components/allocation.h"
#include "dsp/components/fpu/fpu_array_routines.h"
#include "dsp/components/fpu/fpu_block_entry.h"
#include "dsp/components/fpu/fpu_channel_buffer.h"

namespace ve32 {

// runners_ is stored as a reference, so the runner table passed in must outlive the cascade.
FpuCascade::FpuCascade(float gain, int32_t sectionCount, int32_t coefficientsPerSection,
                       const GroupRunners& runners, const PairRunners* pairRunners)
    : gain(gain),
      sectionCount(sectionCount),
      coefficients(allocateArray<float>(std::size_t(coefficientsPerSection) * sectionCount)),
      state(allocateArray<float>(2 * static_cast<std::size_t>(sectionCount))),
      coefficientsPerSection_(coefficientsPerSection),
      runners_(runners),
      pairRunners_(pairRunners) {}

FpuCascade::~FpuCascade() {
    delete[] coefficients;
    delete[] state;
}

int32_t FpuCascade::isQuiet() {
    return refreshQuiet(*this, state, 2 * sectionCount);
}

void FpuCascade::reset() {
    std::fill(state, state + 2 * sectionCount, 0.0f);
    quiet = 1;
}

void FpuCascade::process(ChannelBuffer* target, int32_t count) {
    FpuChannelBuffer& buffer = *static_cast<FpuChannelBuffer*>(target);
    if (!enterBlock(*this, buffer, count)) {
        return;
    }
    // A negative count passes enterBlock untouched and is treated as zero from here on.
    count = std::max(count, 0);
    float* samples = buffer.storage;
    // A gain that was folded into the buffer's inputScale leaves applyGain at 0, so the samples
    // are not scaled a second time.
    if (applyGain != 0) {
        scaleSamples(samples, gain, count);
    }
    // Sections in groups of up to four; the tables of this library use one to four.
    for (int32_t first = 0; first < sectionCount; first += 4) {
        // For example, 6 sections run as a group of 4 (runners_[3]) and then a group of 2
        // (runners_[1]). The coefficients and state are offset to the first section of each group.
        const int32_t group = std::min(sectionCount - first, int32_t{4});
        runners_[group - 1](samples, count, coefficients + coefficientsPerSection_ * first,
                            state + 2 * first);
    }
    finishBlock();
}

// A block whose values overflowed the float range leaves infinities or NaNs in the recursion,
// which would then never decay; the filter starts again from silence instead.
void FpuCascade::finishBlock() {
    // quiet is cleared before the check so that a reset, which sets quiet back to 1, wins over an
    // overflowed history.
    quiet = 0;
    if (!allFinite(state, 2 * sectionCount)) {
        reset();
    }
}

bool FpuCascade::sameDesign(const FpuCascade& other) const {
    // The same runner table, compared by address, marks the same kind. Coefficients must match
    // exactly, element by element.
    return &other.runners_ == &runners_ && other.sectionCount == sectionCount &&
           other.gain == gain && other.applyGain == applyGain &&
           std::equal(coefficients, coefficients + coefficientsPerSection_ * sectionCount,
                      other.coefficients);
}

bool FpuCascade::processPair(Filter* twinFilter, ChannelBuffer* target, ChannelBuffer* twinTarget,
                             int32_t count) {
    auto* const twinCascade = dynamic_cast<FpuCascade*>(twinFilter);
    // Returns false and changes nothing unless a pair form exists, the twin is a different
    // FpuCascade of the same design, and the two buffers differ.
    if (pairRunners_ == nullptr || twinCascade == nullptr || twinCascade == this ||
        target == twinTarget || !sameDesign(*twinCascade)) {
        return false;
    }
    FpuCascade& twin = *twinCascade;
    FpuChannelBuffer& buffer = *static_cast<FpuChannelBuffer*>(target);
    FpuChannelBuffer& twinBuffer = *static_cast<FpuChannelBuffer*>(twinTarget);
    // Both enterBlock calls run before deciding, so each buffer is zero-filled or skipped
    // according to its own filter's quiet state.
    const bool runs = enterBlock(*this, buffer, count);
    const bool twinRuns = enterBlock(twin, twinBuffer, count);
    if (!runs || !twinRuns) {
        // A quiet filter skips its silent block; the other runs alone (entering again is a no-op).
        if (runs) process(target, count);
        if (twinRuns) twin.process(twinTarget, count);
        return true;
    }
    count = std::max(count, 0);
    float* samples = buffer.storage;
    float* twinSamples = twinBuffer.storage;
    // The twins share their gain (sameDesign); the first group of sections applies it.
    for (int32_t first = 0; first < sectionCount; first += 4) {
        const int32_t group = std::min(sectionCount - first, int32_t{4});
        // Later groups, and any group when the gain is folded, get 1.0, which leaves the input
        // unchanged.
        const float inputGain = first == 0 && applyGain != 0 ? gain : 1.0f;
        (*pairRunners_)[group - 1](samples, twinSamples, count, inputGain,
                                   coefficients + coefficientsPerSection_ * first,
                                   state + 2 * first, twin.state + 2 * first);
    }
    finishBlock();
    twin.finishBlock();
    return true;
}

void FpuCascade::foldGain(ChannelBuffer* target) {
    FpuChannelBuffer& buffer = *static_cast<FpuChannelBuffer*>(target);
    // For example, an inputScale of 1 with a gain of 0.5 leaves an inputScale of 0.5, and process
    // stops scaling. unfoldGain divides it back and turns scaling on again.
    buffer.inputScale = buffer.inputScale * gain;
    applyGain = 0;
}

void FpuCascade::unfoldGain(ChannelBuffer* target) {
    FpuChannelBuffer& buffer = *static_cast<FpuChannelBuffer*>(target);
    buffer.inputScale = buffer.inputScale / gain;
    applyGain = 1;
}

}  // namespace ve32
