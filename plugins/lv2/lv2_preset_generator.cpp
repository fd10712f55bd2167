// Turns the project's preset files into LV2 presets of ve.lv2, at build time:
//
//   lv2_preset_generator MANIFEST_IN MANIFEST_OUT PRESETS_OUT PRESET.json...
//
// MANIFEST_OUT is MANIFEST_IN with every preset declared (hosts find presets through the
// manifest); PRESETS_OUT describes them, one lv2:port value per setting of the preset's engine:
// the preset's own values and, for what it leaves out, the values the plugins start with. The
// files are read with the same code as the tool and checked against the library, so a preset
// the library would refuse stops the build.

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>

#include "plugins/lv2/plugin_ports.h"
#include "presets/preset_file.h"
#include "ve.h"

namespace {

// Quotes and backslashes get a backslash and newlines become \n; all other characters pass
// unchanged.
std::string turtleString(const std::string& text) {
    std::string result = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') result += '\\';
        if (c == '\n') {
            result += "\\n";
            continue;
        }
        result += c;
    }
    return result + "\"";
}

// Nine significant digits give back the same float. A result with neither point nor exponent gets
// ".0" so Turtle reads a decimal: 3.0f gives "3.0".
std::string number(float value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.9g", double(value));
    std::string result = text;
    if (result.find_first_of(".e") == std::string::npos) result += ".0";
    return result;
}

// Uses the expander's port table for VE_ENGINE_EXPANDER and the mono-to-stereo table for any other
// engine; null when the plugin has no port for the parameter.
const char* symbolOf(uint32_t engine, int param) {
    if (engine == VE_ENGINE_EXPANDER) {
        for (const auto& entry : ve::lv2::kExpanderParameterPorts) {
            if (entry.param == param) return entry.symbol;
        }
    } else {
        for (const auto& entry : ve::lv2::kMonoToStereoParameterPorts) {
            if (entry.param == param) return entry.symbol;
        }
    }
    return nullptr;
}

// Writes path.tmp and renames it over path, so a failed write leaves the earlier file in place.
// The scope closes the stream before the rename.
bool writeWhole(const std::string& path, const std::string& text) {
    const std::string temporary = path + ".tmp";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out << text;
        if (!out.flush()) return false;
    }
    return std::rename(temporary.c_str(), path.c_str()) == 0;
}

}  // namespace

int main(int argc, char** argv) {
    // A usage error returns 2, while every other failure returns 1. With no preset files, the
    // manifest gains only the pset prefix.
    if (argc < 4) {
        std::cerr
            << "usage: lv2_preset_generator MANIFEST_IN MANIFEST_OUT PRESETS_OUT PRESET.json...\n";
        return 2;
    }
    std::ifstream in(argv[1]);
    if (!in) {
        std::cerr << "lv2_preset_generator: cannot read " << argv[1] << "\n";
        return 1;
    }
    std::string manifest{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    // The manifest names the presets file by its bare name, relative to the bundle.
    const std::string presetsFile = std::filesystem::path(argv[3]).filename().string();

    manifest += "\n@prefix pset: <http://lv2plug.in/ns/ext/presets#> .\n";
    std::string presets =
        "# The factory presets, generated from the project's preset files.\n"
        "@prefix lv2:  <http://lv2plug.in/ns/lv2core#> .\n"
        "@prefix pset: <http://lv2plug.in/ns/ext/presets#> .\n"
        "@prefix rdfs: <http://www.w3.org/2000/01/rdf-schema#> .\n";
    for (int i = 4; i < argc; ++i) {
        ve::presets::Preset preset;
        std::string error;
        // A preset that the loader refuses stops the run before either output file is written.
        if (!ve::presets::load(argv[i], &preset, &error)) {
            std::cerr << "lv2_preset_generator: " << error << "\n";
            return 1;
        }
        const std::string stem = std::filesystem::path(argv[i]).stem().string();
        // The URI comes from the file stem, e.g. presets/wide.json gives
        // <urn:ve32:lv2:preset:wide>; the label falls back to the same stem when the preset has no
        // name.
        const std::string uri = "<urn:ve32:lv2:preset:" + stem + ">";
        const std::string plugin = preset.engine == VE_ENGINE_EXPANDER
                                       ? "<urn:ve32:lv2:stereo-expander>"
                                       : "<urn:ve32:lv2:mono-to-stereo>";
        const std::string label = turtleString(preset.name.empty() ? stem : preset.name);
        manifest += "\n" + uri + "\n\ta pset:Preset ;\n\tlv2:appliesTo " + plugin +
                    " ;\n\trdfs:label " + label + " ;\n\trdfs:seeAlso <" + presetsFile + "> .\n";
        presets += "\n" + uri + "\n\ta pset:Preset ;\n\tlv2:appliesTo " + plugin + " ;\n";
        presets += "\trdfs:label " + label + " ;\n";
        if (!preset.description.empty()) {
            presets += "\trdfs:comment " + turtleString(preset.description) + " ;\n";
        }
        std::string ports;
        // Each resolved setting must map to a port of the target plugin; one without a port stops
        // the run.
        for (const auto& [param, value] : ve::presets::resolved(preset)) {
            const char* symbol = symbolOf(preset.engine, param);
            if (symbol == nullptr) {
                std::cerr << "lv2_preset_generator: " << argv[i] << ": no port for "
                          << ve_param_get_info(param)->name << "\n";
                return 1;
            }
            // The first port opens the lv2:port list and later ones join it with " , ". The loop's
            // " ." then ends the whole statement.
            ports += std::string(ports.empty() ? "\tlv2:port [\n" : " , [\n") + "\t\tlv2:symbol " +
                     turtleString(symbol) + " ;\n\t\tpset:value " + number(value) + "\n\t]";
        }
        presets += ports + " .\n";
    }
    if (!writeWhole(argv[2], manifest) || !writeWhole(argv[3], presets)) {
        std::cerr << "lv2_preset_generator: cannot write the bundle's files\n";
        return 1;
    }
    return 0;
}
