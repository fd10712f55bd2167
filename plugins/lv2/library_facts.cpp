#include "plugins/lv2/library_facts.h"

#include "ve.h"

namespace ve::lv2 {

ControlRange parameterRange(int param) {
    const ve_param_info* info = ve_param_get_info(param);
    if (info == nullptr) return ControlRange{0.0f, 0.0f, 0.0f};
    // Plugins are products: they start where the library says products start.
    return ControlRange{info->minimum, info->maximum, info->product_default};
}

uint32_t wholeSampleRate(double rate) {
    if (!(rate >= 1.0 && rate <= 4294967295.0)) return 0;
    const auto whole = static_cast<uint32_t>(rate);
    return static_cast<double>(whole) == rate ? whole : 0;
}

std::string supportedRatesText() {
    uint32_t lowest = 0, highest = 0;
    ve_rate_range(&lowest, &highest);
    const uint32_t* tabulated = nullptr;
    const size_t count = ve_tabulated_rates(&tabulated);

    // A library that derives filters for rates between its tables accepts the rates next to
    // them as well; one that knows only its tables accepts none of those.
    bool everyRate = lowest < highest;
    for (size_t i = 0; i < count && everyRate; ++i) {
        const uint32_t neighbour = tabulated[i] < highest ? tabulated[i] + 1 : tabulated[i] - 1;
        everyRate = ve_rate_supported(neighbour) != 0;
    }
    if (everyRate) {
        return "any whole rate from " + std::to_string(lowest) + " to " + std::to_string(highest) +
               " Hz";
    }
    std::string text;
    size_t listed = 0;
    for (size_t i = 0; i < count; ++i) {
        if (ve_rate_supported(tabulated[i]) != 0) ++listed;
    }
    size_t written = 0;
    for (size_t i = 0; i < count; ++i) {
        if (ve_rate_supported(tabulated[i]) == 0) continue;
        if (written > 0) text += written + 1 == listed ? " and " : ", ";
        text += std::to_string(tabulated[i]);
        ++written;
    }
    return text + " Hz";
}

}  // namespace ve::lv2
