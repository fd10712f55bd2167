#pragma once
// libve, called directly, as the reference for what the plugins must output.
//
// The float back-end carries its state so that its output does not depend on how a stream is cut
// into calls; the plugins' output must therefore equal the library's for the whole signal in one
// call, whatever blocks the host used. Setting changes reach the library at the frame where the
// plugin saw them, which is where the reference applies them too.

#include <cstdint>
#include <iterator>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "ve.h"

namespace ve::lv2::testing {

struct ExpanderSettings {
    float spread = 0.0f;
    float center = 0.0f;
    float scaleLeft = 0.0f;
    float scaleRight = 0.0f;
    int delayLeft = 0;
    int delayRight = 0;
    int table = VE_TABLE_POLES;
    int backend = VE_BACKEND_AUTO;
};

inline void check(int result, const char* what) {
    if (result != VE_OK) throw std::runtime_error(std::string(what) + ": " + ve_strerror(result));
}

// The settings the tests do not move start where the plugins start them: the value the library
// gives for products (level match on).
template <class Set>
void startAsProducts(uint32_t engine, Set set) {
    for (int p = VE_PARAM_COUNT_V1; p < ve_param_count(); ++p) {
        const ve_param_info* info = ve_param_get_info(p);
        if ((info->engines & engine) != 0) check(set(p, info->product_default), "set_param");
    }
}

class LibraryExpander {
  public:
    LibraryExpander(uint32_t sampleRate, const ExpanderSettings& settings) {
        ve_config config;
        check(ve_config_init(&config, sampleRate), "ve_config_init");
        config.table = settings.table;
        config.backend = settings.backend;
        check(ve_expander_create(&config, &engine_), "ve_expander_create");
        startAsProducts(VE_ENGINE_EXPANDER,
                        [this](int p, float v) { return ve_expander_set_param(engine_, p, v); });
        set(settings);
        check(ve_expander_reset(engine_), "ve_expander_reset");  // start at the settings
    }
    ~LibraryExpander() { ve_expander_destroy(engine_); }
    LibraryExpander(const LibraryExpander&) = delete;
    LibraryExpander& operator=(const LibraryExpander&) = delete;

    // Moves the gains and delays to `settings` (the table and back-end stay). Only what differs
    // from the last settings is set, as a plugin sets only the ports that changed.
    void set(const ExpanderSettings& s) {
        const std::pair<float, float> values[] = {
            {s.spread, current_.spread},
            {s.center, current_.center},
            {s.scaleLeft, current_.scaleLeft},
            {s.scaleRight, current_.scaleRight},
            {static_cast<float>(s.delayLeft), static_cast<float>(current_.delayLeft)},
            {static_cast<float>(s.delayRight), static_cast<float>(current_.delayRight)}};
        const int params[] = {VE_PARAM_SPREAD,           VE_PARAM_CENTER,
                              VE_PARAM_INPUT_SCALE_LEFT, VE_PARAM_INPUT_SCALE_RIGHT,
                              VE_PARAM_DELAY_LEFT,       VE_PARAM_DELAY_RIGHT};
        for (size_t i = 0; i < std::size(params); ++i) {
            if (first_ || values[i].first != values[i].second) {
                check(ve_expander_set_param(engine_, params[i], values[i].first), "set_param");
            }
        }
        current_ = s;
        first_ = false;
    }
    // Frames [first, first + count) of the planar signal `in` into the same range of `out`.
    void process(const std::vector<float>& inLeft, const std::vector<float>& inRight,
                 std::vector<float>& outLeft, std::vector<float>& outRight, size_t first,
                 size_t count) {
        const float* in[2] = {inLeft.data() + first, inRight.data() + first};
        float* out[2] = {outLeft.data() + first, outRight.data() + first};
        check(ve_expander_process(engine_, in, out, count), "ve_expander_process");
    }
    uint32_t latency() const { return ve_expander_latency(engine_); }

  private:
    ve_expander* engine_ = nullptr;
    ExpanderSettings current_;
    bool first_ = true;
};

class LibraryMonoToStereo {
  public:
    explicit LibraryMonoToStereo(uint32_t sampleRate) {
        ve_config config;
        check(ve_config_init(&config, sampleRate), "ve_config_init");
        check(ve_mono_to_stereo_create(&config, &engine_), "ve_mono_to_stereo_create");
        startAsProducts(VE_ENGINE_MONO_TO_STEREO, [this](int p, float v) {
            return ve_mono_to_stereo_set_param(engine_, p, v);
        });
        check(ve_mono_to_stereo_reset(engine_), "ve_mono_to_stereo_reset");
    }
    ~LibraryMonoToStereo() { ve_mono_to_stereo_destroy(engine_); }
    LibraryMonoToStereo(const LibraryMonoToStereo&) = delete;
    LibraryMonoToStereo& operator=(const LibraryMonoToStereo&) = delete;

    void process(const std::vector<float>& in, std::vector<float>& outLeft,
                 std::vector<float>& outRight, size_t first, size_t count) {
        float* out[2] = {outLeft.data() + first, outRight.data() + first};
        check(ve_mono_to_stereo_process(engine_, in.data() + first, out, count),
              "ve_mono_to_stereo_process");
    }
    uint32_t latency() const { return ve_mono_to_stereo_latency(engine_); }

  private:
    ve_mono_to_stereo* engine_ = nullptr;
};

// The rates to try: the library's tabulated ones and the usual high studio rates, as far as the
// library accepts them.
inline std::vector<uint32_t> supportedRates() {
    const uint32_t* tabulated = nullptr;
    const size_t count = ve_tabulated_rates(&tabulated);
    std::vector<uint32_t> rates(tabulated, tabulated + count);
    for (uint32_t rate : {88200u, 96000u, 176400u, 192000u}) {
        if (ve_rate_supported(rate) != 0) rates.push_back(rate);
    }
    return rates;
}

}  // namespace ve::lv2::testing
