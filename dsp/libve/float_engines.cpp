// The float back-end behind the handles: the full-resolution engines of dsp/float, with the
// interleaved and 16-bit forms converted block by block at the edge.

#include <algorithm>
#include <cmath>
#include <memory>
#include <new>

#include "dsp/float/float_expander.h"
#include "dsp/float/float_kernels.h"
#include "dsp/float/float_mono_to_stereo.h"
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

    void processPlanar(const float* const* in, float* const* out, std::size_t frames) override {
        engine.process(in[0], in[1], out[0], out[1], frames);
    }

    void processInterleaved(const float* in, float* out, std::size_t frames) override {
        while (frames > 0) {
            const std::size_t n = std::min(frames, kEdgeBlock);
            kernels_.split(in, left_, right_, n);
            engine.process(left_, right_, left_, right_, n);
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
            engine.process(left_, right_, left_, right_, n);
            kernels_.joinPcm16(left_, right_, out, n);
            in += 2 * n;
            out += 2 * n;
            frames -= n;
        }
    }

    void setGains(float inputLeftDb, float inputRightDb, float spreadDb, float centerDb) override {
        engine.setGains(linearGain(inputLeftDb), linearGain(inputRightDb), linearGain(spreadDb),
                        linearGain(centerDb));
    }
    void setDelays(uint32_t left, uint32_t right) override { engine.setDelays(left, right); }
    void reset() override { engine.reset(); }
    uint32_t latency() const override { return engine.latency(); }

  private:
    const FloatKernels& kernels_ = floatKernels();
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
    return engine.release();
}

MonoToStereoEngine* createFloatMonoToStereoEngine(const ve32::MonoToStereoDesign& design) {
    std::unique_ptr<FloatMonoToStereoEngine> engine(new (std::nothrow) FloatMonoToStereoEngine());
    if (!engine || !engine->engine.open(design)) return nullptr;
    return engine.release();
}

}  // namespace ve
