// What libve says about itself: rates, back-ends, parameter ranges and defaults. The tool keeps
// no copies, so a change in the library shows up in every option, message and listing at once.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ve.h"

namespace ve_cli {

bool rateSupported(int sampleRate);
// The supported rate closest to sampleRate: the nearest end of the supported range, or within it
// the nearest tabulated rate (the higher one on a tie, so less is lost).
int nearestSupportedRate(int sampleRate);
// "8000, 11025, ... and 48000 Hz" when only the tabulated rates are taken, "any rate from 8000
// to 192000 Hz" when every rate in the range is; for messages.
std::string supportedRatesText();

// The rates for which the filters are tabulated: the only ones the packed back-end runs at.
bool rateTabulated(int sampleRate);
int nearestTabulatedRate(int sampleRate);
std::string tabulatedRatesText();

// The parameter's published record; throws std::logic_error if the library lacks it.
const ve_param_info& parameterInfo(ve_param param);

struct BackendName {
    const char* name;
    ve_backend backend;
};
// float, packed, auto, and the older names fpu (float) and mmx (packed).
const std::vector<BackendName>& backendNames();
std::optional<ve_backend> backendFromName(std::string_view name);
// "auto, float or packed (also fpu, mmx)", for messages.
std::string backendNamesText();
// The back-end VE_BACKEND_AUTO runs on.
ve_backend automaticBackend();

}  // namespace ve_cli
