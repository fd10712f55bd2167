// The float back-end behind the handles: the full-resolution engines of dsp/float, with the
// interleaved and 16-bit forms converted block by block at the edge.

#include <algorithm>
#include <cmath>
#include <memory>
#include <new>

#include "dsp/float/float_expander.h"
#include "dsp/float/float_kernels.h"
#include "dsp/float/float_mono_to_stereo.h"
#include "dsp/float/linear_ramp.h"
#include "dsp/libve/engines.h"
#include "dsp/libve/sample_conversion.h"

namespace ve {
namespace {

constexpr std::size_t kEdgeBlock = 256;

double linearGain(float decibels) {
    return std::pow(10.0, double(decibels) / 20.0);
}

class FloatExpanderEngine final : public ExpanderEngine {
  public:
    FloatExpander engine;

    void setup(const EngineConfig& config, const ve32::ExpanderDesign& design) {
        sampleRate_ = config.sampleRate;
        design_ = design;
        smoothing_ = config.smoothingSamples;
        corner_.jumpTo(std::log2(ve32::kDefaultHighPassHz));
    }

    void processPlanar(const float* const* in, float* const* out, std::size_t frames) override {
        run(in[0], in[1], out[0], out[1], frames);
    }

    void processInterleaved(const float* in, float* out, std::size_t frames) override {
        while (frames > 0) {
            const std::size_t n = std::min(frames, kEdgeBlock);
            kernels_.split(in, left_, right_, n);
            run(left_, right_, left_, right_, n);
            kernels_.join(left_, right_, out, n);
            in += 2 * n;
            out += 2 * n;
            frames -= n;
        }
    }

    void processPcm16(const int16_t* in, int16_t* out, std::size_t frames) override {
        while (frames > 0) {
            const std::size_t n = std::min(frames, kEdgeBlock);
            kernels_.splitPcm16(in, left_, right_, n);
            run(left_, right_, left_, right_, n);
            kernels_.joinPcm16(left_, right_, out, n);
            in += 2 * n;
            out += 2 * n;
            frames -= n;
        }
    }

    void setGains(float inputLeftDb, float inputRightDb, float spreadDb, float centerDb,
                  double width) override {
        engine.setGains(linearGain(inputLeftDb), linearGain(inputRightDb),
                        linearGain(spreadDb) * width, linearGain(centerDb));
    }

    void setHighPassCorner(double hz) override {
        // The corner moves on a logarithmic path, one step per glide block.
        const uint32_t steps = (smoothing_ + kGlideBlock - 1) / kGlideBlock;
        targetHz_ = hz;
        corner_.moveTo(std::log2(hz), steps);
        if (!corner_.ramping()) designCorner(hz);
    }

    void setDelays(uint32_t left, uint32_t right) override { engine.setDelays(left, right); }
    void reset() override {
        engine.reset();
        glidePhase_ = 0;
        if (corner_.ramping()) {
            corner_.finish();
            designCorner(targetHz_);
        }
    }
    uint32_t latency() const override { return engine.latency(); }

  private:
    // Blocks of this many frames while the corner glides, each with its own coefficients: steps
    // as short as this keep the sweep free of zipper noise (steps of 32 frames leave ticks about
    // 40 dB under a bass tone that sweeps 3 octaves in 10 ms, steps of 4 frames 60 dB).
    static constexpr std::size_t kGlideBlock = 4;

    void designCorner(double hz) {
        if (ve32::designExpanderHighPass(sampleRate_, hz, &design_)) engine.setHighPass(design_);
    }

    // Glide steps are counted from the start of the stream, so the output does not depend on how
    // the stream is split into calls.
    void run(const float* inLeft, const float* inRight, float* outLeft, float* outRight,
             std::size_t frames) {
        while (frames > 0) {
            if (glidePhase_ == 0 && corner_.ramping()) {
                corner_.advance(1);
                // The last step lands on the corner as asked, so a whole number of hertz gets
                // the legacy design exactly.
                designCorner(corner_.ramping() ? std::exp2(corner_.current()) : targetHz_);
            }
            const std::size_t n =
                corner_.ramping() ? std::min(frames, kGlideBlock - glidePhase_) : frames;
            engine.process(inLeft, inRight, outLeft, outRight, n);
            glidePhase_ = (glidePhase_ + n) % kGlideBlock;
            inLeft += n;
            inRight += n;
            outLeft += n;
            outRight += n;
            frames -= n;
        }
    }

    const FloatKernels& kernels_ = floatKernels();
    uint32_t sampleRate_ = 0;
    uint32_t smoothing_ = 0;
    ve32::ExpanderDesign design_;
    LinearRamp corner_;  // log2 of the corner in hertz
    double targetHz_ = ve32::kDefaultHighPassHz;
    std::size_t glidePhase_ = 0;  // frames into the running glide step
    float left_[kEdgeBlock];
    float right_[kEdgeBlock];
};

class FloatMonoToStereoEngine final : public MonoToStereoEngine {
  public:
    FloatMonoToStereo engine;

    void processPlanar(const float* in, float* const* out, std::size_t frames) override {
        engine.process(in, out[0], out[1], frames);
    }

    void processInterleaved(const float* in, float* out, std::size_t frames) override {
        while (frames > 0) {
            const std::size_t n = std::min(frames, kEdgeBlock);
            engine.process(in, left_, right_, n);
            kernels_.join(left_, right_, out, n);
            in += n;
            out += 2 * n;
            frames -= n;
        }
    }

    void processPcm16(const int16_t* in, int16_t* out, std::size_t frames) override {
        while (frames > 0) {
            const std::size_t n = std::min(frames, kEdgeBlock);
            kernels_.widenPcm16(in, mono_, n);
            engine.process(mono_, left_, right_, n);
            kernels_.joinPcm16(left_, right_, out, n);
            in += n;
            out += 2 * n;
            frames -= n;
        }
    }

    void reset() override { engine.reset(); }
    uint32_t latency() const override { return engine.latency(); }

  private:
    const FloatKernels& kernels_ = floatKernels();
    float mono_[kEdgeBlock];
    float left_[kEdgeBlock];
    float right_[kEdgeBlock];
};

}  // namespace

ExpanderEngine* createFloatExpanderEngine(const EngineConfig& config,
                                          const ve32::ExpanderDesign& design) {
    std::unique_ptr<FloatExpanderEngine> engine(new (std::nothrow) FloatExpanderEngine());
    if (!engine || !engine->engine.open(design, config.maxDelay, config.smoothingSamples)) {
        return nullptr;
    }
    engine->setup(config, design);
    return engine.release();
}

MonoToStereoEngine* createFloatMonoToStereoEngine(const ve32::MonoToStereoDesign& design) {
    std::unique_ptr<FloatMonoToStereoEngine> engine(new (std::nothrow) FloatMonoToStereoEngine());
    if (!engine || !engine->engine.open(design)) return nullptr;
    return engine.release();
}

}  // namespace ve
