#pragma once
// The settings of the stereo expander that need an engine of their own: the shaping table and the
// back-end. Everything else (gains, input delays) an engine changes while it runs.

#include <cstdint>

#include "ve.h"

namespace ve::lv2 {

struct EngineChoice {
    int32_t table = VE_TABLE_POLES;
    int32_t backend = VE_BACKEND_AUTO;

    bool operator==(const EngineChoice&) const = default;
};

inline constexpr int32_t kTableCount = VE_TABLE_SECTIONS + 1;
inline constexpr int32_t kBackendCount = VE_BACKEND_PACKED + 1;

// Creates an engine for the choice at sampleRate with the library's defaults otherwise: the
// largest input delay preallocated, so that no delay the plugin accepts ever needs memory, and
// the library's smoothing time. Returns a VE_* result and the engine (null on failure).
// Allocates: never call it on the audio thread.
int createExpander(uint32_t sampleRate, const EngineChoice& choice, ve_expander** engine);

}  // namespace ve::lv2
