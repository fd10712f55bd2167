// The preset format: the factory presets are valid for this library, a preset survives writing
// and reading, every way a file can be wrong is refused with a message that says what, and no
// damaged file can crash the reader.

#include "presets/preset_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "ve.h"

namespace {

namespace fs = std::filesystem;
using ve::presets::Preset;

// A missing or unreadable file yields an empty string, which the caller's ASSERT_FALSE turns into
// a failure.
std::string readText(const fs::path& path) {
    std::ifstream file(path);
    return std::string(std::istreambuf_iterator<char>(file), {});
}

// Three factory files must be expander presets and one a mono_to_stereo preset. settings.at()
// throws if the level-match setting is absent, which also fails the test.
TEST(FactoryPresets, AreValidAndCoverBothEngines) {
    std::map<std::string, uint32_t> expected = {{"subtle.json", VE_ENGINE_EXPANDER},
                                                {"wide.json", VE_ENGINE_EXPANDER},
                                                {"mono-safe.json", VE_ENGINE_EXPANDER},
                                                {"voice.json", VE_ENGINE_MONO_TO_STEREO}};
    for (const auto& [file, engine] : expected) {
        SCOPED_TRACE(file);
        Preset preset;
        std::string error;
        ASSERT_TRUE(ve::presets::load(fs::path(VE_FACTORY_PRESET_DIR) / file, &preset, &error))
            << error;
        EXPECT_EQ(preset.engine, engine);
        EXPECT_FALSE(preset.name.empty());
        // Every factory preset keeps the level: that is what people reach for them for.
        EXPECT_EQ(preset.settings.at(VE_PARAM_LEVEL_MATCH), 1.0f);
    }
}

// Quotes, a non-ASCII letter and a newline check that format() escapes text so that parse() gets
// it back. The settings mix negative, fractional, zero and large values.
TEST(PresetFile, WritingAndReadingKeepsEverything) {
    Preset preset;
    preset.name = "Test \"quoted\" ü";
    preset.description = "line one\nline two";
    preset.engine = VE_ENGINE_EXPANDER;
    preset.settings = {{VE_PARAM_SPREAD, -3.5f},      {VE_PARAM_DELAY_RIGHT, 12.0f},
                       {VE_PARAM_WIDTH, 137.25f},     {VE_PARAM_LEVEL_MATCH, 0.0f},
                       {VE_PARAM_BASS, 40.0f},        {VE_PARAM_MONO_GUARD_THRESHOLD, -0.3f},
                       {VE_PARAM_OUTPUT_GAIN, -24.0f}};
    Preset back;
    std::string error;
    ASSERT_TRUE(ve::presets::parse(ve::presets::format(preset), &back, &error)) << error;
    EXPECT_EQ(back.name, preset.name);
    EXPECT_EQ(back.description, preset.description);
    EXPECT_EQ(back.engine, preset.engine);
    EXPECT_EQ(back.settings, preset.settings);

    // The process id in the folder name keeps test runs happening at the same time from sharing
    // files.
    const fs::path dir = fs::temp_directory_path() / ("ve-preset-test-" + std::to_string(getpid()));
    fs::create_directories(dir);
    ASSERT_TRUE(ve::presets::save((dir / "p.json").string(), preset, &error)) << error;
    ASSERT_TRUE(ve::presets::load((dir / "p.json").string(), &back, &error)) << error;
    EXPECT_EQ(back.settings, preset.settings);
    // Nothing but the file is left behind, and a folder that is not there is reported.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
    // Saving into a subfolder that does not exist must fail and report "cannot write". Loading a
    // file that does not exist must fail as well.
    EXPECT_FALSE(ve::presets::save((dir / "missing" / "p.json").string(), preset, &error));
    EXPECT_NE(error.find("cannot write"), std::string::npos);
    EXPECT_FALSE(ve::presets::load((dir / "none.json").string(), &back, &error));
    fs::remove_all(dir);
}

// Only width and bass_mono are given. Every other entry of resolved() must hold its product
// default and belong to the mono_to_stereo engine. A JSON true is read as 1.0.
TEST(PresetFile, ResolvedFillsInWhatFrontEndsStartWith) {
    Preset preset;
    std::string error;
    ASSERT_TRUE(ve::presets::parse(
        R"({"ve_preset": 1, "engine": "mono_to_stereo", "settings": {"width": 50,
            "bass_mono": true}})",
        &preset, &error))
        << error;
    const auto values = ve::presets::resolved(preset);
    int count = 0;
    for (const auto& [param, value] : values) {
        const ve_param_info* info = ve_param_get_info(param);
        ASSERT_NE(info->engines & VE_ENGINE_MONO_TO_STEREO, 0u) << info->name;
        if (param == VE_PARAM_WIDTH) {
            EXPECT_EQ(value, 50.0f);
        } else if (param == VE_PARAM_BASS_MONO) {
            EXPECT_EQ(value, 1.0f);
        } else {
            EXPECT_EQ(value, info->product_default) << info->name;
        }
        ++count;
    }
    // The number of resolved entries must equal the difference of the two parameter-count
    // constants.
    EXPECT_EQ(count, VE_PARAM_COUNT_V1_2 - VE_PARAM_COUNT_V1);
}

