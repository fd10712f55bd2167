/*
 * Wraps the library's mono-to-stereo engine as an LV2 plugin. instantiate opens the engine at a
 * whole, supported rate; the host then connects ports, activates and calls run per block. Each run
 * pushes changed parameters and the enable state, then processes the block in chunks. Per chunk it
 * copies the input, runs the engine straight into the output, or crossfades through scratch
 * buffers. A stereo meter watches the output for the correlation and width ports.
 */
#include "plugins/lv2/mono_to_stereo_plugin.h"

#include <algorithm>
#include <iterator>
#include <new>

#include "dsp/analysis/stereo_meter.h"
#include "plugins/lv2/bypass_fade.h"
#include "plugins/lv2/control_values.h"
#include "plugins/lv2/host_features.h"
#include "plugins/lv2/library_facts.h"
#include "plugins/lv2/plugin_ports.h"
#include "ve.h"

namespace ve::lv2 {
namespace {

namespace port = mono_to_stereo_port;

// Chunks bound the scratch buffers, so any block length runs without allocation; 2500 frames run
// as 1024, 1024 and 452.
constexpr uint32_t kChunkFrames = 1024;
// The third value, 1, is the fallback; run treats anything above 0 as enabled.
constexpr ControlRange kEnabledRange{0.0f, 1.0f, 1.0f};
constexpr size_t kParameterCount = std::size(kMonoToStereoParameterPorts);

// The engine is created once and never needs memory afterwards: its settings go to it as they
// arrive, and the library smooths them. Bypass is the plugin's own crossfade to the input on both
// channels; when the crossfade ends the engine is reset, so that enabling it again starts from
// silence rather than from audio heard before the bypass.
class MonoToStereoPlugin {
  public:
    explicit MonoToStereoPlugin(const LV2_Feature* const* features) : host_(features) {
        for (size_t i = 0; i < kParameterCount; ++i) {
            ranges_[i] = parameterRange(kMonoToStereoParameterPorts[i].param);
            const ve_param_info* info = ve_param_get_info(kMonoToStereoParameterPorts[i].param);
            integer_[i] = info != nullptr && info->integer != 0;
            // applied_ starts at the product defaults, which open sends to the engine, so the
            // first applySettings sends only what the ports change.
            applied_[i] = ranges_[i].fallback;
        }
    }
    ~MonoToStereoPlugin() { ve_mono_to_stereo_destroy(engine_); }
    MonoToStereoPlugin(const MonoToStereoPlugin&) = delete;
    MonoToStereoPlugin& operator=(const MonoToStereoPlugin&) = delete;

    bool open(double hostRate);
    void connect(uint32_t index, void* data) {
        if (index < port::kCount) ports_[index] = data;
    }
    // Makes the next run a first run, so the fade jumps straight to the enabled state instead of
    // ramping.
    void activate() {
        ve_mono_to_stereo_reset(engine_);
        meter_.reset();
        started_ = false;
    }
    void run(uint32_t frames);

  private:
    float requestedValue(size_t parameter) const {
        const auto* value =
            static_cast<const float*>(ports_[kMonoToStereoParameterPorts[parameter].port]);
        return integer_[parameter]
                   ? static_cast<float>(readIntegerControl(value, ranges_[parameter]))
                   : readControl(value, ranges_[parameter]);
    }
    // New values go to the engine, which moves to them over its smoothing time.
    void applySettings() {
        for (size_t i = 0; i < kParameterCount; ++i) {
            const float value = requestedValue(i);
            // Exact comparison keeps unchanged values from being resent every block.
            if (value == applied_[i]) continue;
            ve_mono_to_stereo_set_param(engine_, kMonoToStereoParameterPorts[i].param, value);
            applied_[i] = value;
        }
    }
    void processChunk(uint32_t offset, uint32_t frames);

    const HostFeatures host_;
    void* ports_[port::kCount] = {};
    ve_mono_to_stereo* engine_ = nullptr;
    BypassFade fade_;
    bool started_ = false;
    meter::StereoMeter meter_;  // of the output
    ControlRange ranges_[kParameterCount];
    bool integer_[kParameterCount];
    float applied_[kParameterCount];  // the values the engine was last given

