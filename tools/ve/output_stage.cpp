#include "output_stage.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "sample_conversion.h"

namespace ve_cli {
namespace {

float fromDb(double db) {
    return static_cast<float>(std::pow(10.0, db / 20.0));
}

}  // namespace

OutputStage::OutputStage(FrameSink& sink, int channels, int sampleRate,
                         const OutputStageSettings& settings)
    : sink_(sink),
      channels_(static_cast<size_t>(channels)),
      gain_(fromDb(settings.gainDb)),
      resolution_(sink.resolution()) {
    clips_.integerBits = resolution_.integerBits;
    clips_.floatOutput = resolution_.integerBits == 0 && !resolution_.clipsAtFullScale;
    if (settings.limitCeilingDb) {
        limiter_ =
            std::make_unique<PeakLimiter>(channels, sampleRate, fromDb(*settings.limitCeilingDb));
        if (settings.alignLimiter) framesToDrop_ = limiter_->latency();
    }
}

void OutputStage::consume(float* frames, size_t count) {
    const size_t samples = count * channels_;
    if (gain_ != 1.0f)
        for (size_t i = 0; i < samples; ++i) frames[i] *= gain_;
    if (limiter_) limiter_->process(frames, count);
    size_t dropped = std::min(framesToDrop_, count);
    framesToDrop_ -= dropped;
    deliver(frames + dropped * channels_, count - dropped);
}

void OutputStage::deliver(float* frames, size_t count) {
    if (count == 0) return;
    const size_t samples = count * channels_;
    float peak = static_cast<float>(clips_.peak);

    if (resolution_.integerBits == 0) {
        for (size_t i = 0; i < samples; ++i) {
            // Never pass a damaged value on (fabs <= max is false for NaN and the infinities).
            float magnitude = std::fabs(frames[i]);
            if (!(magnitude <= std::numeric_limits<float>::max())) frames[i] = magnitude = 0;
            peak = std::max(peak, magnitude);
        }
        clips_.peak = peak;
        if (resolution_.clipsAtFullScale && peak > 1.0f) {
            for (size_t i = 0; i < samples; ++i) {
                if (frames[i] > 1.0f || frames[i] < -1.0f) {
                    ++clips_.samples;
                    frames[i] = std::clamp(frames[i], -1.0f, 1.0f);
                }
            }
        }
        sink_.write(frames, count);
        return;
    }

    // Round to the nearest step of the output's resolution, ties to even, saturate, count what
    // had to be saturated, and left-justify in 32 bits. A value rounds past the highest step from
    // highest + 0.5 on (the highest step is odd, so that tie goes up) and past the lowest below
    // lowest - 0.5 (the lowest is even, so that tie stays). Up to 16 bits, the common case, all
    // of it fits in float arithmetic (sample_conversion.h).
    const int bits = resolution_.integerBits;
    const int shift = 32 - bits;
    integers_.resize(samples);
    int32_t* out = integers_.data();
    int64_t clipped = 0;
    if (bits <= 16) {
        QuantizeResult result = quantizeToSixteenBitsOrFewer(frames, out, samples, bits, peak);
        clipped = result.clipped;
        peak = result.peak;
    } else {
        const double scale = std::ldexp(1.0, bits - 1);
        const double highest = scale - 1.0;
        const double lowest = -scale;
        for (size_t i = 0; i < samples; ++i) {
            float magnitude = std::fabs(frames[i]);
            bool usable = magnitude <= std::numeric_limits<float>::max();
            peak = std::max(peak, usable ? magnitude : 0.0f);
            double value = usable ? static_cast<double>(frames[i]) * scale : 0.0;
            clipped += (value >= highest + 0.5) | (value < lowest - 0.5);
            value = std::min(std::max(value, lowest), highest);
            out[i] = static_cast<int32_t>(static_cast<uint32_t>(std::lrint(value)) << shift);
        }
    }
    clips_.peak = peak;
    clips_.samples += clipped;
    sink_.write(integers_.data(), count);
}

void OutputStage::finish() {
    if (limiter_ && framesToDrop_ < limiter_->latency()) {
        // The last frames are still in the limiter's delay line: push silence through.
        std::vector<float> silence(limiter_->latency() * channels_, 0.0f);
        size_t tail = limiter_->latency() - framesToDrop_;
        limiter_->process(silence.data(), limiter_->latency());
        size_t skip = limiter_->latency() - tail;
        deliver(silence.data() + skip * channels_, tail);
    }
    sink_.finish();
}

double gainAvoidingClips(const ClipReport& clips) {
    if (clips.peak <= 0) return 0;
    double fullScale = 1.0;
    if (clips.integerBits > 0) {
        // The largest value that rounds to the highest step.
        double scale = std::ldexp(1.0, clips.integerBits - 1);
        fullScale = (scale - 0.5) / scale;
    }
    double db = 20.0 * std::log10(fullScale / clips.peak);
    return std::floor(db * 10.0) / 10.0;
}

}  // namespace ve_cli
