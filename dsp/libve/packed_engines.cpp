// The packed back-end behind the handles: the legacy 16-bit fixed-point engines, unchanged, with
// float samples rounded and saturated to 16 bits at the edge.
//
// Two things are done here, ahead of the legacy engine, because the legacy engine cannot do them
// without allocating or clicking:
//  - Input delays: the legacy engine's delay change allocates new lines, so its own delays stay at
//    0 and the input runs through preallocated lines of ours with a crossfaded read position.
//    With steady delays the delayed samples are the input samples exactly.
//  - Smoothing: the legacy gains step at once, so while a setting moves, the engine is called in
//    sub-blocks of kRampStep frames and its gains are stepped to the ramp's value before each one.
//    When the ramp ends the engine gets the exact settings, so steady output is that of the legacy
//    engine with those settings.
//  - Silence: the legacy fixed-point resonators can settle into a small limit cycle that never
//    dies out, so a silent input would never give silent output. Once the engine's input has
//    been exactly silent for kSilenceBeforeReset frames (far longer than any tail of the filters
//    takes to fall below half a 16-bit step), the engine's state is reset and silence stays
//    silence. Before that point nothing differs from the legacy engine.
// With steady settings and no delay change, the 16-bit output is the legacy library's for the
// same calls: blocks are handed over in the legacy engine's own block size.

#include <algorithm>
#include <cmath>
#include <iterator>
#include <memory>
#include <new>

#include "dsp/components/backend.h"
#include "dsp/engines/mono_to_stereo.h"
#include "dsp/engines/sample_formats.h"
#include "dsp/engines/stereo_expander.h"
#include "dsp/float/delay_line.h"
#include "dsp/float/float_kernels.h"
#include "dsp/float/linear_ramp.h"
#include "dsp/libve/engines.h"
#include "dsp/libve/sample_conversion.h"
#include "ve32.h"

namespace ve {
namespace {

constexpr std::size_t kLegacyBlock = ve32::kBlockFrames;
constexpr std::size_t kRampStep = 32;
constexpr std::size_t kSilenceBeforeReset = 8192;
// Far enough below any published level that 10^(dB / 20) is zero in float.
constexpr float kSilentDb = -1000.0f;

bool allZero(const int16_t* samples, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        if (samples[i] != 0) return false;
    }
    return true;
}

double linearGain(float decibels) {
    return std::pow(10.0, double(decibels) / 20.0);
}
float decibels(double gain) {
    return float(20.0 * std::log10(gain));
}

class PackedExpanderEngine final : public ExpanderEngine {
  public:
    bool open(const EngineConfig& config) {
        const uint32_t flags =
            VE32_BACKEND_MMX |
            (config.table == ve32::ShapingTable::kSections ? VE32_FLAG_SECTION_SHAPING : 0u);
        if (engine_.open(&ve32::mmxBackend(), int32_t(config.sampleRate), flags) != VE32_OK) {
            return false;
        }
        for (int ch = 0; ch < 2; ++ch) {
            if (!lines_[ch].allocate(config.maxDelay, kLegacyBlock)) return false;
            taps_[ch].setFadeLength(config.smoothingSamples);
            taps_[ch].jumpTo(0);
        }
        smoothing_ = config.smoothingSamples;
        for (LinearRamp& ramp : ramps_) ramp.jumpTo(1.0);
        return true;
    }

    void processPlanar(const float* const* in, float* const* out, std::size_t frames) override {
        std::size_t done = 0;
        while (done < frames) {
            const std::size_t n = nextBlock(frames - done);
            kernels_.joinPcm16(in[0] + done, in[1] + done, pcmIn_, n);
            runBlock(pcmIn_, pcmOut_, n);
            kernels_.splitPcm16(pcmOut_, out[0] + done, out[1] + done, n);
            done += n;
        }
    }

    void processInterleaved(const float* in, float* out, std::size_t frames) override {
        while (frames > 0) {
            const std::size_t n = nextBlock(frames);
            // Through planar floats: the conversion kernels interleave as they narrow.
            kernels_.split(in, splitLeft_, splitRight_, n);
            kernels_.joinPcm16(splitLeft_, splitRight_, pcmIn_, n);
            runBlock(pcmIn_, pcmOut_, n);
            kernels_.widenPcm16(pcmOut_, out, 2 * n);
            in += 2 * n;
            out += 2 * n;
            frames -= n;
        }
    }

