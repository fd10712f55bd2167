// Fills in the library's facts in a plugin description: lv2_ttl_generator TEMPLATE OUTPUT.
//
// A field @NAME.WHAT@ in the template becomes a number, where NAME is a control port symbol fed
// from a library parameter (WHAT is minimum, maximum or default: the value products start with)
// or ENGINE_latency (WHAT is minimum or maximum over every sample rate and configuration the
// library offers) or meter_width (WHAT is minimum or maximum: the limits of the stereo meter's
// width reading). @controls.ENGINE@ (expander, mono_to_stereo) becomes the whole description of
// the plugin's ports for the library's later settings (plugin_ports.h), one after the other, each
// opened with "] , [": name, help, unit, range and default all from the library. An unknown field
// stops the build instead of leaving a wrong description behind.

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
#include "plugins/lv2/plugin_ports.h"
#include "ve.h"

namespace {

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

// A Turtle string literal.
std::string turtleString(const char* text) {
    std::string result = "\"";
    for (const char* c = text; *c != '\0'; ++c) {
        if (*c == '"' || *c == '\\') result += '\\';
        result += *c;
    }
    return result + "\"";
}

// The LV2 unit for a library unit; empty where LV2 has none.
std::string unitOf(const std::string& unit) {
    if (unit == "dB") return "units:db";
    if (unit == "%") return "units:pc";
    if (unit == "Hz") return "units:hz";
    if (unit == "ms") return "units:ms";
    if (unit == "frames") return "units:frame";
    return "";
}

// Port descriptions for the settings the library added after its first six.
template <size_t N>
std::string controlPorts(const ve::lv2::ParameterPort (&ports)[N]) {
    std::string text;
    for (const ve::lv2::ParameterPort& entry : ports) {
        if (entry.param < VE_PARAM_COUNT_V1) continue;
        const ve_param_info* info = ve_param_get_info(entry.param);
        const bool integer = info->integer != 0;
        const bool toggle = integer && info->minimum == 0.0f && info->maximum == 1.0f;
        auto value = [&](double v) {
            return integer ? std::to_string(static_cast<long long>(v)) : number(v);
        };
        text += "\t] , [\n";
        text += "\t\ta lv2:ControlPort , lv2:InputPort ;\n";
        text += "\t\tlv2:index " + std::to_string(entry.port) + " ;\n";
        text += "\t\tlv2:symbol " + turtleString(entry.symbol) + " ;\n";
        text += "\t\tlv2:name " + turtleString(info->label) + " ;\n";
        text += "\t\trdfs:comment " + turtleString(info->help) + " ;\n";
        const std::string unit = unitOf(info->unit);
        if (!unit.empty()) text += "\t\tunits:unit " + unit + " ;\n";
        if (toggle) {
            text += "\t\tlv2:portProperty lv2:toggled , lv2:integer ;\n";
        } else if (integer) {
            text += "\t\tlv2:portProperty lv2:integer ;\n";
        } else if (std::string(info->unit) == "Hz" || std::string(info->unit) == "ms") {
            text += "\t\tlv2:portProperty pprops:logarithmic ;\n";
        }
        text += "\t\tlv2:default " + value(info->product_default) + " ;\n";
        text += "\t\tlv2:minimum " + value(info->minimum) + " ;\n";
        text += "\t\tlv2:maximum " + value(info->maximum) + "\n";
    }
    return text;
}

// The value of one field, or false when the field is unknown.
bool fieldValue(const std::string& field, std::string* value) {
    const size_t dot = field.find('.');
    if (dot == std::string::npos) return false;
    const std::string name = field.substr(0, dot);
    const std::string what = field.substr(dot + 1);

    if (name == "controls") {
        if (what == "expander") {
            *value = controlPorts(ve::lv2::kExpanderParameterPorts);
            return true;
        }
        if (what == "mono_to_stereo") {
            *value = controlPorts(ve::lv2::kMonoToStereoParameterPorts);
            return true;
        }
        return false;
    }

    for (const ve::lv2::ParameterPort& entry : ve::lv2::kExpanderParameterPorts) {
        if (name != entry.symbol) continue;
        const ve_param_info* info = ve_param_get_info(entry.param);
        if (info == nullptr) return false;
        const double v = what == "minimum"   ? info->minimum
                         : what == "maximum" ? info->maximum
                         : what == "default" ? info->product_default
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