    float dry_[kChunkFrames];
    float wet_[2][kChunkFrames];
};

bool MonoToStereoPlugin::open(double hostRate) {
    const uint32_t rate = wholeSampleRate(hostRate);
    // A fractional rate such as 44100.5 gives 0 and is refused like an unsupported one; the
    // message lists the accepted rates.
    if (rate == 0 || ve_rate_supported(rate) == 0) {
        host_.error(
            "ve Mono to Stereo: cannot run at %.10g Hz; the supported sample rates are %s.\n",
            hostRate, supportedRatesText().c_str());
        return false;
    }
    ve_config config;
    int result = ve_config_init(&config, rate);
    if (result == VE_OK) result = ve_mono_to_stereo_create(&config, &engine_);
    if (result != VE_OK) {
        host_.error("ve Mono to Stereo: cannot create the engine: %s.\n", ve_strerror(result));
        return false;
    }
    // Sends the defaults so that the engine and applied_ agree before the first run.
    for (size_t i = 0; i < kParameterCount; ++i) {
        ve_mono_to_stereo_set_param(engine_, kMonoToStereoParameterPorts[i].param, applied_[i]);
    }
    ve_mono_to_stereo_reset(engine_);
    fade_.setLength(bypassFadeFrames(rate));
    meter_.setup(rate);
    return true;
}

void MonoToStereoPlugin::run(uint32_t frames) {
    const bool enabled =
        readControl(static_cast<const float*>(ports_[port::kEnabled]), kEnabledRange) > 0.0f;
    applySettings();
    if (!started_) {
        // The settings in the ports hold from the first frame, as if they had always been there.
        ve_mono_to_stereo_reset(engine_);
        fade_.jumpTo(enabled);
        started_ = true;
    } else {
        // Later changes ramp over the fade length; an unchanged target lets a ramp in progress
        // continue.
        fade_.setTarget(enabled);
    }
    if (auto* latency = static_cast<float*>(ports_[port::kLatency])) {
        *latency = static_cast<float>(ve_mono_to_stereo_latency(engine_));
    }
    // Without all three audio ports no audio is touched, though latency and meter outputs still
    // update.
    if (ports_[port::kIn] != nullptr && ports_[port::kOutLeft] != nullptr &&
        ports_[port::kOutRight] != nullptr) {
        for (uint32_t offset = 0; offset < frames;) {
            const uint32_t chunk = std::min(kChunkFrames, frames - offset);
            processChunk(offset, chunk);
            offset += chunk;
        }
    }
    if (auto* correlation = static_cast<float*>(ports_[port::kOutputCorrelation])) {
        *correlation = static_cast<float>(meter_.correlation());
    }
    if (auto* width = static_cast<float*>(ports_[port::kOutputWidth])) {
        *width = static_cast<float>(meter_.widthDb());
    }
}

void MonoToStereoPlugin::processChunk(uint32_t offset, uint32_t frames) {
    // The input is copied first: hosts may hand the same buffer for input and output.
    std::copy_n(static_cast<const float*>(ports_[port::kIn]) + offset, frames, dry_);
    float* out[2] = {static_cast<float*>(ports_[port::kOutLeft]) + offset,
                     static_cast<float*>(ports_[port::kOutRight]) + offset};

    // The fade state at the chunk's start picks the path. Fully bypassed copies the input to both
    // channels without the engine; fully processing writes the engine output straight out.
    if (fade_.bypassed()) {
        for (float* channel : out) std::copy_n(dry_, frames, channel);
    } else if (fade_.processing()) {
        ve_mono_to_stereo_process(engine_, dry_, out, frames);
    } else {
        float* wet[2] = {wet_[0], wet_[1]};
        // Mid-ramp, the engine writes to wet_, and mix then blends it with the copied input.
        ve_mono_to_stereo_process(engine_, dry_, wet, frames);
        const float* wetIn[2] = {wet_[0], wet_[1]};
        const float* dryIn[2] = {dry_, dry_};
        fade_.mix(wetIn, dryIn, out, 2, frames);
        // If this chunk ended the ramp at bypass, the engine is reset now, so a later enable
        // starts from silence.
        if (fade_.bypassed()) ve_mono_to_stereo_reset(engine_);
    }
    // The meter sees exactly what the host receives, whichever path ran.
    meter_.add(out[0], out[1], frames);
}

MonoToStereoPlugin* self(LV2_Handle handle) {
    return static_cast<MonoToStereoPlugin*>(handle);
}

LV2_Handle instantiate(const LV2_Descriptor*, double rate, const char*,
                       const LV2_Feature* const* features) {
    // nothrow turns allocation failure into a null that is reported through a fresh reading of the
    // host features.
    auto* plugin = new (std::nothrow) MonoToStereoPlugin(features);
    if (plugin == nullptr) {
        HostFeatures(features).error("ve Mono to Stereo: out of memory.\n");
        return nullptr;
    }
    // open has already reported its failure to the host.
    if (!plugin->open(rate)) {
        delete plugin;
        return nullptr;
    }
    return plugin;
}

void connectPort(LV2_Handle handle, uint32_t index, void* data) {
    self(handle)->connect(index, data);
}
void activate(LV2_Handle handle) {
    self(handle)->activate();
}
void run(LV2_Handle handle, uint32_t frames) {
    self(handle)->run(frames);
}
void cleanup(LV2_Handle handle) {
    delete self(handle);
}
const void* extensionData(const char*) {
    return nullptr;
}

// Deactivate is null and no extension data is offered.
const LV2_Descriptor kDescriptor{kMonoToStereoUri, instantiate, connectPort,  activate, run,
                                 nullptr,          cleanup,     extensionData};

}  // namespace

const LV2_Descriptor* monoToStereoDescriptor() {
    return &kDescriptor;
}

}  // namespace ve::lv2
