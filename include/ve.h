/*
 * ve — real-time stereo enhancement, full-resolution interface.
 *
 * Two engines behind distinct opaque handle types:
 *   ve_expander        — the stereo expander: widens a two-channel signal;
 *   ve_mono_to_stereo  — turns one channel into two.
 *
 * Units used throughout:
 *   - counts passed to the process functions are FRAMES (one sample per channel), never bytes;
 *   - gains are DECIBELS (linear = 10^(dB / 20));
 *   - delays and latencies are FRAMES at the engine's sample rate;
 *   - float samples have full scale at +-1.0; nothing inside clips, so outputs may exceed it and
 *     the caller decides what to do with them. int16 samples are converted at the edge
 *     (x / 32768 in, round and saturate out).
 *
 * Back-ends: the float back-end (the default; VE_BACKEND_AUTO chooses it) keeps full resolution
 * and carries its state so that its output is bit-identical however a stream is split into
 * calls. The packed back-end is the legacy packed 16-bit fixed-point arithmetic: float input is
 * rounded and saturated to 16 bits at its edge, and its output for int16 input is exactly that of
 * the legacy library for the same calls. While a setting moves, the packed back-end steps the
 * legacy gains every 32 frames; once its input has been exactly silent for 8192 frames its state
 * is cleared, so that silence in gives silence out (the legacy fixed-point filters can otherwise
 * keep humming at a few 16-bit steps).
 *
 * Calling rules for one handle: create; then any sequence of process, set and reset calls; then
 * destroy exactly once. Calls on one handle must not overlap in time; different handles are
 * independent and may be used from different threads. Every setter, process and reset call is
 * real-time safe: no allocation, no lock, no system call. Settings out of range are clamped to the
 * published range (ve_param_info); non-finite settings are ignored (the last good value stays).
 * Non-finite input samples count as silence. Functions that return int return a VE_* result.
 */
#ifndef VE_H
#define VE_H

#include <stddef.h>
#include <stdint.h>

#if defined(_WIN32)
#define VE_API
#else
#define VE_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Version ------------------------------------------------------------------------------ */

#define VE_VERSION_MAJOR 1
#define VE_VERSION_MINOR 2
#define VE_VERSION_PATCH 0

/* The library's version as (major << 16) | (minor << 8) | patch; compare with the macros above
 * to find the header a program was built with differs from the library it runs with. */
VE_API uint32_t ve_version(void);
/* The same as text, "1.2.0"; a static string. */
VE_API const char* ve_version_string(void);

/* ---- Results ------------------------------------------------------------------------------ */

/* These values stay fixed for the life of major version 1. */
#define VE_OK 0
#define VE_ERROR_INVALID_ARGUMENT 1  /* a null pointer or an unknown enumeration value */
#define VE_ERROR_UNSUPPORTED_RATE 2  /* the sample rate is outside what ve_rate_supported accepts */
#define VE_ERROR_UNSUPPORTED_BACKEND 3 /* the back-end cannot run this configuration */
#define VE_ERROR_OUT_OF_MEMORY 4
#define VE_ERROR_INVALID_CONFIG 5    /* struct_size too small, or a field outside its range */

/* A static English text for a result code ("unsupported sample rate", ...); never null, also for
 * unknown codes. */
VE_API const char* ve_strerror(int result);

/* ---- Configuration ------------------------------------------------------------------------ */

typedef enum ve_backend {
    VE_BACKEND_AUTO = 0,   /* the float back-end */
    VE_BACKEND_FLOAT = 1,  /* 32-bit float samples, double-precision filter state */
    VE_BACKEND_PACKED = 2  /* the legacy packed 16-bit fixed-point arithmetic; only at the rates of
                              ve_tabulated_rates (VE_ERROR_UNSUPPORTED_BACKEND elsewhere) */
} ve_backend;

/* The expander's shaping filter. The mono-to-stereo engine ignores it. */
typedef enum ve_table {
    VE_TABLE_POLES = 0,    /* pole-pair resonators (default); the direct path is delayed */
    VE_TABLE_SECTIONS = 1  /* one pole-zero section; no direct-path delay */
} ve_table;

