/*
 * AudioMeter accumulates level, clipping and stereo sums sample by sample and feeds the same
 * frames to a libebur128 loudness state. result() turns the running sums into dB and ratio values
 * without changing them, so add() may be called any number of times before it. measureFile opens a
 * file, picks the clip threshold from its encoding and streams it through a meter in fixed blocks.
 */
#include "audio_measurements.h"

#include <ebur128.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <new>
#include <vector>

#include "format_catalog.h"
#include "sndfile_source.h"

namespace ve_cli {
namespace {

constexpr double kMinusInfinity = -std::numeric_limits<double>::infinity();

double powerDb(double ratio) {
    return ratio > 0 ? 10.0 * std::log10(ratio) : kMinusInfinity;
}

}  // namespace

// ebur128_init may return null, and add(), result() and the destructor each check loudness_ before
// using it.
AudioMeter::AudioMeter(int channels, int sampleRate, double clipThreshold)
    : channels_(channels), sampleRate_(sampleRate), clipThreshold_(clipThreshold) {
    // The loudness meter refuses rates no real file has; then loudness stays unmeasured.
    loudness_ = ebur128_init(static_cast<unsigned>(channels),
                             static_cast<unsigned long>(sampleRate), EBUR128_MODE_I);
}

AudioMeter::~AudioMeter() {
    if (loudness_) ebur128_destroy(&loudness_);
}

void AudioMeter::add(const float* frames, size_t count) {
    const size_t step = static_cast<size_t>(channels_);
    bool damaged = false;
    for (size_t i = 0; i < count; ++i) {
        const float* frame = frames + i * step;
        for (size_t c = 0; c < step; ++c) {
            // A NaN or infinite sample counts as 0 in every sum, so one bad value cannot make peak
            // or RMS infinite.
            damaged |= !std::isfinite(frame[c]);
            double value = std::isfinite(frame[c]) ? frame[c] : 0.0;
            double magnitude = std::fabs(value);
            if (magnitude > peak_) peak_ = magnitude;
            if (magnitude >= clipThreshold_) ++clipped_;
            sumSquares_ += value * value;
        }
        double left = std::isfinite(frame[0]) ? frame[0] : 0.0;
        // A mono file uses its only channel for both sides: L equals R, side is 0 and the
        // correlation comes out 1.
        double right = channels_ >= 2 && std::isfinite(frame[1]) ? frame[1] : left;
        sumLeft2_ += left * left;
        sumRight2_ += right * right;
        sumLeftRight_ += left * right;
        double mid = 0.5 * (left + right);
        double side = 0.5 * (left - right);
        sumMid2_ += mid * mid;
        sumSide2_ += side * side;
    }
    if (loudness_) {
        // A damaged sample would poison the loudness filters for the rest of the file.
        if (damaged) {
            // Only blocks that contain a damaged sample are copied; clean blocks go to the
            // loudness meter in place.
            clean_.assign(frames, frames + count * step);
            for (float& value : clean_)
                if (!std::isfinite(value)) value = 0;
            frames = clean_.data();
        }
        ebur128_add_frames_float(loudness_, frames, count);
    }
    frames_ += static_cast<int64_t>(count);
}

AudioMeasurement AudioMeter::result() const {
    AudioMeasurement m;
    m.channels = channels_;
    m.sampleRate = sampleRate_;
    m.frames = frames_;
    double samples = static_cast<double>(frames_) * channels_;
    m.peak = peak_;
    m.peakDbfs = peak_ > 0 ? 20.0 * std::log10(peak_) : kMinusInfinity;
    // This is the mean square over all samples of all channels, taken as a power ratio. A
    // full-scale square wave has mean square 1 and gives 0 dBFS.
    m.rmsDbfs = samples > 0 ? powerDb(sumSquares_ / samples) : kMinusInfinity;
    double loudness = kMinusInfinity;
    if (!loudness_ || ebur128_loudness_global(loudness_, &loudness) != EBUR128_SUCCESS ||
        std::isnan(loudness))
        loudness = kMinusInfinity;
    m.loudnessLufs = loudness;
    // With no mid energy, any side energy (channels in exact opposite phase) reads as infinitely
    // wide, while silence gives -inf.
    m.sideToMidDb =
        sumMid2_ > 0 ? powerDb(sumSide2_ / sumMid2_)
                     : (sumSide2_ > 0 ? std::numeric_limits<double>::infinity() : kMinusInfinity);
    double norm = std::sqrt(sumLeft2_ * sumRight2_);
    // When either channel is silent the normalising product is 0, and the value falls back to 1,
    // as for mono.
    m.correlation = norm > 0 ? sumLeftRight_ / norm : 1.0;
    double average = 0.5 * (sumLeft2_ + sumRight2_);
    // For L equal to R, mid squared equals each channel squared, so the ratio is 1 and the result
    // 0 dB. For unrelated channels of equal level it is half that, about -3.01 dB. Silence reports
    // 0.
    m.monoFoldDb = average > 0 ? powerDb(sumMid2_ / average) : 0.0;
    m.clippedSamples = clipped_;
    return m;
}

double clipThresholdOf(int format) {
    int bits = integerBitsOf(format);
    if (bits == 0) return std::nextafter(1.0, 2.0);  // float and lossy: beyond full scale
    // For 16 bits, scale is 32768 and the threshold is 32767/32768, the largest positive sample; a
    // negative full-scale sample of -1.0 also reaches it.
    double scale = std::ldexp(1.0, bits - 1);
    return (scale - 1.0) / scale;  // the highest step of the integer encoding
}

AudioMeasurement measureFile(const std::string& path) {
    auto source = SndfileSource::open(path);
    const auto& shape = source->shape();
    AudioMeter meter(shape.channels, shape.sampleRate, clipThresholdOf(source->format()));
    constexpr size_t kBlock = 4096;
    std::vector<float> block(kBlock * static_cast<size_t>(shape.channels));
    while (size_t frames = source->read(block.data(), kBlock)) meter.add(block.data(), frames);
    return meter.result();
}

}  // namespace ve_cli
