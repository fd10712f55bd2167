/*
 * Answers rate and back-end questions by asking libve each time rather than keeping a copy. The
 * tabulated rates are copied out of ve_tabulated_rates on every call, the range comes from
 * ve_rate_range, and single rates are checked with ve_rate_supported. The rate helpers build on
 * one another: nearestSupportedRate falls back to nearestTabulatedRate, and supportedRatesText to
 * tabulatedRatesText. Back-end names resolve through one static table.
 */
#include "library_facts.h"

#include <fmt/format.h>

#include <cstdlib>
#include <stdexcept>

namespace ve_cli {
namespace {

// A fresh copy on each call, sized by the count ve_tabulated_rates returns, so callers may keep or
// change it freely.
std::vector<uint32_t> tabulatedRates() {
    const uint32_t* rates = nullptr;
    size_t count = ve_tabulated_rates(&rates);
    return std::vector<uint32_t>(rates, rates + count);
}

// True when the library takes the whole range, not only its tabulated rates: then the rates
// halfway between tabulated ones are taken too.
bool wholeRangeSupported() {
    // Probes one midpoint per neighbouring pair, with integer division; neighbours 44100 and 48000
    // would probe 46050. A library that refuses any midpoint takes only its table.
    auto rates = tabulatedRates();
    for (size_t i = 0; i + 1 < rates.size(); ++i)
        if (!ve_rate_supported((rates[i] + rates[i + 1]) / 2)) return false;
    return true;
}

}  // namespace

bool rateSupported(int sampleRate) {
    // Non-positive rates are refused before the cast, which would otherwise turn -1 into
    // 4294967295.
    return sampleRate > 0 && ve_rate_supported(static_cast<uint32_t>(sampleRate)) != 0;
}

int nearestSupportedRate(int sampleRate) {
    uint32_t lowest = 0, highest = 0;
    ve_rate_range(&lowest, &highest);
    // Rates outside the range go to the nearer end, so zero and negative rates give the lowest.
    if (sampleRate <= static_cast<int>(lowest)) return static_cast<int>(lowest);
    if (sampleRate >= static_cast<int>(highest)) return static_cast<int>(highest);
    if (rateSupported(sampleRate)) return sampleRate;
    return nearestTabulatedRate(sampleRate);
}

std::string supportedRatesText() {
    uint32_t lowest = 0, highest = 0;
    ve_rate_range(&lowest, &highest);
    if (wholeRangeSupported()) return fmt::format("any rate from {} to {} Hz", lowest, highest);
    return tabulatedRatesText();
}

bool rateTabulated(int sampleRate) {
    for (uint32_t rate : tabulatedRates())
        if (static_cast<int>(rate) == sampleRate) return true;
    return false;
}

int nearestTabulatedRate(int sampleRate) {
    auto rates = tabulatedRates();
    int best = static_cast<int>(rates.front());
    for (uint32_t rate : rates) {
        // For 46050 between 44100 and 48000 both distances are 1950; the later rate, 48000,
        // replaces the earlier through the <= test.
        long distance = std::labs(static_cast<long>(rate) - sampleRate);
        long bestDistance = std::labs(static_cast<long>(best) - sampleRate);
        if (distance <= bestDistance) best = static_cast<int>(rate);  // ascending: ties go up
    }
    return best;
}

std::string tabulatedRatesText() {
    auto rates = tabulatedRates();
    std::string text;
    for (size_t i = 0; i < rates.size(); ++i) {
        // Commas between rates and " and " before the last, so three rates read "8000, 11025 and
        // 16000 Hz" and a single rate "8000 Hz".
        if (i > 0) text += (i + 1 == rates.size()) ? " and " : ", ";
        text += std::to_string(rates[i]);
    }
    return text + " Hz";
}

const ve_param_info& parameterInfo(ve_param param) {
    // The reference is to the record ve_param_get_info returned; nothing is copied.
    const ve_param_info* info = ve_param_get_info(param);
    if (!info) throw std::logic_error("libve does not describe a parameter ve needs");
    return *info;
}

const std::vector<BackendName>& backendNames() {
    // Built once, on the first call. fpu and mmx are further names for the same two back-ends, so
    // a back-end can appear twice in the list.
    static const std::vector<BackendName> names = {{"auto", VE_BACKEND_AUTO},
                                                   {"float", VE_BACKEND_FLOAT},
                                                   {"packed", VE_BACKEND_PACKED},
                                                   {"fpu", VE_BACKEND_FLOAT},
                                                   {"mmx", VE_BACKEND_PACKED}};
    return names;
}

std::optional<ve_backend> backendFromName(std::string_view name) {
    // Exact, case-sensitive match against the table; an unknown name gives an empty optional.
    for (const auto& entry : backendNames())
        if (name == entry.name) return entry.backend;
    return {};
}

std::string backendNamesText() {
    return "auto, float or packed (also fpu for float, mmx for packed)";
}

ve_backend automaticBackend() {
    // The library documents that AUTO means the float back-end.
    return VE_BACKEND_FLOAT;
}

}  // namespace ve_cli
