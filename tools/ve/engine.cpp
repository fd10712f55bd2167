/*
 * Wraps one libve engine, either an expander or a mono-to-stereo converter, for the command-line
 * tool. The constructor checks the back-end and creates the engine the kind names. It turns each
 * library refusal into a ToolError whose message says what would be accepted. It then applies the
 * settings and resets, so they hold from the first frame. Exactly one of the two handles is set
 * afterwards, and process, reset and latency pick the engine by testing the expander handle.
 */
#include "engine.h"

#include <fmt/format.h>

#include <algorithm>

#include "errors.h"
#include "library_facts.h"

namespace ve_cli {

// Names the engine in error messages; any kind other than Expander reads as mono-to-stereo.
const char* engineName(EngineKind kind) {
    return kind == EngineKind::Expander ? "stereo expander" : "mono-to-stereo";
}

Engine::Engine(EngineKind kind, int sampleRate, ve_backend backend,
               const ExpanderSettings& settings)
    : kind_(kind) {
    // This check runs before any engine is created, so the message can point at the float
    // back-end.
    if (!ve_backend_available(backend))
        throw ToolError(
            fmt::format("the {} back-end cannot run on this processor; use "
                        "--backend float",
                        ve_backend_name(backend)));
    ve_config config;
    ve_config_init(&config, static_cast<uint32_t>(sampleRate));
    config.backend = backend;
    config.table = settings.sectionTable ? VE_TABLE_SECTIONS : VE_TABLE_POLES;
    // The delays are fixed for the run: room for them and no more keeps creation and reset cheap.
    config.max_delay = std::max(settings.delayLeft, settings.delayRight);
    // Only the handle for the chosen kind is filled; the other stays nullptr, and the later
    // methods rely on that to dispatch.
    int result = kind == EngineKind::Expander ? ve_expander_create(&config, &expander_)
                                              : ve_mono_to_stereo_create(&config, &monoToStereo_);
    if (result == VE_ERROR_UNSUPPORTED_RATE)
        throw ToolError(fmt::format("the {} engine does not take {} Hz; it takes {}",
                                    engineName(kind), sampleRate, supportedRatesText()));
    if (result == VE_ERROR_UNSUPPORTED_BACKEND)
        throw ToolError(
            fmt::format("the {} back-end cannot run the {} engine at {} Hz; it takes "
                        "{} (the float back-end takes {})",
                        ve_backend_name(backend), engineName(kind), sampleRate,
                        tabulatedRatesText(), supportedRatesText()));
    if (result != VE_OK)
        throw ToolError(
            fmt::format("cannot start the {} engine: {}", engineName(kind), ve_strerror(result)));
    // Spread, center and input scales are sent only when given, so the rest keep the engine's
    // create-time defaults; the delays are always set, to 0 when not asked for.
    if (kind == EngineKind::Expander) {
        if (settings.spreadDb) ve_expander_set_spread(expander_, *settings.spreadDb);
        if (settings.centerDb) ve_expander_set_center(expander_, *settings.centerDb);
        if (settings.scaleLeftDb)
            ve_expander_set_param(expander_, VE_PARAM_INPUT_SCALE_LEFT, *settings.scaleLeftDb);
        if (settings.scaleRightDb)
            ve_expander_set_param(expander_, VE_PARAM_INPUT_SCALE_RIGHT, *settings.scaleRightDb);
        ve_expander_set_input_delay(expander_, settings.delayLeft, settings.delayRight);
    }
    // The later settings apply to both engines: the products' start, then what was asked for.
    for (int param = VE_PARAM_COUNT_V1; param < ve_param_count(); ++param) {
        // The loop starts at VE_PARAM_COUNT_V1, so only the later parameters are written here,
        // each with the user's value when the controls map holds its index and the product default
        // otherwise.
        const ve_param_info* info = ve_param_get_info(param);
        const auto chosen = settings.controls.find(param);
        const float value =
            chosen != settings.controls.end() ? chosen->second : info->product_default;
        if (kind == EngineKind::Expander)
            ve_expander_set_param(expander_, param, value);
        else
            ve_mono_to_stereo_set_param(monoToStereo_, param, value);
    }
    // Settings glide over the smoothing time, which suits a control moved during play; a file
    // is processed with its settings from the first frame.
    reset();
}

// Both destroy calls run; the engine that was never created still holds nullptr.
Engine::~Engine() {
    ve_expander_destroy(expander_);
    ve_mono_to_stereo_destroy(monoToStereo_);
}

void Engine::process(const float* in, float* out, size_t frames) {
    if (expander_)
        ve_expander_process_interleaved(expander_, in, out, frames);
    else
        ve_mono_to_stereo_process_interleaved(monoToStereo_, in, out, frames);
}

// Clears the engine's signal state; the constructor calls it last so the settings hold without a
// ramp.
void Engine::reset() {
    if (expander_)
        ve_expander_reset(expander_);
    else
        ve_mono_to_stereo_reset(monoToStereo_);
}

uint32_t Engine::latency() const {
    return expander_ ? ve_expander_latency(expander_) : ve_mono_to_stereo_latency(monoToStereo_);
}

}  // namespace ve_cli
