// The edge of the C interface: facts, and every refusal a code, never a crash, never a handle.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "tests/dsp/libve/handles.h"
#include "ve.h"

namespace {

using ve::testing::configFor;

// ve_version packs the version as major in bits 16 and up, minor in bits 8 to 15 and patch in the
// low byte, so 1.2.3 would read 0x010203; the string form must be the same three numbers joined by
// dots.
TEST(Facts, VersionMatchesHeader) {
    EXPECT_EQ(ve_version(),
              (uint32_t(VE_VERSION_MAJOR) << 16) | (VE_VERSION_MINOR << 8) | VE_VERSION_PATCH);
    const std::string text = std::to_string(VE_VERSION_MAJOR) + "." +
                             std::to_string(VE_VERSION_MINOR) + "." +
                             std::to_string(VE_VERSION_PATCH);
    EXPECT_EQ(text, ve_version_string());
}

TEST(Facts, EveryResultHasText) {
    // The list ends with -1 and 99, codes outside the known set, which must still get a non-empty
    // text rather than null.
    for (int code :
         {VE_OK, VE_ERROR_INVALID_ARGUMENT, VE_ERROR_UNSUPPORTED_RATE, VE_ERROR_UNSUPPORTED_BACKEND,
          VE_ERROR_OUT_OF_MEMORY, VE_ERROR_INVALID_CONFIG, -1, 99}) {
        ASSERT_NE(ve_strerror(code), nullptr);
        EXPECT_GT(std::strlen(ve_strerror(code)), 0u);
    }
    // At least two different failures must not share one generic text.
    EXPECT_STRNE(ve_strerror(VE_ERROR_UNSUPPORTED_RATE), ve_strerror(VE_ERROR_OUT_OF_MEMORY));
}

TEST(Facts, RatesComeFromOnePlace) {
    const uint32_t* rates = nullptr;
    // The count is returned and the pointer is set to the library's own table, which holds the
    // nine rates in ascending order.
    const size_t count = ve_tabulated_rates(&rates);
    ASSERT_EQ(count, 9u);
    const uint32_t expected[] = {8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100, 48000};
    uint32_t lowest = 0, highest = 0;
    ve_rate_range(&lowest, &highest);
    // Both outputs may be null, and the call must not crash.
    ve_rate_range(nullptr, nullptr);
    for (size_t i = 0; i < count; ++i) {
        EXPECT_EQ(rates[i], expected[i]);
        EXPECT_EQ(ve_rate_supported(rates[i]), 1);
        EXPECT_LE(lowest, rates[i]);
        EXPECT_GE(highest, rates[i]);
    }
    // Rates just outside the reported range, together with 0 and a value near the top of uint32_t,
    // must all be refused.
    for (uint32_t rate : {0u, lowest - 1, highest + 1, 4000000000u}) {
        EXPECT_EQ(ve_rate_supported(rate), 0) << rate;
    }
}

TEST(Facts, BackEnds) {
    EXPECT_STREQ(ve_backend_name(VE_BACKEND_AUTO), "auto");
    EXPECT_STREQ(ve_backend_name(VE_BACKEND_FLOAT), "float");
    EXPECT_STREQ(ve_backend_name(VE_BACKEND_PACKED), "packed");
    // Index 3 lies past the three known back ends, so it has no name; an unknown index gets null
    // from both the name and the kernel queries.
    EXPECT_EQ(ve_backend_name(3), nullptr);
    EXPECT_EQ(ve_backend_kernels(-1), nullptr);
    for (int backend : {VE_BACKEND_AUTO, VE_BACKEND_FLOAT, VE_BACKEND_PACKED}) {
        EXPECT_EQ(ve_backend_available(backend), 1);
        // Which kernel set a back end uses depends on the processor running the test, so any of
        // the four names is accepted.
        const std::string kernels = ve_backend_kernels(backend);
        EXPECT_TRUE(kernels == "scalar" || kernels == "sse2" || kernels == "avx2" ||
                    kernels == "avx512")
            << kernels;
    }
    EXPECT_EQ(ve_backend_available(7), 0);
}

TEST(Facts, ParameterTable) {
    const char* names[] = {"spread",     "center",     "input_scale_left", "input_scale_right",
                           "delay_left", "delay_right"};
    // The table may grow in later versions, so only the first VE_PARAM_COUNT_V1 entries are pinned
    // to a fixed order and content.
    ASSERT_GE(ve_param_count(), VE_PARAM_COUNT_V1);
    for (int p = 0; p < VE_PARAM_COUNT_V1; ++p) {
        const ve_param_info* info = ve_param_get_info(p);
        ASSERT_NE(info, nullptr);
        EXPECT_STREQ(info->name, names[p]);
        // ve_param_find maps a name back to its index, so name and index must round-trip.
        EXPECT_EQ(ve_param_find(names[p]), p);
        EXPECT_LE(info->minimum, info->default_value);
        EXPECT_GE(info->maximum, info->default_value);
        EXPECT_EQ(info->engines, VE_ENGINE_EXPANDER);
        // Both delay entries come last, so p >= VE_PARAM_DELAY_LEFT picks them: they are integers
        // from 0 to 96000, while the four level entries range from -80 to 24; every entry defaults
        // to 0.
        const bool delay = p >= VE_PARAM_DELAY_LEFT;
        EXPECT_EQ(info->integer, delay ? 1 : 0);
        EXPECT_EQ(info->minimum, delay ? 0.0f : -80.0f);
        EXPECT_EQ(info->maximum, delay ? 96000.0f : 24.0f);
        EXPECT_EQ(info->default_value, 0.0f);
    }
    EXPECT_EQ(ve_param_get_info(-1), nullptr);
    EXPECT_EQ(ve_param_get_info(ve_param_count()), nullptr);
    // The name lookup is case-sensitive, and a null name yields -1 instead of a crash.
    EXPECT_EQ(ve_param_find("Spread"), -1);
    EXPECT_EQ(ve_param_find(nullptr), -1);
}

// ve_latency reports the delay for an engine and configuration without creating anything, and the
// engine made from the same configuration must report the same number of frames. In these cases
// the expander's latency varies with rate and table (5 at 44100, 6 at 48000, 0 at 8000 and 0 with
// the sections table), while mono-to-stereo gives 22 in both cases shown.
TEST(Facts, Latency) {
    struct Case {
        uint32_t engine;
        uint32_t rate;
        int table;
        int backend;
        uint32_t frames;
    } cases[] = {
        {VE_ENGINE_EXPANDER, 44100, VE_TABLE_POLES, VE_BACKEND_FLOAT, 5},
        {VE_ENGINE_EXPANDER, 48000, VE_TABLE_POLES, VE_BACKEND_PACKED, 6},
        {VE_ENGINE_EXPANDER, 8000, VE_TABLE_POLES, VE_BACKEND_AUTO, 0},
        {VE_ENGINE_EXPANDER, 44100, VE_TABLE_SECTIONS, VE_BACKEND_FLOAT, 0},
        {VE_ENGINE_MONO_TO_STEREO, 22050, VE_TABLE_POLES, VE_BACKEND_FLOAT, 22},
        {VE_ENGINE_MONO_TO_STEREO, 48000, VE_TABLE_SECTIONS, VE_BACKEND_PACKED, 22},
    };
    for (const Case& c : cases) {
        const ve_config config = configFor(c.rate, c.backend, c.table);
        // Preset to a value no case expects, so a call that returns VE_OK without writing the
        // result is caught.
        uint32_t frames = 999;
        ASSERT_EQ(ve_latency(c.engine, &config, &frames), VE_OK);
        EXPECT_EQ(frames, c.frames) << c.rate;
        if (c.engine == VE_ENGINE_EXPANDER) {
            auto e = ve::testing::makeExpander(config);
            ASSERT_NE(e, nullptr);
            EXPECT_EQ(ve_expander_latency(e.get()), c.frames);
        } else {
            auto m = ve::testing::makeMonoToStereo(config);
            ASSERT_NE(m, nullptr);
            EXPECT_EQ(ve_mono_to_stereo_latency(m.get()), c.frames);
        }
    }
    const ve_config good = configFor(44100);
    uint32_t frames = 0;
    // Engine 3 is unknown; it and each null pointer give VE_ERROR_INVALID_ARGUMENT.
    EXPECT_EQ(ve_latency(3, &good, &frames), VE_ERROR_INVALID_ARGUMENT);
    EXPECT_EQ(ve_latency(VE_ENGINE_EXPANDER, nullptr, &frames), VE_ERROR_INVALID_ARGUMENT);
    EXPECT_EQ(ve_latency(VE_ENGINE_EXPANDER, &good, nullptr), VE_ERROR_INVALID_ARGUMENT);
}

TEST(Config, Defaults) {
    ve_config config;
    // Filling every byte with 0xAB means each field checked below must have been written by
    // ve_config_init; a zero left over in memory could otherwise pass by chance.
    std::memset(&config, 0xAB, sizeof config);
    ASSERT_EQ(ve_config_init(&config, 48000), VE_OK);
    // struct_size records the size of the caller's structure; creation later refuses one smaller
    // than ve_config, as the refusal cases show.
    EXPECT_EQ(config.struct_size, sizeof(ve_config));
    EXPECT_EQ(config.sample_rate, 48000u);
    EXPECT_EQ(config.backend, VE_BACKEND_AUTO);
    EXPECT_EQ(config.table, VE_TABLE_POLES);
    EXPECT_EQ(config.max_delay, 96000u);
    EXPECT_EQ(config.smoothing_ms, 10.0f);
    EXPECT_EQ(ve_config_init(nullptr, 48000), VE_ERROR_INVALID_ARGUMENT);
}

// Every bad configuration is refused with its code by both engines and by ve_latency, and the
// output handle is left null.
TEST(Config, RefusalsLeaveNoHandle) {
    // Each case starts from a good 44100 Hz configuration and breaks one field; a captureless
    // lambda converts to the plain function pointer stored here.
    struct Case {
        const char* what;
        void (*spoil)(ve_config&);
        int expected;
    } cases[] = {
        {"struct_size 0", [](ve_config& c) { c.struct_size = 0; }, VE_ERROR_INVALID_CONFIG},
        {"struct_size short", [](ve_config& c) { c.struct_size = sizeof(ve_config) - 1; },
         VE_ERROR_INVALID_CONFIG},
        {"unknown backend", [](ve_config& c) { c.backend = 3; }, VE_ERROR_INVALID_ARGUMENT},
        {"negative backend", [](ve_config& c) { c.backend = -1; }, VE_ERROR_INVALID_ARGUMENT},
        {"unknown table", [](ve_config& c) { c.table = 2; }, VE_ERROR_INVALID_ARGUMENT},
        {"rate 0", [](ve_config& c) { c.sample_rate = 0; }, VE_ERROR_UNSUPPORTED_RATE},
        {"rate 7999", [](ve_config& c) { c.sample_rate = 7999; }, VE_ERROR_UNSUPPORTED_RATE},
        {"rate huge", [](ve_config& c) { c.sample_rate = 4000000000u; }, VE_ERROR_UNSUPPORTED_RATE},
        {"max_delay above the range", [](ve_config& c) { c.max_delay = 96001; },
         VE_ERROR_INVALID_CONFIG},
        {"max_delay huge", [](ve_config& c) { c.max_delay = 0xFFFFFFFFu; },
         VE_ERROR_INVALID_CONFIG},
        {"smoothing negative", [](ve_config& c) { c.smoothing_ms = -1.0f; },
         VE_ERROR_INVALID_CONFIG},
        {"smoothing above 1 s", [](ve_config& c) { c.smoothing_ms = 1000.5f; },
         VE_ERROR_INVALID_CONFIG},
        {"smoothing NaN", [](ve_config& c) { c.smoothing_ms = NAN; }, VE_ERROR_INVALID_CONFIG},
        {"smoothing infinite", [](ve_config& c) { c.smoothing_ms = INFINITY; },
         VE_ERROR_INVALID_CONFIG},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ve_config config = configFor(44100);
        c.spoil(config);
        // The handle is first set to a non-null address that is not a real engine, so the check
        // that follows proves a refused create writes null into it rather than leaving the old
        // value.
        ve_expander* expander = reinterpret_cast<ve_expander*>(&config);
        EXPECT_EQ(ve_expander_create(&config, &expander), c.expected);
        EXPECT_EQ(expander, nullptr);
        ve_mono_to_stereo* mono = reinterpret_cast<ve_mono_to_stereo*>(&config);
        EXPECT_EQ(ve_mono_to_stereo_create(&config, &mono), c.expected);
        EXPECT_EQ(mono, nullptr);
        uint32_t frames = 0;
        // ve_latency validates the configuration the same way and must return the same code.
        EXPECT_EQ(ve_latency(VE_ENGINE_EXPANDER, &config, &frames), c.expected);
    }
    ve_expander* expander = nullptr;
    // A null configuration or a null handle slot is an argument error, checked apart from the
    // configuration's own fields.
    EXPECT_EQ(ve_expander_create(nullptr, &expander), VE_ERROR_INVALID_ARGUMENT);
    const ve_config good = configFor(44100);
    EXPECT_EQ(ve_expander_create(&good, nullptr), VE_ERROR_INVALID_ARGUMENT);
    EXPECT_EQ(ve_mono_to_stereo_create(&good, nullptr), VE_ERROR_INVALID_ARGUMENT);
}

// A caller built against a newer header may pass a larger structure with struct_size set to its
// full size; a size below sizeof(ve_config) is refused, but a larger one must be accepted.
TEST(Config, LargerStructFromANewerCallerIsRead) {
    struct Newer {
        ve_config base;
        uint32_t later_field;
    } newer;
    ve_config_init(&newer.base, 44100);
    newer.base.struct_size = sizeof newer;
    newer.later_field = 7;
    ve_expander* e = nullptr;
    EXPECT_EQ(ve_expander_create(&newer.base, &e), VE_OK);
    ve_expander_destroy(e);
}

// The smoothing range 0 to 1000 ms and the max_delay range 0 to 96000 are inclusive on both back
// ends; 1000.5 and 96001 are refused in the refusal cases.
TEST(Config, EdgesOfTheRangesAreAccepted) {
    for (float smoothing : {0.0f, 1000.0f}) {
        for (uint32_t maxDelay : {0u, 96000u}) {
            ve_config config = configFor(48000, VE_BACKEND_FLOAT, VE_TABLE_POLES, smoothing);
            config.max_delay = maxDelay;
            EXPECT_NE(ve::testing::makeExpander(config), nullptr);
            config.backend = VE_BACKEND_PACKED;
            EXPECT_NE(ve::testing::makeExpander(config), nullptr);
        }
    }
}

// Null handles and null buffers: codes, no crash. Zero frames need no buffers.
TEST(Handles, NullArguments) {
    // One zeroed buffer backs every channel; inNull and outNull each have one good and one null
    // channel, to show that each channel pointer is checked, not just the array.
    float buffer[8] = {};
    int16_t pcm[8] = {};
    const float* in[2] = {buffer, buffer};
    float* out[2] = {buffer, buffer};
    const float* inNull[2] = {buffer, nullptr};
    float* outNull[2] = {nullptr, buffer};
    EXPECT_EQ(ve_expander_process(nullptr, in, out, 1), VE_ERROR_INVALID_ARGUMENT);
    EXPECT_EQ(ve_expander_process_interleaved(nullptr, buffer, buffer, 1),
              VE_ERROR_INVALID_ARGUMENT);
    EXPECT_EQ(ve_expander_process_s16(nullptr, pcm, pcm, 1), VE_ERROR_INVALID_ARGUMENT);
    EXPECT_EQ(ve_expander_set_param(nullptr, VE_PARAM_SPREAD, 0.0f), VE_ERROR_INVALID_ARGUMENT);
    EXPECT_EQ(ve_expander_set_spread(nullptr, 0.0f), VE_ERROR_INVALID_ARGUMENT);
    EXPECT_EQ(ve_expander_set_center(nullptr, 0.0f), VE_ERROR_INVALID_ARGUMENT);
    EXPECT_EQ(ve_expander_set_input_scale(nullptr, 0.0f, 0.0f), VE_ERROR_INVALID_ARGUMENT);
    EXPECT_EQ(ve_expander_set_input_delay(nullptr, 0, 0), VE_ERROR_INVALID_ARGUMENT);
    EXPECT_EQ(ve_expander_set_enabled(nullptr, 1), VE_ERROR_INVALID_ARGUMENT);
    EXPECT_EQ(ve_expander_reset(nullptr), VE_ERROR_INVALID_ARGUMENT);
    // Calls that return a value rather than a code signal a null handle with 0 latency or a NaN
    // parameter, and destroy accepts null.
    EXPECT_EQ(ve_expander_latency(nullptr), 0u);
    EXPECT_TRUE(std::isnan(ve_expander_get_param(nullptr, VE_PARAM_SPREAD)));
    ve_expander_destroy(nullptr);
    EXPECT_EQ(ve_mono_to_stereo_process(nullptr, buffer, out, 1), VE_ERROR_INVALID_ARGUMENT);
    EXPECT_EQ(ve_mono_to_stereo_process_interleaved(nullptr, buffer, buffer, 1),
              VE_ERROR_INVALID_ARGUMENT);
    EXPECT_EQ(ve_mono_to_stereo_process_s16(nullptr, pcm, pcm, 1), VE_ERROR_INVALID_ARGUMENT);
    EXPECT_EQ(ve_mono_to_stereo_set_enabled(nullptr, 1), VE_ERROR_INVALID_ARGUMENT);
    EXPECT_EQ(ve_mono_to_stereo_reset(nullptr), VE_ERROR_INVALID_ARGUMENT);
    EXPECT_EQ(ve_mono_to_stereo_latency(nullptr), 0u);
    ve_mono_to_stereo_destroy(nullptr);

    // The buffer checks are repeated for each of the two concrete back ends.
    for (int backend : {VE_BACKEND_FLOAT, VE_BACKEND_PACKED}) {
        auto e = ve::testing::makeExpander(configFor(44100, backend));
        auto m = ve::testing::makeMonoToStereo(configFor(44100, backend));
        ASSERT_NE(e, nullptr);
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(ve_expander_process(e.get(), nullptr, out, 1), VE_ERROR_INVALID_ARGUMENT);
        EXPECT_EQ(ve_expander_process(e.get(), in, nullptr, 1), VE_ERROR_INVALID_ARGUMENT);
        EXPECT_EQ(ve_expander_process(e.get(), inNull, out, 1), VE_ERROR_INVALID_ARGUMENT);
        EXPECT_EQ(ve_expander_process(e.get(), in, outNull, 1), VE_ERROR_INVALID_ARGUMENT);
        EXPECT_EQ(ve_expander_process_interleaved(e.get(), nullptr, buffer, 1),
                  VE_ERROR_INVALID_ARGUMENT);
        EXPECT_EQ(ve_expander_process_s16(e.get(), pcm, nullptr, 1), VE_ERROR_INVALID_ARGUMENT);
        EXPECT_EQ(ve_mono_to_stereo_process(m.get(), nullptr, out, 1), VE_ERROR_INVALID_ARGUMENT);
        EXPECT_EQ(ve_mono_to_stereo_process(m.get(), buffer, outNull, 1),
                  VE_ERROR_INVALID_ARGUMENT);
        EXPECT_EQ(ve_mono_to_stereo_process_interleaved(m.get(), buffer, nullptr, 1),
                  VE_ERROR_INVALID_ARGUMENT);
        EXPECT_EQ(ve_mono_to_stereo_process_s16(m.get(), nullptr, pcm, 1),
                  VE_ERROR_INVALID_ARGUMENT);
        // Zero frames: nothing is read or written, so no buffer is needed.
        EXPECT_EQ(ve_expander_process(e.get(), nullptr, nullptr, 0), VE_OK);
        EXPECT_EQ(ve_expander_process_interleaved(e.get(), nullptr, nullptr, 0), VE_OK);
        EXPECT_EQ(ve_expander_process_s16(e.get(), nullptr, nullptr, 0), VE_OK);
        EXPECT_EQ(ve_mono_to_stereo_process(m.get(), nullptr, nullptr, 0), VE_OK);
        EXPECT_EQ(ve_mono_to_stereo_process_interleaved(m.get(), nullptr, nullptr, 0), VE_OK);
        EXPECT_EQ(ve_mono_to_stereo_process_s16(m.get(), nullptr, nullptr, 0), VE_OK);
        // Parameters this engine or this library does not have.
        EXPECT_EQ(ve_expander_set_param(e.get(), -1, 0.0f), VE_ERROR_INVALID_ARGUMENT);
        EXPECT_EQ(ve_expander_set_param(e.get(), ve_param_count(), 0.0f),
                  VE_ERROR_INVALID_ARGUMENT);
        // Index 99 is past the table, so the getter returns NaN, as it does for a null handle.
        EXPECT_TRUE(std::isnan(ve_expander_get_param(e.get(), 99)));
        // Spread is a valid index, but its engines field names only the expander, so the
        // mono-to-stereo engine refuses it.
        EXPECT_EQ(ve_mono_to_stereo_set_param(m.get(), VE_PARAM_SPREAD, 0.0f),
                  VE_ERROR_INVALID_ARGUMENT);
    }
}

// Out of range: clamped to the table (delays also to the configured maximum); not finite:
// ignored, the last good value stays.
TEST(Settings, ClampedOrIgnored) {
    ve_config config = configFor(44100);
    // A max_delay of 500 sets a delay ceiling below the table's 96000, so delays clamp to 500.
    config.max_delay = 500;
    auto e = ve::testing::makeExpander(config);
    ASSERT_NE(e, nullptr);
    // The cases run in order on one handle, so after a refused value the stored result is whatever
    // the previous case left: a NaN spread after 100 keeps the clamped 24, and the never-set right
    // input scale still reads its default 0. Delays round to the nearest integer, so 10.4 stores
    // 10 and 10.6 stores 11.
    struct Case {
        int param;
        float value;
        float stored;
        int result;
    } cases[] = {
        {VE_PARAM_SPREAD, 3.5f, 3.5f, VE_OK},
        {VE_PARAM_SPREAD, 100.0f, 24.0f, VE_OK},
        {VE_PARAM_SPREAD, NAN, 24.0f, VE_ERROR_INVALID_ARGUMENT},
        {VE_PARAM_SPREAD, -INFINITY, 24.0f, VE_ERROR_INVALID_ARGUMENT},
        {VE_PARAM_SPREAD, -200.0f, -80.0f, VE_OK},
        {VE_PARAM_CENTER, -1e30f, -80.0f, VE_OK},
        {VE_PARAM_INPUT_SCALE_LEFT, 24.0f, 24.0f, VE_OK},
        {VE_PARAM_INPUT_SCALE_RIGHT, INFINITY, 0.0f, VE_ERROR_INVALID_ARGUMENT},
        {VE_PARAM_DELAY_LEFT, 10.4f, 10.0f, VE_OK},
        {VE_PARAM_DELAY_LEFT, 10.6f, 11.0f, VE_OK},
        {VE_PARAM_DELAY_LEFT, -3.0f, 0.0f, VE_OK},
        {VE_PARAM_DELAY_RIGHT, 90000.0f, 500.0f, VE_OK},
        {VE_PARAM_DELAY_RIGHT, NAN, 500.0f, VE_ERROR_INVALID_ARGUMENT},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ve_expander_set_param(e.get(), c.param, c.value), c.result)
            << c.param << " " << c.value;
        EXPECT_EQ(ve_expander_get_param(e.get(), c.param), c.stored) << c.param << " " << c.value;
    }
    // 0xFFFFFFFF is clamped to the 500 maximum, while 7 passes unchanged.
    EXPECT_EQ(ve_expander_set_input_delay(e.get(), 0xFFFFFFFFu, 7), VE_OK);
    EXPECT_EQ(ve_expander_get_param(e.get(), VE_PARAM_DELAY_LEFT), 500.0f);
    EXPECT_EQ(ve_expander_get_param(e.get(), VE_PARAM_DELAY_RIGHT), 7.0f);
    // The pair setter reports the NaN left value as an error but still applies the finite right
    // one: left keeps 24 from the earlier case, and right becomes -6.
    EXPECT_EQ(ve_expander_set_input_scale(e.get(), NAN, -6.0f), VE_ERROR_INVALID_ARGUMENT);
    EXPECT_EQ(ve_expander_get_param(e.get(), VE_PARAM_INPUT_SCALE_LEFT), 24.0f);
    EXPECT_EQ(ve_expander_get_param(e.get(), VE_PARAM_INPUT_SCALE_RIGHT), -6.0f);
}

}  // namespace
