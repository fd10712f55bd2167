/*
 * Runs the public ve.h interface once: 48 kHz config, expander creation, four stereo frames
 * processed in place, destruction and a major-version check, with each failure exiting with its
 * own code from 1 to 4.
 */
#include <stdio.h>
#include <ve.h>

int main(void) {
    ve_config config;
    ve_expander* expander = NULL;
    float left[4] = {0.1f, -0.2f, 0.3f, -0.4f}, right[4] = {-0.1f, 0.2f, -0.3f, 0.4f};
    const float* in[2] = {left, right};
    float* out[2] = {left, right};
    if (ve_config_init(&config, 48000) != VE_OK) return 1;
    if (ve_expander_create(&config, &expander) != VE_OK) return 2;
    if (ve_expander_process(expander, in, out, 4) != VE_OK) return 3;
    ve_expander_destroy(expander);
    if (ve_version() >> 16 != VE_VERSION_MAJOR) return 4;
    puts("ve consumer ok");
    return 0;
}
