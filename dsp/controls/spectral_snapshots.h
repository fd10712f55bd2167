#pragma once
// What the level match measures: short windows of the dry input, one in every hop (about 40 ms
// out of every 160), analysed by FFT into the input's mid and side power in each band of a
// ResponseGrid, K-weighted (the weighting of loudness meters). The level match weights the
// engine's band-by-band responses with them: a bass-heavy mix and a thin voice are changed
// differently by the same setting.
//
// Loudness is a statistic over seconds, so windows taken now and then measure it as well as
// every sample would, at a small part of the cost: the filters of a meter that runs on every
// sample cost more than the engine itself. Each window starts at a pseudo-random place in its
// hop: at a fixed place, music whose beat is a multiple of the hop would be caught at the same
// point of every beat (the kick every time, or never). Hops and places are counted from the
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
        // The input's K-weighted mid and side power per band (unscaled: for ratios), with
        // mid = (L + R) / 2 and side = (L - R) / 2.
        double mid[ResponseGrid::kPoints] = {};
        double side[ResponseGrid::kPoints] = {};
    };

    // False when memory runs out.
    bool open(double sampleRate);
    // The next frame starts a hop.
    void reset();

    // Frames per hop, and per window.
    std::size_t hop() const { return hop_; }
    std::size_t size() const { return fft_.size(); }

    // n frames of the dry input (inputChannels 1 or 2), fewer than a hop. When a window ended
    // within them, its analysis is then in last(), and the result is how many of the n frames
    // went up to its end; otherwise kNoWindow.
    static constexpr std::size_t kNoWindow = ~std::size_t(0);
    std::size_t add(const float* const* in, int inputChannels, std::size_t n);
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
    std::vector<float> window_;
    std::vector<float> binWeight_;  // |K|^2 at each bin
    // The bins of grid band b are [bandFirst_[b], bandFirst_[b + 1]).
    std::size_t bandFirst_[ResponseGrid::kPoints + 1] = {};
    std::vector<float> midPower_, sidePower_;  // K-weighted, per bin
    // The window's frames as they come, as mid and side; analysed as mid + j side, two real
    // signals in one transform.
    std::vector<float> mid_, side_;
    int inputChannels_ = 1;  // of the frames in mid_ and side_
    Snapshot last_;
};

}  // namespace ve::controls