typedef struct ve_config {
    uint32_t struct_size;  /* sizeof(ve_config) as the caller knows it; set by ve_config_init */
    uint32_t sample_rate;  /* Hz */
    int32_t backend;       /* ve_backend */
    int32_t table;         /* ve_table */
    uint32_t max_delay;    /* frames; input delays up to this need no allocation (default and
                              limit: the maximum of VE_PARAM_DELAY_LEFT) */
    float smoothing_ms;    /* ramp time of gain changes and delay crossfades in milliseconds
                              (default 10; 0 steps at once; at most 1000) */
} ve_config;

/* Fills *config with the defaults for sample_rate: float back-end, pole table, the largest
 * maximum delay, 10 ms smoothing. Returns VE_ERROR_INVALID_ARGUMENT for a null config. */
VE_API int ve_config_init(ve_config* config, uint32_t sample_rate);

/* ---- Facts -------------------------------------------------------------------------------- */

/* 1 when an engine can be created at sample_rate (Hz), else 0. */
VE_API int ve_rate_supported(uint32_t sample_rate);
/* The lowest and highest supported rates (Hz); either pointer may be null. */
VE_API void ve_rate_range(uint32_t* lowest, uint32_t* highest);
/* The rates for which the filters are tabulated (the rest are derived from them): writes a
 * pointer to a static array to *rates and returns its length. */
VE_API size_t ve_tabulated_rates(const uint32_t** rates);

/* 1 when `backend` can run on this processor, else 0. */
VE_API int ve_backend_available(int backend);
/* "auto", "float" or "packed"; null for an unknown value. */
VE_API const char* ve_backend_name(int backend);
/* The instruction set the back-end's kernels use on this processor ("avx512", "avx2", "sse2",
 * "scalar"); null for an unknown value. */
VE_API const char* ve_backend_kernels(int backend);

/* The settings. Values stay fixed for the life of major version 1; new ones are appended.
 *
 * Every setting added after the first six has a neutral value, its default in the plain library,
 * at which the output is bit for bit what it was without it. The settings act in this order:
 * width (inside the engine), mix with the dry input, bass mono, level match, mono guard, output
 * gain. "Dry" is always the unprocessed input delayed by the engine's latency, so it lines up. */