// Each text must be refused with an error containing the given phrase. The cases cover syntax, the
// top-level type, the version, the engine, unknown keys, settings shape, engine membership,
// ranges, whole-number settings and value types.
TEST(PresetFile, RefusesWhatItCannotMeanAndSaysWhy) {
    struct Case {
        const char* text;
        const char* message;
    };
    const Case cases[] = {
        {"{", "not JSON"},
        {"[1]", "JSON object"},
        {R"({"engine": "expander"})", "no \"ve_preset\""},
        {R"({"ve_preset": 2, "engine": "expander"})", "newer"},
        {R"({"ve_preset": 1})", "\"engine\""},
        {R"({"ve_preset": 1, "engine": "reverb"})", "\"engine\""},
        {R"({"ve_preset": 1, "engine": "expander", "setings": {}})", "unknown entry \"setings\""},
        {R"({"ve_preset": 1, "engine": "expander", "settings": []})", "must be an object"},
        {R"({"ve_preset": 1, "engine": "expander", "settings": {"widht": 1}})",
         "unknown setting 'widht'"},
        {R"({"ve_preset": 1, "engine": "mono_to_stereo", "settings": {"spread": 1}})",
         "'spread' is not a setting of mono_to_stereo"},
        {R"({"ve_preset": 1, "engine": "expander", "settings": {"width": 250}})",
         "'width' is 250 %, outside 0 to 200 %"},
        {R"({"ve_preset": 1, "engine": "expander", "settings": {"bass": 20}})", "outside 40"},
        {R"({"ve_preset": 1, "engine": "expander", "settings": {"delay_left": 2.5}})",
         "whole numbers"},
        {R"({"ve_preset": 1, "engine": "expander", "settings": {"width": "wide"}})",
         "needs a number"},
        {R"({"ve_preset": 1, "engine": "expander", "settings": {"width": true}})",
         "needs a number"},
        {R"({"ve_preset": 1, "engine": "expander", "name": 3})", "must be text"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Preset preset;
        preset.name = "untouched";
        std::string error;
        EXPECT_FALSE(ve::presets::parse(c.text, &preset, &error));
        EXPECT_NE(error.find(c.message), std::string::npos) << error;
        // The name must still read "untouched", so a refused parse must leave the output preset as
        // it was.
        EXPECT_EQ(preset.name, "untouched");
    }
}

// Damaged files: every truncation and thousands of byte changes of a real preset are either
// refused or read into something valid; nothing crashes (the sanitizer build checks memory).
TEST(PresetFile, DamagedFilesNeverCrashTheReader) {
    // Every truncation from zero bytes up to one short of the whole file is parsed, and the
    // results are ignored: only a crash would fail.
    const std::string good = readText(fs::path(VE_FACTORY_PRESET_DIR) / "mono-safe.json");
    ASSERT_FALSE(good.empty());
    Preset preset;
    std::string error;
    for (std::size_t n = 0; n < good.size(); ++n)
        ve::presets::parse(good.substr(0, n), &preset, &error);
    // The fixed seed makes every damaged file the same on each run. Rounds change one to four
    // bytes, cycling with the round number.
    std::mt19937 rng(17);
    std::uniform_int_distribution<int> byte(0, 255);
    for (int round = 0; round < 3000; ++round) {
        std::string damaged = good;
        for (int k = 0; k < 1 + round % 4; ++k) {
            damaged[std::size_t(rng()) % damaged.size()] = char(byte(rng));
        }
        // A damaged file that is accepted must hold values within each parameter's range and must
        // come back the same after format() and parse().
        if (ve::presets::parse(damaged, &preset, &error)) {
            // Whatever was read is within the library's ranges and writes back the same.
            for (const auto& [param, value] : preset.settings) {
                const ve_param_info* info = ve_param_get_info(param);
                ASSERT_GE(value, info->minimum);
                ASSERT_LE(value, info->maximum);
            }
            Preset again;
            ASSERT_TRUE(ve::presets::parse(ve::presets::format(preset), &again, &error));
            ASSERT_EQ(again.settings, preset.settings);
        }
    }
}

}  // namespace
