/* A C caller of libve: the header must compile as C and the exports link by their plain names.
 * Exits non-zero on any failure. */
#include <stdio.h>
#include <string.h>

#include "ve.h"

int main(void) {
    ve_config config;
    ve_expander* expander = NULL;
    ve_mono_to_stereo* mono = NULL;
    float left[300], right[300], interleaved[600];
    int16_t pcm[600];
    const float* in[2];
    float* out[2];
    uint32_t latency = 0;
    int i;

    if (ve_config_init(&config, 44100) != VE_OK) return 1;
    if (ve_expander_create(&config, &expander) != VE_OK || expander == NULL) return 2;
    config.backend = VE_BACKEND_PACKED;
    if (ve_mono_to_stereo_create(&config, &mono) != VE_OK || mono == NULL) return 3;
    /* Deterministic test samples: left is ((i*37)%200 - 100)/100, in [-1, 0.99] (i = 3 gives
       0.11), and pcm holds both channels interleaved, scaled by 20000 so they fit in int16_t. */
    for (i = 0; i < 300; ++i) {
        left[i] = (float)((i * 37) % 200 - 100) / 100.0f;
        right[i] = (float)((i * 53) % 300 - 150) / 150.0f;
        pcm[2 * i] = (int16_t)(left[i] * 20000.0f);
        pcm[2 * i + 1] = (int16_t)(right[i] * 20000.0f);
    }
    in[0] = left;
    in[1] = right;
    /* Outputs alias the inputs, so the planar call below processes in place. */
    out[0] = left;
    out[1] = right;
    if (ve_expander_set_spread(expander, 3.0f) != VE_OK) return 4;
    if (ve_expander_set_param(expander, ve_param_find("delay_left"), 12.0f) != VE_OK) return 5;
    if (ve_expander_process(expander, in, out, 300) != VE_OK) return 6;
    /* 300 frames here means 600 interleaved int16 samples, again processed in place. */
    if (ve_expander_process_s16(expander, pcm, pcm, 300) != VE_OK) return 7;
    /* Reads the expander's left output and writes 300 interleaved stereo frames into the 600-float
       buffer. */
    if (ve_mono_to_stereo_process_interleaved(mono, left, interleaved, 300) != VE_OK) return 8;
    /* Only a latency of exactly 22 frames passes. */
    if (ve_latency(VE_ENGINE_MONO_TO_STEREO, &config, &latency) != VE_OK || latency != 22) return 9;
    if (strcmp(ve_backend_name(VE_BACKEND_FLOAT), "float") != 0) return 10;
    printf("libve %s: %s, latency %u\n", ve_version_string(), ve_strerror(VE_OK),
           (unsigned)ve_expander_latency(expander));
    ve_expander_destroy(expander);
    ve_mono_to_stereo_destroy(mono);
    return 0;
}
