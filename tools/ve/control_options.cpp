/*
 * Declares the shared engine-control options on a CLI11 command, then turns their raw texts into
 * numeric settings after parsing. The argument list first passes through withOptionalValues, so
 * that --mono-guard always carries a value. readControlOptions then loads any preset into
 * request.expander and lets options the user gave overwrite its entries, checking each value
 * against the library's parameter range. saveRequestedPreset reads request.expander back, fills
 * unset controls from the engine's product defaults, and writes the result as a preset file.
 */
#include "control_options.h"

#include <fmt/format.h>

#include <cmath>
#include <cstring>
#include <filesystem>

#include "errors.h"
#include "library_facts.h"
#include "presets/preset_catalog.h"
#include "presets/preset_file.h"
#include "value_parsing.h"

namespace ve_cli {
namespace {

// Example: minimum 0, maximum 200, unit "%" and default 100 give "0 to 200 %; default 100"; an
// empty unit adds nothing.
std::string rangeText(const ve_param_info& info) {
    const std::string unit = *info.unit != '\0' ? std::string(" ") + info.unit : "";
    return fmt::format("{} to {}{}; default {}", info.minimum, info.maximum, unit,
                       info.product_default);
}

std::string helpOf(ve_param param) {
    const ve_param_info& info = parameterInfo(param);
    return fmt::format("{} ({})", info.help, rangeText(info));
}

// True only when the option exists on this command and appeared at least once; an option this
// command lacks counts as not given instead of throwing.
bool given(const CLI::App* app, const char* option) {
    const CLI::Option* found = app->get_option_no_throw(option);
    return found != nullptr && found->count() > 0;
}

// The accepted range comes from the parameter table, and any error names the option as the user
// spelt it, through name().
float parsed(const std::function<std::string(const char*)>& name, const char* option,
             const std::string& text, ve_param param) {
    const ve_param_info& info = parameterInfo(param);
    return parseNumber(name(option), text, {info.minimum, info.maximum}, info.unit);
}

// What a bare --mono-guard becomes: on, with the threshold the preset or the library gives.
constexpr const char* kGuardWithoutThreshold = "on";

// Accepts only text that strtod consumes entirely: "-0.2" and "0.3" pass, while "song.wav", "1x"
// and "" fail. That way a following file name is never taken as a threshold.
bool looksLikeNumber(const char* text) {
    char* end = nullptr;
    std::strtod(text, &end);
    return end != text && *end == '\0';
}

// Returns 0 for any command not bound to one engine; callers take 0 to mean that a preset of
// either engine is accepted and that the engine must come from elsewhere.
uint32_t engineOf(ProcessCommand command) {
    switch (command) {
        case ProcessCommand::Expand:
            return VE_ENGINE_EXPANDER;
        case ProcessCommand::MonoToStereo:
            return VE_ENGINE_MONO_TO_STEREO;
        default:
            return 0;
    }
}

}  // namespace

// Only binds each option's text to a field of `texts`; CLI11 stores the raw strings, and
// readControlOptions checks and converts them later. The level-match and bass-mono flag pairs
// exclude each other here, but the clash between --mono-guard and --no-mono-guard is checked in
// readControlOptions.
void addControlOptions(CLI::App* command, ControlOptionTexts& texts) {
    command->add_option("--width", texts.width, helpOf(VE_PARAM_WIDTH))->type_name("PCT");
    command->add_option("--mix", texts.mix, helpOf(VE_PARAM_MIX))->type_name("PCT");
    command
        ->add_option("--output-gain", texts.outputGain,
                     helpOf(VE_PARAM_OUTPUT_GAIN) +
                         "; the engine's own, stored in presets (--gain adds the file's gain)")
        ->type_name("DB");
    CLI::Option* levelMatch = command->add_flag(
        "--level-match", texts.levelMatch,
        "Keep the output at the input's loudness (the default; for scripts that say so)");
    command
        ->add_flag("--no-level-match", texts.noLevelMatch,
                   "Leave the engine's own output level (by default the output keeps the "
                   "input's loudness, and mono to stereo is centred)")
        ->excludes(levelMatch);
    command
        ->add_option("--bass", texts.bass,
                     helpOf(VE_PARAM_BASS) + "; --bass-mono keeps the side out below it")
        ->type_name("HZ");
    CLI::Option* bassMono =
        command->add_flag("--bass-mono", texts.bassMono,
                          "Keep the output's side signal out below the bass corner (mono bass)");
    command
        ->add_flag("--no-bass-mono", texts.noBassMono,
                   "Leave the side signal below the bass corner (overrides a preset)")
        ->excludes(bassMono);
    // After withOptionalValues, this always arrives with a value: "on" or a number.
    command
        ->add_option("--mono-guard", texts.monoGuard,
                     fmt::format("Narrow the output while its correlation over about 300 ms is "
                                 "below THRESHOLD ({})",
                                 rangeText(parameterInfo(VE_PARAM_MONO_GUARD_THRESHOLD))))
        ->type_name("[THRESHOLD]");
    command->add_flag("--no-mono-guard", texts.noMonoGuard, "No mono guard (overrides a preset)");
    command
        ->add_option("--mono-guard-attack", texts.monoGuardAttack,
                     helpOf(VE_PARAM_MONO_GUARD_ATTACK))
        ->type_name("MS");
    command
        ->add_option("--mono-guard-threshold", texts.monoGuardThreshold,
                     helpOf(VE_PARAM_MONO_GUARD_THRESHOLD) +
                         " (the guard itself is --mono-guard; --mono-guard THRESHOLD sets both)")
        ->type_name("CORRELATION");
    command
        ->add_option("--mono-guard-release", texts.monoGuardRelease,
                     helpOf(VE_PARAM_MONO_GUARD_RELEASE))
        ->type_name("MS");
    command
        ->add_option("--preset", texts.preset,
                     "Settings from a preset: a name ('ve presets' lists them) or a preset "
                     "file; options given as well win over it")
        ->type_name("NAME|FILE");
    command
        ->add_option("--save-preset", texts.savePreset,
                     "Write the settings of this command line to a preset file (with no files "
                     "to process, only that)")
        ->type_name("FILE");
}

// Example: {"ve", "--mono-guard", "a.wav"} becomes {"ve", "--mono-guard=on", "a.wav"}, and
// {"--mono-guard", "-0.2", "a.wav"} becomes {"--mono-guard=-0.2", "a.wav"}. "--mono-guard=0.3" is
// not the bare token, so it passes through unchanged.
std::vector<std::string> withOptionalValues(int argc, char** argv) {
    std::vector<std::string> args(argv, argv + argc);
    std::vector<std::string> result;
    for (size_t i = 0; i < args.size(); ++i) {
        if (args[i] != "--mono-guard") {
            result.push_back(args[i]);
        } else if (i + 1 < args.size() && looksLikeNumber(args[i + 1].c_str())) {
            // The number is consumed along with the option, so it is not seen again as a separate
            // argument.
            result.push_back("--mono-guard=" + args[++i]);
        } else {
            result.push_back(std::string("--mono-guard=") + kGuardWithoutThreshold);
        }
    }
    return result;
}

void readControlOptions(const ControlOptionTexts& texts, const CLI::App* command,
                        const std::function<std::string(const char*)>& name,
                        ProcessRequest& request) {
    ExpanderOptions& options = request.expander;
    // The preset is applied first so that the explicit options handled below overwrite its values.
    if (given(command, "--preset")) {
        ve::presets::Preset preset;
        std::string error;
        // A path names a file; a bare word ("wide") one of the presets found by name.
        const bool path = texts.preset.find('/') != std::string::npos ||
                          std::filesystem::path(texts.preset).extension() == ".json";
        if (path) {
            if (!ve::presets::load(texts.preset, &preset, &error))
                throw UsageError(fmt::format("cannot use the preset: {}", error));
        } else {
            ve::presets::CatalogEntry entry;
            if (!ve::presets::findPreset(texts.preset, &entry, &error))
                throw UsageError(fmt::format("cannot use the preset: {}; see 've presets'", error));
            preset = entry.preset;
        }
        // A preset for the other engine is rejected only for commands bound to one engine; engine
        // 0 accepts either.
        const uint32_t engine = engineOf(request.command);
        if (engine != 0 && engine != preset.engine)
            throw UsageError(fmt::format(
                "the preset {} is for {}; use it with 've {}'", texts.preset,
                preset.engine == VE_ENGINE_EXPANDER ? "the stereo expander" : "mono to stereo",
                preset.engine == VE_ENGINE_EXPANDER ? "expand" : "mono2stereo"));
        // Recorded so that saveRequestedPreset can learn the engine when the command itself does
        // not fix one.
        options.presetEngine = preset.engine;
        options.presetPath = texts.preset;
        // Spread, centre, input scales and delays go to their own fields; every other parameter
        // lands in controls.
        for (const auto& [param, value] : preset.settings) {
            switch (param) {
                case VE_PARAM_SPREAD:
                    options.spreadDb = value;
                    break;
                case VE_PARAM_CENTER:
                    options.centerDb = value;
                    break;
                case VE_PARAM_INPUT_SCALE_LEFT:
                    options.scaleLeftDb = value;
                    break;
                case VE_PARAM_INPUT_SCALE_RIGHT:
                    options.scaleRightDb = value;
                    break;
                case VE_PARAM_DELAY_LEFT:
                // Left and right delays arrive as separate settings. Each one updates its half of
                // the pair, starting from a default DelayAmount for a half not seen yet, and marks
                // it as frames rather than milliseconds. delayText is rebuilt every time, so it
                // always shows both halves.
                case VE_PARAM_DELAY_RIGHT: {
                    auto delay = options.delay.value_or(std::pair<DelayAmount, DelayAmount>{});
                    (param == VE_PARAM_DELAY_LEFT ? delay.first : delay.second) =
                        DelayAmount{value, false};
                    options.delay = delay;
                    options.delayText = fmt::format("{},{}", delay.first.value, delay.second.value);
                    break;
                }
                default:
                    options.controls[param] = value;
            }
        }
    }
    // Only options the user gave overwrite a value, so an omitted option keeps the preset's
    // setting instead of resetting it.
    auto set = [&](const char* option, const std::string& text, ve_param param) {
        if (given(command, option)) options.controls[param] = parsed(name, option, text, param);
    };
    set("--width", texts.width, VE_PARAM_WIDTH);
    set("--mix", texts.mix, VE_PARAM_MIX);
    set("--output-gain", texts.outputGain, VE_PARAM_OUTPUT_GAIN);
    set("--bass", texts.bass, VE_PARAM_BASS);
    set("--mono-guard-attack", texts.monoGuardAttack, VE_PARAM_MONO_GUARD_ATTACK);
    set("--mono-guard-threshold", texts.monoGuardThreshold, VE_PARAM_MONO_GUARD_THRESHOLD);
    set("--mono-guard-release", texts.monoGuardRelease, VE_PARAM_MONO_GUARD_RELEASE);
    // These flags override the preset as well; the parser's excludes already stops both flags of a
    // pair from being set together.
    if (texts.levelMatch) options.controls[VE_PARAM_LEVEL_MATCH] = 1.0f;
    if (texts.noLevelMatch) options.controls[VE_PARAM_LEVEL_MATCH] = 0.0f;
    // --bass is the corner alone, as the library, the plugin, Python and ve live mean it; mono
    // bass is its own switch.
    if (texts.bassMono) options.controls[VE_PARAM_BASS_MONO] = 1.0f;
    if (texts.noBassMono) options.controls[VE_PARAM_BASS_MONO] = 0.0f;
    // Checked here because --mono-guard is an option, not a flag, so CLI11 excludes does not pair
    // it with --no-mono-guard.
    if (texts.noMonoGuard) {
        if (given(command, "--mono-guard"))
            throw UsageError(fmt::format("{} and {} contradict each other; give one",
                                         name("--mono-guard"), name("--no-mono-guard")));
        options.controls[VE_PARAM_MONO_GUARD] = 0.0f;
    }
    if (given(command, "--mono-guard")) {
        // A bare --mono-guard (text "on") together with --mono-guard-threshold is allowed; only a
        // number given in both places conflicts.
        if (texts.monoGuard != kGuardWithoutThreshold && given(command, "--mono-guard-threshold"))
            throw UsageError(fmt::format("{} THRESHOLD and {} both set the threshold; give one",
                                         name("--mono-guard"), name("--mono-guard-threshold")));
        options.controls[VE_PARAM_MONO_GUARD] = 1.0f;
        // The threshold is checked against the threshold parameter's range, and any error is
        // reported under the --mono-guard spelling.
        if (texts.monoGuard != kGuardWithoutThreshold)
            set("--mono-guard", texts.monoGuard, VE_PARAM_MONO_GUARD_THRESHOLD);
    }
}

// Returns false without doing anything when --save-preset was not given.
bool saveRequestedPreset(const ControlOptionTexts& texts, const ProcessRequest& request,
                         const std::function<std::string(const char*)>& name) {
    if (texts.savePreset.empty()) return false;
    const ExpanderOptions& options = request.expander;
    ve::presets::Preset preset;
    // The command's own engine wins; otherwise the engine of the preset that was read is used, and
    // with neither it is a usage error.
    preset.engine = engineOf(request.command);
    if (preset.engine == 0) preset.engine = options.presetEngine;
    if (preset.engine == 0)
        throw UsageError(fmt::format(
            "{} needs to know the engine: use it with 've expand' or 've mono2stereo' (or "
            "with a --preset)",
            name("--save-preset")));
    // The preset's name is the file name without folder or extension: "out/wide.json" gives
    // "wide".
    preset.name = std::filesystem::path(texts.savePreset).stem().string();
    // Only parameters in the engine's product-default list are written, each taking the chosen
    // control value when one is present and the default otherwise.
    for (const auto& [param, value] : ve::presets::productDefaults(preset.engine)) {
        const auto chosen = options.controls.find(param);
        preset.settings[param] = chosen != options.controls.end() ? chosen->second : value;
    }
    // The spread, centre, input-scale and delay fields are written only for the expander engine.
    if (preset.engine == VE_ENGINE_EXPANDER) {
        if (options.spreadDb) preset.settings[VE_PARAM_SPREAD] = *options.spreadDb;
        if (options.centerDb) preset.settings[VE_PARAM_CENTER] = *options.centerDb;
        if (options.scaleLeftDb) preset.settings[VE_PARAM_INPUT_SCALE_LEFT] = *options.scaleLeftDb;
        if (options.scaleRightDb)
            preset.settings[VE_PARAM_INPUT_SCALE_RIGHT] = *options.scaleRightDb;
        if (options.delay) {
            // If either delay was given in milliseconds, saving stops, because the preset stores
            // frame counts.
            if (options.delay->first.milliseconds || options.delay->second.milliseconds)
                throw UsageError(fmt::format(
                    "a preset keeps delays in frames; give --delay in frames to save it with {}",
                    name("--save-preset")));
            preset.settings[VE_PARAM_DELAY_LEFT] = float(options.delay->first.value);
            preset.settings[VE_PARAM_DELAY_RIGHT] = float(options.delay->second.value);
        }
    }
    std::string error;
    // A failure to write is a ToolError rather than a usage error, and it carries the preset
    // module's message.
    if (!ve::presets::save(texts.savePreset, preset, &error)) throw ToolError(error);
    return true;
}

}  // namespace ve_cli
