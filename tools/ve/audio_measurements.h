// Level, loudness and stereo-image measurements, shared by 've analyze', 've demo' and the level
// matching of --normalize, so all three say the same thing about the same audio.
#pragma once

#include <ebur128.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace ve_cli {

struct AudioMeasurement {
    int channels = 0;
    int sampleRate = 0;
    int64_t frames = 0;
    double peak = 0;      // highest sample magnitude, 1.0 = full scale
    double peakDbfs = 0;  // the same in dB; -inf for silence
    double rmsDbfs = 0;   // over all samples of all channels
    // Integrated loudness after ITU-R BS.1770 (K-weighted, gated), in LUFS; -inf when the audio
    // is too short or too quiet to measure.
    double loudnessLufs = 0;
    // Of the first two channels (a mono file counts as two equal channels):
    // energy of the side signal (L - R) / 2 over that of the mid signal (L + R) / 2, in dB:
    // -inf for mono, 0 dB when the image is as wide as it is deep;
    double sideToMidDb = 0;
    // sum(L R) / sqrt(sum(L^2) sum(R^2)): 1 for mono, near 0 for unrelated channels, negative
    // for channels in opposite phase;
    double correlation = 1;
    // the change of level when L and R are folded to mono as (L + R) / 2, relative to their
    // average level: 0 dB for mono, -3 dB for unrelated channels, -inf for opposite phase.
    double monoFoldDb = 0;
    // Samples at or beyond full scale: at the highest or lowest step of an integer file, above
    // 1.0 in magnitude for float and lossy files.
    int64_t clippedSamples = 0;
};

class AudioMeter {
  public:
    // clipThreshold: the magnitude from which a sample counts as clipped (see above).
    AudioMeter(int channels, int sampleRate, double clipThreshold = 1.0);
    ~AudioMeter();
    AudioMeter(const AudioMeter&) = delete;
    AudioMeter& operator=(const AudioMeter&) = delete;

    void add(const float* frames, size_t count);
    AudioMeasurement result() const;

  private:
    int channels_;
    int sampleRate_;
    double clipThreshold_;
    ebur128_state* loudness_ = nullptr;
    int64_t frames_ = 0;
    double peak_ = 0;
    double sumSquares_ = 0;
    double sumLeft2_ = 0, sumRight2_ = 0, sumLeftRight_ = 0;
    double sumMid2_ = 0, sumSide2_ = 0;
    int64_t clipped_ = 0;
    std::vector<float> clean_;
};

// The clip threshold for a file of this libsndfile format.
double clipThresholdOf(int format);

// Measures a whole audio file. Throws ToolError if it cannot be read.
AudioMeasurement measureFile(const std::string& path);

}  // namespace ve_cli
