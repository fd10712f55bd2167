#pragma once
// What a handle drives: one engine per back-end behind one interface per engine kind. Settings
// arrive already checked and clamped; gains in decibels, delays in frames. Every operation is
// real-time safe; only the factories allocate.

#include <cstddef>
#include <cstdint>

#include "dsp/design/engine_design.h"
#include "dsp/libve/engine_config.h"

namespace ve {

class ExpanderEngine {
  public:
    virtual ~ExpanderEngine() = default;
    virtual void processPlanar(const float* const* in, float* const* out, std::size_t frames) = 0;
    virtual void processInterleaved(const float* in, float* out, std::size_t frames) = 0;
    virtual void processPcm16(const int16_t* in, int16_t* out, std::size_t frames) = 0;
    // `width` multiplies the spread gain (1 leaves it as it is, 0 removes the difference signal).
    virtual void setGains(float inputLeftDb, float inputRightDb, float spreadDb, float centerDb,
                          double width) = 0;
    // The corner of the difference path's high-pass; it glides there over the smoothing time.
    // The packed back-end keeps its fixed corner.
    virtual void setHighPassCorner(double hz) = 0;
    virtual void setDelays(uint32_t left, uint32_t right) = 0;
    virtual void reset() = 0;
    virtual uint32_t latency() const = 0;
};

class MonoToStereoEngine {
  public:
    virtual ~MonoToStereoEngine() = default;
    virtual void processPlanar(const float* in, float* const* out, std::size_t frames) = 0;
    virtual void processInterleaved(const float* in, float* out, std::size_t frames) = 0;
    virtual void processPcm16(const int16_t* in, int16_t* out, std::size_t frames) = 0;
    virtual void reset() = 0;
    virtual uint32_t latency() const = 0;
};

// Null when memory runs out; nothing is kept then.
ExpanderEngine* createFloatExpanderEngine(const EngineConfig& config,
                                          const ve32::ExpanderDesign& design);
ExpanderEngine* createPackedExpanderEngine(const EngineConfig& config);
MonoToStereoEngine* createFloatMonoToStereoEngine(const ve32::MonoToStereoDesign& design);
MonoToStereoEngine* createPackedMonoToStereoEngine(const EngineConfig& config);

}  // namespace ve
