/*
 * Starts from the library's default configuration for the rate and overrides only table and
 * back-end; *engine is nulled first, so a failure leaves it null.
 */
#include "plugins/lv2/expander_engine.h"

namespace ve::lv2 {

int createExpander(uint32_t sampleRate, const EngineChoice& choice, ve_expander** engine) {
    *engine = nullptr;
    ve_config config;
    const int result = ve_config_init(&config, sampleRate);
    if (result != VE_OK) return result;
    config.table = choice.table;
    config.backend = choice.backend;
    return ve_expander_create(&config, engine);
}

}  // namespace ve::lv2
