// The factory presets as a host finds them: the bundle's presets.ttl, read by an RDF parser
// (sordi) as any host reads it, holds for each preset exactly the values the preset file means to
// the library, and lv2apply with those values gives the library's output for the preset, bit for
// bit, and so does the ve tool given the preset file.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "plugins/lv2/plugin_ports.h"
#include "presets/preset_file.h"
#include "tests/plugins/lv2/test_signals.h"
#include "tests/plugins/lv2/wav_files.h"
#include "ve.h"

namespace ve::lv2::testing {
namespace {

namespace fs = std::filesystem;

std::string output(const std::string& command, int* exitCode) {
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    std::string text;
    char buffer[4096];
    while (pipe != nullptr) {
        const size_t n = std::fread(buffer, 1, sizeof buffer, pipe);
        if (n == 0) break;
        text.append(buffer, n);
    }
    const int status = pipe != nullptr ? pclose(pipe) : -1;
    *exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return text;
}

// preset URI -> port symbol -> value, from the N-Triples sordi prints.
using PresetPorts = std::map<std::string, std::map<std::string, float>>;

PresetPorts readPresets(const fs::path& file) {
    int exitCode = 0;
    const std::string triples = output("sordi " + file.string(), &exitCode);
    EXPECT_EQ(exitCode, 0) << triples;
    const std::regex portOf(R"re(^<([^>]+)> <http://lv2plug.in/ns/lv2core#port> (_:\w+) \.$)re");
    const std::regex symbolOf(
        R"re(^(_:\w+) <http://lv2plug.in/ns/lv2core#symbol> "([^"]+)" \.$)re");
    const std::regex valueOf(
        R"re(^(_:\w+) <http://lv2plug.in/ns/ext/presets#value> "([^"]+)"\^\^<[^>]+> \.$)re");
    std::map<std::string, std::string> owner, symbol;
    std::map<std::string, float> value;
    std::istringstream lines(triples);
    std::smatch m;
    for (std::string line; std::getline(lines, line);) {
        if (std::regex_match(line, m, portOf)) owner[m[2]] = m[1];
        if (std::regex_match(line, m, symbolOf)) symbol[m[1]] = m[2];
        if (std::regex_match(line, m, valueOf)) value[m[1]] = std::stof(m[2]);
    }
    PresetPorts presets;
    for (const auto& [node, uri] : owner) presets[uri][symbol.at(node)] = value.at(node);
    return presets;
}

template <size_t N>
const char* symbolFor(const ParameterPort (&ports)[N], int param) {
    for (const ParameterPort& entry : ports) {
        if (entry.param == param) return entry.symbol;
    }
    return nullptr;
}

// The library's output for a preset: an engine with the preset's values from the first frame.
std::vector<float> libraryOutput(const ve::presets::Preset& preset, uint32_t rate,
                                 const std::vector<float>& left, const std::vector<float>& right) {
    ve_config config;
    ve_config_init(&config, rate);
    const size_t frames = left.size();
    std::vector<float> outLeft(frames), outRight(frames);
    float* out[2] = {outLeft.data(), outRight.data()};
    if (preset.engine == VE_ENGINE_EXPANDER) {
        ve_expander* e = nullptr;
        EXPECT_EQ(ve_expander_create(&config, &e), VE_OK);
        for (const auto& [param, v] : ve::presets::resolved(preset))
            ve_expander_set_param(e, param, v);
        ve_expander_reset(e);
        const float* in[2] = {left.data(), right.data()};
        ve_expander_process(e, in, out, frames);
        ve_expander_destroy(e);
    } else {
        ve_mono_to_stereo* e = nullptr;
        EXPECT_EQ(ve_mono_to_stereo_create(&config, &e), VE_OK);
        for (const auto& [param, v] : ve::presets::resolved(preset)) {
            ve_mono_to_stereo_set_param(e, param, v);
        }
        ve_mono_to_stereo_reset(e);
        ve_mono_to_stereo_process(e, left.data(), out, frames);
        ve_mono_to_stereo_destroy(e);
    }
    return interleave(outLeft, outRight);
}

TEST(PresetHosts, FactoryPresetsReachLv2applyAsTheLibraryReadsThem) {
    setenv("LV2_PATH", VE_LV2_PATH, 1);
    const PresetPorts inBundle = readPresets(fs::path(VE_LV2_BUNDLE_DIR) / "presets.ttl");
    char pattern[] = "/tmp/ve-lv2-presets-XXXXXX";
    const fs::path dir = mkdtemp(pattern);
    const uint32_t rate = 48000;
    const size_t frames = 3 * rate;
    const std::vector<float> left = makeChannel(frames, 41), right = makeChannel(frames, 42);
    int files = 0;
    for (const auto& entry : fs::directory_iterator(VE_FACTORY_PRESET_DIR)) {
        SCOPED_TRACE(entry.path().filename().string());
        ve::presets::Preset preset;
        std::string error;
        ASSERT_TRUE(ve::presets::load(entry.path().string(), &preset, &error)) << error;
        const std::string uri = "urn:ve32:lv2:preset:" + entry.path().stem().string();
        ASSERT_EQ(inBundle.count(uri), 1u) << uri;
        const auto& ports = inBundle.at(uri);

        // The LV2 preset holds every setting of the engine, at the value the file means.
        const bool expander = preset.engine == VE_ENGINE_EXPANDER;
        const auto resolved = ve::presets::resolved(preset);
        EXPECT_EQ(ports.size(), resolved.size());
        std::string controls;
        for (const auto& [param, v] : resolved) {
            const char* symbol = expander ? symbolFor(kExpanderParameterPorts, param)
                                          : symbolFor(kMonoToStereoParameterPorts, param);
            ASSERT_NE(symbol, nullptr);
            ASSERT_EQ(ports.count(symbol), 1u) << symbol;
            EXPECT_EQ(ports.at(symbol), v) << symbol;
            char value[32];
            std::snprintf(value, sizeof value, "%.9g", double(ports.at(symbol)));
            controls += std::string(" -c ") + symbol + " " + value;
        }

        // lv2apply with the preset's values gives the library's output for the preset file.
        const std::string in = (dir / "in.wav").string(), out = (dir / "out.wav").string();
        if (expander) {
            writeWavFloat(in, int(rate), 2, interleave(left, right));
        } else {
            writeWavFloat(in, int(rate), 1, left);
        }
        int exitCode = 0;
        const std::string log = output("lv2apply -i " + in + " -o " + out + controls + " " +
                                           (expander ? kStereoExpanderUri : kMonoToStereoUri),
                                       &exitCode);
        ASSERT_EQ(exitCode, 0) << log;
        const WavFloat result = readWavFloat(out);
        EXPECT_EQ(result.samples, libraryOutput(preset, rate, left, right));

        // The tool with the preset file: the same samples as the plugin.
        const std::string tool = (dir / "tool.wav").string();
        const std::string toolLog =
            output(std::string(VE_TOOL_PATH) + (expander ? " expand " : " mono2stereo ") + in +
                       " " + tool + " -q --preset " + entry.path().string(),
                   &exitCode);
        ASSERT_EQ(exitCode, 0) << toolLog;
        EXPECT_EQ(readWavFloat(tool).samples, result.samples);
        ++files;
    }
    EXPECT_EQ(files, 4);
    fs::remove_all(dir);
}

}  // namespace
}  // namespace ve::lv2::testing
