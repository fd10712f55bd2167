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
#define VE_VERSION_MINOR 1
#define VE_VERSION_PATCH 0

/* The library's version as (major << 16) | (minor << 8) | patch; compare with the macros above
 * to find the header a program was built with differs from the library it runs with. */
VE_API uint32_t ve_version(void);
/* The same as text, "1.1.0"; a static string. */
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
/* The instruction set the back-end's kernels use on this processor ("avx2", "sse2",
 * "scalar"); null for an unknown value. */
VE_API const char* ve_backend_kernels(int backend);

/* The settings. Values stay fixed for the life of major version 1; new ones are appended. */
typedef enum ve_param {
    VE_PARAM_SPREAD = 0,             /* expander: level of the difference signal, dB */
    VE_PARAM_CENTER = 1,             /* expander: own signal subtracted in the difference, dB */
    VE_PARAM_INPUT_SCALE_LEFT = 2,   /* expander: dB */
    VE_PARAM_INPUT_SCALE_RIGHT = 3,  /* expander: dB */
    VE_PARAM_DELAY_LEFT = 4,         /* expander: input delay, frames (whole) */
    VE_PARAM_DELAY_RIGHT = 5,        /* expander: input delay, frames (whole) */
    VE_PARAM_COUNT_V1 = 6
} ve_param;

#define VE_ENGINE_EXPANDER 1u
#define VE_ENGINE_MONO_TO_STEREO 2u

typedef struct ve_param_info {
    const char* name;     /* stable identifier for files, options and ports: "spread" */
    const char* label;    /* for people: "Spread" */
    const char* unit;     /* "dB", "frames", "%", "Hz" or "" */
    const char* help;     /* one sentence */
    float minimum;
    float maximum;
    float default_value;
    uint32_t engines;     /* VE_ENGINE_* bits of the engines that have it */
    int32_t integer;      /* 1 when only whole values are meaningful (they are rounded) */
} ve_param_info;

/* The number of parameters this library knows (at least VE_PARAM_COUNT_V1). */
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
