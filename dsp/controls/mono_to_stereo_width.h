#pragma once
// Width and balance for mono to stereo, after the legacy engine.
//
// With x_d the input delayed by the engine's latency, L0 and R0 the legacy engine's outputs and
// k = width / 100:
//   legacy:   left = x_d + k (L0 - x_d),   right = x_d + k (R0 - x_d)
//   centred:  left = x_d + k s O(x),       right = x_d - k s O(x)
// where O is the odd part of the engine's filter and s its scale (MonoToStereoResponse). Width 0
// is the dry input on both channels; width 100 % in legacy form is the legacy output exactly.
// Switching between the forms crossfades over the smoothing time.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "dsp/design/engine_design.h"
#include "dsp/float/linear_ramp.h"

namespace ve::controls {

class MonoToStereoWidth {
  public:
    // Blocks of up to maxBlock frames; false when memory runs out.
    bool open(const ve32::MonoToStereoDesign& design, double sideScale, uint32_t smoothing,
              uint32_t maxBlock);
    void reset();

    void setWidth(double fraction);  // width / 100
    void setCentred(bool centred);

    bool active() const;

    // Keeps the end of a stream the stage did not process, so that it can step in later with
    // the right history.
    void remember(const float* in, std::size_t n);
    // x: the input block; left and right hold the legacy engine's output and receive the result.
    void run(const float* x, float* left, float* right, std::size_t n);

  private:
    int32_t tapCount_ = 0;
    int32_t latency_ = 0;
    double sideScale_ = 0.0;
    uint32_t smoothing_ = 0;
    std::vector<double> odd_;
    std::vector<float> history_;  // the last tapCount - 1 inputs, then the block
    std::vector<double> widths_, fades_;
    LinearRamp width_;
    LinearRamp centred_;  // 0 legacy, 1 centred
};

}  // namespace ve::controls