    void processPcm16(const int16_t* in, int16_t* out, std::size_t frames) override {
        while (frames > 0) {
            const std::size_t n = nextBlock(frames);
            std::copy(in, in + 2 * n, pcmIn_);
            runBlock(pcmIn_, out, n);
            in += 2 * n;
            out += 2 * n;
            frames -= n;
        }
    }

    void setGains(float inputLeftDb, float inputRightDb, float spreadDb, float centerDb,
                  double width) override {
        settingsDb_[0] = inputLeftDb;
        settingsDb_[1] = inputRightDb;
        // The legacy engine takes decibels: width 1 leaves the spread as it is, width 0 takes a
        // level whose gain is zero in the legacy arithmetic.
        settingsDb_[2] = width == 1.0  ? spreadDb
                         : width > 0.0 ? spreadDb + decibels(width)
                                       : kSilentDb;
        settingsDb_[3] = centerDb;
        for (int i = 0; i < 4; ++i) ramps_[i].moveTo(linearGain(settingsDb_[i]), smoothing_);
        if (!ramping()) applyExactSettings();
    }

    // The legacy engine's high-pass has a fixed corner.
    void setHighPassCorner(double) override {}

    void setDelays(uint32_t left, uint32_t right) override {
        taps_[0].moveTo(left);
        taps_[1].moveTo(right);
    }

    void reset() override {
        for (int ch = 0; ch < 2; ++ch) {
            lines_[ch].clear();
            taps_[ch].finish();
        }
        for (LinearRamp& ramp : ramps_) ramp.finish();
        applyExactSettings();
        engine_.reset();
        silentFrames_ = 0;
        resetInSilence_ = false;
    }

    uint32_t latency() const override { return uint32_t(engine_.directDelay()); }

  private:
    bool ramping() const {
        return std::any_of(std::begin(ramps_), std::end(ramps_),
                           [](const LinearRamp& r) { return r.ramping(); });
    }

    void applyExactSettings() {
        engine_.setInputScale(settingsDb_[0], settingsDb_[1]);
        engine_.setSpread(settingsDb_[2]);
        engine_.setCenter(settingsDb_[3]);
    }

    // The frames of the next block: the legacy block size, shorter while a setting or a delay
    // moves.
    std::size_t nextBlock(std::size_t frames) const {
        std::size_t n = std::min(frames, kLegacyBlock);
        if (ramping()) n = std::min(n, kRampStep);
        for (const DelayTap& tap : taps_) {
            if (tap.fading()) n = std::min<std::size_t>(n, tap.fadeRemaining());
        }
        return n;
    }

    // One block of interleaved 16-bit frames through the delay lines and the legacy engine.
    // `in` is our own scratch, so `out` may be the caller's input.
    void runBlock(const int16_t* in, int16_t* out, std::size_t n) {
        if (ramping()) {
            double gains[4];
            for (int i = 0; i < 4; ++i) gains[i] = ramps_[i].advance(n);
            if (ramping()) {
                engine_.setInputScale(decibels(gains[0]), decibels(gains[1]));
                engine_.setSpread(decibels(gains[2]));
                engine_.setCenter(decibels(gains[3]));
            } else {
                applyExactSettings();
            }
        }
        for (int ch = 0; ch < 2; ++ch) {
            for (std::size_t i = 0; i < n; ++i) channel_[i] = float(in[2 * i + ch]);
            lines_[ch].write(channel_, n);
            if (taps_[ch].fading()) {
                taps_[ch].read(lines_[ch], 0, n, delayed_, readScratch_);
                for (std::size_t i = 0; i < n; ++i) {
                    delayedPcm_[2 * i + ch] = roundToPcm16(delayed_[i]);
                }
            } else {
                // A steady read position hands back the 16-bit samples themselves.
                lines_[ch].read(taps_[ch].current(), n, readScratch_);
                for (std::size_t i = 0; i < n; ++i) {
                    delayedPcm_[2 * i + ch] = int16_t(readScratch_[i]);
                }
            }
            taps_[ch].advance(n);
        }
        silentFrames_ = allZero(delayedPcm_, 2 * n) ? silentFrames_ + n : 0;
        if (silentFrames_ >= kSilenceBeforeReset && !resetInSilence_) {
            engine_.reset();
            resetInSilence_ = true;
        }
        if (silentFrames_ == 0) resetInSilence_ = false;
        engine_.process16(delayedPcm_, out, uint32_t(n));
    }

