// The options for the library's later settings (width, mix, output gain, level match, bass
// corner, bass mono, mono guard) and presets, shared by expand, mono2stereo and enhance. Names,
// ranges, units and defaults come from libve's parameter table; presets are the project's one
// preset format (presets/preset_file.h).
#pragma once

#include <CLI/CLI.hpp>
#include <functional>
#include <string>
#include <vector>

#include "process_command.h"

namespace ve_cli {

struct ControlOptionTexts {
    std::string width, mix, outputGain, bass, monoGuard, monoGuardThreshold, monoGuardAttack,
        monoGuardRelease;
    bool levelMatch = false, noLevelMatch = false, bassMono = false, noBassMono = false,
         noMonoGuard = false;
    std::string preset, savePreset;
};

void addControlOptions(CLI::App* command, ControlOptionTexts& texts);

// `--mono-guard` takes an optional threshold: "--mono-guard -0.2" and "--mono-guard=0.3" give
// one, a bare "--mono-guard" none. The arguments with a bare one rewritten as
// "--mono-guard=on", so that the parser does not take the next file name for its value.
std::vector<std::string> withOptionalValues(int argc, char** argv);

// Fills request.expander from the preset (if any) and then the options, which win. `name`
// gives an option as the user spelt it. Throws UsageError for a bad value or preset.
void readControlOptions(const ControlOptionTexts& texts, const CLI::App* command,
                        const std::function<std::string(const char*)>& name,
                        ProcessRequest& request);

// With --save-preset: writes the settings the request asks for (the options given, the preset
// read, the products' start for the rest) and returns true. Throws UsageError or ToolError.
bool saveRequestedPreset(const ControlOptionTexts& texts, const ProcessRequest& request,
                         const std::function<std::string(const char*)>& name);

}  // namespace ve_cli
