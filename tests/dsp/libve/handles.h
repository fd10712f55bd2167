/*
 * Wraps the library's expander and mono-to-stereo handles in unique_ptrs whose deleters call the
 * matching destroy function, and builds configs from the library defaults for a rate, overriding
 * backend, table and smoothing time. Tests pass a configFor result to makeExpander or
 * makeMonoToStereo and use .get() for the C calls.
 */
#pragma once
// Owning wrappers of the library's handles for tests.

#include <memory>

#include "ve.h"

namespace ve::testing {

struct ExpanderDeleter {
    void operator()(ve_expander* e) const { ve_expander_destroy(e); }
};
struct MonoToStereoDeleter {
    void operator()(ve_mono_to_stereo* e) const { ve_mono_to_stereo_destroy(e); }
};
using Expander = std::unique_ptr<ve_expander, ExpanderDeleter>;
using MonoToStereo = std::unique_ptr<ve_mono_to_stereo, MonoToStereoDeleter>;

inline ve_config configFor(uint32_t rate, int backend = VE_BACKEND_FLOAT,
                           int table = VE_TABLE_POLES, float smoothingMs = 10.0f) {
    ve_config config;
    ve_config_init(&config, rate);
    config.backend = backend;
    config.table = table;
    config.smoothing_ms = smoothingMs;
    return config;
}

inline Expander makeExpander(const ve_config& config) {
    ve_expander* e = nullptr;
    // The create status is ignored; e starts null, so a handle that is never filled comes back as
    // an empty pointer, which tests catch with ASSERT_NE.
    ve_expander_create(&config, &e);
    return Expander(e);
}

inline MonoToStereo makeMonoToStereo(const ve_config& config) {
    ve_mono_to_stereo* e = nullptr;
    ve_mono_to_stereo_create(&config, &e);
    return MonoToStereo(e);
}

}  // namespace ve::testing
