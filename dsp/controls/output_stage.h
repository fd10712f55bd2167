#pragma once
// The controls that follow an engine, in this order: mix with the dry input, bass mono, level
// match, mono guard, output gain. The dry input is the unprocessed input delayed by the engine's
// latency, so it lines up with the engine's output.
//
// When every control is at its neutral setting and nothing is moving, the stage is neutral() and
// its owner leaves the engine's output untouched (bit for bit); it then only keeps the end of the
// input (remember) and counts frames (skip), so that it can step in at any time.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "dsp/controls/bass_mono.h"
#include "dsp/controls/level_match.h"
#include "dsp/controls/mono_guard.h"
#include "dsp/float/linear_ramp.h"

namespace ve::controls {

class OutputStage {
  public:
    // Frames per call of capture and process.
    static constexpr uint32_t kMaxBlock = 256;

    // inputChannels 1 (mono to stereo) or 2; false when memory runs out.
    bool open(uint32_t sampleRate, int inputChannels, uint32_t latency, uint32_t smoothing,
              double bassHz);
    void reset();

    void setMix(double fraction);
    void setOutputGain(double linear);
    LevelMatch& levelMatch() { return levelMatch_; }
    BassMono& bassMono() { return bassMono_; }
    MonoGuard& guard() { return guard_; }

    bool neutral() const;

    // While neutral: the input of n frames (any n) went past untouched.
    void remember(const float* const* in, std::size_t n);
    // While neutral: n frames went past that remember() need not see (older than the latency).
    void skip(std::size_t n);
    // Otherwise, for each block of at most kMaxBlock frames: capture the input before the engine
    // runs (it may be overwritten by the output), then process the engine's output in place.
    void capture(const float* const* in, std::size_t n);
    void process(float* const* out, std::size_t n);

  private:
    void endPeriod();

    int inputChannels_ = 2;
    uint32_t latency_ = 0;
    uint32_t smoothing_ = 0;
    uint32_t phase_ = 0;         // frames into the running control period
    std::vector<float> dry_[2];  // the last `latency` inputs, then the block
    std::vector<double> gains_;
    std::vector<float> levelGains_;  // the level match's gain at each frame of the block
    LinearRamp mix_;
    LinearRamp outputGain_;
    LevelMatch levelMatch_;
    BassMono bassMono_;
    MonoGuard guard_;
};

}  // namespace ve::controls
