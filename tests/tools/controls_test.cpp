// The library's later settings and presets on the command line: the options reach the library
// as the library names them, a preset written from options reads back into the same sound, a
// factory preset gives exactly what its settings give, and what cannot be meant is refused with
// a message.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "audio_fixtures.h"
#include "presets/preset_file.h"
#include "tool_process.h"
#include "ve.h"

namespace ve_test {
namespace {

// One rate for both the files written here and the library's config in library(), so the tool and
// the reference process at the same rate.
constexpr int kRate = 48000;

// A float stereo file (and its mono left channel) to process.
struct Inputs {
    std::string stereo, mono;
};

// Makes two seconds of the stereo test signal (2 * 48000 = 96000 frames, 192000 interleaved
// samples) and turns its integer samples into floats by dividing by 32768. Both files are 32-bit
// float WAV, so the tool and library() read back the very same values.
Inputs writeInputs(const ScratchFolder& folder) {
    const auto stereo = testSignal(2 * kRate, 2, kRate, 7);
    std::vector<float> s(stereo.size()), m(stereo.size() / 2);
    for (size_t i = 0; i < stereo.size(); ++i) s[i] = stereo[i] / 32768.0f;
    // Even indices hold the left channel of each interleaved pair, so m[i] is the left sample of
    // frame i.
    for (size_t i = 0; i < m.size(); ++i) m[i] = s[2 * i];
    Inputs in{folder / "stereo.wav", folder / "mono.wav"};
    writeAudioFloat(in.stereo, SF_FORMAT_WAV | SF_FORMAT_FLOAT, kRate, 2, s);
    writeAudioFloat(in.mono, SF_FORMAT_WAV | SF_FORMAT_FLOAT, kRate, 1, m);
    return in;
}

// Expects a clean exit and returns what the tool wrote at args[2], so every caller must put the
// command, input and output first. On failure it returns an empty vector instead of reading a file
// that may not exist, which makes the caller's comparison fail.
std::vector<float> run(const std::vector<std::string>& args) {
    const ToolResult result = runTool(args);
    EXPECT_EQ(result.exitCode, 0) << result.err;
    return result.exitCode == 0 ? readAudioFloat(args[2]) : std::vector<float>{};
}

// The library with the products' start and then `settings`, on the same samples.
std::vector<float> library(const std::string& file, bool stereo,
                           const std::vector<std::pair<int, float>>& settings) {
    // Reads the same file the tool reads, so both start from the same float samples.
    const std::vector<float> in = readAudioFloat(file);
    // A stereo file holds two samples per frame and a mono file one. Both engines write stereo,
    // hence the 2 * frames output.
    const size_t frames = stereo ? in.size() / 2 : in.size();
    std::vector<float> out(2 * frames);
    ve_config config;
    ve_config_init(&config, kRate);
    // Only the parameters numbered from VE_PARAM_COUNT_V1 up to ve_param_count() are set to their
    // product_default here; the lower ones keep what creation gives them. The caller's settings
    // are appended after these, so a parameter set by both ends at the caller's value, because
    // later set_param calls come last.
    std::vector<std::pair<int, float>> all;
    for (int p = VE_PARAM_COUNT_V1; p < ve_param_count(); ++p)
        all.emplace_back(p, ve_param_get_info(p)->product_default);
    all.insert(all.end(), settings.begin(), settings.end());
    if (stereo) {
        ve_expander* e = nullptr;
        ve_expander_create(&config, &e);
        for (const auto& [p, v] : all) ve_expander_set_param(e, p, v);
        // Reset comes after every parameter is set and before processing, in the same order for
        // both engines.
        ve_expander_reset(e);
        ve_expander_process_interleaved(e, in.data(), out.data(), frames);
        ve_expander_destroy(e);
    } else {
        ve_mono_to_stereo* e = nullptr;
        ve_mono_to_stereo_create(&config, &e);
        for (const auto& [p, v] : all) ve_mono_to_stereo_set_param(e, p, v);
        ve_mono_to_stereo_reset(e);
        ve_mono_to_stereo_process_interleaved(e, in.data(), out.data(), frames);
        ve_mono_to_stereo_destroy(e);
    }
    return out;
}

TEST(Controls, OptionsReachTheLibraryUnderItsNames) {
    ScratchFolder folder;
    const Inputs in = writeInputs(folder);
    const std::string out = folder / "out.wav";
    // A bare --mono-guard is not used here. "--mono-guard 0.3" both turns the guard on and sets
    // its threshold, which is why the expected list has two entries for that one option.
    EXPECT_EQ(run({"expand", in.stereo, out, "-q", "--width", "150", "--mix", "80", "--output-gain",
                   "-2", "--bass", "120", "--bass-mono", "--mono-guard", "0.3",
                   "--mono-guard-attack", "5", "--mono-guard-release", "300"}),
              library(in.stereo, true,
                      {{VE_PARAM_WIDTH, 150.0f},
                       {VE_PARAM_MIX, 80.0f},
                       {VE_PARAM_OUTPUT_GAIN, -2.0f},
                       {VE_PARAM_BASS, 120.0f},
                       {VE_PARAM_BASS_MONO, 1.0f},
                       {VE_PARAM_MONO_GUARD, 1.0f},
                       {VE_PARAM_MONO_GUARD_THRESHOLD, 0.3f},
                       {VE_PARAM_MONO_GUARD_ATTACK, 5.0f},
                       {VE_PARAM_MONO_GUARD_RELEASE, 300.0f}}));
    // A bare --mono-guard keeps its threshold and leaves the next argument a file name.
    EXPECT_EQ(run({"mono2stereo", in.mono, out, "-q", "--mono-guard", "--no-level-match"}),
              library(in.mono, false, {{VE_PARAM_MONO_GUARD, 1.0f}, {VE_PARAM_LEVEL_MATCH, 0.0f}}));
    // Without options the output is the products' start: level match on.
    EXPECT_EQ(run({"mono2stereo", in.mono, out, "-q"}), library(in.mono, false, {}));
}

// --bass is the corner alone, as everywhere else; --bass-mono is its own switch; the --no-
// switches take back what a preset turned on.
TEST(Controls, BassAndTheSwitchesThatUndoAPreset) {
    ScratchFolder folder;
    const Inputs in = writeInputs(folder);
    const std::string out = folder / "out.wav";
    // The mono-safe factory preset is found through the build's preset folder, and again by its
    // bare name in the last case.
    const std::string monoSafe = std::string(VE_FACTORY_PRESET_DIR) + "/mono-safe.json";
    ve::presets::Preset preset;
    std::string error;
    // These asserts make sure the preset really turns both switches on, so that the --no- cases
    // below undo something rather than pass trivially.
    ASSERT_TRUE(ve::presets::load(monoSafe, &preset, &error)) << error;
    ASSERT_EQ(preset.settings.at(VE_PARAM_BASS_MONO), 1.0f);
    ASSERT_EQ(preset.settings.at(VE_PARAM_MONO_GUARD), 1.0f);
    // The expected settings are the preset's own, with only the two switches turned off. This is
    // what --no-bass-mono --no-mono-guard after the preset must produce.
    std::vector<std::pair<int, float>> undone(preset.settings.begin(), preset.settings.end());
    for (auto& [param, value] : undone) {
        if (param == VE_PARAM_BASS_MONO || param == VE_PARAM_MONO_GUARD) value = 0.0f;
    }
    struct Case {
        std::vector<std::string> options;
        std::vector<std::pair<int, float>> settings;
    };
    // The third case shows that --no-bass-mono on a switch that is already off is accepted and
    // changes nothing. The first case shows that --bass alone does not turn bass mono on.
    const Case cases[] = {
        {{"--bass", "150"}, {{VE_PARAM_BASS, 150.0f}}},
        {{"--bass", "150", "--bass-mono"}, {{VE_PARAM_BASS, 150.0f}, {VE_PARAM_BASS_MONO, 1.0f}}},
        {{"--bass", "150", "--no-bass-mono"}, {{VE_PARAM_BASS, 150.0f}}},
        {{"--bass-mono"}, {{VE_PARAM_BASS_MONO, 1.0f}}},
        {{"--preset", monoSafe, "--no-bass-mono", "--no-mono-guard"}, undone},
        // The same preset by its name.
        {{"--preset", "mono-safe", "--no-bass-mono", "--no-mono-guard"}, undone},
    };
    for (const Case& c : cases) {
        // The trace names each case by its last option, so a failure report points at the case.
        SCOPED_TRACE(c.options.back());
        std::vector<std::string> args = {"expand", in.stereo, out, "-q"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        EXPECT_EQ(run(args), library(in.stereo, true, c.settings));
    }
}

// The library's own names are options too, each the same as the short form it stands beside.
TEST(Controls, TheLibrarysNamesAreOptions) {
    ScratchFolder folder;
    const Inputs in = writeInputs(folder);
    // Each pair must give identical output. The short forms take a left,right pair with the
    // untouched side at 0, so --delay-right 12 equals --delay 0,12. A bare --level-match equals
    // nothing at all, because level match starts on.
    const struct {
        std::vector<std::string> longNames, shortForms;
    } cases[] = {
        {{"--input-scale-left", "-3", "--delay-right", "12"},
         {"--scale", "-3,0", "--delay", "0,12"}},
        {{"--input-scale-right", "2", "--delay-left", "0.5ms"},
         {"--scale", "0,2", "--delay", "0.5ms,0"}},
        {{"--mono-guard", "--mono-guard-threshold", "0.3"}, {"--mono-guard", "0.3"}},
        {{"--level-match", "--width", "150"}, {"--width", "150"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.longNames.front());
        std::vector<std::string> a = {"expand", in.stereo, folder / "a.wav", "-q"};
        std::vector<std::string> b = {"expand", in.stereo, folder / "b.wav", "-q"};
        a.insert(a.end(), c.longNames.begin(), c.longNames.end());
        b.insert(b.end(), c.shortForms.begin(), c.shortForms.end());
        const std::vector<float> longOut = run(a);
        // Without this check, two failed runs would both return empty vectors and compare equal.
        ASSERT_FALSE(longOut.empty());
        EXPECT_EQ(longOut, run(b));
    }
    // A setting given twice, two ways, is refused.
    for (const std::vector<std::string>& twice :
         {std::vector<std::string>{"--scale", "1,1", "--input-scale-left", "2"},
          {"--delay", "0,3", "--delay-right", "4"},
          {"--mono-guard", "0.2", "--mono-guard-threshold", "0.3"},
          {"--level-match", "--no-level-match"}}) {
        // Every refused case must leave c.wav absent, so reusing that one name across iterations
        // still checks each case on its own.
        std::vector<std::string> args = {"expand", in.stereo, folder / "c.wav", "-q"};
        args.insert(args.end(), twice.begin(), twice.end());
        const ToolResult result = runTool(args);
        EXPECT_EQ(result.exitCode, 2) << twice.back() << ": " << result.err;
        EXPECT_FALSE(fileExists(folder / "c.wav"));
    }
}

// What people are told: the presets by name, and the defaults every product starts with.
TEST(Controls, PresetsAndDefaultsAsTheToolListsThem) {
    // The list must name every factory preset.
    const ToolResult presets = runTool({"presets"});
    ASSERT_EQ(presets.exitCode, 0) << presets.err;
    for (const char* name : {"wide", "subtle", "mono-safe", "voice"})
        EXPECT_NE(("\n" + presets.out).find(std::string("\n") + name + " "), std::string::npos)
            << name << " in\n"
            << presets.out;
    const ToolResult info = runTool({"info"});
    ASSERT_EQ(info.exitCode, 0);
    // For every parameter, including those before VE_PARAM_COUNT_V1, the tool's info must contain
    // the exact line prefix rebuilt from the library's own table. That table gives the name padded
    // to 20 columns, the range, the unit and the default, so the tool must print these numbers the
    // way fmt's {} does.
    for (int param = 0; param < ve_param_count(); ++param) {
        const ve_param_info* p = ve_param_get_info(param);
        EXPECT_NE(info.out.find(fmt::format("{:<20} {} to {} {}, default {}:", p->name, p->minimum,
                                            p->maximum, p->unit, p->product_default)),
                  std::string::npos)
            << p->name;
    }
}

TEST(Controls, SavedPresetsRecallTheSameSound) {
    ScratchFolder folder;
    const Inputs in = writeInputs(folder);
    const std::vector<std::string> options = {"--spread", "2",   "--delay",     "0,7",
                                              "--width",  "170", "--bass",      "90",
                                              "--mix",    "90",  "--mono-guard"};
    // With no input or output file, expand only writes the preset from the options.
    std::vector<std::string> save = {"expand", "--save-preset", folder / "mine.json"};
    save.insert(save.end(), options.begin(), options.end());
    const ToolResult saved = runTool(save);
    ASSERT_EQ(saved.exitCode, 0) << saved.err;

    // The file holds every setting of the engine by the library's names.
    ve::presets::Preset preset;
    std::string error;
    ASSERT_TRUE(ve::presets::load(folder / "mine.json", &preset, &error)) << error;
    EXPECT_EQ(preset.engine, VE_ENGINE_EXPANDER);
    EXPECT_EQ(preset.name, "mine");
    // The file stores every parameter counted by VE_PARAM_COUNT_V1_2, not just those given.
    EXPECT_EQ(preset.settings.size(), size_t(VE_PARAM_COUNT_V1_2));
    EXPECT_EQ(preset.settings.at(VE_PARAM_SPREAD), 2.0f);
    // "--delay 0,7" is stored under the library's right-delay name as 7.
    EXPECT_EQ(preset.settings.at(VE_PARAM_DELAY_RIGHT), 7.0f);
    EXPECT_EQ(preset.settings.at(VE_PARAM_WIDTH), 170.0f);
    // Level match was not given but is stored as 1, its starting value, while the bare
    // --mono-guard is stored as on.
    EXPECT_EQ(preset.settings.at(VE_PARAM_LEVEL_MATCH), 1.0f);
    EXPECT_EQ(preset.settings.at(VE_PARAM_MONO_GUARD), 1.0f);

    std::vector<std::string> direct = {"expand", in.stereo, folder / "direct.wav", "-q"};
    direct.insert(direct.end(), options.begin(), options.end());
    // The reference is the tool run directly with the same options, not the library. The preset
    // must reproduce it bit for bit.
    const std::vector<float> fromOptions = run(direct);
    EXPECT_EQ(
        run({"expand", in.stereo, folder / "preset.wav", "-q", "--preset", folder / "mine.json"}),
        fromOptions);
    // Options given with a preset win over it; saving again gives the same file.
    EXPECT_NE(run({"expand", in.stereo, folder / "other.wav", "-q", "--preset",
                   folder / "mine.json", "--width", "40"}),
              fromOptions);
    // The preset is loaded and saved again without files. Its settings must come back unchanged,
    // which makes saving a round trip.
    ASSERT_EQ(runTool({"expand", "--preset", folder / "mine.json", "--save-preset",
                       folder / "again.json"})
                  .exitCode,
              0);
    ve::presets::Preset again;
    ASSERT_TRUE(ve::presets::load(folder / "again.json", &again, &error)) << error;
    EXPECT_EQ(again.settings, preset.settings);
}

TEST(Controls, FactoryPresetsGiveWhatTheirSettingsGive) {
    ScratchFolder folder;
    const Inputs in = writeInputs(folder);
    // Each factory preset is loaded here and applied through library() on top of the product
    // defaults, then compared with what the tool gives for the same file.
    for (const char* name : {"subtle", "wide", "mono-safe", "voice"}) {
        SCOPED_TRACE(name);
        const std::string path = std::string(VE_FACTORY_PRESET_DIR) + "/" + name + ".json";
        ve::presets::Preset preset;
        std::string error;
        ASSERT_TRUE(ve::presets::load(path, &preset, &error)) << error;
        // A preset for the expander gets the stereo input. Any other engine gets the mono file,
        // which is what enhance needs in order to pick the preset's engine.
        const bool stereo = preset.engine == VE_ENGINE_EXPANDER;
        const std::vector<std::pair<int, float>> settings(preset.settings.begin(),
                                                          preset.settings.end());
        // enhance picks the engine from the input, which must be the preset's.
        EXPECT_EQ(run({"enhance", stereo ? in.stereo : in.mono, folder / "out.wav", "-q",
                       "--preset", path}),
                  library(stereo ? in.stereo : in.mono, stereo, settings));
    }
}

TEST(Controls, WhatCannotBeMeantIsRefused) {
    ScratchFolder folder;
    const Inputs in = writeInputs(folder);
    // A readable preset whose width lies outside the parameter's range, so the refusal comes from
    // range checking and not from parsing.
    writeFileBytes(folder / "wrong.json",
                   R"({"ve_preset": 1, "engine": "expander", "settings": {"width": 300}})");
    const std::string voice = std::string(VE_FACTORY_PRESET_DIR) + "/voice.json";
    struct Case {
        std::vector<std::string> args;
        const char* message;
    };
    // Each case must exit with 2, show the given text on stderr and leave neither o.wav nor p.json
    // behind. The unknown-name case expects the factory presets listed in alphabetical order. The
    // voice preset is refused by expand and by enhance given a stereo input. enhance cannot save a
    // preset with no input to decide the engine. The pair --bass-mono --no-bass-mono names the
    // later switch.
    const Case cases[] = {
        {{"expand", in.stereo, folder / "o.wav", "--width", "250"}, "--width"},
        {{"expand", in.stereo, folder / "o.wav", "--bass", "20"}, "--bass"},
        {{"expand", in.stereo, folder / "o.wav", "--mono-guard", "2"}, "--mono-guard"},
        {{"expand", in.stereo, folder / "o.wav", "--preset", folder / "wrong.json"},
         "'width' is 300 %, outside 0 to 200 %"},
        {{"expand", in.stereo, folder / "o.wav", "--preset", folder / "none.json"}, "cannot read"},
        {{"expand", in.stereo, folder / "o.wav", "--preset", "loud"},
         "no preset called 'loud'; the presets are mono-safe, subtle, voice, wide"},
        {{"expand", in.stereo, folder / "o.wav", "--preset", voice},
         "use it with 've mono2stereo'"},
        {{"enhance", in.stereo, folder / "o.wav", "--preset", voice}, "is for mono to stereo"},
        {{"enhance", "--save-preset", folder / "p.json"}, "needs to know the engine"},
        {{"expand", "--delay", "0,1ms", "--save-preset", folder / "p.json"}, "in frames"},
        {{"expand"}, "needs files"},
        {{"expand", in.stereo, folder / "o.wav", "--bass-mono", "--no-bass-mono"},
         "--no-bass-mono"},
        {{"expand", in.stereo, folder / "o.wav", "--mono-guard", "--no-mono-guard"}, "contradict"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.back());
        const ToolResult result = runTool(c.args);
        EXPECT_EQ(result.exitCode, 2) << result.err;
        EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
        // Both names are checked on every case, so a refused run that still wrote either file is
        // caught even when the case did not mean to write it.
        EXPECT_FALSE(fileExists(folder / "o.wav"));
        EXPECT_FALSE(fileExists(folder / "p.json"));
    }
}

}  // namespace
}  // namespace ve_test
