#pragma once
// URIs and port indices of the plugins in ve.lv2. They are an interface: hosts store them in
// sessions and presets, so they never change, and new ports go at the end. The .ttl files
// describe the same ports.

#include <cstdint>

#include "ve.h"

namespace ve::lv2 {

inline constexpr const char* kStereoExpanderUri = "urn:ve32:lv2:stereo-expander";
inline constexpr const char* kMonoToStereoUri = "urn:ve32:lv2:mono-to-stereo";

namespace expander_port {
enum : uint32_t {
    kInLeft = 0,              // in_l
    kInRight = 1,             // in_r
    kOutLeft = 2,             // out_l
    kOutRight = 3,            // out_r
    kEnabled = 4,             // enabled         lv2:enabled designation, 0 bypasses
    kSpread = 5,              // spread          dB
    kCenter = 6,              // center          dB
    kInputScaleL = 7,         // input_scale_l   dB
    kInputScaleR = 8,         // input_scale_r   dB
    kInputDelayL = 9,         // input_delay_l   frames
    kInputDelayR = 10,        // input_delay_r   frames
    kShaping = 11,            // shaping         0 pole pairs, 1 second-order section
    kBackend = 12,            // backend         0 automatic, 1 floating point, 2 packed 16-bit
    kLatency = 13,            // latency         output, frames
    kInputCorrelation = 14,   // input_correlation    output, -1 to 1
    kOutputCorrelation = 15,  // output_correlation   output, -1 to 1
    kInputWidth = 16,         // input_width          output, dB (side against mid)
    kOutputWidth = 17,        // output_width         output, dB
    // The library's later settings, under the library's names (kParameterPorts below).
    kWidth = 18,               // width                 %
    kMix = 19,                 // mix                   %
    kOutputGain = 20,          // output_gain           dB
    kLevelMatch = 21,          // level_match           toggle
    kBass = 22,                // bass                  Hz
    kBassMono = 23,            // bass_mono             toggle
    kMonoGuard = 24,           // mono_guard            toggle
    kMonoGuardThreshold = 25,  // mono_guard_threshold  correlation
    kMonoGuardAttack = 26,     // mono_guard_attack     ms
    kMonoGuardRelease = 27,    // mono_guard_release    ms
    kCount = 28
};
}  // namespace expander_port

namespace mono_to_stereo_port {
enum : uint32_t {
    kIn = 0,                   // in
    kOutLeft = 1,              // out_l
    kOutRight = 2,             // out_r
    kEnabled = 3,              // enabled   lv2:enabled designation, 0 bypasses
    kLatency = 4,              // latency   output, frames
    kOutputCorrelation = 5,    // output_correlation   output, -1 to 1
    kOutputWidth = 6,          // output_width         output, dB (side against mid)
    kWidth = 7,                // width                 %
    kMix = 8,                  // mix                   %
    kOutputGain = 9,           // output_gain           dB
    kLevelMatch = 10,          // level_match           toggle
    kBass = 11,                // bass                  Hz
    kBassMono = 12,            // bass_mono             toggle
    kMonoGuard = 13,           // mono_guard            toggle
    kMonoGuardThreshold = 14,  // mono_guard_threshold  correlation
    kMonoGuardAttack = 15,     // mono_guard_attack     ms
    kMonoGuardRelease = 16,    // mono_guard_release    ms
    kCount = 17
};
}  // namespace mono_to_stereo_port

// The control ports that carry a library parameter, with their symbols: the plugins feed the
// engine from them, the description generator describes them from the library's facts, and the
// preset generator writes presets' values to them.
struct ParameterPort {
    int param;
    uint32_t port;
    const char* symbol;
};

inline constexpr ParameterPort kExpanderParameterPorts[] = {
    {VE_PARAM_SPREAD, expander_port::kSpread, "spread"},
    {VE_PARAM_CENTER, expander_port::kCenter, "center"},
    {VE_PARAM_INPUT_SCALE_LEFT, expander_port::kInputScaleL, "input_scale_l"},
    {VE_PARAM_INPUT_SCALE_RIGHT, expander_port::kInputScaleR, "input_scale_r"},
    {VE_PARAM_DELAY_LEFT, expander_port::kInputDelayL, "input_delay_l"},
    {VE_PARAM_DELAY_RIGHT, expander_port::kInputDelayR, "input_delay_r"},
    {VE_PARAM_WIDTH, expander_port::kWidth, "width"},
    {VE_PARAM_MIX, expander_port::kMix, "mix"},
    {VE_PARAM_OUTPUT_GAIN, expander_port::kOutputGain, "output_gain"},
    {VE_PARAM_LEVEL_MATCH, expander_port::kLevelMatch, "level_match"},
    {VE_PARAM_BASS, expander_port::kBass, "bass"},
    {VE_PARAM_BASS_MONO, expander_port::kBassMono, "bass_mono"},
    {VE_PARAM_MONO_GUARD, expander_port::kMonoGuard, "mono_guard"},
    {VE_PARAM_MONO_GUARD_THRESHOLD, expander_port::kMonoGuardThreshold, "mono_guard_threshold"},
    {VE_PARAM_MONO_GUARD_ATTACK, expander_port::kMonoGuardAttack, "mono_guard_attack"},
    {VE_PARAM_MONO_GUARD_RELEASE, expander_port::kMonoGuardRelease, "mono_guard_release"},
};

inline constexpr ParameterPort kMonoToStereoParameterPorts[] = {
    {VE_PARAM_WIDTH, mono_to_stereo_port::kWidth, "width"},
    {VE_PARAM_MIX, mono_to_stereo_port::kMix, "mix"},
    {VE_PARAM_OUTPUT_GAIN, mono_to_stereo_port::kOutputGain, "output_gain"},
    {VE_PARAM_LEVEL_MATCH, mono_to_stereo_port::kLevelMatch, "level_match"},
    {VE_PARAM_BASS, mono_to_stereo_port::kBass, "bass"},
    {VE_PARAM_BASS_MONO, mono_to_stereo_port::kBassMono, "bass_mono"},
    {VE_PARAM_MONO_GUARD, mono_to_stereo_port::kMonoGuard, "mono_guard"},
    {VE_PARAM_MONO_GUARD_THRESHOLD, mono_to_stereo_port::kMonoGuardThreshold,
     "mono_guard_threshold"},
    {VE_PARAM_MONO_GUARD_ATTACK, mono_to_stereo_port::kMonoGuardAttack, "mono_guard_attack"},
    {VE_PARAM_MONO_GUARD_RELEASE, mono_to_stereo_port::kMonoGuardRelease, "mono_guard_release"},
};

}  // namespace ve::lv2
