// One libve engine behind a handle that closes itself.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>

#include "ve.h"

namespace ve_cli {

enum class EngineKind { Expander, MonoToStereo };

// Expander settings; what is not given keeps the library's default.
struct ExpanderSettings {
    std::optional<float> spreadDb;
    std::optional<float> centerDb;
    std::optional<float> scaleLeftDb, scaleRightDb;
    uint32_t delayLeft = 0;  // frames at the processing rate
    uint32_t delayRight = 0;
    bool sectionTable = false;  // one pole-zero section instead of the pole-pair table
    // The library's later settings by ve_param, for either engine; those not here start at the
    // value the library gives for products (ve_param_info.product_default: level match on).
    std::map<int, float> controls;
};

const char* engineName(EngineKind kind);
inline int engineInputChannels(EngineKind kind) {
    return kind == EngineKind::Expander ? 2 : 1;
}

class Engine {
  public:
    // Throws ToolError when the library refuses (out of memory, a rate it does not take, a
    // back-end it cannot run). The settings take effect from the first frame, with no ramp.
    Engine(EngineKind kind, int sampleRate, ve_backend backend, const ExpanderSettings& settings);
    ~Engine();
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    // `in` holds engineInputChannels(kind) interleaved samples per frame, `out` two; they must
    // not overlap.
    void process(const float* in, float* out, size_t frames);
    // Back to silence at the start of a second pass; the settings stay.
    void reset();
    // Frames by which the output lags the input.
    uint32_t latency() const;
    EngineKind kind() const { return kind_; }

  private:
    EngineKind kind_;
    ve_expander* expander_ = nullptr;
    ve_mono_to_stereo* monoToStereo_ = nullptr;
};

}  // namespace ve_cli
