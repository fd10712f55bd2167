#pragma once
// What the level match measures: short windows of the dry input and of the engine's output, one
// in every hop (about 40 ms out of every 160), analysed by FFT. Each snapshot gives
// the K-weighted power (the weighting of loudness meters) of the input and of the output, and the
// input's mid and side power in each band of a ResponseGrid, which the level match needs to
// weight the engine's band-by-band responses with the material actually playing (a bass-heavy mix
// and a thin voice are changed differently by the same setting).
//
// Loudness is a statistic over seconds, so windows taken now and then measure it as well as every
// sample would, at a small part of the cost: the filters of a meter that runs on every sample
// cost the level match ten times what the engine itself costs. Input and output are measured over
// the same frames, so their ratio, which is all the level match uses, does not depend on which
// part of the material a window happened to catch. Each window starts at a pseudo-random place
// in its hop: at a fixed place, music whose beat is a multiple of the hop would be caught at the
// same point of every beat (the kick every time, or never). Hops and places are counted from the
// first frame above -80 dBFS (on a grid), so snapshots do not depend on how a stream is cut
// into calls, nor on how much silence a host ran before the audio started.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "dsp/controls/fft.h"
#include "dsp/controls/response_model.h"

namespace ve::controls {

class SpectralSnapshots {
  public:
    struct Snapshot {
        // K-weighted mean squares per channel: (L^2 + R^2) / 2, which for the input equals
        // mid^2 + side^2 with mid = (L + R) / 2 and side = (L - R) / 2.
        double input = 0.0;
        double output = 0.0;
        // The input's K-weighted mid and side power per band (unscaled: for ratios).
        double mid[ResponseGrid::kPoints] = {};
        double side[ResponseGrid::kPoints] = {};
    };

    // False when memory runs out.
    bool open(double sampleRate);
    // The next frame starts a hop.
    void reset();

    // Frames per hop; calls to add() must not be longer.
    std::size_t hop() const { return hop_; }

    // n frames of the dry input (inputChannels 1 or 2) and of the output, lined up. True when a
    // window ended within them; its analysis is then in last().
    bool add(const float* const* in, int inputChannels, const float* const* out, std::size_t n);
    const Snapshot& last() const { return last_; }

  private:
    void placeWindow();
    void analyse();

    Fft fft_;
    std::size_t hop_ = 0;
    bool waiting_ = true;       // for the first frame that is not silence
    uint64_t waited_ = 0;       // frames of silence so far
    std::size_t position_ = 0;  // frames into the running hop
    std::size_t start_ = 0;     // where its window starts
    uint32_t random_ = 0;       // the state of the places' sequence
    double scale_ = 0.0;        // from a sum of squared bins to a mean square per frame
    std::vector<float> window_;
    std::vector<float> binWeight_;  // |K|^2 at each bin
    // The bins of grid band b are [bandFirst_[b], bandFirst_[b + 1]).
    std::size_t bandFirst_[ResponseGrid::kPoints + 1] = {};
    // K-weighted powers per bin of the input's mid and side and of the output's two channels.
    std::vector<float> midPower_, sidePower_, outputPower_;
    // The window's frames as they come: the input as mid and side, the output as left and
    // right. Analysed as mid + j side and left + j right, two real signals per transform.
    std::vector<float> mid_, side_, left_, right_;
    Snapshot last_;
};

}  // namespace ve::controls
