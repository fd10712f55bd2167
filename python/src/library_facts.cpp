/*
 * Answers what the bindings need to know about libve by asking the library on each call: rates,
 * back-end names, parameter descriptions and latency. Tables come from a fixed two-entry list.
 * Names coming from Python are turned into library values by lookups that throw ValueError listing
 * the accepted names. makeConfig chains these lookups with checkedRate into a ve_config and then
 * calls ve_latency as a dry run of creation, so configuration errors surface with precise
 * messages. throwResult maps library status codes to Python exception types, and registerFacts
 * exposes all of this as module functions.
 */
#include "library_facts.h"

#include <cmath>
#include <vector>

#include "python_values.h"

namespace ve_python {
namespace {

// The library hands back a pointer to its own array together with a count. The range constructor
// copies those entries, and a count of 0 gives an empty vector.
std::vector<uint32_t> tabulatedRates() {
    const uint32_t* rates = nullptr;
    const size_t count = ve_tabulated_rates(&rates);
    return std::vector<uint32_t>(rates, rates + count);
}

// Every back-end value the library can name, in its own order.
std::vector<int> knownBackends() {
    std::vector<int> backends;
    // Stops at the first index the library cannot name, so only back-ends numbered contiguously
    // from 0 are found.
    for (int backend = 0; ve_backend_name(backend) != nullptr; ++backend) {
        backends.push_back(backend);
    }
    return backends;
}

std::string backendNamesText() {
    std::string text;
    const std::vector<int> backends = knownBackends();
    for (size_t i = 0; i < backends.size(); ++i) {
        // For three names x, y and z this gives "'x', 'y' or 'z'"; for one name there is no
        // separator at all.
        if (i > 0) text += i + 1 == backends.size() ? " or " : ", ";
        text += "'" + std::string(ve_backend_name(backends[i])) + "'";
    }
    return text;
}

struct TableName {
    const char* name;
    int table;
};
// tableFromName and tableName both search this one list, so they remain inverses of each other.
constexpr TableName kTables[] = {{"poles", VE_TABLE_POLES}, {"sections", VE_TABLE_SECTIONS}};

// Unlike the preset code's lookup of the same name, this one throws ValueError for any other name
// instead of returning 0.
uint32_t engineFromName(const std::string& name) {
    if (name == "expander") return VE_ENGINE_EXPANDER;
    if (name == "mono_to_stereo") return VE_ENGINE_MONO_TO_STEREO;
    throw py::value_error("unknown engine '" + name + "': expected 'expander' or 'mono_to_stereo'");
}

}  // namespace

std::string supportedRatesText() {
    uint32_t lowest = 0;
    uint32_t highest = 0;
    ve_rate_range(&lowest, &highest);
    // A library that fills the gaps between its tabulated rates takes the whole range.
    const std::vector<uint32_t> rates = tabulatedRates();
    bool wholeRange = true;
    for (size_t i = 0; i + 1 < rates.size(); ++i) {
        // Probes the midpoint of each pair of neighbouring tabulated rates. For 44100 and 48000 it
        // asks about 46050, and one refusal falls back to listing the tabulated rates. With fewer
        // than two tabulated rates the loop never runs and the whole range is claimed.
        if (ve_rate_supported((rates[i] + rates[i + 1]) / 2) == 0) wholeRange = false;
    }
    if (wholeRange) {
        return "any rate from " + std::to_string(lowest) + " to " + std::to_string(highest) + " Hz";
    }
    std::string text;
    for (size_t i = 0; i < rates.size(); ++i) {
        // For rates 8000, 16000 and 48000 this builds "8000, 16000 and 48000 Hz".
        if (i > 0) text += i + 1 == rates.size() ? " and " : ", ";
        text += std::to_string(rates[i]);
    }
    return text + " Hz";
}

uint32_t checkedRate(py::handle rate) {
    const long long hz = wholeNumber(rate, "the sample rate");
    // The range test comes before the uint32_t cast, so a negative number or one above 2^32−1
    // cannot wrap into a supported rate. For example, 2^32 + 8000 would otherwise become 8000.
    if (hz <= 0 || hz > 0xffffffffLL || ve_rate_supported(uint32_t(hz)) == 0) {
        throw py::value_error("unsupported sample rate " + std::to_string(hz) + " Hz: ve takes " +
                              supportedRatesText());
    }
    return uint32_t(hz);
}

int backendFromName(const std::string& name) {
    for (int backend : knownBackends()) {
        if (name == ve_backend_name(backend)) return backend;
    }
    throw py::value_error("unknown back-end '" + name + "': expected " + backendNamesText());
}

int tableFromName(const std::string& name) {
    for (const TableName& entry : kTables) {
        if (name == entry.name) return entry.table;
    }
    throw py::value_error("unknown table '" + name + "': expected 'poles' or 'sections'");
}

const char* tableName(int table) {
    for (const TableName& entry : kTables) {
        if (table == entry.table) return entry.name;
    }
    // Returns "unknown" instead of throwing, because repr() and the table property call this with
    // a value the library already accepted.
    return "unknown";
}

const ve_param_info& parameterInfo(int param) {
    const ve_param_info* info = ve_param_get_info(param);
    if (info == nullptr) throw std::logic_error("libve does not describe one of its parameters");
    return *info;
}

void throwResult(int result, const std::string& what) {
    const std::string text = what + ": " + ve_strerror(result);
    switch (result) {
        case VE_ERROR_OUT_OF_MEMORY:
            PyErr_SetString(PyExc_MemoryError, text.c_str());
            throw py::error_already_set();
        case VE_ERROR_INVALID_ARGUMENT:
        case VE_ERROR_UNSUPPORTED_RATE:
        case VE_ERROR_UNSUPPORTED_BACKEND:
        case VE_ERROR_INVALID_CONFIG:
            throw py::value_error(text);
        default:
            throw std::runtime_error(text);
    }
}

ve_config makeConfig(py::handle rate, const std::string& backend, const std::string& table,
                     py::handle maxDelay, py::handle smoothing) {
    // ve_config_init fills the library's defaults for this rate first. Later fields are only
    // overwritten when given, so None for maxDelay or smoothing keeps those defaults.
    ve_config config;
    ve_config_init(&config, checkedRate(rate));
    config.backend = backendFromName(backend);
    config.table = tableFromName(table);
    if (!maxDelay.is_none()) {
        const ve_param_info& delay = parameterInfo(VE_PARAM_DELAY_LEFT);
        const long long frames = wholeNumber(maxDelay, "max_delay");
        // Compared as doubles against the delay parameter's float maximum. If that maximum were
        // 480, then 480 would pass and 481 would be refused.
        if (frames < 0 || double(frames) > double(delay.maximum)) {
            throw py::value_error("max_delay must be from 0 to " + numberText(delay.maximum) +
                                  " frames, got " + std::to_string(frames));
        }
        config.max_delay = uint32_t(frames);
    }
    if (!smoothing.is_none()) {
        const double ms = finiteNumber(smoothing, "smoothing");
        // Only the lower bound is checked here; an over-long smoothing comes back from the library
        // as VE_ERROR_INVALID_CONFIG below.
        if (ms < 0.0) {
            throw py::value_error("smoothing must not be negative, got " + numberText(ms) + " ms");
        }
        config.smoothing_ms = float(ms);
    }
    // What the library alone knows (a back-end that cannot run at this rate, the longest
    // smoothing) comes back from it; ve_latency fails exactly as creation would.
    uint32_t frames = 0;
    // The two expected refusals get messages naming the user's values. Any other failure is mapped
    // by throwResult.
    const int result = ve_latency(VE_ENGINE_EXPANDER, &config, &frames);
    if (result == VE_ERROR_UNSUPPORTED_BACKEND) {
        throw py::value_error("the " + backend + " back-end cannot run at " +
                              std::to_string(config.sample_rate) + " Hz; use backend='float'");
    }
    if (result == VE_ERROR_INVALID_CONFIG) {
        throw py::value_error("smoothing " + numberText(config.smoothing_ms) +
                              " ms is longer than the library allows");
    }
    if (result != VE_OK) throwResult(result, "cannot configure the engine");
    return config;
}

void registerFacts(py::module_& module) {
    module.def(
        "library_version", [] { return std::string(ve_version_string()); },
        "The version of the libve the module runs on, as text.");
    module.def(
        "rate_range",
        [] {
            uint32_t lowest = 0;
            uint32_t highest = 0;
            ve_rate_range(&lowest, &highest);
            return py::make_tuple(lowest, highest);
        },
        "(lowest, highest) supported sample rate in Hz.");
    module.def(
        "tabulated_rates",
        [] {
            py::list rates;
            for (uint32_t rate : tabulatedRates()) rates.append(rate);
            return py::tuple(rates);
        },
        "The rates in Hz for which the filters are tabulated.");
    module.def(
        "rate_supported",
        [](py::handle rate) {
            const long long hz = wholeNumber(rate, "the sample rate");
            // Answers False for numbers outside uint32_t, but a value that is not a whole number
            // still raises from wholeNumber.
            return hz > 0 && hz <= 0xffffffffLL && ve_rate_supported(uint32_t(hz)) != 0;
        },
        py::arg("rate"), "True when the engines can run at this sample rate (Hz).");
    module.def("supported_rates_text", &supportedRatesText,
               "The supported rates as a phrase for messages.");
    module.def(
        "backend_names",
        [] {
            py::list names;
            for (int backend : knownBackends()) names.append(ve_backend_name(backend));
            return names;
        },
        "The back-end names the library knows.");
    module.def(
        "parameter_infos",
        [] {
            py::list infos;
            for (int param = 0; param < ve_param_count(); ++param) {
                const ve_param_info& info = parameterInfo(param);
                py::list engines;
                if (info.engines & VE_ENGINE_EXPANDER) engines.append("expander");
                if (info.engines & VE_ENGINE_MONO_TO_STEREO) engines.append("mono_to_stereo");
                // The reported default is product_default, the value the engines here start from,
                // not the plain library default.
                infos.append(py::make_tuple(info.name, info.label, info.unit, info.help,
                                            info.minimum, info.maximum, info.product_default,
                                            py::tuple(engines), info.integer != 0));
            }
            return infos;
        },
        "Every parameter as (name, label, unit, help, minimum, maximum, default, engines, "
        "integer).");
    module.def(
        "latency",
        [](const std::string& engine, py::handle rate, const std::string& backend,
           const std::string& table) {
            const uint32_t kind = engineFromName(engine);
            // Builds a fully checked configuration with the library's max_delay and smoothing, so
            // a bad rate, back-end or table raises just as engine creation would.
            ve_config config = makeConfig(rate, backend, table, py::none(), py::none());
            uint32_t frames = 0;
            const int result = ve_latency(kind, &config, &frames);
            if (result != VE_OK) throwResult(result, "cannot tell the latency");
            return frames;
        },
        py::arg("engine"), py::arg("rate"), py::arg("backend") = "float",
        py::arg("table") = "poles",
        "The latency in frames of an engine ('expander' or 'mono_to_stereo') so configured.");
}

}  // namespace ve_python
