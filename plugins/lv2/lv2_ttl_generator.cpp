// Fills in the library's facts in a plugin description: lv2_ttl_generator TEMPLATE OUTPUT.
//
// A field @NAME.WHAT@ in the template becomes a number, where NAME is a control port symbol fed
// from a library parameter (WHAT is minimum, maximum or default) or ENGINE_latency (WHAT is
// minimum or maximum over every sample rate and configuration the library offers) or meter_width
// (WHAT is minimum or maximum: the limits of the stereo meter's width reading). An unknown
// field stops the build instead of leaving a wrong description behind.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <limits>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "dsp/analysis/stereo_meter.h"
#include "ve.h"

namespace {

struct PortParameter {
    const char* symbol;
    int param;
};
const PortParameter kPortParameters[] = {
    {"spread", VE_PARAM_SPREAD},
    {"center", VE_PARAM_CENTER},
    {"input_scale_l", VE_PARAM_INPUT_SCALE_LEFT},
    {"input_scale_r", VE_PARAM_INPUT_SCALE_RIGHT},
    {"input_delay_l", VE_PARAM_DELAY_LEFT},
    {"input_delay_r", VE_PARAM_DELAY_RIGHT},
};

// The rates at which latencies are looked at: the library's own tables, the ends of its range and
// the rates studios use, as far as the library accepts them.
std::vector<uint32_t> ratesToSurvey() {
    std::set<uint32_t> rates = {8000,  11025, 12000, 16000,  22050,  24000,  32000,  44100, 48000,
                                64000, 88200, 96000, 128000, 176400, 192000, 352800, 384000};
    uint32_t lowest = 0, highest = 0;
    ve_rate_range(&lowest, &highest);
    rates.insert(lowest);
    rates.insert(highest);
    const uint32_t* tabulated = nullptr;
    const size_t count = ve_tabulated_rates(&tabulated);
    rates.insert(tabulated, tabulated + count);
    std::vector<uint32_t> supported;
    for (uint32_t rate : rates) {
        if (ve_rate_supported(rate) != 0) supported.push_back(rate);
    }
    return supported;
}

// The smallest and largest latency of an engine over every surveyed rate, table and back-end.
bool latencyRange(uint32_t engine, uint32_t* minimum, uint32_t* maximum) {
    bool found = false;
    for (uint32_t rate : ratesToSurvey()) {
        for (int table : {VE_TABLE_POLES, VE_TABLE_SECTIONS}) {
            for (int backend : {VE_BACKEND_AUTO, VE_BACKEND_FLOAT, VE_BACKEND_PACKED}) {
                ve_config config;
                if (ve_config_init(&config, rate) != VE_OK) continue;
                config.table = table;
                config.backend = backend;
                uint32_t frames = 0;
                if (ve_latency(engine, &config, &frames) != VE_OK) continue;
                *minimum = found ? std::min(*minimum, frames) : frames;
                *maximum = found ? std::max(*maximum, frames) : frames;
                found = true;
            }
        }
    }
    return found;
}

std::string number(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.9g", value);
    std::string result = text;
    // Turtle reads a number with a point as a decimal; keep floats looking like floats.
    if (result.find_first_of(".e") == std::string::npos) result += ".0";
    return result;
}

// The value of one field, or false when the field is unknown.
bool fieldValue(const std::string& field, std::string* value) {
    const size_t dot = field.find('.');
    if (dot == std::string::npos) return false;
    const std::string name = field.substr(0, dot);
    const std::string what = field.substr(dot + 1);

    for (const PortParameter& entry : kPortParameters) {
        if (name != entry.symbol) continue;
        const ve_param_info* info = ve_param_get_info(entry.param);
        if (info == nullptr) return false;
        const double v = what == "minimum"   ? info->minimum
                         : what == "maximum" ? info->maximum
                         : what == "default" ? info->default_value
                                             : std::numeric_limits<double>::quiet_NaN();
        if (std::isnan(v)) return false;
        *value = info->integer != 0 ? std::to_string(static_cast<long long>(v)) : number(v);
        return true;
    }

    if (name == "meter_width" && (what == "minimum" || what == "maximum")) {
        *value = number(what == "minimum" ? ve::meter::StereoMeter::kWidthMinimumDb
                                          : ve::meter::StereoMeter::kWidthMaximumDb);
        return true;
    }

    uint32_t engine = 0;
    if (name == "expander_latency") engine = VE_ENGINE_EXPANDER;
    if (name == "mono_to_stereo_latency") engine = VE_ENGINE_MONO_TO_STEREO;
    if (engine == 0 || (what != "minimum" && what != "maximum")) return false;
    uint32_t minimum = 0, maximum = 0;
    if (!latencyRange(engine, &minimum, &maximum)) return false;
    *value = std::to_string(what == "minimum" ? minimum : maximum);
    return true;
}

// The length of the field @name.what@ that starts at `at` (lower-case letters and underscores on
// both sides of the dot), or 0 when none starts there: Turtle's own @prefix is no field.
size_t fieldLength(const std::string& text, size_t at) {
    if (text[at] != '@') return 0;
    size_t i = at + 1;
    auto word = [&] {
        const size_t start = i;
        while (i < text.size() && ((text[i] >= 'a' && text[i] <= 'z') || text[i] == '_')) ++i;
        return i > start;
    };
    if (!word() || i >= text.size() || text[i] != '.') return 0;
    ++i;
    if (!word() || i >= text.size() || text[i] != '@') return 0;
    return i + 1 - at;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: lv2_ttl_generator TEMPLATE OUTPUT\n";
        return 2;
    }
    std::ifstream in(argv[1]);
    if (!in) {
        std::cerr << "lv2_ttl_generator: cannot read " << argv[1] << "\n";
        return 1;
    }
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};

    std::string result;
    for (size_t at = 0; at < text.size();) {
        const size_t length = fieldLength(text, at);
        if (length == 0) {
            result += text[at++];
            continue;
        }
        const std::string field = text.substr(at + 1, length - 2);
        std::string value;
        if (!fieldValue(field, &value)) {
            std::cerr << "lv2_ttl_generator: " << argv[1] << ": unknown field @" << field << "@\n";
            return 1;
        }
        result += value;
        at += length;
    }

    // Written whole to a temporary name first, so an interrupted build leaves no half file.
    const std::string temporary = std::string(argv[2]) + ".tmp";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out << result;
        if (!out.flush()) {
            std::cerr << "lv2_ttl_generator: cannot write " << temporary << "\n";
            return 1;
        }
    }
    if (std::rename(temporary.c_str(), argv[2]) != 0) {
        std::cerr << "lv2_ttl_generator: cannot write " << argv[2] << "\n";
        return 1;
    }
    return 0;
}