typedef enum ve_param {
    VE_PARAM_SPREAD = 0,             /* expander: level of the difference signal, dB */
    VE_PARAM_CENTER = 1,             /* expander: own signal subtracted in the difference, dB */
    VE_PARAM_INPUT_SCALE_LEFT = 2,   /* expander: dB */
    VE_PARAM_INPUT_SCALE_RIGHT = 3,  /* expander: dB */
    VE_PARAM_DELAY_LEFT = 4,         /* expander: input delay, frames (whole) */
    VE_PARAM_DELAY_RIGHT = 5,        /* expander: input delay, frames (whole) */
    VE_PARAM_COUNT_V1 = 6,
    /* Both engines: how much of the engine's effect, %, 0 to 200 (neutral 100). 0 gives the dry
     * signal. The expander scales its difference signal, on top of the spread gain (the two
     * multiply); mono to stereo scales what it adds to the input on each channel. */
    VE_PARAM_WIDTH = 6,
    /* Both engines: share of the processed signal against the dry one, %, 0 to 100 (neutral
     * 100). */
    VE_PARAM_MIX = 7,
    /* Both engines: gain at the very end, dB (neutral 0). */
    VE_PARAM_OUTPUT_GAIN = 8,
    /* Both engines: 1 keeps the output at the input's loudness, 0 (neutral) leaves the engine's
     * own levels. The gain comes from comparing the K-weighted power of input and output over
     * the last seconds of non-silent audio; when a setting moves, a prediction from the engine's
     * frequency responses carries the gain along at once, so widening does not change the level.
     * Mono to stereo with 1 also balances its channels: both get the same filtering with opposite
     * phase turns, each at the input's loudness (as the bypass gives them), so the image sits in
     * the centre. Front ends start with 1 (ve_param_info.product_default). */
    VE_PARAM_LEVEL_MATCH = 9,
    /* Both engines: the bass corner, Hz, 40 to 300 (neutral 75). The expander's difference path
     * takes the other channel only above it (the corner of its high-pass; the packed back-end
     * keeps that high-pass at 75 Hz), and bass mono keeps the output's side out below it. A
     * change glides there over the smoothing time. */
    VE_PARAM_BASS = 10,
    /* Both engines: 1 removes the output's side signal below the bass corner, so bass stays mono:
     * at the corner and below, the side is at least 40 dB weaker than it would be (an
     * eighth-order split at 1.8 times the corner, where the side is 6 dB down; an octave above
     * that it is whole again; the mid passes through the split's all-pass so the two stay in
     * phase). 0 (neutral) leaves the side alone. Switching crossfades over the smoothing time. */
    VE_PARAM_BASS_MONO = 11,
    /* Both engines: 1 narrows the output while its correlation over about 300 ms falls below
     * the threshold, like a compressor acting on the side signal, until the correlation is back
     * at the threshold (material wholly in opposite phase ends as its mono sum). 0 (neutral)
     * leaves it alone. */
    VE_PARAM_MONO_GUARD = 12,
    VE_PARAM_MONO_GUARD_THRESHOLD = 13, /* correlation, -1 to 1 (default 0) */
    VE_PARAM_MONO_GUARD_ATTACK = 14,    /* ms, how fast the guard narrows (default 10) */
    VE_PARAM_MONO_GUARD_RELEASE = 15,   /* ms, how fast it lets go (default 500) */
    VE_PARAM_COUNT_V1_2 = 16
} ve_param;

#define VE_ENGINE_EXPANDER 1u
#define VE_ENGINE_MONO_TO_STEREO 2u

typedef struct ve_param_info {
    const char* name;     /* stable identifier for files, options and ports: "spread" */
    const char* label;    /* for people: "Spread" */
    const char* unit;     /* "dB", "frames", "%", "Hz", "ms" or "" */
    const char* help;     /* one sentence */
    float minimum;
    float maximum;
    float default_value;
    uint32_t engines;     /* VE_ENGINE_* bits of the engines that have it */
    int32_t integer;      /* 1 when only whole values are meaningful (they are rounded); a
                             switch is an integer parameter from 0 to 1 */
    /* Appended in 1.2. The value front ends (tools, plugins, bindings) start with; it differs
     * from default_value, the plain library's neutral start, only where products are expected to
     * do more by default (level_match). */
    float product_default;
} ve_param_info;

/* The number of parameters this library knows (at least VE_PARAM_COUNT_V1; VE_PARAM_COUNT_V1_2
 * from version 1.2). */
VE_API int ve_param_count(void);
/* The description of `param`, a static record; null for an unknown parameter. */
VE_API const ve_param_info* ve_param_get_info(int param);
/* The parameter named `name` (ve_param_info.name), or -1. */
VE_API int ve_param_find(const char* name);

/* The latency in frames an engine with this configuration adds (the expander's direct-path
 * delay, the mono-to-stereo filter's delay), written to *frames. `engine` is a VE_ENGINE_*
 * value. Fails like creation would. */
VE_API int ve_latency(uint32_t engine, const ve_config* config, uint32_t* frames);

/* ---- Stereo expander ---------------------------------------------------------------------- */

typedef struct ve_expander ve_expander;

/* Creates an expander; writes it (or null on failure) to *expander. Nothing is kept on failure. */
VE_API int ve_expander_create(const ve_config* config, ve_expander** expander);
/* Destroys it; null is ignored. */
VE_API void ve_expander_destroy(ve_expander* expander);

/* Planar: in[0], in[1] are the left and right inputs, out[0], out[1] the outputs, `frames` long.
 * An output may be the same array as its input (in place); other overlaps are not allowed. */