    ve32::StereoExpander engine_;
    DelayLine lines_[2];
    DelayTap taps_[2];
    LinearRamp ramps_[4];  // input left, input right, spread, center (linear)
    float settingsDb_[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    uint32_t smoothing_ = 0;
    std::size_t silentFrames_ = 0;
    bool resetInSilence_ = false;

    const FloatKernels& kernels_ = floatKernels();
    int16_t pcmIn_[2 * kLegacyBlock];
    int16_t pcmOut_[2 * kLegacyBlock];
    int16_t delayedPcm_[2 * kLegacyBlock];
    float splitLeft_[kLegacyBlock];
    float splitRight_[kLegacyBlock];
    float channel_[kLegacyBlock];
    float readScratch_[2 * kLegacyBlock];
    double delayed_[kLegacyBlock];
};

class PackedMonoToStereoEngine final : public MonoToStereoEngine {
  public:
    bool open(const EngineConfig& config) {
        return engine_.open(&ve32::mmxBackend(), int32_t(config.sampleRate), VE32_BACKEND_MMX) ==
               VE32_OK;
    }

    void processPlanar(const float* in, float* const* out, std::size_t frames) override {
        std::size_t done = 0;
        while (done < frames) {
            const std::size_t n = std::min(frames - done, kLegacyBlock);
            for (std::size_t i = 0; i < n; ++i) pcmIn_[i] = floatToPcm16(in[done + i]);
            engine_.process16(pcmIn_, pcmOut_, uint32_t(n));
            for (std::size_t i = 0; i < n; ++i) {
                out[0][done + i] = pcm16ToFloat(pcmOut_[2 * i]);
                out[1][done + i] = pcm16ToFloat(pcmOut_[2 * i + 1]);
            }
            done += n;
        }
    }

    void processInterleaved(const float* in, float* out, std::size_t frames) override {
        while (frames > 0) {
            const std::size_t n = std::min(frames, kLegacyBlock);
            for (std::size_t i = 0; i < n; ++i) pcmIn_[i] = floatToPcm16(in[i]);
            engine_.process16(pcmIn_, pcmOut_, uint32_t(n));
            for (std::size_t i = 0; i < 2 * n; ++i) out[i] = pcm16ToFloat(pcmOut_[i]);
            in += n;
            out += 2 * n;
            frames -= n;
        }
    }

    void processPcm16(const int16_t* in, int16_t* out, std::size_t frames) override {
        while (frames > 0) {
            const std::size_t n = std::min(frames, kLegacyBlock);
            engine_.process16(in, out, uint32_t(n));
            in += n;
            out += 2 * n;
            frames -= n;
        }
    }

    void reset() override { engine_.reset(); }
    uint32_t latency() const override { return uint32_t(engine_.latency()); }

  private:
    ve32::MonoToStereo engine_;
    int16_t pcmIn_[kLegacyBlock];
    int16_t pcmOut_[2 * kLegacyBlock];
};

}  // namespace

ExpanderEngine* createPackedExpanderEngine(const EngineConfig& config) {
    std::unique_ptr<PackedExpanderEngine> engine(new (std::nothrow) PackedExpanderEngine());
    if (!engine || !engine->open(config)) return nullptr;
    return engine.release();
}

MonoToStereoEngine* createPackedMonoToStereoEngine(const EngineConfig& config) {
    std::unique_ptr<PackedMonoToStereoEngine> engine(new (std::nothrow) PackedMonoToStereoEngine());
    if (!engine || !engine->open(config)) return nullptr;
    return engine.release();
}

}  // namespace ve