VE_API int ve_expander_process(ve_expander* expander, const float* const* in, float* const* out,
                               size_t frames);
/* Interleaved float stereo, left first. `in` may equal `out`. */
VE_API int ve_expander_process_interleaved(ve_expander* expander, const float* in, float* out,
                                           size_t frames);
/* Interleaved 16-bit stereo, left first; outputs saturate. `in` may equal `out`. */
VE_API int ve_expander_process_s16(ve_expander* expander, const int16_t* in, int16_t* out,
                                   size_t frames);

/* Sets a parameter (see ve_param_info for units and ranges); the value moves there over the
 * smoothing time. VE_ERROR_INVALID_ARGUMENT for a parameter this engine does not have, and for a
 * non-finite value (which is ignored). Delays are also clamped to the configured max_delay. */
VE_API int ve_expander_set_param(ve_expander* expander, int param, float value);
/* The value last set (after clamping), not the ramp's current position; NAN for a null handle or
 * a parameter this engine does not have. */
VE_API float ve_expander_get_param(const ve_expander* expander, int param);
/* Shorthands of ve_expander_set_param. */
VE_API int ve_expander_set_spread(ve_expander* expander, float decibels);
VE_API int ve_expander_set_center(ve_expander* expander, float decibels);
VE_API int ve_expander_set_input_scale(ve_expander* expander, float left_db, float right_db);
VE_API int ve_expander_set_input_delay(ve_expander* expander, uint32_t left_frames,
                                       uint32_t right_frames);
/* 0 bypasses (output = input, not delayed, and the signal state is reset); non-zero processes. */
VE_API int ve_expander_set_enabled(ve_expander* expander, int enabled);
/* Returns the engine to silent signal state at once; settings stay and ramps end at their
 * targets. */
VE_API int ve_expander_reset(ve_expander* expander);
/* The latency of this engine in frames. */
VE_API uint32_t ve_expander_latency(const ve_expander* expander);

/* ---- Mono to stereo ----------------------------------------------------------------------- */

typedef struct ve_mono_to_stereo ve_mono_to_stereo;

VE_API int ve_mono_to_stereo_create(const ve_config* config, ve_mono_to_stereo** engine);
VE_API void ve_mono_to_stereo_destroy(ve_mono_to_stereo* engine);

/* `in` is mono, `frames` long; out[0], out[1] are the left and right outputs. `in` may be the
 * same array as out[0] or out[1]. */
VE_API int ve_mono_to_stereo_process(ve_mono_to_stereo* engine, const float* in,
                                     float* const* out, size_t frames);
/* Mono in, interleaved stereo out; the buffers must not overlap. */
VE_API int ve_mono_to_stereo_process_interleaved(ve_mono_to_stereo* engine, const float* in,
                                                 float* out, size_t frames);
/* Mono 16-bit in, interleaved 16-bit stereo out; outputs saturate. No overlap. */
VE_API int ve_mono_to_stereo_process_s16(ve_mono_to_stereo* engine, const int16_t* in,
                                         int16_t* out, size_t frames);
/* As ve_expander_set_param and ve_expander_get_param, for the parameters whose engines include
 * VE_ENGINE_MONO_TO_STEREO (the expander's own ones give VE_ERROR_INVALID_ARGUMENT and NAN). */
VE_API int ve_mono_to_stereo_set_param(ve_mono_to_stereo* engine, int param, float value);
VE_API float ve_mono_to_stereo_get_param(const ve_mono_to_stereo* engine, int param);
/* 0 bypasses (the mono input on both channels); non-zero processes. */
VE_API int ve_mono_to_stereo_set_enabled(ve_mono_to_stereo* engine, int enabled);
VE_API int ve_mono_to_stereo_reset(ve_mono_to_stereo* engine);
VE_API uint32_t ve_mono_to_stereo_latency(const ve_mono_to_stereo* engine);

#ifdef __cplusplus
}
#endif

#endif /* VE_H */
